// The missing-value code: the one test that tells a cell holding it, the
// doubles that test calls the code, and the code's text as the parameters
// file wrote it, in the messages and in "parameters.out".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qelMissingCode.h"
#include "qelParameters.h"
#include "testSupport.h"
#include "textLines.h"

using kestrumtest::readFile;
using kestrumtest::writeFile;

namespace {

// The code as the parameters file gives it.
void readCode(const std::string& written) {
  writeFile("c.par", "[GEV]\ngevMissingValue = " + written + "\n");
  qelParameters::the()->resetProcessState();
  qelParameters::the()->readParameterFile("c.par");
}

}  // namespace

// Rounded to single precision, a cell is the code rounded so: a data file
// holds a cell written -999.9 as the double nearest -999.9, a data table
// as the float, and both are the code -999.9; 16777216 and 16777217 are one
// float. The next floats on either side are no code; 0 takes the tiny
// values that single precision flushes to it, and -0.
TEST(MissingCode, ACellIsTheCodeRoundedToSinglePrecision) {
  const struct {
    float code;
    double cell;
    bool holds;
  } cases[] = {
      {-999.9f, -999.9, true},
      {-999.9f, static_cast<double>(-999.9f), true},
      {-999.9f, std::nextafter(-999.9f, 0.0f), false},
      {-999.9f, -999.90001, true},  // within half a float of the code
      {-999.9f, -999.9001, false},
      {0.1f, 0.1, true},
      {0.1f, 0.10000001, false},
      {1e-8f, 1e-8, true},
      {16777217.0f, 16777217.0, true},
      {16777217.0f, 16777216.0, true},
      {16777217.0f, 16777218.0, false},
      {99999.0f, 99999.0, true},
      {99999.0f, 99999.004, false},
      {99999.0f, 60099999.0, false},
      {0.0f, -0.0, true},
      {0.0f, 1e-200, true},
      {0.0f, 1e-40, false},  // a subnormal float
      {-1.0f, -1.0, true},
      {3e38f, 3e38, true},
      {99999.0f, std::numeric_limits<double>::quiet_NaN(), false},
      {99999.0f, std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.cell);
    EXPECT_EQ(c.holds, qelMissingCode::holds(c.cell, c.code));
  }
}

// The interval of the doubles that the test may call the code holds every
// one that it calls so, and the doubles just beyond it are other values.
TEST(MissingCode, TheIntervalOfTheCodeIsThatOfTheTest) {
  for (const float code : {-999.9f, 0.1f, 1e-8f, 16777217.0f, 99999.0f, 0.0f,
                           -1.0f, 3e38f, 61227.128f}) {
    SCOPED_TRACE(code);
    double low = 0.0;
    double high = 0.0;
    qelMissingCode::interval(code, &low, &high);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_LT(low, static_cast<double>(code));
    EXPECT_GT(high, static_cast<double>(code));
    EXPECT_TRUE(qelMissingCode::holds(std::nextafter(low, inf), code));
    EXPECT_TRUE(qelMissingCode::holds(std::nextafter(high, -inf), code));
    EXPECT_FALSE(qelMissingCode::holds(std::nextafter(low, -inf), code));
    EXPECT_FALSE(qelMissingCode::holds(std::nextafter(high, inf), code));
  }
}

// The code as written, with the fewest digits that give the number back
// and an exponent as a user writes one; a value that the program set, or
// the default, with those of its float. The settings log keeps the
// stream's notation of the same digits.
TEST(MissingCode, TheCodeIsSaidAsTheParametersFileWroteIt) {
  const struct {
    const char* written;
    const char* said;
    const char* logged;
  } cases[] = {
      {"16777217.0", "16777217", "16777217"},
      {"-999.9", "-999.9", "-999.9"},
      {"99999.0", "99999", "99999"},
      {"0.10", "0.1", "0.1"},
      {"1e-8", "1e-8", "1e-08"},
      {"1.0E-08", "1e-8", "1e-08"},
      {"-9.99e30", "-9.99e30", "-9.99e+30"},
      {"-1.0", "-1", "-1"},
      {"0.0", "0", "0"},
      {"3e38", "3e38", "3e+38"},
      {"61227.128", "61227.128", "61227.128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    readCode(c.written);
    EXPECT_EQ(c.said, qelMissingCode::text());
    // The settings log says it once.
    EXPECT_EQ(std::vector<std::string>{std::string("gevMissingValue = ") +
                                       c.logged},
              textLines(readFile("parameters.out")));
  }
  readCode("16777217.0");
  qelParameters::the()->setgevMissingValue(0.1f);
  EXPECT_EQ("0.1", qelMissingCode::text());
  qelParameters::the()->resetProcessState();
  EXPECT_EQ("99999", qelMissingCode::text());
}
