// Data files as users write them: line ends, headers, cells and row
// expressions whose values cannot serve, each with the result or the error
// that the reading must give.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qelLineReader.h"
#include "qelParseReal.h"
#include "qelValueVariables.h"
#include "sample_testHelpers.h"

using sampletest::ReadSample;

namespace {

// Two alternatives over the columns CHOICE AV1 AV2 X (and Y where used).
std::string twoAlternatives(const std::string& utility2,
                            const std::string& extra) {
  return "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A1 AV1 ASC1 * one + B_X * X\n"
         "2 A2 AV2 " + utility2 + "\n\n"
         "[Expressions]\none = 1\n" + extra + "\n[Model]\n$MNL\n";
}

std::vector<qelObservationData> observations(qelSample* sample) {
  std::vector<qelObservationData> all;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) all.push_back(*it->currentItem());
  return all;
}

qelReal attribute(const qelObservationData& o, const std::string& name) {
  qelBoolean found = qelFALSE;
  unsigned long id = qelModelSpec::the()->getUsedAttributeId(name, &found);
  EXPECT_TRUE(found) << name;
  return found ? o.attributes[id].value : std::nan("");
}

std::vector<std::string> splitLines(const std::string& text) {
  std::istringstream in(text);
  qelLineReader lines(in);
  std::vector<std::string> out;
  const char* begin = NULL;
  const char* end = NULL;
  while (lines.nextLine(begin, end)) {
    out.push_back(std::string(begin, end));
    EXPECT_EQ(out.size(), lines.getLineNumber());
    // The row scan relies on the byte after the line.
    EXPECT_TRUE(*end == '\n' || *end == '\r' || *end == '\0')
        << static_cast<int>(*end);
  }
  EXPECT_FALSE(lines.failed());
  return out;
}

}  // namespace

TEST(DataLines, EveryLineEndEndsOneLine) {
  typedef std::vector<std::string> Lines;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb\r\n\n", {"a", "", "b", ""}},
      {"no final end", {"no final end"}},
      {"", {}},
      {"\r", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lines, splitLines(c.text)) << c.text;
  }
}

// Whether the line handed out last had its line end: the header check
// refuses a data file whose first line has none.
TEST(DataLines, TheReaderTellsWhetherALineEnded) {
  const struct {
    std::string text;
    bool firstEnded;
  } cases[] = {
      {"a b\n", true}, {"a b\r", true}, {"a b\r\n", true},
      {"a b", false},   {"\r", true},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    qelLineReader lines(in);
    EXPECT_FALSE(lines.lineEnded());
    const char* begin = NULL;
    const char* end = NULL;
    ASSERT_TRUE(lines.nextLine(begin, end)) << c.text;
    EXPECT_EQ(c.firstEnded, lines.lineEnded()) << c.text;
  }
  std::istringstream in("a\nlast");
  qelLineReader lines(in);
  const char* begin = NULL;
  const char* end = NULL;
  ASSERT_TRUE(lines.nextLine(begin, end));
  EXPECT_TRUE(lines.lineEnded());
  ASSERT_TRUE(lines.nextLine(begin, end));
  EXPECT_FALSE(lines.lineEnded());
}

TEST(DataLines, LinesLongerThanOneBlockAndEndsAcrossBlocks) {
  // The reader fills its buffer 65536 bytes at a time: a "\r\n" split by a
  // block boundary is one line end, and a line of several blocks is whole.
  for (std::size_t length : {65535UL, 65536UL, 65537UL, 200000UL}) {
    const std::string longLine(length, 'x');
    const std::vector<std::string> lines =
        splitLines(longLine + "\r\nnext\r\n" + longLine + "\rlast");
    ASSERT_EQ(4U, lines.size()) << length;
    EXPECT_EQ(longLine, lines[0]);
    EXPECT_EQ("next", lines[1]);
    EXPECT_EQ(longLine, lines[2]);
    EXPECT_EQ("last", lines[3]);
    // A stream of one line without a line end, up to the buffer's size
    // and beyond.
    EXPECT_EQ(std::vector<std::string>{longLine}, splitLines(longLine));
  }
}

