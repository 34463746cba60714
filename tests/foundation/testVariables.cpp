/*
 * Checks the arithmetic, ordering and printing of qelVariables, and what happens when two operands
 * differ in length. Results are compared element by element, and messages are read back through a
 * recording screen. Most mismatches end the process and so run as death tests; operator-= and
 * compSymmetric only warn and carry on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "qelVariables.h"
#include "recordingScreen.h"

namespace {

std::string printed(const qelVariables& x) {
  std::ostringstream str;
  str << x;
  return str.str();
}

}  // namespace

TEST(Variables, ElementWiseOperations) {
  qelVariables x = {1.0, -2.0, 3.0};
  qelVariables y = {0.5, 4.0, -1.0};
  EXPECT_EQ(x + y, qelVariables({1.5, 2.0, 2.0}));
  EXPECT_EQ(x - y, qelVariables({0.5, -6.0, 4.0}));
  EXPECT_EQ(-x, qelVariables({-1.0, 2.0, -3.0}));
  EXPECT_EQ(2.0 * x, qelVariables({2.0, -4.0, 6.0}));
  EXPECT_EQ(x / 4.0, qelVariables({0.25, -0.5, 0.75}));
  qelVariables z = x;
  z += y;
  EXPECT_EQ(z, qelVariables({1.5, 2.0, 2.0}));
  z -= y;
  EXPECT_EQ(z, x);
  // The operand is also the target: each element must be read before it is overwritten, giving
  // twice x.
  z += z;
  EXPECT_EQ(z, qelVariables({2.0, -4.0, 6.0}));
  qelVariables a = {1.0, 1.0};
  // Adds in place: 1 + 0.5 * 2 = 2 and 1 + 0.5 * 4 = 3. The factor 0.5f is exact in single
  // precision, so equality can be tested.
  x_plus_ay(a, 0.5f, qelVariables({2.0, 4.0}));
  EXPECT_EQ(a, qelVariables({2.0, 3.0}));
}

TEST(Variables, EmptyVectorsGiveEmptyResultsSilently) {
  // Connected before the first operation, so that a message from any of them would be recorded.
  ScreenConnection connection;
  qelVariables e;
  EXPECT_TRUE((e + e).empty());
  EXPECT_TRUE((e - e).empty());
  EXPECT_TRUE((-e).empty());
  e += e;
  e -= e;
  EXPECT_TRUE(e.empty());
  compSymmetric less;
  EXPECT_FALSE(less(e, e));
  EXPECT_EQ(printed(e), "");
  EXPECT_TRUE(connection.screen.lines.empty());
}

TEST(Variables, NegationAndDivisionFollowIeee) {
  qelVariables zero = {0.0};
  // Negation must flip the sign bit; computing 0 - x would give +0 here.
  EXPECT_TRUE(std::signbit((-zero)[0]));
  EXPECT_EQ(printed(-zero), "(-0\t)");
  qelVariables q = qelVariables({1.0, -1.0, 0.0}) / 0.0;
  EXPECT_EQ(q[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(q[1], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(q[2]));
}

TEST(Variables, InPlaceScalingWorksInSinglePrecision) {
  qelVariables x = {0.1};
  x *= 1.0f;
  EXPECT_EQ(x[0], static_cast<double>(0.1f));
  EXPECT_EQ(x[0], 0.100000001490116119384765625);
  x = {0.1};
  x *= 2.0f;
  EXPECT_EQ(x[0], 0.20000000298023224);
  x = {3.0};
  x /= 3.0f;
  // Division multiplies by the single-precision reciprocal, so 3 / 3 is not exactly 1.
  EXPECT_EQ(x[0], 3.0 * static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(x[0], 1.0000000298023224);
  // The element itself is narrowed to float, even for a factor of 1: 1e300 overflows to infinity
  // and 1e-50 underflows to 0.
  x = {1e300, 1e-50};
  x *= 1.0f;
  EXPECT_EQ(x[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(x[1], 0.0);
}

TEST(Variables, MinusAssignOnDifferentLengthsWarnsAndKeepsTheLeftOperand) {
  ScreenConnection connection;
  qelVariables x = {1.0, 2.0};
  qelVariables& r = (x -= qelVariables({1.0, 2.0, 3.0}));
  EXPECT_EQ(&r, &x);
  EXPECT_EQ(x, qelVariables({1.0, 2.0}));
  EXPECT_EQ(connection.screen.count("Inconsistent sizes. Unpredictible result."), 1);
  EXPECT_EQ(connection.screen.count("Size x = 2 Size y = 3"), 1);
}

TEST(VariablesDeathTest, DifferentLengthsEndTheProcess) {
  qelVariables two = {1.0, 2.0};
  qelVariables three = {1.0, 2.0, 3.0};
  // The empty pattern accepts whatever is on the error stream; only the exit code is tested here.
  EXPECT_EXIT(two += three, testing::ExitedWithCode(255), "");
  EXPECT_EXIT(two + three, testing::ExitedWithCode(255), "");
  EXPECT_EXIT(three - two, testing::ExitedWithCode(255), "");
  EXPECT_EXIT(x_plus_ay(three, 1.0f, two), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(x_plus_ay(two, 1.0f, three), testing::ExitedWithCode(255), "");
}

// Shows the messages on the error stream, where death tests look for them.
class ErrorStreamScreen : public qelScreen {
 public:
  void addLogMessage(qelString text) override { std::cerr << text << std::endl; }
};

TEST(VariablesDeathTest, MismatchReportsSizesBeforeTheFatalMessage) {
  ErrorStreamScreen screen;
  // The display is left pointing at a local object, so the pointer is cleared before the test
  // returns.
  qelDisplay::the()->setUserPointer(&screen);
  qelVariables three = {1.0, 2.0, 3.0};
  qelVariables two = {1.0, 2.0};
  EXPECT_EXIT(three - two, testing::ExitedWithCode(255),
              "x= \\(1\t2\t3\t\\)(.|\n)*y= \\(1\t2\t\\)(.|\n)*Size x = 3 Size y = 2"
              "(.|\n)*FATAL ERROR: (.|\n)*Inconsistent sizes");
  qelDisplay::the()->setUserPointer(nullptr);
}

TEST(Variables, SymmetricOrderIgnoresSigns) {
  ScreenConnection connection;
  compSymmetric less;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Neither vector is less than the other, so an ordered container would treat them as the same
  // key.
  EXPECT_FALSE(less({1.0, -2.0}, {-1.0, 2.0}));
  EXPECT_FALSE(less({-1.0, 2.0}, {1.0, -2.0}));
  EXPECT_TRUE(less({1.0, 2.0}, {1.0, -3.0}));
  EXPECT_FALSE(less({1.0, -3.0}, {1.0, 2.0}));
  // NaN compares false both ways, which leaves the second pair to decide: 1 < 2.
  EXPECT_TRUE(less({nan, 1.0}, {5.0, 2.0}));
  EXPECT_TRUE(connection.screen.lines.empty());
  // With different lengths the shorter vector comes first whatever its values, and each of the two
  // calls warns once.
  EXPECT_TRUE(less({9.0, 9.0}, {1.0, 1.0, 1.0}));
  EXPECT_FALSE(less({1.0, 1.0, 1.0}, {9.0, 9.0}));
  EXPECT_EQ(connection.screen.count("Incompatible sizes"), 2);
}

TEST(Variables, PrintingUsesTabsAndTheStreamFormat) {
  // A tab follows every element, the last one included.
  EXPECT_EQ(printed({1.5, -2.0}), "(1.5\t-2\t)");
  std::ostringstream str;
  str.precision(2);
  str << std::fixed << qelVariables({1.0 / 3.0});
  EXPECT_EQ(str.str(), "(0.33\t)");
}
