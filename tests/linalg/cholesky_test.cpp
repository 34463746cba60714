// Modified Cholesky factorisation: the worked cases, random positive
// definite and indefinite matrices (checked through L L' = P (A + E) P'),
// the small and degenerate dimensions and the solve with the pivot order.

#include <gtest/gtest.h>

#include <cmath>

#include "linalg_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"

using namespace linalgtest;

namespace {

// The f suffix rounds the number to single precision before it widens to double. The expected
// shifts are compared to within 1e-12, so a plain double literal could move them out of tolerance.
const double tau = 0.00492157f;

// Copies the full square, positions above the diagonal included, so that the plain row helpers can
// form L L'.
Rows lowerOf(const qelHybridMatrix& m) {
  Rows l(m.dimension, std::vector<double>(m.dimension));
  for (unsigned int i = 0; i < m.dimension; ++i)
    for (unsigned int j = 0; j < m.dimension; ++j) l[i][j] = el(m, i, j);
  return l;
}

// P A P' with (P A P')(k, m) = A(permutation[k], permutation[m]).
Rows permuted(const Rows& a, const std::vector<unsigned int>& p) {
  // With p = {1, 2, 0}, diag(1, 4, 2) becomes diag(4, 2, 1): r[0][0] is a[1][1].
  Rows r(a.size(), std::vector<double>(a.size()));
  for (size_t k = 0; k < a.size(); ++k)
    for (size_t m = 0; m < a.size(); ++m) r[k][m] = a[p[k]][p[m]];
  return r;
}

// L L' - P A P': must be the diagonal shift E in pivot order.
Rows shiftOf(const qelHybridMatrix& factor, const Rows& a) {
  // The factor must already be computed, and `a` must be the matrix as it was before, since
  // cholesky() overwrites its own elements. Entry i of the result belongs to row permutation[i] of
  // `a`.
  Rows l = lowerOf(factor);
  Rows llt = product(l, transpose(l));
  Rows pap = permuted(a, factor.permutation);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j) llt[i][j] -= pap[i][j];
  return llt;
}

// One direction is enough: if every k comes back, no two positions of the permutation can hold the
// same index.
void expectInverse(const qelHybridMatrix& m) {
  for (unsigned int k = 0; k < m.dimension; ++k)
    EXPECT_EQ(k, m.inversePermutation[m.permutation[k]]);
}

// In these cases a result of 1 goes with a zero shift, and 0 with a matrix that had to be shifted.
struct Worked {
  const char* name;
  Rows a;
  qelBoolean result;
  std::vector<unsigned int> permutation;
  double shift;  // the same shift on every position
  Rows factor;   // empty when not checked element by element
};

TEST(Cholesky, WorkedCases) {
  // The eigenvalues of [[1,2],[2,1]] are -1 and 3. The shift lifts the lower one to zero and adds
  // tau / (1 - tau) times their distance, 4.
  const double s2 = 1 + 4 * tau / (1 - tau);
  // The largest diagonal element is the first pivot, so diag(1,4,2) gives the order 1, 2, 0, while
  // equal elements keep their order. In the 3 by 3 case with shift 4, the first factor element is
  // sqrt(1 + 4) = 2.236068.
  const Worked cases[] = {
      {"diag(1,4,2)", {{1, 0, 0}, {0, 4, 0}, {0, 0, 2}}, 1, {1, 2, 0}, 0,
       {{2, 0, 0}, {0, std::sqrt(2.0), 0}, {0, 0, 1}}},
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, {0, 1, 2}, 0, {}},
      {"[[1,2],[2,1]]", {{1, 2}, {2, 1}}, 0, {0, 1}, s2,
       {{1.421191, 0}, {1.407270, 0.198428}}},
      {"[[1,2,3],[2,1,4],[3,4,1]]", {{1, 2, 3}, {2, 1, 4}, {3, 4, 1}}, 0,
       {0, 1, 2}, 4,
       {{2.236068, 0, 0}, {0.894427, 2.049390, 0}, {1.341641, 1.366260,
                                                     1.154701}}},
      {"[[4,2],[2,3]]", {{4, 2}, {2, 3}}, 1, {0, 1}, 0,
       {{2, 0}, {1, std::sqrt(2.0)}}},
      {"ties", {{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}}, 0, {0, 1, 2}, 3, {}},
  };
  EXPECT_NEAR(1.019784, s2, 1e-6);
  for (const Worked& c : cases) {
    SCOPED_TRACE(c.name);
    qelHybridMatrix m = packed(c.a);
    qelError* err = nullptr;
    EXPECT_EQ(c.result, m.cholesky(err));
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
    EXPECT_EQ(c.permutation, m.permutation);
    expectInverse(m);
    // Off the diagonal the difference must vanish: the factorisation may change the matrix only on
    // its diagonal.
    Rows e = shiftOf(m, c.a);
    for (size_t i = 0; i < c.a.size(); ++i)
      for (size_t j = 0; j < c.a.size(); ++j)
        EXPECT_NEAR(i == j ? c.shift : 0.0, e[i][j], 1e-12) << i << "," << j;
    if (!c.factor.empty()) {
      // The expected factors are written to six decimals, hence a wider tolerance than for the
      // shift.
      Rows l = lowerOf(m);
      for (size_t i = 0; i < c.a.size(); ++i)
        for (size_t j = 0; j < c.a.size(); ++j)
          EXPECT_NEAR(c.factor[i][j], l[i][j], 1e-6) << i << "," << j;
    }
  }
}