TEST(DataCells, NumberFormIsKeptAndValuesAreExact) {
  const struct {
    const char* token;
    bool accepted;
    qelReal value;
  } cases[] = {
      {"0", true, 0.0},           {"+5", true, 5.0},
      {"-2.5e-3", true, -2.5e-3}, {".5", true, 0.5},
      {"7.", true, 7.0},          {"1E+2", true, 100.0},
      {"0.1", true, 0.1},         {"1e-400", true, 0.0},
      {"4.9e-324", true, 4.9e-324},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1e400", false, 0},        {"-1e400", false, 0},
      {"nan", false, 0},          {"inf", false, 0},
      {"-inf", false, 0},         {"0x1A", false, 0},
      {"1.5abc", false, 0},       {"1,5", false, 0},
      {"", false, 0},             {"+", false, 0},
      {".", false, 0},            {"1e", false, 0},
      {"1e+", false, 0},          {"--1", false, 0},
      {"1 ", false, 0},           {"1e-400abc", false, 0},
      {"1e400x", false, 0},       {"+.5", true, 0.5},
      {"-.5", true, -0.5},        {".e5", false, 0},
      {"infinity", false, 0},     {"-nan", false, 0},
      {"+inf", false, 0},         {"+-1", false, 0},
      {"-+1", false, 0},          {"1.2.3", false, 0},
      {"1e5.5", false, 0},        {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    qelReal value = -42.0;
    EXPECT_EQ(c.accepted ? qelTRUE : qelFALSE, qelParseReal(c.token, value))
        << c.token;
    EXPECT_EQ(c.accepted ? c.value : -42.0, value) << c.token;
  }
  // Digits beyond double precision round to the nearest double, as the
  // compiler rounds the same literal.
  qelReal value = 0.0;
  ASSERT_TRUE(qelParseReal("3.14159265358979323846264338327950288", value));
  EXPECT_EQ(3.14159265358979323846264338327950288, value);
}

// Plain decimals, the usual cells, are converted without from_chars: the
// value must still be the correctly rounded one that from_chars gives,
// also at the limits of the exact conversion (2^53 as the digits' whole
// number, 19 digits, 22 decimals) and just beyond them.
TEST(DataCells, PlainDecimalsReadAsFromChars) {
  std::vector<std::string> tokens = {
      "9007199254740992",     "9007199254740993",     "900719925474099.3",
      "-9007199254740993.0",  "1234567890123456789",  "12345678901234567890",
      "0.1234567890123456789", "0.0000000000000000000000001",
      "1.0000000000000000000001", "0.0000000000000000000001", "-0",
      "-0.0",                 "000000000000000000001", "5.",
      "+.25",                 "-.75",                 "123.456",
      "0.3",                  "2.675",                "-1e5"};
  std::mt19937_64 engine(7);
  for (int i = 0; i < 20000; ++i) {
    // Up to 18 digits with the point anywhere and zeros in front.
    const int digits = 1 + static_cast<int>(engine() % 18);
    std::string t = (engine() % 2) ? "-" : "";
    t += std::string(engine() % 3, '0');
    const int point = static_cast<int>(engine() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += static_cast<char>('0' + engine() % 10);
    }
    tokens.push_back(t);
  }
  for (const std::string& t : tokens) {
    const char* first = t.data() + ((t[0] == '+') ? 1 : 0);
    double expected = 0.0;
    std::from_chars_result r =
        std::from_chars(first, t.data() + t.size(), expected);
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
    qelReal value = 42.0;
    ASSERT_TRUE(qelParseReal(t, value)) << t;
    EXPECT_EQ(expected, value) << t;
    EXPECT_EQ(std::signbit(expected), std::signbit(value)) << t;
    // The row scan, which relies on the line end after the cell, stops at
    // it with the same value, or hands the cell over in the same cases.
    const std::string line = t + '\n';
    qelReal bounded = 42.0, terminated = 42.0;
    const char* stop =
        qelScanPlainDecimal(t.data(), t.data() + t.size(), bounded);
    const char* terminatedStop =
        qelScanTerminatedDecimal(line.data(), terminated);
    EXPECT_EQ(stop == NULL, terminatedStop == NULL) << t;
    if (stop != NULL && terminatedStop != NULL) {
      EXPECT_EQ(stop - t.data(), terminatedStop - line.data()) << t;
      EXPECT_EQ(std::signbit(bounded), std::signbit(terminated)) << t;
      EXPECT_EQ(bounded, terminated) << t;
    }
  }
}

TEST_F(ReadSample, LoneCarriageReturnsEndRows) {
  const std::string model = twoAlternatives("B_X * X", "");
  const struct {
    const char* data;
  } cases[] = {
      {"CHOICE AV1 AV2 X\r1 1 1 5\r2 1 1 6\r"},
      {"CHOICE AV1 AV2 X\r1 1 1 5\n2 1 1 6\n"},
      {"CHOICE AV1 AV2 X\r\n1 1 1 5\r2 1 1 6"},
      {"CHOICE AV1 AV2 X\n\r1 1 1 5\r\r\n2 1 1 6\r\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    delete err;
    err = NULL;
    sample.reset();
    ASSERT_EQ(NULL, read(model, c.data)) << err->describe();
    std::vector<qelObservationData> obs = observations(sample.get());
    ASSERT_EQ(2U, obs.size()) << c.data;
    EXPECT_EQ(1UL, obs[0].choice);
    EXPECT_EQ(5.0, attribute(obs[0], "X"));
    EXPECT_EQ(2UL, obs[1].choice);
    EXPECT_EQ(6.0, attribute(obs[1], "X"));
  }
}

TEST_F(ReadSample, CellsAreSplitOnTheBlanksOfTheHeader) {
  ASSERT_EQ(NULL, read(twoAlternatives("B_X * X", ""),
                       "CHOICE\vAV1\fAV2 X\n1\v1\f1 5\n"))
      << err->describe();
  std::vector<qelObservationData> obs = observations(sample.get());
  ASSERT_EQ(1U, obs.size());
  EXPECT_EQ(5.0, attribute(obs[0], "X"));
}

// A cell is converted while it is scanned; one that goes on past a plain
// decimal (an exponent, more digits than the quick conversion takes,
// letters) is read whole: accepted with its value or refused with its
// whole text, wherever it stands on the line.
TEST_F(ReadSample, CellsBeyondPlainDecimalsAreReadWhole) {
  const std::string model = twoAlternatives("B_X * X", "");
  const struct {
    const char* row;
    double x;
    const char* error;
  } cases[] = {
      {"1 1 1 2.5e1", 25.0, NULL},
      {"1 1 1e0 12345678901234567890", 12345678901234567890.0, NULL},
      {"1 1 1 -4\r\n", -4.0, NULL},
      {"1\t1 1\t7.25\t", 7.25, NULL},
      {"1 1 1 1.5abc", 0.0, "line 2, column 4: \"1.5abc\" is not a number"},
      {"1 1 1. 1e", 0.0, "line 2, column 4: \"1e\" is not a number"},
      {"1 1 - 3", 0.0, "line 2, column 3: \"-\" is not a number"},
      {"1 1 1 2 3", 0.0, "line 2: 5 values, but the header has 4"},
  };
  for (const auto& c : cases) {
    SetUp();
    delete err;
    err = NULL;
    sample.reset();
    qelError* e = read(model, std::string("CHOICE AV1 AV2 X\n") + c.row);
    if (c.error == NULL) {
      ASSERT_EQ(nullptr, e) << c.row << ": " << e->describe();
      std::vector<qelObservationData> obs = observations(sample.get());
      ASSERT_EQ(1U, obs.size()) << c.row;
      EXPECT_EQ(c.x, attribute(obs[0], "X")) << c.row;
    } else {
      ASSERT_NE(nullptr, e) << c.row;
      EXPECT_NE(std::string::npos, e->describe().find(c.error))
          << c.row << " -> " << e->describe();
    }
  }
}

TEST_F(ReadSample, UnusableDataGiveErrorsThatSayWhere) {
  const struct {
    std::string model;
    const char* data;
    std::vector<std::string> expected;
  } cases[] = {
      {twoAlternatives("B_X * X", ""), "CHOICE AV1 AV2 X X\n1 1 1 5 6\n",
       {"sample.dat", "column name X is given twice, in columns 4 and 5"}},
      {twoAlternatives("B_X * X", ""), "CHOICE AV1 AV2 X\n1 1 1 5\n1.9 1 1 5\n",
       {"The chosen alternative 1.9 in column 1 (CHOICE) is not a whole number",
        "(file sample.dat, line 3)"}},
      {twoAlternatives("B_X * X", "[Group]\nG\n\n[Scale]\n1 1 1 1 1\n"),
       "CHOICE AV1 AV2 X G\n1 1 1 5 1.5\n",
       {"The group 1.5 in column 5 (G) is not a whole number",
        "(file sample.dat, line 2)"}},
      {twoAlternatives("B_X * X", "[Choice]\nCHOICE + 0.5\n"),
       "CHOICE AV1 AV2 X\n1 1 1 5\n",
       {"The chosen alternative 1.5 is not a whole number",
        "(file sample.dat, line 2)"}},
      // An evaluation error names what was evaluated and where.
      {twoAlternatives("B_X * XY", "XY = X / Y\n"),
       "CHOICE AV1 AV2 X Y\n1 1 1 5 2\n2 1 1 5 0\n",
       {"Divide by zero", "attribute XY", "row 3",
        "file sample.dat, line 3"}},
      // log(0) gives no number: the row cannot be used.
      {twoAlternatives("B_X * LY", "LY = log( Y )\n"),
       "CHOICE AV1 AV2 X Y\n1 1 1 5 2\n\n2 1 1 5 0\n",
       {"attribute LY", "file sample.dat, line 4"}},
      {twoAlternatives("B_X * X", "[Exclude]\n1 / X\n"),
       "CHOICE AV1 AV2 X\n1 1 1 0\n",
       {"Divide by zero", "the exclusion", "file sample.dat, line 2"}},
  };
  for (const auto& c : cases) {
    SetUp();
    delete err;
    err = NULL;
    sample.reset();
    qelError* e = read(c.model, c.data);
    ASSERT_NE(nullptr, e) << c.data;
    const std::string text = e->describe();
    for (const std::string& piece : c.expected) {
      EXPECT_NE(std::string::npos, text.find(piece))
          << c.data << " -> " << text << " (expected " << piece << ")";
    }
  }
}

// Rows from a caller's table are not checked as text: a value that is not
// finite must still stop the reading, whatever expression meets it.
TEST_F(ReadSample, NonFiniteValuesOfATableAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string extra;
    float x;
    float av2;
    float w;
    std::vector<std::string> expected;
  } cases[] = {
      {"", nan, 1, 1, {"The value of attribute X (X", "is nan", "(row 3)"}},
      {"", inf, 1, 1, {"The value of attribute X (X", "is inf"}},
      {"[Exclude]\nX\n", nan, 1, 1,
       {"The value of the exclusion", "(row 3)"}},
      {"", 5, nan, 1, {"The value of the availability of alternative 2"}},
      // The weight's columns are attributes, checked first: only the
      // weight's own arithmetic can leave the finite numbers.
      {"[Weight]\nW * W * W * W * W * W * W * W * W * W * W\n", 5, 1, 1e30f,
       {"the weight", "row 3"}},
  };
  for (const auto& c : cases) {
    SetUp();
    delete err;
    err = NULL;
    kestrumtest::writeFile("sample.dat", "CHOICE AV1 AV2 X W\n");
    kestrumtest::writeFile("model.mod", twoAlternatives("B_X * X", c.extra));
    qelModelSpec* spec = qelModelSpec::the();
    spec->readDataHeader(err);
    ASSERT_EQ(NULL, err);
    spec->readFile("model.mod", err);
    ASSERT_EQ(NULL, err);
    float row0[] = {1, 1, 1, 2, 1};
    float row1[] = {2, 1, c.av2, c.x, c.w};
    float* table[] = {row0, row1};
    sample.reset(new qelSample());
    sample->externalDataStructure(table, 2, 5);
    sample->readDataFile(NULL, NULL, err);
    ASSERT_NE(nullptr, err);
    const std::string text = err->describe();
    for (const std::string& piece : c.expected) {
      EXPECT_NE(std::string::npos, text.find(piece))
          << text << " (expected " << piece << ")";
    }
  }
}

// Each file publishes its own columns; a column that only another file has
// reads as missing, never as a value left over from that file's rows.
TEST_F(ReadSample, ColumnsMissingFromAFileReadAsMissing) {
  kestrumtest::writeFile("second.dat", "X AV2 AV1 CHOICE\n7 1 1 2\n");
  qelFileNames::the()->addSamFile("sample.dat");
  qelFileNames::the()->addSamFile("second.dat");
  ASSERT_EQ(NULL, read(twoAlternatives("B_X * Z", ""),
                       "CHOICE AV1 AV2 X Z\n1 1 1 5 3\n"))
      << err->describe();
  std::vector<qelObservationData> obs = observations(sample.get());
  ASSERT_EQ(2U, obs.size());
  EXPECT_EQ(5.0, attribute(obs[0], "X"));
  EXPECT_EQ(3.0, attribute(obs[0], "Z"));
  EXPECT_EQ(2UL, obs[1].choice);
  EXPECT_EQ(7.0, attribute(obs[1], "X"));
  EXPECT_EQ(99999.0, attribute(obs[1], "Z"));
  // After the reading the environment still answers by name with the
  // values of the last row.
  qelError* e = NULL;
  EXPECT_EQ(7.0, qelValueVariables::the()->getValue("X", e));
  EXPECT_EQ(NULL, e);
}
