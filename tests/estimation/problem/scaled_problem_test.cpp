// The estimation problem in scaled variables y = x / s: the scales chosen
// at the start from the curvature there, and the function, bounds, constraints
// and multipliers that the optimisers see, against the problem in x.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelMaxLikeProblem.h"
#include "qelScaledProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::Quadratic;

namespace {

// Each variable's scale from its curvature at the start, its box and the
// size of the sample, here 4096 (its square root 64): beside a well-scaled
// variable of unit 1/16 (1/sqrt 256, 4 per observation), a unit u whose
// unit per observation 64 u lies above 128 or below 2^-12, and below the
// box's width, gets the power of two nearest u / (1/16); no curvature, a
// box within a unit, or a unit in between, the scale 1. The same rows
// weighted by 1000 multiply the curvatures and the size alike, and give the
// same scales away from the thresholds, where a box is not at stake (it
// holds more standard errors of the weighted rows).
TEST(ScaledProblem, ScalesFromTheCurvatureAtTheStart) {
  const double information = 4096.0;
  const double reference = 256.0;
  const struct {
    const char* name;
    double bhhh, width;
    double scale;
    bool weighted;  // also checked with the rows weighted by 1000
  } cases[] = {
      {"unit 1/64, 1 per observation", 4096.0, 20.0, 1.0, true},
      {"unit 4, 256 per observation", 1.0 / 16.0, 2e10, 64.0, true},
      {"unit 3", 1.0 / 9.0, 2e10, 64.0, true},  // log2 48 = 5.58
      {"unit 2, 128 per observation exactly", 0.25, 2e10, 1.0, false},
      {"unit 4 in a box of 2", 1.0 / 16.0, 2.0, 1.0, false},
      {"unit 2^-18, 2^-12 per observation exactly", 68719476736.0, 20.0, 1.0,
       false},
      {"unit 1e-6", 1e12, 20.0, std::ldexp(1.0, -16), true},  // log2 = -15.9
      {"unit 1e-6 in a box of 1e-7", 1e12, 1e-7, 1.0, false},
      {"no curvature (an empty class)", 0.0, 2e10, 1.0, true},
  };
  for (const auto& c : cases) {
    for (const double weight : {1.0, 1000.0}) {
      if (weight != 1.0 && !c.weighted) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", weight " << weight);
      const trVector s = qelScaledProblem::scalesFrom(
          {weight * reference, weight * c.bhhh}, {-10.0, -c.width / 2},
          {10.0, c.width / 2}, weight * information);
      ASSERT_EQ(2u, s.size());
      EXPECT_EQ(1.0, s[0]);
      EXPECT_EQ(c.scale, s[1]);
      EXPECT_EQ(c.scale != 1.0, qelScaledProblem::scalesAny(s));
    }
  }
  // The median of the others' units, 1/8 and 1/2 giving 1/4; with none
  // left, 1 over the square root of the size, 1/64.
  EXPECT_EQ(trVector({1.0, 1.0, 16.0}),
            qelScaledProblem::scalesFrom({64.0, 4.0, 1.0 / 16.0},
                                         {-10, -10, -1e10}, {10, 10, 1e10},
                                         information));
  EXPECT_EQ(trVector({256.0}),
            qelScaledProblem::scalesFrom({1.0 / 16.0}, {-1e10}, {1e10},
                                         information));
  EXPECT_TRUE(qelScaledProblem::scalesFrom({}, {}, {}, information).empty());
  EXPECT_TRUE(
      qelScaledProblem::scalesFrom({reference}, {-10}, {10}, 0.0).empty());
}

// The power of two nearest the ratio of a constraint's sizes in x and y.
TEST(ScaledProblem, SizeFactorOfAConstraint) {
  const struct {
    double inX, inY, factor;
  } cases[] = {
      {1.0, 1.0, 1.0},
      {1.0, 8.0, 0.125},
      {2.2360679774997898, 8.0622577482985491, 0.25},  // sqrt 5, sqrt 65
      {1.0, 1e-4, 8192.0},                              // log2 1e4 = 13.29
      {0.0, 1.0, 1.0},
      {1.0, 0.0, 1.0},
      {1.0, std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.factor, qelScaledProblem::sizeFactor(c.inX, c.inY))
        << c.inX << " " << c.inY;
  }
}

