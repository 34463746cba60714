// Reading the parameters file: lexical rules, grammar, conversion of the
// values and the errors that end the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "qelParameterDescriptor.h"
#include "qelParameters.h"
#include "testSupport.h"

using kestrumtest::writeFile;

namespace {

// Leaves the settings of an earlier read in place, so a test that needs a clean start resets them
// first. The name e.par also stands in the expected messages, as in "(e.par:2)", and the two must
// change together.
void parseText(const std::string& content) {
  writeFile("e.par", content);
  qelParameters::the()->readParameterFile("e.par");
}

// The text as a POSIX extended regular expression matching it literally.
std::string literal(const std::string& text) {
  // EXPECT_EXIT looks for its pattern anywhere in the error output, so the brackets and stars of a
  // message must lose their special meaning: [GEV] becomes \[GEV\]. The backslash is in the set
  // too, which lets a field such as \xEF match as its four characters.
  std::string result;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      result += '\\';
    }
    result += c;
  }
  return result;
}

// Gives 1, -1, 3, -3, 5 for the indices 0 to 4: never 0 and never the same value twice, so a value
// that reached another key's setter shows up. Both signs are read as well.
long expectedLong(unsigned long i) { return (i % 2 == 0) ? long(i) + 1 : -long(i); }
// A quarter is exact in binary, so for these small indices the decimal text and this float are
// equal to the last bit and can be compared with EXPECT_EQ.
float expectedFloat(unsigned long i) { return static_cast<float>(i + 0.25); }
// The comment marks and the blanks must come back unchanged, which shows that each text key takes
// its value as quoted.
std::string expectedString(unsigned long i) { return "s" + std::to_string(i) + " /* # x"; }

}  // namespace

