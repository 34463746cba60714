// Symmetric equilibration D M D: the scaled matrix of a bordered matrix
// does not depend on the units of its variables or constraints, and the
// null-space directions map back to unit vectors of the unscaled matrix.

#include <gtest/gtest.h>

#include <cmath>

#include "linalg_testHelpers.h"
#include "qelSymmetricScaling.h"

using namespace linalgtest;

namespace {

Rows scaled(const Rows& m) {
  qelMyMatrix a = dense(m);
  qelScaleSymmetrically(a, qelSymmetricScales(a));
  return rowsOf(a);
}

// A variable x with curvature h, its bound row c (coefficient -a) and the
// slack s of that bound, whose diagonal is 0: rows x, s, c. Whatever h
// and a, the scaled matrix is the same.
TEST(SymmetricScaling, BorderedRowsTakeTheScaleOfTheirVariables) {
  const Rows expected = {{1, 0, -1}, {0, 0, 1}, {-1, 1, 0}};
  for (double h : {1e-8, 1.0, 3e7}) {
    for (double a : {1.0, 0.01, 250.0}) {
      const Rows m = {{h, 0, -a}, {0, 0, 1}, {-a, 1, 0}};
      EXPECT_LT(relativeError(scaled(m), expected), 1e-15) << h << " " << a;
    }
  }
}

TEST(SymmetricScaling, DiagonalRowsAndRowsLeftAlone) {
  const double nan = std::nan("");
  // The diagonal gives 1 / sqrt(|m_ii|), negative or not; a row that
  // meets no scaled row (all zero, or a NaN diagonal coupled to nothing
  // else) keeps 1.
  qelMyMatrix m = dense({{4, 0, 0, 0}, {0, -0.25, 0, 0}, {0, 0, 0, 0},
                         {0, 0, 0, nan}});
  const qelVariables d = qelSymmetricScales(m);
  ASSERT_EQ(4u, d.size());
  EXPECT_EQ(0.5, d[0]);
  EXPECT_EQ(2.0, d[1]);
  EXPECT_EQ(1.0, d[2]);
  EXPECT_EQ(1.0, d[3]);
}

TEST(SymmetricScaling, DirectionsAreMappedBackAndNormalised) {
  const qelVariables d = {1e-3, 2.0, 1e150};
  qelSingularVectors scaledDirections;
  scaledDirections.insert({1e-9, {0.6, 0.8, 0.0}});
  scaledDirections.insert({1e-9, {0.0, 0.0, 1.0}});
  const qelSingularVectors back = qelUnscaleDirections(scaledDirections, d);
  ASSERT_EQ(2u, back.size());
  auto it = back.begin();
  EXPECT_EQ(1e-9, it->first);
  // (6e-4, 1.6, 0) normalised.
  const double norm = std::sqrt(6e-4 * 6e-4 + 1.6 * 1.6);
  EXPECT_NEAR(6e-4 / norm, it->second[0], 1e-15);
  EXPECT_NEAR(1.6 / norm, it->second[1], 1e-15);
  EXPECT_EQ(0.0, it->second[2]);
  ++it;
  // A scale near the largest double does not overflow the norm.
  EXPECT_EQ(1.0, it->second[2]);
}

}  // namespace
