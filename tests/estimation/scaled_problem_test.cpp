// The estimation problem in scaled variables y = x / s: the scales chosen
// at the start from the curvature there, and the function, bounds, constraints
// and multipliers that the optimisers see, against the problem in x.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelMaxLikeProblem.h"
#include "qelScaledProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::Quadratic;

namespace {

// Each variable's scale from its curvature at the start and its box: a
// unit 1 / sqrt(B_ii) above 1e3 and below the box's width gets the power of
// two nearest it; no curvature, a box within a unit, or a unit of 1e3 or
// less, the scale 1.
TEST(ScaledProblem, ScalesFromTheCurvatureAtTheStart) {
  const struct {
    const char* name;
    double bhhh, width;
    double scale;
  } cases[] = {
      {"well scaled", 4.0, 20.0, 1.0},
      {"unit 1e7 in a wide box", 1e-14, 2e10, 8388608.0},  // 2^23
      {"unit 1e7 in a box of 20", 1e-14, 20.0, 1.0},
      {"no curvature (an empty class)", 0.0, 2e10, 1.0},
      {"unit 1000 exactly", 1e-6, 2e10, 1.0},
      {"unit 3000", 1.0 / 9e6, 2e10, 4096.0},  // log2 3000 = 11.55
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const trVector s = qelScaledProblem::scalesFrom(
        {c.bhhh}, {-c.width / 2}, {c.width / 2});
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(c.scale, s[0]);
    EXPECT_EQ(c.scale != 1.0, qelScaledProblem::scalesAny(s));
  }
  EXPECT_TRUE(qelScaledProblem::scalesFrom({}, {}, {}).empty());
}

// F(y) = f(s y), its gradient s g and Hessians S H S, the bounds l / s and
// u / s, a linear constraint (a s).y = b; bound multipliers divided by s
// into the problem in x and multiplied on the way out, the others as
// they are.
TEST(ScaledProblem, FunctionBoundsConstraintsAndMultipliers) {
  const Dense H = {{4.0, 1.0}, {1.0, 3.0}};
  const Dense B = {{2.0, 0.5}, {0.5, 1.0}};
  const std::vector<double> c = {0.3, -0.2};
  Quadratic f(H, c, B);
  trBounds bounds(2);
  qelError* err = NULL;
  bounds.setBounds(0, -1.0, 2.0, err);
  bounds.setBounds(1, -8.0, 4.0, err);
  qelMaxLikeProblem inner(&f, &bounds);
  inner.addLinEq({1.0, 2.0}, 0.5);
  const trVector s = {1.0, 4.0};
  qelScaledProblem scaled(&inner, s);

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
  EXPECT_EQ(trVector({1.0, 8.0}), eq.first);
  EXPECT_EQ(0.5, eq.second);

  scaled.setLagrangeLowerBounds({3.0, 8.0}, err);
  scaled.setLagrangeLinEq({1.5}, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(trVector({3.0, 2.0}), inner.getLagrangeLowerBounds());
  EXPECT_EQ(trVector({3.0, 8.0}), scaled.getLagrangeLowerBounds());
  EXPECT_EQ(trVector({1.5}), inner.getLagrangeLinEq());
  EXPECT_EQ(trVector({1.5}), scaled.getLagrangeLinEq());
}

}  // namespace
