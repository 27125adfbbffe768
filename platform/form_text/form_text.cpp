/*
 * Reads a text form description in one forward pass by recursive descent and builds the object
 * tree. ParseObject reads a header, then properties and nested objects until 'end', and hands each
 * value to ParseValue, which picks a reader by the first character. The readers share the position
 * and line counter, and look at a character with Peek before taking it with Next. The first error
 * throws through Fail, so no partial tree is returned.
 */
#include "form_text/form_text.h"

#include <cctype>
#include <limits>

namespace {

// The top object has depth 0, so 33 levels pass and the next fails. This bounds the recursion of
// ParseObject.
constexpr int kMaxDepth = 32;  // objects nested deeper than any window has

bool IsIdentifierStart(char c) {
  // The cast matters where char is signed: bytes above 127 would be negative, which isalpha does
  // not allow.
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// String() admits codes up to 0xFFFF, so three bytes are enough. Code 233 (0xE9) takes the middle
// branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  FormObject ParseDocument() {
    SkipSpace();
    FormObject root = ParseObject(0);
    SkipSpace();
    if (!AtEnd()) {
      Fail("text after the last 'end'");
    }
    return root;
  }

 private:
  // Names the line reached so far: for an unclosed object or brace that is where the text ran out,
  // not where it was opened.
  [[noreturn]] void Fail(const std::string& message) const { throw EFormError(line_, message); }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end belongs to no character class tested here, so scanning loops stop there
  // without their own end check.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  // Does not check for the end, so a caller must have looked first. Taking every character through
  // here keeps the line count right.
  char Next() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
    }
    return c;
  }

  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek())) != 0) {
      Next();
    }
  }
  // Spaces and tabs only: a value must start on its property's line.
  void SkipBlanks() {
    // Skipping '\r' lets lines that end in CR LF pass EndOfLine.
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') {
      Next();
    }
  }

  void Expect(char c, const std::string& what) {
    SkipBlanks();
    if (Peek() != c) {
      Fail(std::string("expected ") + what);
    }
    Next();
  }

  // A name; dots join its parts when `dotted`.
  std::string Identifier(bool dotted, const char* what) {
    SkipBlanks();
    if (!IsIdentifierStart(Peek())) {
      Fail(std::string("expected ") + what);
    }
    std::string name;
    for (;;) {
      while (IsIdentifierChar(Peek())) {
        name += Next();
      }
      // An undotted name stops before the '.', which the caller then meets as an unexpected
      // character.
      if (!dotted || Peek() != '.') {
        return name;
      }
      name += Next();
      if (!IsIdentifierStart(Peek())) {
        Fail("a name part must follow '.' in " + name);
      }
    }
  }

  FormObject ParseObject(int depth) {
    if (depth > kMaxDepth) {
      Fail("objects nested too deeply");
    }
    FormObject object;
    object.line = line_;
    const std::string keyword = Identifier(false, "'object'");
    if (keyword != "object") {
      Fail("expected 'object', found '" + keyword + "'");
    }
    object.name = Identifier(false, "the object's name");
    Expect(':', "':' after the object's name");
    object.className = Identifier(false, "the object's class");
    EndOfLine();
    for (;;) {
      SkipSpace();
      if (AtEnd()) {
        Fail("missing 'end' of object " + object.name);
      }
      const std::size_t start = pos_;
      const int startLine = line_;
      const std::string word = Identifier(true, "a property, an object or 'end'");
      // Keywords match in exact case, and neither 'end' nor 'object' can name a property. The
      // whole dotted word is compared, so 'end.x' would be one.
      if (word == "end") {
        EndOfLine();
        return object;
      }
      if (word == "object") {
        // Steps back to the keyword, since ParseObject reads 'object' itself.
        pos_ = start;
        line_ = startLine;
        object.children.push_back(ParseObject(depth + 1));
        continue;
      }
      FormProperty property;
      property.name = word;
      property.line = startLine;
      Expect('=', "'=' after " + word);
      property.value = ParseValue();
      EndOfLine();
      object.properties.push_back(std::move(property));
    }
  }

  // Leaves the newline for the next SkipSpace, and accepts the end of the text so that the last
  // 'end' needs no newline.
  void EndOfLine() {
    SkipBlanks();
    if (!AtEnd() && Peek() != '\n') {
      Fail(std::string("unexpected '") + Peek() + "'");
    }
  }

  FormValue ParseValue() {
    SkipBlanks();
    const char c = Peek();
    FormValue value;
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
      value.kind = FormValue::Kind::Integer;
      value.integer = Integer();
    } else if (c == '\'' || c == '#') {
      value.kind = FormValue::Kind::String;
      value.text = String();
    } else if (c == '[') {
      value.kind = FormValue::Kind::Set;
      value.set = Set();
    } else if (c == '{') {
      value.kind = FormValue::Kind::Binary;
      value.bytes = Binary();
    } else if (IsIdentifierStart(c)) {
      value.kind = FormValue::Kind::Identifier;
      value.text = Identifier(true, "a value");
    } else if (AtEnd() || c == '\n') {
      Fail("missing value");
    } else {
      Fail(std::string("a value cannot start with '") + c + "'");
    }
    return value;
  }

  std::int64_t Integer() {
    const bool negative = Peek() == '-';
    if (negative) {
      Next();
    }
    if (std::isdigit(static_cast<unsigned char>(Peek())) == 0) {
      Fail("expected digits");
    }
    // Held to 32 bits, the widest integer a property here takes.
    constexpr std::int64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    std::int64_t magnitude = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek())) != 0) {
      // Checked after every digit, so the product stays far below the 64-bit limit. The bound is
      // on the magnitude: -4294967295 is accepted as well as 4294967295.
      magnitude = magnitude * 10 + (Next() - '0');
      if (magnitude > kLimit) {
        Fail("number out of range");
      }
    }
    // Rejects '12ab' and '1.5' as a whole instead of stopping after the digits.
    if (IsIdentifierChar(Peek()) || Peek() == '.') {
      Fail("malformed number");
    }
    return negative ? -magnitude : magnitude;
  }

  // Quoted runs and #codes, joined; '+' at a line's end continues on the next.
  std::string String() {
    std::string result;
    for (;;) {
      if (Peek() == '\'') {
        Next();
        for (;;) {
          if (AtEnd() || Peek() == '\n') {
            Fail("unterminated string");
          }
          const char c = Next();
          // A doubled quote stands for one: the first is kept and the second skipped. 'It''s'#13
          // thus gives It's followed by a carriage return.
          if (c == '\'') {
            if (Peek() != '\'') {
              break;
            }
            Next();
          }
          result += c;
        }
      } else if (Peek() == '#') {
        Next();
        if (std::isdigit(static_cast<unsigned char>(Peek())) == 0) {
          Fail("expected a character code after '#'");
        }
        std::uint32_t code = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek())) != 0) {
          code = code * 10 + static_cast<std::uint32_t>(Next() - '0');
          if (code > 0xFFFF) {
            Fail("character code out of range");
          }
        }
        AppendUtf8(result, code);
      } else {
        return result;
      }
      SkipBlanks();
      if (Peek() == '+') {
        Next();
        SkipSpace();
        // Without this check a dangling '+' would end the string unnoticed on the next pass.
        if (Peek() != '\'' && Peek() != '#') {
          Fail("expected a string after '+'");
        }
      }
    }
  }

  std::vector<std::string> Set() {
    Next();  // [
    std::vector<std::string> members;
    SkipBlanks();
    if (Peek() == ']') {
      Next();
      return members;
    }
    for (;;) {
      // A name is required after each comma, so '[a, ]' fails, while '[]' has already returned
      // empty.
      members.push_back(Identifier(false, "a set member"));
      SkipBlanks();
      if (Peek() == ']') {
        Next();
        return members;
      }
      Expect(',', "',' or ']' in a set");
    }
  }

  std::vector<std::uint8_t> Binary() {
    Next();  // {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair, or -1 when none is waiting. For 0A1B it holds 0, then A completes
    // 10; it holds 1, then B completes 27. White space is skipped between digits too, so a pair
    // may be split across lines.
    int high = -1;
    for (;;) {
      SkipSpace();
      if (AtEnd()) {
        Fail("missing '}' after binary data");
      }
      const char c = Next();
      if (c == '}') {
        break;
      }
      const int digit = HexDigit(c);
      if (digit < 0) {
        Fail(std::string("'") + c + "' is not a hex digit");
      }
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
        high = -1;
      }
    }
    if (high >= 0) {
      Fail("binary data with an odd number of hex digits");
    }
    return bytes;
  }

  // A view, not a copy: the caller's text must stay alive during the parse. The resulting tree
  // holds its own strings.
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

FormObject ParseFormText(std::string_view text) {
  return Parser(text).ParseDocument();
}
