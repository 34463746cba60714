// The figures of free variables that the inverse of the whole model leaves
// without variance (qelFiguresWithOthersHeld): whether the constraints pin
// a variable, and the inverse of the model with the figure-less ones held,
// on a coefficient b and two class probabilities tied by w1 + w2 = 1 whose
// matrices are known in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelActiveSet.h"
#include "qelFiguresWithOthersHeld.h"
#include "qelFlatDirectionReader.h"
#include "qelHessianInversion.h"
#include "qelLagrangian.h"
#include "qelMaxLikeProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::Quadratic;

namespace {

// The active set at (b, w1, w2) = (0.1, 0.3, 0.7) under the constraints'
// gradients given, with the Hessian H and nothing held.
struct Point {
  qelMyMatrix hessian;
  qelActiveSet active;
  Point(const Dense& H, const std::vector<trVector>& gradients)
      : hessian(3, 3) {
    for (unsigned long i = 0; i < 3; ++i) {
      for (unsigned long j = 0; j < 3; ++j) hessian.rowPtr[i][j] = H[i][j];
    }
    active.gradients = gradients;
    active.point = {0.1, 0.3, 0.7};
    active.lower = {-10.0, 0.0, 0.0};
    active.upper = {10.0, 1.0, 1.0};
    active.projected = trVector(3, 0.0);
    active.value = 1.0;
    active.hessian = &hessian;
  }
};

// The step's parts that the inversion borrows, over the quadratic of H
// with w1 + w2 = 1.
struct Inversion {
  Quadratic f;
  trBounds bounds;
  qelMaxLikeProblem problem;
  qelLagrangian lagrangian;
  qelFlatDirectionReader reader;
  qelHessianInversion inversion;
  qelFiguresWithOthersHeld figures;
  explicit Inversion(const Dense& H)
      : f(H, {0.1, 0.3, 0.7}, H),
        bounds(3),
        problem(&f, &bounds),
        lagrangian(problem, &f, trVector(3, 1.0)),
        reader(lagrangian),
        inversion(reader, nullptr),
        figures(inversion) {
    problem.addLinEq({0.0, 1.0, 1.0}, 1.0);
  }
};

}  // namespace

