/*
 * Checks the numeric constants, the larger and smaller of two values, the sign, the guarded power
 * and the logarithm of the largest real. Apart from one EXPECT_DOUBLE_EQ, numbers are compared
 * exactly, so a change in the last bit fails. Many cases use signed zeros, NaN or overflow, where
 * the result depends on how a comparison is written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelPower.h"
#include "qelTypes.h"

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();
}

TEST(BasicTypes, ConstantsHaveTheirValues) {
  EXPECT_EQ(qelEPSILON, std::ldexp(1.0, -52));
  EXPECT_EQ(qelSQRT_EPSILON, 1.49012e-08);
  EXPECT_EQ(qelMaxReal, 1.7976931348623157e308);
  EXPECT_EQ(qelMinReal, 2.2250738585072014e-308);
  EXPECT_EQ(qelBadId, ~0UL);
  EXPECT_EQ(pi, 3.141592653589793);
  EXPECT_EQ(qelTRUE, 1);
  EXPECT_EQ(qelFALSE, 0);
}

TEST(BasicTypes, MaxAndMinReturnTheSecondArgumentOnTieOrNaN) {
  // 0.0 == -0.0 holds, so only the sign bit shows which argument came back on a tie.
  EXPECT_TRUE(std::signbit(qelMax(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(qelMax(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(qelMin(0.0, -0.0)));
  EXPECT_EQ(qelMax(notANumber, 3.0), 3.0);
  EXPECT_EQ(qelMin(notANumber, 3.0), 3.0);
  EXPECT_TRUE(std::isnan(qelMax(3.0, notANumber)));
  EXPECT_TRUE(std::isnan(qelMin(3.0, notANumber)));
  EXPECT_EQ(qelMax(2, 7), 7);
  EXPECT_EQ(qelMin(2UL, 7UL), 2UL);
}

TEST(BasicTypes, SignIsPlusOneForZeroAndNaN) {
  EXPECT_EQ(qelSgn(0.0), 1.0);
  EXPECT_EQ(qelSgn(-0.0), 1.0);
  EXPECT_EQ(qelSgn(notANumber), 1.0);
  EXPECT_EQ(qelSgn(-1e-300), -1.0);
  EXPECT_EQ(qelSgn(5.0), 1.0);
}

TEST(BasicTypes, PowerRefusesTinyBasesAndNonFiniteResults) {
  struct Case {
    double x, y, expected;
  };
  // A refused power gives 0: (-8)^(1/3) is NaN and 10^400 overflows. The bases 1e-16 and -1e-17
  // are refused too, though (-1e-17)^-3 is finite, while 2^-52 itself is accepted.
  const Case cases[] = {
      {0.0, 0.0, 0.0},
      {1e-16, 2.0, 0.0},
      {-1e-17, -3.0, 0.0},
      {2.220446049250313e-16, 1.0, 2.220446049250313e-16},
      {-8.0, 1.0 / 3.0, 0.0},
      {10.0, 400.0, 0.0},
      {-2.0, 3.0, -8.0},
      {2.0, -1.0, 0.5},
      {9.0, 0.5, 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelPower(c.x, c.y), c.expected) << c.x << " ^ " << c.y;
  }
  EXPECT_EQ(qelPower(notANumber, 2.0), 0.0);
}

TEST(BasicTypes, LogMaxRealIsTheLogarithmOfTheLargestReal) {
  EXPECT_DOUBLE_EQ(qelLogMaxReal::the(), 709.782712893384);
  EXPECT_EQ(qelLogMaxReal::the(), std::log(qelMaxReal));
  EXPECT_EQ(qelLogMaxReal::the(), qelLogMaxReal::the());
}