// F(y) = f(s y), its gradient s g and Hessians S H S, the bounds l / s and
// u / s; a linear constraint a.x = b is (a s).y = b multiplied by the
// factor that gives it back its size in x, 1/4 for a = (1, 2) and s = (1,
// 4); a nonlinear one h(x) = |x|^2 / 2, whose gradient x0 = (0.5, 1) at
// the start becomes s x0, is multiplied by 1/4 too; a linear inequality on
// the first variable alone keeps its row. Bound multipliers are divided by
// s into the problem in x and multiplied on the way out, those of a
// constraint multiplied by its factor on the way in and divided on the way
// out.
TEST(ScaledProblem, FunctionBoundsConstraintsAndMultipliers) {
  const Dense H = {{4.0, 1.0}, {1.0, 3.0}};
  const Dense B = {{2.0, 0.5}, {0.5, 1.0}};
  const std::vector<double> c = {0.3, -0.2};
  Quadratic f(H, c, B);
  const Dense identity = {{1.0, 0.0}, {0.0, 1.0}};
  Quadratic half(identity, {0.0, 0.0}, identity);
  trBounds bounds(2);
  qelError* err = NULL;
  bounds.setBounds(0, -1.0, 2.0, err);
  bounds.setBounds(1, -8.0, 4.0, err);
  qelMaxLikeProblem inner(&f, &bounds);
  inner.addLinEq({1.0, 2.0}, 0.5);
  inner.addLinIneq({3.0, 0.0}, 1.5);
  inner.addNonLinEq(&half);
  const trVector s = {1.0, 4.0};
  qelScaledProblem scaled(&inner, s, {0.5, 1.0});

  trVector y = {0.5, 0.25};
  const trVector x = scaled.unscaled(y);
  EXPECT_EQ(trVector({0.5, 1.0}), x);
  EXPECT_EQ(y, scaled.scaled(x));
  trFunction* F = scaled.getObjective(err);
  ASSERT_EQ(NULL, err);
  qelBoolean success = qelTRUE;
  trVector x2 = x;
  EXPECT_DOUBLE_EQ(f.getFunction(&x2, &success, err),
                   F->getFunction(&y, &success, err));
  trVector g(2, 0.0);
  F->getFunctionAndGradient(&y, &g, &success, err);
  for (int i = 0; i < 2; ++i) {
    double gi = 0.0;
    for (int j = 0; j < 2; ++j) gi += H[i][j] * (x[j] - c[j]);
    EXPECT_DOUBLE_EQ(s[i] * gi, g[i]) << i;
  }
  trHessian h(2);
  F->computeHessian(&y, h, &success, err);
  trHessian b(2);
  F->getCheapHessian(&y, b, &success, err);
  for (unsigned long i = 0; i < 2; ++i) {
    for (unsigned long j = 0; j < 2; ++j) {
      EXPECT_DOUBLE_EQ(s[i] * H[i][j] * s[j], h.getElement(i, j, err));
      EXPECT_DOUBLE_EQ(s[i] * B[i][j] * s[j], b.getElement(i, j, err));
    }
  }
  ASSERT_EQ(NULL, err);

  EXPECT_EQ(trVector({-1.0, -2.0}), scaled.getLowerBounds(err));
  EXPECT_EQ(trVector({2.0, 1.0}), scaled.getUpperBounds(err));
  const std::pair<trVector, qelReal> eq = scaled.getLinEquality(0, err);
  EXPECT_EQ(trVector({0.25, 2.0}), eq.first);
  EXPECT_EQ(0.125, eq.second);
  const std::pair<trVector, qelReal> ineq = scaled.getLinInequality(0, err);
  EXPECT_EQ(trVector({3.0, 0.0}), ineq.first);
  EXPECT_EQ(1.5, ineq.second);

  // 1/4 of h(s y) = |x|^2 / 2, with the gradient s x / 4.
  trFunction* constraint = scaled.getNonLinEquality(0, err);
  ASSERT_EQ(NULL, err);
  ASSERT_NE(nullptr, constraint);
  EXPECT_DOUBLE_EQ(0.25 * 0.5 * (0.25 + 1.0),
                   constraint->getFunction(&y, &success, err));
  trVector gh(2, 0.0);
  constraint->getGradient(&y, &gh, &success, err);
  EXPECT_EQ(trVector({0.25 * 0.5, 0.25 * 4.0 * 1.0}), gh);

  scaled.setLagrangeLowerBounds({3.0, 8.0}, err);
  scaled.setLagrangeLinEq({1.5}, err);
  scaled.setLagrangeLinIneq({0.5}, err);
  scaled.setLagrangeNonLinEq({2.0}, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(trVector({3.0, 2.0}), inner.getLagrangeLowerBounds());
  EXPECT_EQ(trVector({3.0, 8.0}), scaled.getLagrangeLowerBounds());
  EXPECT_EQ(trVector({0.375}), inner.getLagrangeLinEq());
  EXPECT_EQ(trVector({1.5}), scaled.getLagrangeLinEq());
  EXPECT_EQ(trVector({0.5}), inner.getLagrangeLinIneq());
  EXPECT_EQ(trVector({0.5}), scaled.getLagrangeLinIneq());
  EXPECT_EQ(trVector({0.5}), inner.getLagrangeNonLinEq());
  EXPECT_EQ(trVector({2.0}), scaled.getLagrangeNonLinEq());
}

// The box is judged in the units of the wrapped problem, where the
// multipliers are found: with the scale 2^20, a point 1e-9 below the
// scaled lower bound lies 1.05e-3 below the bound in x, and is outside the
// box; one 1e-9 inside it, or 1e-9 beyond a bound of scale 1, is not (the
// gap is the multipliers' 1.5e-8).
TEST(ScaledProblem, TheBoxIsJudgedInTheWrappedUnits) {
  const Dense identity = {{1.0, 0.0}, {0.0, 1.0}};
  Quadratic f(identity, {0.0, 0.0}, identity);
  trBounds bounds(2);
  qelError* err = NULL;
  bounds.setBounds(0, -3000.0, 1e6, err);
  bounds.setBounds(1, -1.0, 1.0, err);
  qelMaxLikeProblem inner(&f, &bounds);
  const double scale = 1048576.0;
  qelScaledProblem scaled(&inner, {scale, 1.0}, {0.0, 0.0});
  const double lower = -3000.0 / scale;
  const struct {
    trVector y;
    bool outside;
  } cases[] = {{{lower - 1e-9, 0.0}, true},
               {{lower + 1e-9, 0.0}, false},
               {{0.0, 1.0 + 1e-9}, false},
               {{0.0, 1.0 + 1e-7}, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.outside, scaled.isOutsideItsBox(c.y, err))
        << c.y[0] << " " << c.y[1];
    EXPECT_EQ(c.outside, inner.isOutsideItsBox(scaled.unscaled(c.y), err));
  }
  EXPECT_EQ(NULL, err);
}

}  // namespace
