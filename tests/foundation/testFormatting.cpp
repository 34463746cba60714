#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "qelFormatRealNumbers.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "testSupport.h"

TEST(FormatRealNumbers, DefaultReportFormats) {
  qelFormatRealNumbers f;
  struct Case {
    double value;
    const char* text;
  };
  const Case parameters[] = {
      {0.5, "0.500"},       {100.0, "100."},         {1234.5, "1.23e+03"},
      {-0.000123456, "-0.000123"}, {0.0001, "0.000100"}, {0.00001234, "1.23e-05"},
      {0.0, "0.00"},        {99.96, "100."},
  };
  for (const Case& c : parameters) {
    EXPECT_EQ(f.formatParameters(c.value), c.text) << c.value;
  }
  EXPECT_EQ(f.formatTTests(1.959964), "1.96");
  EXPECT_EQ(f.formatTTests(-12.3456), "-12.35");
  EXPECT_EQ(f.formatTTests(-0.001), "-0.00");
  EXPECT_EQ(f.formatStats(-1234.56789), "-1234.568");
}

TEST(FormatRealNumbers, ForcedScientificNotation) {
  qelParameters::the()->setgevForceScientificNotation(1);
  qelFormatRealNumbers f;
  EXPECT_EQ(f.formatParameters(0.5), "+5.000e-01");
  EXPECT_EQ(f.formatTTests(1.959964), "+1.96e+00");
  EXPECT_EQ(f.formatStats(-1234.56789), "-1234.568");
}

TEST(FormatRealNumbers, DirectFormats) {
  qelFormatRealNumbers f;
  EXPECT_EQ(f.format(1, 0, 3, 0.00001234), "+1.234e-05");
  EXPECT_EQ(f.format(1, 1, 3, 0.0), "+0.000e+00");
  EXPECT_EQ(f.format(1, 0, 3, -0.0), "-0.000e+00");
  EXPECT_EQ(f.format(0, 0, 0, 2.4), "2.");
  EXPECT_EQ(f.format(0, 1, 0, 1234.5), "1.e+03");
  EXPECT_EQ(f.format(0, 0, 2, 12.345678), "12.35");
  EXPECT_EQ(f.format(0, 1, 3, 12.345678), "12.3");
  EXPECT_EQ(f.format(0, 0, 2, std::numeric_limits<double>::infinity()), "inf");
}

TEST(FormatRealNumbers, FirstReadsAreListedInParametersOut) {
  qelParameters::the();
  qelFormatRealNumbers f;
  f.formatParameters(1.0);
  f.formatParameters(2.0);
  std::string out = kestrumtest::readFile("parameters.out");
  std::string expected =
      "gevSignificantDigitsParameters = 3\ngevForceScientificNotation = 0\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(out.find("gevSignificantDigitsParameters"),
            out.rfind("gevSignificantDigitsParameters"));
}

TEST(StringUtils, FillWithBlanksPadsAndNeverCuts) {
  EXPECT_EQ(fillWithBlanks("ab", 5, 0), "   ab");
  EXPECT_EQ(fillWithBlanks("ab", 5, 1), "ab   ");
  EXPECT_EQ(fillWithBlanks("", 2, 1), "  ");
  EXPECT_EQ(fillWithBlanks("abc", 3, 0), "abc");
  EXPECT_EQ(fillWithBlanks("abcdef", 4, 1), "abcdef");
  EXPECT_EQ(fillWithBlanks("abc", 0, 1), "abc");
}

TEST(StringUtils, ReplaceAll) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* result;
  };
  const Case cases[] = {
      {"a_b_c", "_", "TO+BE+REPLACED", "aTO+BE+REPLACEDbTO+BE+REPLACEDc"},
      {"1.234", ".", "&", "1&234"},
      {"no match", "x", "y", "no match"},
      // An occurrence formed with the neighbours of a replacement goes too.
      {"aab", "ab", "b", "b"},
      {"beta_$i_$i", "$i", "-12", "beta_-12_-12"},
      // Replacements that contain the pattern: each occurrence once.
      {"a_b", "_", "\\_", "a\\_b"},
      {"xx", "x", "xx", "xxxx"},
      // An empty pattern has nothing to replace.
      {"abc", "", "z", "abc"},
  };
  for (const Case& c : cases) {
    qelString text = c.text;
    replaceAll(&text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.result) << c.text << " / " << c.pattern;
  }
  replaceAll(nullptr, "a", "b");
}

