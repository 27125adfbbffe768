/*
 * Checks the parser of form descriptions by its results alone: ParseFormText takes the whole text
 * and returns a tree of FormObject, or throws EFormError with a line number. The first test reads
 * one text that mixes numbers, strings, identifiers, sets and binary data, the second a table of
 * malformed texts, and the last a text that is well formed but nested too deeply.
 */
#include "form_text/form_text.h"

#include <gtest/gtest.h>

namespace {

TEST(FormTextTest, ReadsNestedObjectsAndEveryKindOfValue) {
  const FormObject form = ParseFormText(
      "object Form1: TForm1\n"
      "  Left = 52\n"
      "  Font.Height = -11\n"
      "  Caption = 'Mirrotone V0.2'\n"
      "  Hint = 'It''s'#13#10'on' +\n"
      "    ' two lines'\n"
      "  BorderStyle = bsSingle\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Empty = []\n"
      "  object RateDisp: TLumDigital\n"
      "    Numbers.Data = {\n"
      "      0A1bFF\n"
      "      00}\n"
      "  end\n"
      "  object WaveIn: TEnhWaveIn\n"
      "    ShowHint = True\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(form.name, "Form1");
  EXPECT_EQ(form.className, "TForm1");
  ASSERT_EQ(form.properties.size(), 7u);
  EXPECT_EQ(form.properties[0].value.integer, 52);
  EXPECT_EQ(form.properties[1].name, "Font.Height");
  EXPECT_EQ(form.properties[1].value.integer, -11);
  EXPECT_EQ(form.properties[2].value.text, "Mirrotone V0.2");
  // The doubled quote stands for one, #13#10 adds the characters 13 and 10, and the + joins the
  // string on the next line.
  EXPECT_EQ(form.properties[3].value.text, "It's\r\non two lines");
  EXPECT_EQ(form.properties[4].value.kind, FormValue::Kind::Identifier);
  EXPECT_EQ(form.properties[4].value.text, "bsSingle");
  EXPECT_EQ(form.properties[5].value.set, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(form.properties[6].value.kind, FormValue::Kind::Set);
  EXPECT_TRUE(form.properties[6].value.set.empty());
  EXPECT_EQ(form.properties[6].line, 9);
  ASSERT_EQ(form.children.size(), 2u);
  EXPECT_EQ(form.children[0].line, 10);
  // Hex digits may be of either case and may be split across lines; only their pairs count.
  EXPECT_EQ(form.children[0].properties[0].value.bytes,
            (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF, 0x00}));
  EXPECT_EQ(form.children[1].properties[0].value.text, "True");
}

TEST(FormTextTest, RefusesMalformedTextNamingTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"", 1, "expected 'object'"},
      {"thing Form1: TForm1\nend\n", 1, "expected 'object', found 'thing'"},
      {"object Form1 TForm1\nend\n", 1, "expected ':'"},
      {"object Form1: TForm1\n  Left 52\nend\n", 2, "expected '=' after Left"},
      {"object Form1: TForm1\n  Left =\nend\n", 2, "missing value"},
      {"object Form1: TForm1\n  Left = 5x\nend\n", 2, "malformed number"},
      {"object Form1: TForm1\n  Left = 99999999999\nend\n", 2, "out of range"},
      {"object Form1: TForm1\n  Caption = 'open\nend\n", 2, "unterminated string"},
      {"object Form1: TForm1\n  Style = [a b]\nend\n", 2, "',' or ']'"},
      {"object Form1: TForm1\n  Data = {0A1}\nend\n", 2, "odd number of hex digits"},
      {"object Form1: TForm1\n  Data = {0G}\nend\n", 2, "'G' is not a hex digit"},
      {"object Form1: TForm1\n  Data = {0A\n", 3, "missing '}'"},
      {"object Form1: TForm1\n  Left = 1 2\nend\n", 2, "unexpected '2'"},
      {"object Form1: TForm1\n  Font. = 1\nend\n", 2, "must follow '.'"},
      {"object Form1: TForm1\n  object A: TA\n  end\n", 4, "missing 'end' of object Form1"},
      {"object Form1: TForm1\nend\nend\n", 3, "text after the last 'end'"},
      {"object Form1: TForm1\n  Caption = 'a' +\nend\n", 3, "expected a string after '+'"},
      {"object Form1: TForm1\n  Caption = #\nend\n", 2, "character code"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    try {
      ParseFormText(test.text);
      ADD_FAILURE() << "accepted";
    } catch (const EFormError& error) {
      EXPECT_EQ(error.Line(), test.line);
      EXPECT_NE(std::string(error.what()).find(test.says), std::string::npos) << error.what();
      // rfind from position 0 can match only at the start, so the message has to begin with the
      // line number.
      EXPECT_EQ(std::string(error.what()).rfind("Line " + std::to_string(test.line) + ": ", 0), 0u);
    }
  }
}

TEST(FormTextTest, RefusesNestingDeeperThanAnyWindow) {
  std::string text;
  // Each object gets its end, so the depth of 40 is the only thing left to refuse.
  for (int i = 0; i < 40; ++i) {
    text += "object A" + std::to_string(i) + ": TA\n";
  }
  for (int i = 0; i < 40; ++i) {
    text += "end\n";
  }
  EXPECT_THROW(ParseFormText(text), EFormError);
}

}  // namespace
