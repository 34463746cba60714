// The curvature of a function along a direction, read by differences of
// its gradient at three steps: the readings against closed forms, the
// rounding that they show, when the data determine the curvature or say
// that it is negative, and the steps that the box leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelCurvatureAlongDirection.h"
#include "qelErrMiscError.h"

using Gradient = qelCurvatureAlongDirection::Gradient;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// The gradient of f(x) = (a s^2 / 2 + b s^4 / 12) + x1^2 / 2 with
// s = x0 - x1, plus, in each entry, a rounding error of at most `noise`
// that changes from one point to the next: along d = (1, 0) from 0 its
// curvature at a step t reads (g(t) - g(-t)) . d / (2 t) = a + b t^2 / 3,
// give or take noise / t.
Gradient quartic(double a, double b, double noise = 0.0) {
  return [a, b, noise](trVector& x, trVector* g, qelError*&) {
    const double s = x[0] - x[1];
    const double along = a * s + b * s * s * s / 3.0;
    const double r = std::sin(1e7 * x[0] + 3.0) * noise;
    (*g)[0] = along + r;
    (*g)[1] = -along + x[1] + r;
    return true;
  };
}

}  // namespace

// Each case: the function (a, b, noise), the point, the box, and what the
// reading gives: its step, whether on one side, whether the data
// determine the curvature and whether it says that the function curves
// downward (the log-likelihood upward).
TEST(CurvatureAlongDirection, ReadsTheCurvatureAtThreeStepsAndJudgesIt) {
  const struct {
    const char* what;
    double a, b, noise, x0, lower, upper;
    double step;
    bool oneSided, determined, upward;
  } cases[] = {
      {"a curvature of the data", 1e-5, 0.0, 0.0, 0.0, -inf, inf, 1.0, false, true, false},
      {"tiny, without rounding", 1e-13, 0.0, 0.0, 0.0, -inf, inf, 1.0, false, true, false},
      {"tiny, beyond a rounding of 1e-17", 1e-13, 0.0, 1e-17, 0.0, -inf, inf, 1.0, false, true, false},
      {"tiny, within a rounding of 1e-14", 1e-13, 0.0, 1e-14, 0.0, -inf, inf, 1.0, false, false, false},
      {"rounding alone", 0.0, 0.0, 1e-15, 0.0, -inf, inf, 1.0, false, false, false},
      {"none", 0.0, 0.0, 0.0, 0.0, -inf, inf, 1.0, false, false, false},
      {"a quartic term 1e-4 of it", 1e-5, 1e-9, 0.0, 0.0, -10.0, 10.0, 1.0, false, true, false},
      {"made by the quartic term", 1e-11, 1e-10, 0.0, 0.0, -inf, inf, 1.0, false, false, false},
      {"negative, of the data", -3e-6, 0.0, 0.0, 0.0, -inf, inf, 1.0, false, true, true},
      // The readings -3.9e-8 and -4.4e-8 differ by 12%, and both say that
      // the function curves downward.
      {"negative, changing with the step", -3.8e-8, -1.2e-9, 0.0, 0.0, -inf, inf, 1.0, false, false, true},
      {"negative, within its rounding", -1e-14, 0.0, 1e-15, 0.0, -inf, inf, 1.0, false, false, false},
      // A bound within twice the longer step on one side: the differences
      // are taken on the other.
      {"a bound 0.5 below", 1e-5, 0.0, 0.0, 0.5, 0.0, 10.0, 1.0, true, true, false},
      {"on a bound above", 1e-5, 0.0, 0.0, 4.0, -10.0, 4.0, 1.0, true, true, false},
      {"a bound 0.5 below, 3 above", 1e-5, 0.0, 0.0, 0.5, 0.0, 3.5, 0.75, true, true, false},
      // Little room on either side: central differences over half of it.
      {"bounds 0.5 away on both sides", 1e-5, 0.0, 0.0, 0.5, 0.0, 1.0, 0.25, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const trVector x = {c.x0, 0.0};
    const trVector d = {1.0, 0.0};
    qelError* err = NULL;
    const qelCurvatureAlongDirection::Reading r = qelCurvatureAlongDirection::measure(
        quartic(c.a, c.b, c.noise), x, d, {c.lower, -inf}, {c.upper, inf}, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(r.measured);
    EXPECT_DOUBLE_EQ(c.step, r.step);
    EXPECT_EQ(c.oneSided, r.oneSided);
    // The quartic term is symmetric about 0 only: the cases with one are
    // read from 0, by central differences.
    const double t = c.step;
    const double tolerance = 1e-10 * std::fabs(c.a) + 1e-20 + 20.0 * c.noise / t;
    EXPECT_NEAR(c.a + c.b * t * t / 3.0, r.curvature, tolerance);
    EXPECT_NEAR(c.a + 4.0 * c.b * t * t / 3.0, r.atTwice, tolerance);
    EXPECT_NEAR(c.a + c.b * t * t / 192.0, r.atShort, 8.0 * tolerance);
    EXPECT_EQ(c.determined, r.determined());
    EXPECT_EQ(c.upward, r.curvesUpward());
    // The rounding is at least what the noise makes of the reading, and
    // without noise far below a curvature of 1e-13.
    if (c.noise > 0.0) {
      EXPECT_GT(r.rounding, 0.1 * c.noise / t);
    } else {
      EXPECT_LT(r.rounding, 1e-17);
    }
    // The action is the gradient's difference, H d: -c along x1, give or
    // take the noise.
    ASSERT_EQ(2u, r.action.size());
    EXPECT_NEAR(r.curvature, r.action[0], 1e-20);
    EXPECT_NEAR(-r.action[0], r.action[1], 1e-20 + 4.0 * c.noise / t);
    EXPECT_EQ(2u, r.actionAtTwice.size());
    EXPECT_EQ(2u, r.actionAtShort.size());
    // What the reading leaves open: at least its largest reading, and at
    // least 50 roundings.
    EXPECT_GE(r.openTo(), std::fabs(r.curvature));
    EXPECT_GE(r.openTo(), std::fabs(r.atTwice));
    EXPECT_GE(r.openTo(), 50.0 * r.rounding);
  }
}

// A caller that knows the rest of the Hessian replaces the curvatures; the
// rounding follows what the short step departs from the truncation that
// the longer two show.
TEST(CurvatureAlongDirection, RoundingFollowsTheCurvaturesSet) {
  qelCurvatureAlongDirection::Reading r;
  r.measured = true;
  r.representation = 1e-20;
  // Quadratic truncation, 1e-3 of the curvature at the step: the short
  // step reads c(0) + (c(1) - c(0)) / 64 exactly, and there is no rounding
  // beyond the representation.
  const double c0 = 7.7e-13;
  const double a = 7.7e-16;
  r.setCurvatures(c0 + a, c0 + 4.0 * a, c0 + a / 64.0);
  EXPECT_NEAR(1e-20, r.rounding, 1e-24);
  EXPECT_TRUE(r.determined());
  // The short step 8e-15 off: a rounding of 1e-15 at the step.
  r.setCurvatures(c0 + a, c0 + 4.0 * a, c0 + a / 64.0 + 8e-15);
  EXPECT_NEAR(1e-15, r.rounding, 1e-18);
  EXPECT_TRUE(r.determined());
  r.setCurvatures(c0 + a, c0 + 4.0 * a, c0 + a / 64.0 + 8e-13);
  EXPECT_FALSE(r.determined());
}

// No reading where no step can be taken on either side, or an evaluation
// fails; an error of an evaluation stays in err. A variable that the
// direction does not move limits nothing.
TEST(CurvatureAlongDirection, NoReadingWithoutAStepOrAGradient) {
  const trVector lower = {0.0, 0.0};
  const trVector upper = {10.0, 10.0};
  qelError* err = NULL;
  // x1 on its bound, which d does not move: read.
  EXPECT_TRUE(qelCurvatureAlongDirection::measure(quartic(1.0, 0.0), {5.0, 0.0},
                                                  {1.0, 0.0}, lower, upper, err)
                  .measured);
  // Each of x0 and x1 on a bound that d crosses, one each way.
  EXPECT_FALSE(qelCurvatureAlongDirection::measure(quartic(1.0, 0.0), {0.0, 10.0},
                                                   {1.0, 1.0}, lower, upper, err)
                   .measured);
  EXPECT_EQ(0.0, qelCurvatureAlongDirection::roomAlong({0.0, 5.0}, {1.0, 0.0},
                                                       lower, upper, -1.0, 2.0));
  EXPECT_DOUBLE_EQ(0.5, qelCurvatureAlongDirection::roomAlong(
                            {5.0, 9.0}, {1.0, 2.0}, lower, upper, 1.0, 2.0));
  EXPECT_DOUBLE_EQ(2.5, qelCurvatureAlongDirection::roomAlong(
                            {5.0, 5.0}, {2.0, -1.0}, lower, upper, 1.0, 4.0));
  EXPECT_DOUBLE_EQ(2.5, qelCurvatureAlongDirection::roomAlong(
                            {5.0, 5.0}, {2.0, -1.0}, lower, upper, -1.0, 4.0));
  // A numerical failure at x - t d.
  const Gradient failing = [](trVector& x, trVector* g, qelError*&) {
    (*g)[0] = x[0];
    (*g)[1] = x[1];
    return x[0] >= 5.0;
  };
  const qelCurvatureAlongDirection::Reading failed =
      qelCurvatureAlongDirection::measure(failing, {5.0, 5.0}, {1.0, 0.0},
                                          lower, upper, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_FALSE(failed.measured);
  EXPECT_FALSE(failed.determined());
  EXPECT_FALSE(failed.curvesUpward());
  // An error.
  const Gradient erring = [](trVector&, trVector*, qelError*& e) {
    e = new qelErrMiscError("no gradient");
    return false;
  };
  EXPECT_FALSE(qelCurvatureAlongDirection::measure(erring, {5.0, 5.0}, {1.0, 0.0},
                                                   lower, upper, err)
                   .measured);
  ASSERT_NE(nullptr, err);
  delete err;
}