// Writes one entry for each row of the catalogue, with a value computed from the row's index, then
// computes the same values again and compares them with what the getters return.
TEST(ParametersFile, EveryKeyIsAcceptedInItsSectionAndReachesItsSetter) {
  std::ostringstream file;
  const qelParameterDescriptor* table = qelParameters::catalogue();
  for (unsigned long i = 0; i < qelParameters::catalogueSize(); ++i) {
    // The section is repeated before every key, so no entry relies on the one before it or on how
    // the catalogue groups its rows.
    file << table[i].section << "\n" << table[i].key << " = ";
    switch (table[i].valueKind) {
      case qelParameterDescriptor::qelLONG:
        file << expectedLong(i);
        break;
      case qelParameterDescriptor::qelFLOAT:
        // The fraction is written as text so that the value has a decimal point for every index; a
        // real key refuses an integer.
        file << i << ".25";
        break;
      case qelParameterDescriptor::qelSTRING:
        file << "\"" << expectedString(i) << "\"";
        break;
    }
    file << "\n";
  }
  parseText(file.str());
  qelParameters* p = qelParameters::the();
  // From here the index alone ties a getter to the value written for its key. It starts again at 0
  // and each check macro advances it by one, so the macro list has to run in the order of the
  // table above.
  unsigned long i = 0;
// Expands to two statements, the check and the step of the index, so it is fit for a plain
// sequence of statements only and not for the body of an if without braces. The section and the
// default go unused.
#define CHECK_LONG(section, key, def) \
  EXPECT_EQ(expectedLong(i), p->get##key()) << #key; ++i;
#define CHECK_FLOAT(section, key, def) \
  EXPECT_EQ(expectedFloat(i), p->get##key()) << #key; ++i;
#define CHECK_STRING(section, key, def) \
  EXPECT_EQ(expectedString(i), p->get##key()) << #key; ++i;
  QEL_PARAMETER_CATALOGUE(CHECK_LONG, CHECK_FLOAT, CHECK_STRING)
#undef CHECK_LONG
#undef CHECK_FLOAT
#undef CHECK_STRING
  EXPECT_EQ(208UL, i);
}

TEST(ParametersFile, AcceptedForms) {
  struct Case {
    const char* content;
    std::function<void(qelParameters*)> check;
  };
  // Sections and entries may share a line, and a key given twice keeps its last value: the first
  // case ends with 7, not 5.
  const Case cases[] = {
      {"[GEV] gevSeed = 5 [cfsqp] cfsqpMode = 100 [GEV] gevSeed = 7",
       [](qelParameters* p) { EXPECT_EQ(7L, p->getgevSeed()); }},
      {"[BasicTrustRegion]\nBTRMaxIter=5;BTRTypf=2.0,BTRTolerance = 1.\n",
       [](qelParameters* p) {
         // A line end, a semicolon, a comma or a plain blank may stand between entries, and a real
         // may end in its point, as 1. does.
         EXPECT_EQ(5L, p->getBTRMaxIter());
         EXPECT_EQ(2.0f, p->getBTRTypf());
         EXPECT_EQ(1.0f, p->getBTRTolerance());
       }},
      {"[BasicTrustRegion] BTREta1 = .5 BTREta2 = -1.5e-3 BTRGamma2 = 2E10 "
       "BTRInitRadius = 1e0 BTRIncreaseTRRadius = +3.25 BTRMinTRRadius = 1.e5 "
       "BTRMaxTRRadius = .5E-2",
       [](qelParameters* p) {
         EXPECT_EQ(0.5f, p->getBTREta1());
         // The expected value is rounded to float first: -1.5e-3 has no exact binary form, and the
         // double nearest to it would differ from the float that the getter returns.
         EXPECT_EQ(static_cast<float>(-1.5e-3), p->getBTREta2());
         EXPECT_EQ(static_cast<float>(2e10), p->getBTRGamma2());
         EXPECT_EQ(1.0f, p->getBTRInitRadius());
         EXPECT_EQ(3.25f, p->getBTRIncreaseTRRadius());
         EXPECT_EQ(1e5f, p->getBTRMinTRRadius());
         EXPECT_EQ(static_cast<float>(0.5e-2), p->getBTRMaxTRRadius());
       }},
      {"[GEV] gevSeed = +12 gevBufferSize = 007 gevFDigits = -4 "
       "gevItnLimit = 0x1F gevTypx = -2147483648 gevMaxPrimeNumber = 2147483647",
       [](qelParameters* p) {
         EXPECT_EQ(12L, p->getgevSeed());
         EXPECT_EQ(7L, p->getgevBufferSize());
         EXPECT_EQ(-4L, p->getgevFDigits());
         EXPECT_EQ(31L, p->getgevItnLimit());
         // The lowest and, on the next line, the highest integer that is accepted; one step beyond
         // either is refused in ValuesOutOfRangeAreRefused.
         EXPECT_EQ(-2147483648L, p->getgevTypx());
         EXPECT_EQ(2147483647L, p->getgevMaxPrimeNumber());
       }},
      // Comments of every kind, also right after a value; CRLF line ends.
      {"/* head\n ** comment **/\r\n# hash\r\n% percent\r\n// slashes\r\n"
       "[cfsqp] // after a section\r\ncfsqpEps = 0.5# after a value\r\n"
       "cfsqpEpsEqn = 0.25%\r\ncfsqpMode = 3/* inline */cfsqpIprint = 4\r\n",
       [](qelParameters* p) {
         // cfsqpEps also begins cfsqpEpsEqn. If the shorter key were taken there, Eqn would be
         // left over as a stray word and the read would fail.
         EXPECT_EQ(0.5f, p->getcfsqpEps()) << "the shorter of two keys";
         EXPECT_EQ(0.25f, p->getcfsqpEpsEqn()) << "the longer of two keys";
         EXPECT_EQ(3L, p->getcfsqpMode());
         EXPECT_EQ(4L, p->getcfsqpIprint());
       }},
      // Quoted texts keep comment marks, blanks and separators.
      {"[GEV]\ngevAlgo = \"BTRA\"\ngevWarningSign = \"\"\n"
       "gevStopFileName = \"a # b // c /* d, e; f % g\"\n",
       [](qelParameters* p) {
         EXPECT_EQ("BTRA", p->getgevAlgo());
         EXPECT_EQ("", p->getgevWarningSign());
         EXPECT_EQ("a # b // c /* d, e; f % g", p->getgevStopFileName());
       }},
      // The section names a later entry belongs to may repeat; [Files] keys
      // are distinct from the gev directory keys.
      {"[Files] InputDirectory = \"in\" [GEV] gevInputDirectory = \"gin\"",
       [](qelParameters* p) {
         EXPECT_EQ("in", p->getInputDirectory());
         EXPECT_EQ("gin", p->getgevInputDirectory());
       }},
      // Digits run straight into the next key.
      {"[solvopt] solvoptMaxIter = 5solvoptDisplay = 0",
       [](qelParameters* p) {
         EXPECT_EQ(5L, p->getsolvoptMaxIter());
         EXPECT_EQ(0L, p->getsolvoptDisplay());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Without the reset, a key that a case failed to set could still pass with the value of an
    // earlier case.
    qelParameters::the()->resetProcessState();
    parseText(c.content);
    c.check(qelParameters::the());
  }
}

TEST(ParametersFile, QuotedTextEndedByItsLineWarnsAndKeepsTheText) {
  testing::internal::CaptureStdout();
  parseText("[GEV]\ngevAlgo = \"BTRA\r\ngevSeed = 3\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Unmatched delimiters (e.par:3) ")) << out;
  EXPECT_EQ("BTRA", qelParameters::the()->getgevAlgo());
  EXPECT_EQ(3L, qelParameters::the()->getgevSeed()) << "the parse goes on";
}

// EXPECT_EXIT runs each read in a child process, so the exit and any settings read before the
// error leave the test process as it was.
TEST(ParametersFileDeathTest, SyntaxErrorsNameFileLineAndToken) {
  struct Case {
    const char* content;
    unsigned long line;
    const char* field;
  };
  // The field is the token at which the reading stops, which need not be the mistake itself:
  // "gevSeed 5" lacks its equals sign and names 5. At the end of the file the field is empty and
  // the line is the one after the last line end, so "[GEV]\n" gives 2. Lines inside a block
  // comment count, but a comment never closed is reported where it opens. Bytes outside printable
  // ASCII are shown as \x and two hex digits.
  const Case cases[] = {
      {"", 1, ""},
      {"  // only a comment\n\n", 3, ""},
      {"[GEV]\n", 2, ""},
      {"[GEV]\n[cfsqp]\ncfsqpMode = 1\n", 2, "[cfsqp]"},
      {"gevSeed = 5\n", 1, "gevSeed"},
      {"[BasicTrustRegion]\n\n/* two\nlines */\nBTRTolerance = 1\n", 5, "1"},
      {"[BasicTrustRegion]\nBTRMaxIter = 1000.0\n", 2, "1000.0"},
      {"[BasicTrustRegion]\ngevSeed = 5\n", 2, "gevSeed"},
      {"[GEV]\ngevAlgo = KES\n", 2, "KES"},
      {"[GEV]\ngevAlgo = 3\n", 2, "3"},
      {"[GEV]\ngevSeed = \"3\"\n", 2, "\"3\""},
      {"[GEV]\ngevSeed 5\n", 2, "5"},
      {"[GEV]\ngevSeed =\n", 3, ""},
      {"[GEV]\ngevSeed = 5 6\n", 2, "6"},
      {"[gev]\ngevSeed = 5\n", 1, "[gev]"},
      {"[ GEV ]\n", 1, "[ GEV ]"},
      {"[]\n", 1, "[]"},
      {"[GEV]\ngevSeed = - 12\n", 2, "-"},
      {"[GEV]\ngevSeed = 12:30:00\n", 2, "12:30:00"},
      {"[GEV]\ngevSeed = 1-2\n", 2, "1-2"},
      {"[GEV]\n{ gevSeed = 1 }\n", 2, "{"},
      {"[GEV]\ngevAlgo = \"a^b\"\n", 2, "\""},
      {"[GEV]\ngevAlgo = \"never closed", 2, "\""},
      // Input that would otherwise end the reading silently.
      {"[GEV]\ngevSeed = 1\n[GEV 2]\ngevSeed = 2\n", 3, "["},
      {"[GEV]\ngevSeed = 1\nfoo = 1\n", 3, "foo"},
      {"[GEV]\ngevSeed = 1\ngevSeedd = 2\n", 3, "d"},
      {"[BasicTrustRegion]\nBTRMaxIterX = 3\n", 2, "X"},
      {"[GEV]\ngevSeed = 1\n! x\n", 3, "!"},
      {"\xEF\xBB\xBF[GEV]\ngevSeed = 1\n", 1, "\\xEF"},
      {"[GEV]\ngevSeed = 1\n\xE9t\xE9\n", 3, "\\xE9"},
      {"[GEV]\ngevSeed = 1\x0c\n", 2, "\\x0C"},
      {"[GEV]\ngevSeed = 1\n/* never closed\ngevSeed = 2\n", 3, "/*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The closing bracket makes the field match to its end: a message that named a longer token
    // would fail.
    std::string expected = "parse error (e.par:" + std::to_string(c.line) +
                           ") Field: <" + c.field + ">";
    EXPECT_EXIT(parseText(c.content), testing::ExitedWithCode(1),
                literal(expected));
  }
}

// A value of another kind than its key's is a syntax error, whose message
// goes on with what the key takes.
TEST(ParametersFileDeathTest, ValueOfAnotherKindSaysWhatTheKeyTakes) {
  // The part that the messages for real keys share. A proposal follows it only when the token is
  // an integer, as 1 becomes 1.0; a quoted text gets none.
  const std::string real =
      " takes a real number, written with a decimal point or an exponent";
  const struct {
    const char* content;
    std::string expected;
  } cases[] = {
      {"[BasicTrustRegion]\nBTRTolerance = 1\n",
       "Field: <1> BTRTolerance" + real + ": write 1.0\n"},
      {"[GEV]\ngevMissingValue = -99999\n",
       "Field: <-99999> gevMissingValue" + real + ": write -99999.0\n"},
      {"[GEV]\ngevMissingValue = \"1\"\n",
       "Field: <\"1\"> gevMissingValue" + real + "\n"},
      {"[BasicTrustRegion]\nBTRMaxIter = 1000.0\n",
       "Field: <1000.0> BTRMaxIter takes an integer, written without a "
       "decimal point or an exponent\n"},
      {"[GEV]\ngevAlgo = 3\n",
       "Field: <3> gevAlgo takes a text in double quotes: write \"3\"\n"},
      {"[GEV]\ngevAlgo = KES\n",
       "Field: <KES> gevAlgo takes a text in double quotes: write \"KES\"\n"},
      // The end of the file: there is no value to quote.
      {"[GEV]\ngevAlgo =",
       "Field: <> gevAlgo takes a text in double quotes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EXIT(parseText(c.content), testing::ExitedWithCode(1),
                literal("parse error (e.par:2) " + c.expected));
  }
}

// A key in another section, or a word that is no key, is a syntax error
// whose message goes on with where the key belongs or the nearest keys.
TEST(ParametersFileDeathTest, MisplacedOrMisspeltKeySaysWhatToWrite) {
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"[GEV]\nBTRExactHessian = 1\n",
       "Field: <BTRExactHessian> BTRExactHessian belongs to the section "
       "[BasicTrustRegion], not to [GEV]: write it under "
       "[BasicTrustRegion].\n"},
      {"gevSeed = 5\n",
       "Field: <gevSeed> gevSeed belongs to the section [GEV]: write it "
       "under [GEV].\n"},
      // The longest key that begins the word is read, the rest is the
      // token: the hint is about the whole word.
      {"[GEV]\ngevAlgoo = \"KES\"\n",
       "Field: <o> gevAlgoo is no key of the parameters file. The nearest "
       "key is gevAlgo (in [GEV]).\n"},
      {"[BasicTrustRegion]\nBTRMaxIterX = 3\n",
       "Field: <X> BTRMaxIterX is no key of the parameters file. The nearest "
       "key is BTRMaxIter (in [BasicTrustRegion]).\n"},
      // Glued to a key of another section: still a misspelt word.
      {"[GEV]\nBTRMaxIterX = 3\n",
       "Field: <BTRMaxIter> BTRMaxIterX is no key"},
      {"[GEV]\ngevSignificantDigitParameters = 3\n",
       "Field: <gevSignificantDigitParameters> gevSignificantDigitParameters "
       "is no key of the parameters file. The nearest key is "
       "gevSignificantDigitsParameters (in [GEV]).\n"},
      // Keys are written in their own case.
      {"[GEV]\ngevseed = 3\n",
       "Field: <gevseed> gevseed is no key of the parameters file. The "
       "nearest key is gevSeed (in [GEV]).\n"},
      // Nothing near: no key is proposed.
      {"[GEV]\nfoo = 1\n",
       "Field: <foo> foo is no key of the parameters file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // A case that opens with a section has its key on the second line; the one without a section
    // has it on the first.
    const std::string line = (c.content[0] == '[') ? "2" : "1";
    // The pattern need not reach the end of the message. The case of BTRMaxIterX under [GEV] stops
    // at "is no key" and leaves the proposal unchecked.
    EXPECT_EXIT(parseText(c.content), testing::ExitedWithCode(1),
                literal("parse error (e.par:" + line + ") " + c.expected));
  }
}

TEST(ParametersFile, FileOfManyCommentsIsRead) {
  // Two million block comments and as many line comments before the entry.
  std::string comments;
  // These make eight million characters on a single line. A reader that went one call deeper for
  // each comment could run out of stack here.
  for (int k = 0; k < 2000000; ++k) {
    comments += "/**/";
  }
  std::string lines;
  for (int k = 0; k < 200000; ++k) {
    lines += "# x\n";
  }
  parseText("[GEV]\n" + comments + lines + "gevSeed = 7\n");
  // The entry comes after all the comments, so the 7 shows that the reading got through them.
  EXPECT_EQ(7L, qelParameters::the()->getgevSeed());
}

TEST(ParametersFileDeathTest, ZeroByteLeavesABlockCommentOpen) {
  const char text[] = "[GEV]\ngevSeed = 1\n/* a\0 */\ngevSeed = 2\n";
  // The length is passed because a string built from the bare array would stop at the zero byte;
  // the 1 taken off is the terminator that the compiler adds.
  EXPECT_EXIT(parseText(std::string(text, sizeof(text) - 1)),
              testing::ExitedWithCode(1),
              literal("parse error (e.par:3) Field: </*>"));
}

TEST(ParametersFileDeathTest, VeryLongWordIsOneMisspeltKey) {
  // The longest key that begins the word is taken, and the rest of the
  // word is the misspelt token, however long it is.
  std::string tail(4000000, 'x');
  // Only the first 100 characters of the token are compared, which keeps the pattern short. Here
  // gevSeed is taken as the key and the tail is the token; in the second check no key begins the
  // word, so all of it is the token.
  EXPECT_EXIT(parseText("[GEV]\ngevSeed" + tail + " = 1\n"),
              testing::ExitedWithCode(1),
              literal("parse error (e.par:2) Field: <" + tail.substr(0, 100)));
  EXPECT_EXIT(parseText("[GEV]\n" + tail + " = 1\n"),
              testing::ExitedWithCode(1),
              literal("parse error (e.par:2) Field: <" + tail.substr(0, 100)));
}

TEST(ParametersFileDeathTest, ValuesOutOfRangeAreRefused) {
  // The integers lie just outside the signed 32-bit range, and 0x100000000 is 2 to the power 32.
  // 1e39 fits a double but not a float, whose largest value is about 3.4e38; -1e400 fits neither.
  // The message repeats the number as written.
  const char* cases[][2] = {
      {"[GEV]\ngevSeed = 2147483648\n", "2147483648"},
      {"[GEV]\ngevSeed = -2147483649\n", "-2147483649"},
      {"[GEV]\ngevSeed = 0x100000000\n", "0x100000000"},
      {"[GEV]\ngevMissingValue = 1e39\n", "1e39"},
      {"[GEV]\ngevMissingValue = -1e400\n", "-1e400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EXIT(parseText(c[0]), testing::ExitedWithCode(1),
                literal(std::string("value out of range (e.par:2) Field: <") +
                        c[1] + ">"));
  }
}

TEST(ParametersFileDeathTest, FileThatCannotBeOpened) {
  // The result is not looked at: a directory left by an earlier run serves as well. On Linux a
  // directory can be opened for reading and fails only when it is read, so it is a case apart from
  // a missing file.
  mkdir("dir.par", 0755);
  for (const char* name : {"missing.par", "dir.par", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(qelParameters::the()->readParameterFile(name),
                testing::ExitedWithCode(1),
                literal(std::string("Error:: cannot open input file <") +
                        name + ">"));
  }
}

// There is no reset between the two reads, and reading a file does not bring back the defaults:
// BTRMaxIter goes from 10 to 20 while BTRTypf keeps the 3.0 of the first file.
TEST(ParametersFile, SecondFileOverridesOnlyWhatItNames) {
  qelParameters* p = qelParameters::the();
  writeFile("a.par", "[BasicTrustRegion]\nBTRMaxIter = 10\nBTRTypf = 3.0\n");
  writeFile("b.par", "[BasicTrustRegion]\nBTRMaxIter = 20\n");
  p->readParameterFile("a.par");
  p->readParameterFile("b.par");
  EXPECT_EQ(20L, p->getBTRMaxIter());
  EXPECT_EQ(3.0f, p->getBTRTypf());
}
