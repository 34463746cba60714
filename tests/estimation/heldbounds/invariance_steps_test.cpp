// The steps before the variance step's Hessian (qelInvarianceSteps) against
// hand calculations: the nearly null directions of a BHHH matrix with two
// collinear columns, the Newton step of a matrix (its end, the rise it
// promises, its length in the diagonal's units and the standard errors),
// and the reach of the bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelInvarianceSteps.h"
#include "qelMyMatrix.h"

namespace {

qelMyMatrix matrixOf(const std::vector<std::vector<double> >& a) {
  qelMyMatrix m(a.size(), a.size());
  for (unsigned long i = 0; i < a.size(); ++i)
    for (unsigned long j = 0; j < a.size(); ++j) m.rowPtr[i][j] = a[i][j];
  return m;
}

}  // namespace

// Columns 0 and 1 of the scores collinear (column 1 half of column 0),
// column 2 apart; over the free variables {0, 1, 2} the equilibrated matrix
// is [1 1 0; 1 1 0; 0 0 1]: one null direction, (1, -1, 0) / sqrt(2) in the
// scores' units. Over {0, 2} none; a free variable without scores, none.
TEST(InvarianceSteps, TheNearlyNullDirectionsAreThoseOfCollinearScores) {
  qelMyMatrix bhhh =
      matrixOf({{4.0, 2.0, 0.0}, {2.0, 1.0, 0.0}, {0.0, 0.0, 9.0}});
  std::vector<qelVariables> nulls;
  ASSERT_TRUE(qelInvarianceSteps::nearlyNull(bhhh, {0, 1, 2}, &nulls));
  ASSERT_EQ(1u, nulls.size());
  ASSERT_EQ(3u, nulls[0].size());
  const double sign = nulls[0][0] > 0.0 ? 1.0 : -1.0;
  EXPECT_NEAR(1.0 / std::sqrt(2.0), sign * nulls[0][0], 1e-12);
  EXPECT_NEAR(-1.0 / std::sqrt(2.0), sign * nulls[0][1], 1e-12);
  EXPECT_NEAR(0.0, nulls[0][2], 1e-12);
  ASSERT_TRUE(qelInvarianceSteps::nearlyNull(bhhh, {0, 2}, &nulls));
  EXPECT_TRUE(nulls.empty());
  bhhh.rowPtr[2][2] = 0.0;
  EXPECT_FALSE(qelInvarianceSteps::nearlyNull(bhhh, {0, 1, 2}, &nulls));
}

// The minimised function's gradient g = (2, -1, 5) at (1, 2, 3), variable
// 1 held: over {0, 2} with the matrix M = [2 0; 0 8] the step is -M^-1 g
// = (-1, -0.625), the rise g'M^-1 g / 2 = (4/2 + 25/8) / 2, the standard
// errors 1/sqrt(2) and 1/sqrt(8), and the length, in units of the
// inverse roots of the BHHH diagonal (1/2 and 1/4), sqrt(4 + 6.25). A
// matrix that is not positive definite gives no step.
TEST(InvarianceSteps, TheNewtonStepIsTheMatrixsOwn) {
  qelInvarianceSteps::Point p;
  p.x = {1.0, 2.0, 3.0};
  p.gradient = {2.0, -1.0, 5.0};
  const qelMyMatrix bhhh =
      matrixOf({{4.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 16.0}});
  const qelInvarianceSteps::Step s = qelInvarianceSteps::newtonStep(
      p, bhhh, {0, 2}, matrixOf({{2.0, 0.0}, {0.0, 8.0}}));
  ASSERT_TRUE(s.valid);
  ASSERT_EQ(3u, s.to.size());
  EXPECT_NEAR(0.0, s.to[0], 1e-14);
  EXPECT_EQ(2.0, s.to[1]);
  EXPECT_NEAR(2.375, s.to[2], 1e-14);
  EXPECT_NEAR(0.5 * (4.0 / 2.0 + 25.0 / 8.0), s.promised, 1e-14);
  EXPECT_NEAR(std::sqrt(4.0 + 6.25), s.length, 1e-14);
  ASSERT_EQ(2u, s.errors.size());
  EXPECT_NEAR(1.0 / std::sqrt(2.0), s.errors[0], 1e-14);
  EXPECT_NEAR(1.0 / std::sqrt(8.0), s.errors[1], 1e-14);
  // The matrix over the moving variables is the BHHH matrix's there.
  const qelMyMatrix over = qelInvarianceSteps::over(bhhh, {0, 2});
  EXPECT_EQ(4.0, over.rowPtr[0][0]);
  EXPECT_EQ(16.0, over.rowPtr[1][1]);
  EXPECT_FALSE(qelInvarianceSteps::newtonStep(
                   p, bhhh, {0, 2}, matrixOf({{2.0, 3.0}, {3.0, 2.0}}))
                   .valid);
}

// A tenth of the standard error inside each bound is beyond its reach;
// a variable that is not moving is not looked at.
TEST(InvarianceSteps, ABoundWithinATenthOfAStandardErrorIsWithinReach) {
  const trVector lower = {0.0, 0.0}, upper = {10.0, 1.0};
  const struct {
    double x0;
    bool inside;
  } cases[] = {{5.0, true}, {0.2, true}, {0.05, false}, {9.95, false},
               {9.8, true}, {-1.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x0);
    EXPECT_EQ(c.inside, qelInvarianceSteps::insideBox({c.x0, 5.0}, {0}, {1.0},
                                                      lower, upper));
  }
}
