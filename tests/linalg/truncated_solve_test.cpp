// The least-squares solution over the singular values beyond a share of
// the largest: square, rank-deficient and rectangular systems against
// their solutions worked by hand, and the share's edge (a singular value
// at the share is dropped, one beyond it kept).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg_testHelpers.h"
#include "qelTruncatedSolve.h"

using namespace linalgtest;

namespace {

struct Case {
  const char* name;
  Rows m;
  std::vector<double> b;
  double relative;
  std::vector<double> x;
};

TEST(TruncatedSolve, SolvesOverTheSingularValuesBeyondTheShare) {
  const Case cases[] = {
      // [[2,1],[1,3]]^-1 [3,5] = [4/5, 7/5].
      {"full rank", {{2.0, 1.0}, {1.0, 3.0}}, {3.0, 5.0}, 1e-8, {0.8, 1.4}},
      // Rank 1: the pseudo-inverse of [[1,1],[1,1]] is itself / 4, the
      // part of b off the range gives nothing.
      {"repeated row", {{1.0, 1.0}, {1.0, 1.0}}, {2.0, 0.0}, 1e-8, {0.5, 0.5}},
      // Normal equations [[2,1],[1,2]] x = [5,6]: x = [4/3, 7/3].
      {"least squares",
       {{1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}},
       {1.0, 2.0, 4.0},
       1e-8,
       {4.0 / 3.0, 7.0 / 3.0}},
      // One equation x0 + x1 = 1: the minimum-norm solution [1/2, 1/2].
      {"wide", {{1.0, 1.0}}, {1.0}, 1e-8, {0.5, 0.5}},
      // A singular value at the share is dropped, one beyond it kept.
      {"at the share", {{1.0, 0.0}, {0.0, 0.5}}, {3.0, 2.0}, 0.5, {3.0, 0.0}},
      {"beyond the share",
       {{1.0, 0.0}, {0.0, 0.5}},
       {3.0, 2.0},
       0.4999,
       {3.0, 4.0}},
      {"tiny dropped", {{1.0, 0.0}, {0.0, 1e-9}}, {3.0, 2.0}, 1e-8, {3.0, 0.0}},
      {"tiny kept", {{1.0, 0.0}, {0.0, 1e-9}}, {3.0, 2.0}, 1e-10, {3.0, 2e9}},
      // Nothing to solve for: every singular value 0.
      {"zero", {{0.0, 0.0}, {0.0, 0.0}}, {1.0, 1.0}, 1e-8, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qelMyMatrix m = dense(c.m);
    const qelVariables x = qelTruncatedSolve::solve(m, c.b, c.relative);
    ASSERT_EQ(c.x.size(), x.size());
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_NEAR(c.x[j], x[j], 1e-12 * (1.0 + std::fabs(c.x[j])))
          << "entry " << j;
    }
  }
}

TEST(TruncatedSolve, LeavesTheMatrixAsItWas) {
  const Rows rows = {{4.0, 1.0}, {1.0, 2.0}};
  const qelMyMatrix m = dense(rows);
  qelTruncatedSolve::solve(m, {1.0, 1.0}, 1e-8);
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 2; ++j) EXPECT_EQ(rows[i][j], m.rowPtr[i][j]);
}

}  // namespace
