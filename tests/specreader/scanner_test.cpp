#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qelSpecScanner.h"
#include "qelStringUtils.h"
#include "testSupport.h"

namespace {

typedef qelSpecScanner S;
typedef std::vector<std::pair<int, std::string> > Tokens;

// Every token of a text, with its lexeme, up to the end of the input.
Tokens scan(const std::string& text) {
  kestrumtest::writeFile("scan.mod", text);
  qelSpecScanner scanner("scan.mod");
  Tokens result;
  for (int code = scanner.yylex(); code != S::tokEnd; code = scanner.yylex()) {
    result.push_back(std::make_pair(code, scanner.currentText()));
  }
  return result;
}

Tokens toks(std::initializer_list<std::pair<int, std::string> > l) {
  return Tokens(l);
}

struct LexCase {
  const char* input;
  Tokens expected;
};

TEST(SpecScanner, TokensFollowTheLongestMatch) {
  const LexCase cases[] = {
      // A sign touching a digit belongs to the number; a hyphen inside a
      // word belongs to the name.
      {"x - 1", toks({{S::tokName, "x "}, {S::tokMinus, "-"},
                      {S::tokInteger, "1"}})},
      {"x -1", toks({{S::tokName, "x "}, {S::tokInteger, "-1"}})},
      {"x-1 ", toks({{S::tokName, "x-1 "}})},
      // A word operator touching "(" is the operator, followed by a blank
      // it is a name.
      {"max(a ,b )", toks({{S::tokMax, "max"}, {S::tokLParen, "("},
                           {S::tokName, "a "}, {S::tokComma, ","},
                           {S::tokName, "b "}, {S::tokRParen, ")"}})},
      {"MAX (", toks({{S::tokName, "MAX "}, {S::tokLParen, "("}})},
      {"max1)", toks({{S::tokMax, "max"}, {S::tokInteger, "1"},
                      {S::tokRParen, ")"}})},
      // A line end ends a name but stays outside its token, also where a
      // word operator has the same letters.
      {"a\nb\r\nc\rd ", toks({{S::tokName, "a"}, {S::tokName, "b"},
                              {S::tokName, "c"}, {S::tokName, "d "}})},
      {"MAX\n(", toks({{S::tokName, "MAX"}, {S::tokLParen, "("}})},
      {"x OR y ", toks({{S::tokName, "x "}, {S::tokName, "OR "},
                        {S::tokName, "y "}})},
      {"x ||y ", toks({{S::tokName, "x "}, {S::tokOr, "||"},
                       {S::tokName, "y "}})},
      {"a&&b ", toks({{S::tokStray, "a"}, {S::tokAnd, "&&"},
                      {S::tokName, "b "}})},
      {"== != <> <= >= < > = !",
       toks({{S::tokEqual, "=="}, {S::tokNotEqual, "!="},
             {S::tokNotEqual, "<>"}, {S::tokLessEqual, "<="},
             {S::tokGreaterEqual, ">="}, {S::tokLess, "<"},
             {S::tokGreater, ">"}, {S::tokEqual, "="}, {S::tokNot, "!"}})},
      {"MOD(mod(LOG(ln(", toks({{S::tokMod, "MOD"}, {S::tokLParen, "("},
                                {S::tokMod, "mod"}, {S::tokLParen, "("},
                                {S::tokLn, "LOG"}, {S::tokLParen, "("},
                                {S::tokLn, "ln"}, {S::tokLParen, "("}})},
      // Numbers.
      {"1e5 1E+5 .5 5. -.5 +5 007",
       toks({{S::tokReal, "1e5"}, {S::tokReal, "1E+5"}, {S::tokReal, ".5"},
             {S::tokReal, "5."}, {S::tokReal, "-.5"}, {S::tokInteger, "+5"},
             {S::tokInteger, "007"}})},
      {"1e ", toks({{S::tokInteger, "1"}, {S::tokName, "e "}})},
      {"1.5e", toks({{S::tokReal, "1.5"}, {S::tokStray, "e"}})},
      {"2 -3", toks({{S::tokInteger, "2"}, {S::tokInteger, "-3"}})},
      // Times and hyphenated numbers exist only to be refused.
      {"23:59:59", toks({{S::tokTime, "23:59:59"}})},
      {"24:00:00", toks({{S::tokInteger, "24"}, {S::tokColon, ":"},
                         {S::tokInteger, "00"}, {S::tokColon, ":"},
                         {S::tokInteger, "00"}})},
      {"12:30", toks({{S::tokInteger, "12"}, {S::tokColon, ":"},
                      {S::tokInteger, "30"}})},
      {"(2-3)", toks({{S::tokLParen, "("}, {S::tokHyphenatedNumber, "2-3"},
                      {S::tokRParen, ")"}})},
      {"2-3-4", toks({{S::tokHyphenatedNumber, "2-3"},
                      {S::tokInteger, "-4"}})},
      {"-2-3", toks({{S::tokInteger, "-2"}, {S::tokInteger, "-3"}})},
      // Headers, keywords and what is neither.
      {"[Beta][Latex][LaTeX]", toks({{S::tokSecBeta, "[Beta]"},
                                     {S::tokSecLatex, "[Latex]"},
                                     {S::tokSecLaTeX, "[LaTeX]"}})},
      {"[ Beta ]", toks({{S::tokLBracket, "["}, {S::tokName, "Beta "},
                         {S::tokRBracket, "]"}})},
      {"[beta]", toks({{S::tokLBracket, "["}, {S::tokStray, "b"},
                       {S::tokStray, "e"}, {S::tokStray, "t"},
                       {S::tokStray, "a"}, {S::tokRBracket, "]"}})},
      {"$NLX ", toks({{S::tokNL, "$NL"}, {S::tokName, "X "}})},
      {"$NONE $SIGMA_ACQ $DERIV", toks({{S::tokNONE, "$NONE"},
                                        {S::tokSIGMA_ACQ, "$SIGMA_ACQ"},
                                        {S::tokDERIV, "$DERIV"}})},
      // Separators and comments.
      {"a 1;b 2", toks({{S::tokName, "a "}, {S::tokInteger, "1"},
                        {S::tokName, "b "}, {S::tokInteger, "2"}})},
      {"/* x **/ # y\n// z\n7", toks({{S::tokInteger, "7"}})},
      {"a//b", toks({{S::tokStray, "a"}})},
      {"8 / 2", toks({{S::tokInteger, "8"}, {S::tokDivide, "/"},
                      {S::tokInteger, "2"}})},
      // A comment never closed would hide the rest of the file.
      {"1 /* open comment", toks({{S::tokInteger, "1"}, {S::tokStray, "/*"}})},
      {"/**/ /*/ 2", toks({{S::tokStray, "/*"}})},
      // Quoted texts; an unclosed one is a stray double quote.
      {"\"abc\" \"\"", toks({{S::tokQuotedText, "\"abc\""},
                             {S::tokQuotedText, "\"\""}})},
      {"\"abc ", toks({{S::tokStray, "\""}, {S::tokName, "abc "}})},
      // Stray bytes.
      {"'", toks({{S::tokStray, "'"}})},
      {"' \xEF\xBB\xBF", toks({{S::tokStray, "'"}, {S::tokStray, "\xEF"},
                               {S::tokStray, "\xBB"}, {S::tokStray, "\xBF"}})},
      // A byte-order mark before the first line is no token.
      {"\xEF\xBB\xBF" "7 ", toks({{S::tokInteger, "7"}})},
      {"\xEF\xBB\xBF", toks({})},
  };
  for (const LexCase& c : cases) {
    EXPECT_EQ(c.expected, scan(c.input)) << "input: " << c.input;
  }
}

TEST(SpecScanner, NameAtTheEndOfTheFileWithoutTerminatorIsStray) {
  Tokens t = scan("[Choice] CHOICE");
  ASSERT_EQ(7u, t.size());
  EXPECT_EQ(S::tokStray, t[1].first);
  EXPECT_EQ("C", t[1].second);
}

TEST(SpecScanner, LineCountsEveryLineFeedConsumed) {
  kestrumtest::writeFile("lines.mod",
                         "/* a\n **/ [Model]\r\nname\n\"two\nlines\" x\t# c\n9");
  qelSpecScanner s("lines.mod");
  EXPECT_EQ(S::tokSecModel, s.yylex());
  EXPECT_EQ(2, s.currentLine());
  // The line feed that ends a name is left to the white space after it.
  EXPECT_EQ(S::tokName, s.yylex());
  EXPECT_EQ("name", s.currentText());
  EXPECT_EQ(3, s.currentLine());
  EXPECT_EQ(S::tokQuotedText, s.yylex());
  EXPECT_EQ(5, s.currentLine());
  EXPECT_EQ(S::tokName, s.yylex());
  EXPECT_EQ(5, s.currentLine());
  EXPECT_EQ(S::tokInteger, s.yylex());
  EXPECT_EQ(6, s.currentLine());
  EXPECT_EQ(S::tokEnd, s.yylex());
  EXPECT_EQ("", s.currentText());
  EXPECT_EQ(S::tokEnd, s.yylex());
}

// The same file with LF, CR LF or lone CR line ends: the same tokens on
// the same lines (a line comment ends at any of them, a name may end with
// any of them).
TEST(SpecScanner, LinesEndAtLfCrLfOrALoneCr) {
  const std::string lf =
      "// comment\n[Choice]\nCHOICE\n/* two\nlines */ [Beta] # more\nB 0";
  struct Token {
    int code;
    int line;
  };
  // The tokens with the line each begins on.
  const Token expected[] = {{S::tokSecChoice, 2}, {S::tokName, 3},
                            {S::tokSecBeta, 5},   {S::tokName, 6},
                            {S::tokInteger, 6}};
  for (const char* end : {"\n", "\r\n", "\r"}) {
    qelString text = lf;
    replaceAll(&text, "\n", end);
    SCOPED_TRACE(end[0] == '\r' ? (end[1] == '\n' ? "CR LF" : "CR") : "LF");
    kestrumtest::writeFile("ends.mod", text);
    qelSpecScanner s("ends.mod");
    for (const Token& t : expected) {
      EXPECT_EQ(t.code, s.yylex());
      EXPECT_EQ(t.line, s.currentTokenLine());
      // No token here spans lines, the name at a line end included: the
      // line counter is still on the token's line.
      EXPECT_EQ(t.line, s.currentLine());
    }
    EXPECT_EQ(S::tokEnd, s.yylex());
    EXPECT_EQ(6, s.currentLine());
  }
}

TEST(SpecScanner, RemoveDelimitersKeepsTheFirstLineOfAQuotedText) {
  kestrumtest::writeFile("q.mod", "\"one line\" \"first\r\nsecond\"");
  qelSpecScanner s("q.mod");
  s.yylex();
  EXPECT_EQ("one line", s.removeDelimeters("\"\""));
  s.yylex();
  EXPECT_EQ("first", s.removeDelimeters("\"\""));
}

TEST(SpecScanner, FileThatCannotBeOpenedGivesNoTokens) {
  qelSpecScanner missing("no-such-file.mod");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(S::tokEnd, missing.yylex());
  // A directory is not a file.
  qelSpecScanner directory(".");
  EXPECT_FALSE(directory.isOpen());
  EXPECT_EQ(S::tokEnd, directory.yylex());
}

TEST(SpecScannerDeathTest, ReadFailureEndsTheProcessWithStatusTwo) {
  // Reading /proc/self/mem from offset 0 fails with an I/O error.
  EXPECT_EXIT({ qelSpecScanner s("/proc/self/mem"); },
              ::testing::ExitedWithCode(2), "reading the model file");
}

}  // namespace
