// The curvature of a function along a direction, read by central
// differences of its gradient at two steps: the readings against closed
// forms, when the data determine the curvature, and the steps that the box
// leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelCurvatureAlongDirection.h"
#include "qelErrMiscError.h"

using Gradient = qelCurvatureAlongDirection::Gradient;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// The gradient of f(x) = (a s^2 / 2 + b s^4 / 12) + x1^2 / 2 with
// s = x0 - x1: along d = (1, 0) from 0 its curvature at a step t reads
// (g(t) - g(-t)) . d / (2 t) = a + b t^2 / 3.
Gradient quartic(double a, double b) {
  return [a, b](trVector& x, trVector* g, qelError*&) {
    const double s = x[0] - x[1];
    const double along = a * s + b * s * s * s / 3.0;
    (*g)[0] = along;
    (*g)[1] = -along + x[1];
    return true;
  };
}

}  // namespace

// Each case: the function (a, b), the point, the box, and what the reading
// gives: its shorter step, the curvature read at it and at twice it, and
// whether the data determine it. The rounding of a difference over a step
// of 1 is 1e-14.
TEST(CurvatureAlongDirection, ReadsTheCurvatureAtTwoStepsAndJudgesIt) {
  const struct {
    const char* what;
    double a, b, x0, lower, upper;
    double step;
    bool determined;
  } cases[] = {
      {"a curvature of the data", 1e-5, 0.0, 0.0, -inf, inf, 1.0, true},
      {"tiny, yet far beyond rounding", 1e-11, 0.0, 0.0, -inf, inf, 1.0, true},
      {"a quartic term 1e-4 of it", 1e-5, 1e-9, 0.0, -10.0, 10.0, 1.0, true},
      {"none", 0.0, 0.0, 0.0, -inf, inf, 1.0, false},
      {"within 50 roundings", 2e-13, 0.0, 0.0, -inf, inf, 1.0, false},
      {"made by the quartic term", 1e-11, 1e-10, 0.0, -inf, inf, 1.0, false},
      {"negative, of the data", -3e-6, 0.0, 0.0, -inf, inf, 1.0, true},
      // Half the room to the nearer bound.
      {"a bound 0.5 away", 1e-5, 0.0, 0.5, 0.0, 10.0, 0.25, true},
      {"a bound 1 away above", 1e-5, 0.0, 3.0, -10.0, 4.0, 0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const trVector x = {c.x0, 0.0};
    const trVector d = {1.0, 0.0};
    qelError* err = NULL;
    const qelCurvatureAlongDirection::Reading r =
        qelCurvatureAlongDirection::measure(quartic(c.a, c.b), x, d,
                                            {c.lower, -inf}, {c.upper, inf},
                                            1e-14, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(r.measured);
    EXPECT_DOUBLE_EQ(c.step, r.step);
    EXPECT_DOUBLE_EQ(1e-14 / c.step, r.rounding);
    // At x0 != 0 the quartic term is not symmetric about the point: the
    // cases with one have x0 = 0.
    const double t = c.step;
    EXPECT_NEAR(c.a + c.b * t * t / 3.0, r.curvature, 1e-12 * std::fabs(c.a) + 1e-20);
    EXPECT_NEAR(c.a + 4.0 * c.b * t * t / 3.0, r.atTwice,
                1e-12 * std::fabs(c.a) + 1e-20);
    EXPECT_EQ(c.determined, r.determined());
    // The action is the gradient's difference, H d: -c along x1.
    ASSERT_EQ(2u, r.action.size());
    EXPECT_NEAR(r.curvature, r.action[0], 1e-20);
    EXPECT_NEAR(-r.curvature, r.action[1], 1e-20);
    // What the reading leaves open: at least its largest reading, and at
    // least 50 roundings.
    EXPECT_GE(r.openTo(), std::fabs(r.curvature));
    EXPECT_GE(r.openTo(), std::fabs(r.atTwice));
    EXPECT_GE(r.openTo(), 50.0 * r.rounding);
  }
}

// No reading where a step cannot be taken (the point on a bound that the
// direction crosses) or an evaluation fails; an error of an evaluation
// stays in err. A variable that the direction does not move limits
// nothing.
TEST(CurvatureAlongDirection, NoReadingWithoutAStepOrAGradient) {
  const trVector lower = {0.0, 0.0};
  const trVector upper = {10.0, 10.0};
  qelError* err = NULL;
  // x1 on its bound, which d does not move: read.
  EXPECT_TRUE(qelCurvatureAlongDirection::measure(quartic(1.0, 0.0), {5.0, 0.0},
                                                  {1.0, 0.0}, lower, upper,
                                                  1e-14, err)
                  .measured);
  // x0 on its bound.
  EXPECT_FALSE(qelCurvatureAlongDirection::measure(quartic(1.0, 0.0), {0.0, 5.0},
                                                   {1.0, 0.0}, lower, upper,
                                                   1e-14, err)
                   .measured);
  EXPECT_EQ(0.0, qelCurvatureAlongDirection::longestStep({0.0, 5.0}, {1.0, 0.0},
                                                         lower, upper, 2.0));
  EXPECT_DOUBLE_EQ(0.5, qelCurvatureAlongDirection::longestStep(
                            {5.0, 9.0}, {1.0, 2.0}, lower, upper, 2.0));
  // A numerical failure at x - t d.
  const Gradient failing = [](trVector& x, trVector* g, qelError*&) {
    (*g)[0] = x[0];
    (*g)[1] = x[1];
    return x[0] >= 5.0;
  };
  const qelCurvatureAlongDirection::Reading failed =
      qelCurvatureAlongDirection::measure(failing, {5.0, 5.0}, {1.0, 0.0},
                                          lower, upper, 1e-14, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_FALSE(failed.measured);
  EXPECT_FALSE(failed.determined());
  // An error.
  const Gradient erring = [](trVector&, trVector*, qelError*& e) {
    e = new qelErrMiscError("no gradient");
    return false;
  };
  EXPECT_FALSE(qelCurvatureAlongDirection::measure(erring, {5.0, 5.0}, {1.0, 0.0},
                                                   lower, upper, 1e-14, err)
                   .measured);
  ASSERT_NE(nullptr, err);
  delete err;
}
