#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A window description in the class library's text form format, parsed into a
// tree but not yet applied to anything:
//
//   object Form1: TForm1
//     Caption = 'Mirrotone V0.2'
//     Font.Height = -11
//     Font.Style = []
//     object RateDisp: TLumDigital
//       Numbers.Data = {
//         0A1B...}
//     end
//   end
//
// Values are integers, quoted strings ('It''s'#13 joined, lines continued with
// +), identifiers (clRed, bsSingle, True), sets ([a, b]) and binary data in
// braces as hex.

struct FormValue {
  enum class Kind { Integer, String, Identifier, Set, Binary };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  std::string text;                 // a string (UTF-8) or an identifier
  std::vector<std::string> set;     // the members of a set
  std::vector<std::uint8_t> bytes;  // binary data
};

struct FormProperty {
  std::string name;  // may be dotted: Font.Height
  FormValue value;
  int line = 0;
};

struct FormObject {
  std::string name;
  std::string className;
  std::vector<FormProperty> properties;  // in the stored order
  std::vector<FormObject> children;      // in the stored order
  int line = 0;
};

// A description that cannot be read: the message names the line.
class EFormError : public std::runtime_error {
 public:
  EFormError(int line, const std::string& message)
      : std::runtime_error("Line " + std::to_string(line) + ": " + message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

// Parses a whole description: exactly one top-level object. Throws EFormError.
FormObject ParseFormText(std::string_view text);