TEST(Cholesky, NegativeDiagonalStartsInPhaseTwo) {
  // Connected before the factorisation so that its messages can be counted afterwards.
  ScreenConnection c;
  const Rows a = {{-1, 0.5, 0}, {0.5, 2, 1}, {0, 1, -3}};
  qelHybridMatrix m = packed(a);
  qelError* err = nullptr;
  EXPECT_EQ(0, m.cholesky(err));
  EXPECT_EQ(1, c.screen.count("Phase 2 : the first diagonal element is negative"));
  EXPECT_EQ(1, c.screen.count("Phase 2: the largest diagonal element is negative"));
  // The element 2 at index 1 is the first pivot. Swapping 0 and 1 is its own inverse, so both
  // vectors are equal.
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 2}), m.permutation);
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 2}), m.inversePermutation);
  Rows e = shiftOf(m, a);
  EXPECT_NEAR(0.0, e[0][0], 1e-12);
  // Eliminating the pivot 2 leaves [[-1.125, -0.25], [-0.25, -3.5]], whose lowest eigenvalue is
  // -3.526031. The expected shift is 3.526031 plus tau times 3, the largest absolute diagonal
  // element, and both remaining positions get it.
  EXPECT_NEAR(3.540795, e[1][1], 1e-6);
  EXPECT_NEAR(3.540795, e[2][2], 1e-6);
  EXPECT_NEAR(0.0, e[1][0], 1e-12);
  EXPECT_NEAR(0.0, e[2][1], 1e-12);
}

TEST(Cholesky, DiagonalTypeIsFactorisedLikeSymmetric) {
  qelError* err = nullptr;
  qelHybridMatrix m(qelVariables{2, 2, 2}, err);
  EXPECT_EQ(1, m.cholesky(err));
  EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(std::sqrt(2.0), el(m, i, i));
}

TEST(Cholesky, RandomPositiveDefiniteIsReproducedWithoutShift) {
  std::mt19937 gen(20261227);
  for (unsigned long n = 1; n <= 12; ++n) {
    const Rows a = randomSpd(gen, n);
    qelHybridMatrix m = packed(a);
    qelError* err = nullptr;
    EXPECT_EQ(1, m.cholesky(err)) << n;
    expectInverse(m);
    Rows l = lowerOf(m);
    // The product reproduces the matrix in pivot order, so `a` has to be permuted before the
    // comparison.
    EXPECT_LT(relativeError(product(l, transpose(l)), permuted(a, m.permutation)),
              1e-12)
        << n;
  }
}

TEST(Cholesky, RandomIndefiniteGetsANonNegativeDiagonalShift) {
  std::mt19937 gen(7);
  for (unsigned long n = 2; n <= 10; ++n) {
    Rows a = randomRows(gen, n, n);
    // Mirrors the lower triangle, because the random rows are not symmetric.
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < i; ++j) a[j][i] = a[i][j];
    qelHybridMatrix m = packed(a);
    qelError* err = nullptr;
    m.cholesky(err);
    Rows e = shiftOf(m, a);
    double shift = 0.0;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        ASSERT_TRUE(std::isfinite(e[i][j]));
        if (i == j) {
          EXPECT_GE(e[i][i], -1e-12);
          shift = std::max(shift, e[i][i]);
        } else {
          EXPECT_NEAR(0.0, e[i][j], 1e-12) << n << ": " << i << "," << j;
        }
      }
    // Requires that each matrix drawn really needed a shift. Another seed or range of n could draw
    // a positive definite one and fail here.
    EXPECT_GT(shift, 0.0);
  }
}