// Pinned where the gradients, over the free variables, span the
// variable's own direction: a constraint on it alone, or one whose other
// variables are held (not free), alone or through a second constraint.
TEST(FiguresWithOthersHeld, PinnedWhereTheConstraintsSpanTheVariable) {
  const struct {
    const char* name;
    std::vector<trVector> gradients;
    std::vector<unsigned long> free;
    bool w1Pinned;
  } cases[] = {
      {"w1 + w2 = 1, both free", {{0.0, 1.0, 1.0}}, {0, 1, 2}, false},
      {"w1 + w2 = 1, w2 held", {{0.0, 1.0, 1.0}}, {0, 1}, true},
      {"w1 = 0.3", {{0.0, 2.0, 0.0}}, {0, 1, 2}, true},
      {"w1 + w2 = 1 and w2 - b = 0, b held",
       {{0.0, 1.0, 1.0}, {-1.0, 0.0, 1.0}},
       {1, 2},
       true},
      {"w1 + w2 = 1 and w2 - b = 0, all free",
       {{0.0, 1.0, 1.0}, {-1.0, 0.0, 1.0}},
       {0, 1, 2},
       false},
      {"no constraint", {}, {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Point at({{4.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 2.0}},
             c.gradients);
    const unsigned long w1 = 1;
    unsigned long a = 0;
    while (c.free[a] != w1) ++a;
    EXPECT_EQ(c.w1Pinned, qelFiguresWithOthersHeld::isPinned(a, c.free,
                                                             at.active));
  }
}

// b has no figure, w1 and w2 none in the inverse of the whole model. Held
// at its value, the model varies along z = (w1 - w2) / sqrt 2 alone, of
// curvature z'Hz = (H11 + H22 - 2 H12) / 2: the variance of w1 is
// 1 / (H11 + H22 - 2 H12), its covariance with w2 minus that, and nothing
// with b, whose entry stays. Where that curvature is negative the held
// model curves upward along them, and without a variable to hold there is
// no other model: both are withheld, their rows left 0.
TEST(FiguresWithOthersHeld, TheHeldModelGivesTheFiguresOrNone) {
  const struct {
    const char* name;
    Dense H;
    std::vector<unsigned long> figureless;
    double variance;  // 0 where withheld
    bool upward;
  } cases[] = {
      {"held model curves", {{4.0, 1.0, 0.5}, {1.0, 3.0, 1.0}, {0.5, 1.0, 2.0}},
       {0}, 1.0 / 3.0, false},
      {"held model curves upward",
       {{4.0, 1.0, 0.5}, {1.0, 1.0, 3.0}, {0.5, 3.0, 1.0}}, {0}, 0.0, true},
      {"nothing to hold", {{4.0, 1.0, 0.5}, {1.0, 3.0, 1.0}, {0.5, 1.0, 2.0}},
       {}, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inversion model(c.H);
    Point at(c.H, {{0.0, 1.0, 1.0}});
    qelMyMatrix inverse(3, 3, 0.0);
    inverse.rowPtr[0][0] = 0.25;
    qelError* err = NULL;
    const qelFiguresWithOthersHeld::Outcome out = model.figures.give(
        {1, 2}, {0, 1, 2}, c.figureless, at.active, at.hessian, true,
        &inverse, err);
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(c.figureless, out.held);
    EXPECT_EQ(c.upward, out.upward);
    const std::vector<unsigned long> weights = {1, 2};
    EXPECT_EQ(c.variance > 0.0 ? weights : std::vector<unsigned long>(),
              out.given);
    EXPECT_EQ(c.variance > 0.0 ? std::vector<unsigned long>() : weights,
              out.withheld);
    EXPECT_NEAR(c.variance, inverse.rowPtr[1][1], 1e-12);
    EXPECT_NEAR(c.variance, inverse.rowPtr[2][2], 1e-12);
    EXPECT_NEAR(-c.variance, inverse.rowPtr[1][2], 1e-12);
    EXPECT_EQ(0.0, inverse.rowPtr[0][1]);
    EXPECT_EQ(0.0, inverse.rowPtr[2][0]);
    EXPECT_EQ(0.25, inverse.rowPtr[0][0]);
  }
}

// w1 - k b = 0.3 ties w1 to b by the factor k, H = diag(4, 3, 2): the
// model varies along (1, k, 0) over (b, w1) and w2 alone, so that w1's
// variance is k^2 / (4 + 3 k^2), k^2 times b's, a figure however small k
// is, while its variance with the others held, 1 / 3, is some 1e14 times
// larger at k = 1e-7. Its row of the free directions, in the units of
// the curvatures, is k sqrt(3) / 2 long (over sqrt(1 + 3 k^2 / 4)): the
// variance is measured in what that row gives it, and only a variance
// far below it (the readings' 0, or rounding) is none.
TEST(FiguresWithOthersHeld, AVarianceIsMeasuredInWhatTheFreeDirectionsGive) {
  for (const double k : {1.0, 1e-4, 1e-7, 1e-9}) {
    SCOPED_TRACE(k);
    Point at({{4.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 2.0}},
             {{-k, 1.0, 0.0}});
    const std::vector<unsigned long> free = {0, 1, 2};
    const std::vector<qelReal> shares =
        qelHessianInversion::freeShares(free, at.active);
    ASSERT_EQ(3u, shares.size());
    EXPECT_NEAR(1.0, shares[2], 1e-15);
    const double row = 0.5 * k * std::sqrt(3.0) / std::sqrt(1.0 + 0.75 * k * k);
    EXPECT_NEAR(row, shares[1], 1e-12 * row);
    const double variance = k * k / (4.0 + 3.0 * k * k);
    EXPECT_TRUE(qelFiguresWithOthersHeld::hasVariance(variance, at.hessian, 1,
                                                      shares[1]));
    EXPECT_FALSE(qelFiguresWithOthersHeld::hasVariance(0.0, at.hessian, 1,
                                                       shares[1]));
    EXPECT_FALSE(qelFiguresWithOthersHeld::hasVariance(
        1e-14 * variance, at.hessian, 1, shares[1]));
  }
  // Without a constraint every row is whole: a variance is measured in the
  // one with the others held.
  Point free({{4.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 2.0}}, {});
  EXPECT_EQ((std::vector<qelReal>{1.0, 1.0, 1.0}),
            qelHessianInversion::freeShares({0, 1, 2}, free.active));
  EXPECT_FALSE(
      qelFiguresWithOthersHeld::hasVariance(1e-14, free.hessian, 1));
  EXPECT_TRUE(qelFiguresWithOthersHeld::hasVariance(1e-9, free.hessian, 1));
}