// Distances counted by hand: each insertion, deletion or replacement of
// one character is one step; case does not count.
TEST(StringUtils, EditDistance) {
  const struct {
    const char* a;
    const char* b;
    unsigned long distance;
  } cases[] = {
      {"", "", 0},           {"", "abc", 3},          {"abc", "", 3},
      {"Beta", "beta", 0},   {"Utilites", "Utilities", 1},
      {"kitten", "sitting", 3}, {"Scale", "Model", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.distance, editDistance(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.distance, editDistance(c.b, c.a)) << c.b << " / " << c.a;
  }
}

// The names a misspelling likely stands for: the nearest ones and those
// one step further, none beyond the limit; and their list in words.
TEST(StringUtils, LikelyMeantNamesAndTheirList) {
  const std::vector<qelString> names = {"gevAlgo", "gevSeed", "gevSeeds",
                                        "BTRMaxIter", "gevAlgos"};
  const struct {
    const char* word;
    unsigned long limit;
    std::vector<qelString> expected;
  } cases[] = {
      // gevAlgo and gevAlgos one step each, the rest five steps or more.
      {"gevAlgoo", 2, {"gevAlgo", "gevAlgos"}},
      // gevSeed 0 steps (case does not count), gevSeeds 1: kept.
      {"gevseed", 2, {"gevSeed", "gevSeeds"}},
      {"BTRMaxIters", 2, {"BTRMaxIter"}},
      // gevAlgo one step, at the limit; gevAlgos two, one step further
      // than the nearest: kept though beyond the limit.
      {"gevAlg", 1, {"gevAlgo", "gevAlgos"}},
      // Two steps each from gevAlgo and gevAlgos.
      {"gevAlgoXX", 2, {"gevAlgo", "gevAlgos"}},
      // Six steps from gevAlgo, seven from gevSeed and gevAlgos: beyond a
      // limit of 2; without a limit the three nearest are within one step
      // of each other.
      {"foo", 2, {}},
      {"foo", qelBadId, {"gevAlgo", "gevSeed", "gevAlgos"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, likelyMeantNames(c.word, names, 3, c.limit))
        << c.word;
  }
  EXPECT_TRUE(likelyMeantNames("x", {}, 3, qelBadId).empty());
  EXPECT_EQ("", joinNames({}));
  EXPECT_EQ("a", joinNames({"a"}));
  EXPECT_EQ("a and b", joinNames({"a", "b"}));
  EXPECT_EQ("a, b and c", joinNames({"a", "b", "c"}));
}

TEST(StringUtils, NoSpaceReplacesOnlyBlanks) {
  EXPECT_EQ(noSpace("a b c"), "a_b_c");
  EXPECT_EQ(noSpace("a\tb"), "a\tb");
  EXPECT_EQ(noSpace(""), "");
}

// The figures are written as a stream writes them at that precision,
// whatever the magnitude or sign: the stream's own text is the reference.
TEST(StringUtils, WrittenApartWritesAsAStreamDoes) {
  const double values[] = {-1986.4877602398, 1e-300, -2.5e-310, 6.02214076e23,
                           123456789012345678.0, 0.1, -0.0, 1.0 / 3.0,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::max()};
  for (const double a : values) {
    for (const double b : {a, std::nextafter(a, 0.0), a * (1.0 + 1e-13)}) {
      // The first precision from 12 at which the stream's texts differ,
      // or 17.
      std::string first;
      std::string second;
      for (int digits = 12; digits <= 17; ++digits) {
        std::ostringstream one;
        std::ostringstream other;
        one.precision(digits);
        other.precision(digits);
        one << a;
        other << b;
        first = one.str();
        second = other.str();
        if (first != second) break;
      }
      const std::pair<qelString, qelString> apart = writtenApart(a, b);
      EXPECT_EQ(first, apart.first) << a << " " << b;
      EXPECT_EQ(second, apart.second) << a << " " << b;
    }
  }
}

// Two log-likelihoods that 12 significant digits write alike take the
// fewest digits that set them apart; equal ones stop at 17.
TEST(StringUtils, WrittenApartTakesTheDigitsThatTellTwoFiguresApart) {
  const struct {
    double a, b;
    const char* first;
    const char* second;
  } cases[] = {
      {-2610.76678503, -2610.7667868, "-2610.76678503", "-2610.7667868"},
      {-3353.046400302, -3353.046400304, "-3353.046400302", "-3353.046400304"},
      {-1487.92028058427, -1487.92028058433, "-1487.92028058427",
       "-1487.92028058433"},
      {-1.5, -1.5, "-1.5", "-1.5"},
  };
  for (const auto& c : cases) {
    const std::pair<qelString, qelString> apart = writtenApart(c.a, c.b);
    EXPECT_EQ(c.first, apart.first) << c.a;
    EXPECT_EQ(c.second, apart.second) << c.b;
  }
}