TEST(Cholesky, SmallAndZeroMatrices) {
  qelError* err = nullptr;
  qelHybridMatrix empty(0);
  EXPECT_EQ(1, empty.cholesky(err));
  EXPECT_TRUE(empty.data.empty());
  EXPECT_TRUE(empty.solve({}, err).empty());
  EXPECT_EQ(nullptr, err);

  struct One {
    double a;
    double factor;
    qelBoolean result;
  };
  // For -2 the shift is 2 + 2 * tau, which leaves 2 * tau under the root. Zero is raised to
  // qelEPSILON and counts as shifted, so its result is 0.
  const One ones[] = {{4.0, 2.0, 1},
                      {-2.0, std::sqrt(2 * tau), 0},
                      {0.0, std::sqrt(qelEPSILON), 0}};
  for (const One& c : ones) {
    qelHybridMatrix m = packed({{c.a}});
    EXPECT_EQ(c.result, m.cholesky(err)) << c.a;
    EXPECT_DOUBLE_EQ(c.factor, m.data[0]) << c.a;
    EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
    EXPECT_EQ(std::vector<unsigned int>{0}, m.permutation);
  }

  for (unsigned int n = 2; n <= 4; ++n) {
    qelHybridMatrix zero(n);
    EXPECT_EQ(0, zero.cholesky(err)) << n;
    for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = 0; j <= i; ++j)
        EXPECT_DOUBLE_EQ(i == j ? std::sqrt(qelEPSILON) : 0.0, el(zero, i, j))
            << n << ": " << i << "," << j;
  }
  EXPECT_EQ(nullptr, err);
}

TEST(Cholesky, PendingErrorChangesNothing) {
  ScreenConnection c;
  qelHybridMatrix m = packed({{1, 2}, {2, 1}});
  // An order other than the identity, so that a reset of the permutation would show.
  m.permutation = {1, 0};
  const qelHybridMatrix before(m);
  qelError* pending = new qelErrMiscError("pending");
  qelError* err = pending;
  // The result is 1 although nothing was factorised, so the result alone does not tell success:
  // the error has to be looked at too.
  EXPECT_EQ(1, m.cholesky(err));
  EXPECT_EQ(pending, err);
  EXPECT_EQ(1, c.screen.count("Error: pending"));
  EXPECT_EQ(before.data, m.data);
  EXPECT_EQ(before.permutation, m.permutation);
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, m.type);
  takeError(err);
}

TEST(Cholesky, StoreOfTheWrongSizeIsRefused) {
  qelHybridMatrix m(3);
  // Four elements fit neither a triangle of dimension 3, which has 6, nor the full square of 9.
  m.data.resize(4);
  qelError* err = nullptr;
  EXPECT_EQ(1, m.cholesky(err));
  EXPECT_EQ("Error: Matrix of dimension 3 holds 4 elements: it cannot be factorised",
            takeError(err));
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, m.type);
}

TEST(Cholesky, SolveInPivotOrderGivesTheShiftedSystem) {
  const Rows a = {{1, 0.5, 0.2}, {0.5, 5, 1}, {0.2, 1, 3}};
  qelHybridMatrix m = packed(a);
  qelError* err = nullptr;
  ASSERT_EQ(1, m.cholesky(err));
  // With the identity order the reordering below would do nothing and the test would prove nothing
  // about it.
  ASSERT_NE((std::vector<unsigned int>{0, 1, 2}), m.permutation);
  const qelVariables c = {1, -2, 3};
  qelVariables b(3);
  // solve() works in pivot order, so the right-hand side is permuted first and the solution is
  // brought back through the inverse. The order 1, 2, 0 turns c into {-2, 3, 1}, and z[0] is then
  // x[2].
  for (int k = 0; k < 3; ++k) b[k] = c[m.permutation[k]];
  qelVariables x = m.solve(b, err);
  ASSERT_EQ(3u, x.size());
  qelVariables z(3);
  for (int r = 0; r < 3; ++r) z[r] = x[m.inversePermutation[r]];
  for (int i = 0; i < 3; ++i) {
    double az = 0;
    for (int j = 0; j < 3; ++j) az += a[i][j] * z[j];
    // A result of 1 means no shift, so z must solve the system of `a` itself.
    EXPECT_NEAR(c[i], az, 1e-13);
  }
}

}  // namespace
