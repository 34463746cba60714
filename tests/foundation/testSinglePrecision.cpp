// The single precision of the model file's numbers: the texts that give a
// value back, and the test of a value kept against the number written; and
// the numbers that a comparison reads as written, with their texts.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "qelSinglePrecision.h"

namespace {

// The single-precision value of a decimal, as the reader keeps it.
float single(const char* text) {
  return static_cast<float>(std::strtod(text, NULL));
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SinglePrecision, TextsAreTheShortestThatGiveTheValueBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      // Read from the model file: the float widened to double.
      {single("0.3"), "0.3"},
      {single("1.2345678"), "1.2345678"},
      {single("1234.567"), "1234.567"},
      {single("0.1"), "0.1"},
      {single("16777216"), "16777216"},
      {single("1e-7"), "1e-07"},
      {single("3.4e38"), "3.4e+38"},
      {single("-0.5"), "-0.5"},
      // A stream's texts where six digits suffice.
      {10.0, "10"},
      {100000.0, "100000"},
      {0.0, "0"},
      // A double is written as the float that a reading of it keeps.
      {0.1, "0.1"},
      {16777217.0, "16777216"},
      {-0.567522418034, "-0.5675224"},
      {FLT_MAX, "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = qelSingleText(c.value);
    EXPECT_EQ(c.text, text);
    EXPECT_TRUE(sameBits(static_cast<float>(c.value), qelReadSingle(text)));
  }
  // Beyond single precision the text is a stream's; an infinity, which
  // the reader keeps for such a number (a bound that is no bound), is
  // written as one that it reads as that infinity again.
  EXPECT_EQ("1e+39", qelSingleText(1e39));
  EXPECT_EQ("1e+39", qelSingleText(INFINITY));
  EXPECT_EQ("-1e+39", qelSingleText(-INFINITY));
  EXPECT_EQ(INFINITY, qelReadSingle(qelSingleText(INFINITY)));
  EXPECT_EQ(-INFINITY, qelReadSingle(qelSingleText(-INFINITY)));
  EXPECT_EQ(-INFINITY, qelReadSingle("-1e40"));
  // A subnormal number keeps its rounded value: 1e-45 is the smallest.
  EXPECT_EQ(std::numeric_limits<float>::denorm_min(), qelReadSingle("1e-45"));
  EXPECT_EQ(0.0f, qelReadSingle("5e-46"));
}

TEST(SinglePrecision, EveryFloatReadsBackFromItsText) {
  // Floats of every binade, and their neighbours, from the subnormal
  // numbers to the largest: at most 9 significant digits each.
  for (int e = -149; e <= 127; e += 3) {
    for (float m : {1.0f, 1.1f, 1.2345678f, 1.5f, 1.9999999f}) {
      const float f = std::ldexp(m, e);
      if (!std::isfinite(f)) continue;
      for (float x : {f, std::nextafter(f, 0.0f), std::nextafter(f, INFINITY),
                      -f}) {
        if (!std::isfinite(x)) continue;
        const std::string text = qelSingleText(x);
        ASSERT_TRUE(sameBits(x, qelReadSingle(text))) << text;
        // The significant digits: from the first that is not 0.
        size_t digits = 0;
        for (char c : text.substr(0, text.find('e'))) {
          if ((c >= '1' && c <= '9') || (c == '0' && digits > 0)) ++digits;
        }
        EXPECT_LE(digits, 9u) << text;
      }
    }
  }
}

TEST(SinglePrecision, TwoValuesShareATextWhereTheirTextsAreOne) {
  // Against the texts themselves: one float, neighbouring floats, zeros
  // and tiny values of either sign, the edge of the range and beyond it.
  const float third = single("0.3");
  const double above = std::nextafter(static_cast<double>(FLT_MAX), INFINITY);
  const double pairs[][2] = {
      {0.3, 0.3},
      {0.3, 0.30000000001},
      {third, std::nextafter(third, 1.0f)},
      {100000.0, 99999.999999},
      {100000.0, 100000.01},
      {0.0, -0.0},
      {1e-50, -1e-50},
      {1e-50, 0.0},
      {-1e-50, -0.0},
      {1e-45, 5e-46},
      {FLT_MAX, above},
      {-FLT_MAX, -above},
      {3.5e38, 4e38},
      {3.5e38, INFINITY},
      {-4e38, -INFINITY},
      {INFINITY, -INFINITY},
      {1e300, 2e300},
      {1e300, FLT_MAX},
      {NAN, NAN},
      {NAN, 1.0},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    SCOPED_TRACE(p[1]);
    const bool texts = qelSingleText(p[0]) == qelSingleText(p[1]);
    EXPECT_EQ(texts, qelSameSingleText(p[0], p[1]));
    EXPECT_EQ(texts, qelSameSingleText(p[1], p[0]));
  }
}

TEST(SinglePrecision, ValueKeptAgainstTheNumberWritten) {
  const struct {
    const char* text;
    bool kept;
  } cases[] = {
      // 0.100000001490116: 1.5e-9 from 0.1, within half of 0.1.
      {"0.1", true},
      // 0.300000011920929: 1.9e-9 from it, within half of 1e-8.
      {"0.30000001", true},
      {"16777216", true},
      // Kept as 16777216: one unit of the last digit away.
      {"16777217", false},
      {"-16777217", false},
      {"16777217.0", false},
      {"1.6777217e7", false},
      {"1.677722e7", true},
      // Kept as 123456792: written to the units (with an exponent too),
      // or to the tens.
      {"123456789", false},
      {"1.23456789e8", false},
      {"1.2345679e8", true},
      {"1.5e3", true},
      {"15e2", true},
      // 0.123456791: 2e-9 away, more than half of 1e-9.
      {"0.123456789", false},
      // Kept as 1677721.625: exactly half of 0.01 away from .63 and .62.
      {"1677721.63", true},
      {"1677721.62", true},
      {"1677721.61", false},
      // Kept as 99999997952: written to the hundreds of billions, or to
      // the units.
      {"1e11", true},
      {"99999997952", true},
      {"100000000000", false},
      {"3.4e38", true},
      {"1e-7", true},
      {"0", true},
      {"0.0e5", true},
      {"+2.50", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.kept, qelSingleKeepsWritten(c.text, single(c.text)));
  }
  // The value compared is the one given, with its sign.
  EXPECT_FALSE(qelSingleKeepsWritten("2", -2.0f));
  EXPECT_FALSE(qelSingleKeepsWritten("0", 1e-30f));
  EXPECT_FALSE(qelSingleKeepsWritten("1e-30", 0.0f));
  EXPECT_FALSE(qelSingleKeepsWritten("1e39", INFINITY));
}

// A number that a comparison reads is the double nearest its text, and
// the .res writes it with the fewest digits that give that double back
// (a stream's six where they do): the digits below are those of the
// numbers' decimal expansions, worked by hand (0.1 + 0.2 is
// 0.3000000000000000444; 2^53 + 1 is no double and reads as 2^53).
TEST(SinglePrecision, NumbersAsWrittenAndTheirTexts) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.3, "0.3"},
      {61200.009, "61200.009"},
      {0.30000001, "0.30000001"},
      {20000001.0, "20000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
      {-999.9, "-999.9"},
      {10.0, "10"},
      {1e-50, "1e-50"},
      {1e22, "1e+22"},
      {0.0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, qelDoubleText(c.value));
    EXPECT_EQ(c.value, qelReadDouble(c.text));
  }
  // Every double reads back from its text, with every digit it needs.
  std::mt19937_64 bits(11);
  for (int k = 0; k < 2000; ++k) {
    double x;
    const std::uint64_t b = bits();
    std::memcpy(&x, &b, sizeof x);
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(x, qelReadDouble(qelDoubleText(x))) << qelDoubleText(x);
  }
}

}  // namespace
