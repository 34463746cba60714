// LU decomposition: reconstruction P A = L U of random matrices, the worked
// pivoting cases, replaced pivots, zero rows and the size errors.

#include <gtest/gtest.h>

#include <cmath>

#include "linalg_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelLu.h"

using namespace linalgtest;

namespace {

// Applies the recorded exchanges to the rows of a.
Rows exchanged(Rows a, const std::vector<unsigned long>& p) {
  // The exchanges run in ascending j, each on the rows as the earlier ones left them: p[j] is the
  // row swapped with row j at step j, not the final place of a row. {2, 1, 2} swaps rows 0 and 2,
  // then leaves the others in place.
  for (size_t j = 0; j < p.size(); ++j) std::swap(a[j], a[p[j]]);
  return a;
}

// L U from the factors held in the matrix.
Rows multiplyFactors(const qelMyMatrix& f) {
  // The strict lower triangle of f is L and the rest, diagonal included, is U. L's diagonal of
  // ones is not stored, so it is put back before the product: {{2, 1.5}, {1, -0.5}} gives {{2,
  // 1.5}, {2, 1}}.
  const size_t n = f.nRows;
  Rows l(n, std::vector<double>(n, 0.0)), u = l;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      if (j < i) l[i][j] = f.rowPtr[i][j];
      else u[i][j] = f.rowPtr[i][j];
    }
  for (size_t i = 0; i < n; ++i) l[i][i] = 1.0;
  return product(l, u);
}

TEST(Lu, RandomMatricesAreFactorisedAndSolved) {
  std::mt19937 gen(23);
  for (unsigned long n : {1ul, 2ul, 5ul, 10ul}) {
    Rows a = randomRows(gen, n, n);
    for (unsigned long i = 0; i < n; ++i) a[i][i] += 2.0;
    // The factors overwrite m through the pointer given to lu, so a keeps the original matrix for
    // both checks below.
    qelMyMatrix m = dense(a);
    qelLu lu(&m);
    qelVariables b(n);
    for (unsigned long i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
    qelError* err = nullptr;
    qelVariables* x = lu.solve(b, err);
    ASSERT_NE(nullptr, x);
    EXPECT_TRUE(lu.isSuccessful());
    EXPECT_LT(relativeError(multiplyFactors(m), exchanged(a, lu.getPermutation())),
              1e-12)
        << n;
    for (unsigned long i = 0; i < n; ++i) {
      double ax = 0;
      for (unsigned long j = 0; j < n; ++j) ax += a[i][j] * (*x)[j];
      EXPECT_NEAR(b[i], ax, 1e-12);
    }
  }
}

TEST(Lu, WorkedPivotingCases) {
  struct Case {
    Rows a;
    qelVariables b;
    std::vector<unsigned long> permutation;
    qelVariables x;
  };
  // The expected exchanges fit pivots weighed by the largest magnitude of their row, a tie going
  // to the later row: the third case compares 4/4, 2/3 and 3/3 in its first column and takes row
  // 2, where plain magnitudes would take the 4 of row 0.
  const Case cases[] = {
      {{{0, 1}, {1, 0}}, {3, 5}, {1, 1}, {5, 3}},
      {{{2, 1}, {2, 1.5}}, {3, 4}, {1, 1}, {0.5, 2}},
      {{{4, 3, 2}, {2, 1, 3}, {3, 2, 1}}, {1, 2, 3}, {2, 1, 2}, {6, -7, -1}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 5}, {0, 1, 2}, {0, 0, 5}},
  };
  for (const Case& c : cases) {
    qelMyMatrix m = dense(c.a);
    qelLu lu(&m);
    qelError* err = nullptr;
    qelVariables* x = lu.solve(c.b, err);
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(c.permutation, lu.getPermutation());
    EXPECT_TRUE(lu.isSuccessful());
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(c.x[i], (*x)[i], 1e-14);
  }
  qelMyMatrix m = dense({{2, 1}, {2, 1.5}});
  qelLu lu(&m);
  qelError* err = nullptr;
  lu.computeLu(err);
  EXPECT_EQ((Rows{{2, 1.5}, {1, -0.5}}), rowsOf(m));
}

TEST(Lu, TinyPivotsAreReplacedAndClearSuccess) {
  qelMyMatrix m = dense({{1, 1}, {1, 1}});
  qelLu lu(&m);
  qelError* err = nullptr;
  qelVariables* x = lu.solve({1, 2}, err);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(nullptr, err);
  EXPECT_FALSE(lu.isSuccessful());
  EXPECT_EQ(qelEPSILON, m.rowPtr[1][1]);
  // With the rows exchanged b reads {2, 1}; elimination leaves -1 over the replaced pivot 2^-52,
  // so x[1] = -2^52 and x[0] = 2 + 2^52.
  EXPECT_DOUBLE_EQ(std::ldexp(1.0, 52) + 2, (*x)[0]);
  EXPECT_DOUBLE_EQ(-std::ldexp(1.0, 52), (*x)[1]);

  struct Pivot {
    double value, kept;
  };
  // A pivot smaller than qelEPSILON in magnitude is raised to it with its sign kept; 3e-16 is
  // already above 2^-52, about 2.2e-16, and stays.
  for (const Pivot& p : {Pivot{-1e-17, -qelEPSILON}, Pivot{3e-16, 3e-16}}) {
    qelMyMatrix one = dense({{p.value}});
    qelLu small(&one);
    small.computeLu(err);
    EXPECT_EQ(p.kept, one.rowPtr[0][0]);
  }
}

TEST(Lu, ZeroRowIsAnError) {
  for (const Rows& a : {Rows{{1, 2}, {0, 0}}, Rows{{NAN, NAN}, {1, 2}}}) {
    qelMyMatrix m = dense(a);
    qelLu lu(&m);
    qelError* err = nullptr;
    EXPECT_EQ(nullptr, lu.solve({1, 1}, err));
    EXPECT_NE(std::string::npos, takeError(err).find("Cannot perform LU"));
    EXPECT_FALSE(lu.isSuccessful());
    // The matrix is left as it was (NaN compared as NaN).
    for (size_t i = 0; i < 2; ++i)
      for (size_t j = 0; j < 2; ++j)
        EXPECT_TRUE(m.rowPtr[i][j] == a[i][j] ||
                    (std::isnan(m.rowPtr[i][j]) && std::isnan(a[i][j])));
  }
}

TEST(Lu, SizeAndShapeErrors) {
  qelError* err = nullptr;
  qelMyMatrix wide(3, 4, 1.0);
  qelLu luWide(&wide);
  EXPECT_EQ(nullptr, luWide.solve({1, 2, 3}, err));
  EXPECT_EQ("Error: Cannot perform LU on a 3x4 matrix", takeError(err));
  EXPECT_EQ(Rows(3, std::vector<double>(4, 1.0)), rowsOf(wide));

  qelMyMatrix sq = dense({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  qelLu lu(&sq);
  EXPECT_EQ(nullptr, lu.solve({1, 2}, err));
  EXPECT_EQ("Error: Inconsistent sizes: 2 and 3", takeError(err));
  // Factorising would have put a multiplier here, so the 7 shows that the length of b is checked
  // first.
  EXPECT_EQ(7.0, sq.rowPtr[2][0]);

  qelLu none(nullptr);
  EXPECT_EQ(nullptr, none.solve({1}, err));
  EXPECT_EQ("Error: Inconsistent sizes: 1 and 0", takeError(err));
  // A null matrix counts as size 0, so an empty b passes the size check and reaches the null
  // pointer error.
  EXPECT_EQ(nullptr, none.solve({}, err));
  EXPECT_EQ("Error: Pointer to qelMatrix is NULL. ", takeError(err));

  qelMyMatrix empty(0, 0);
  qelLu luEmpty(&empty);
  qelVariables* x = luEmpty.solve({}, err);
  ASSERT_NE(nullptr, x);
  EXPECT_TRUE(x->empty());
  EXPECT_TRUE(luEmpty.isSuccessful());

  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  EXPECT_EQ(nullptr, lu.solve({1, 2, 3}, err));
  // The caller still owns the pending error: solve neither replaces nor frees it.
  EXPECT_EQ(pending, err);
  takeError(err);
}

TEST(Lu, SecondSolveReusesTheFactors) {
  qelMyMatrix m = dense({{4, 1}, {2, 3}});
  qelLu lu(&m);
  qelError* err = nullptr;
  qelVariables* first = lu.solve({5, 5}, err);
  const Rows factors = rowsOf(m);
  qelVariables* second = lu.solve({4, 2}, err);
  // Both solves return the same vector, so first now reads the second solution too. Factorising
  // {{4, 1}, {0.5, 2.5}} again would spoil the factors and x.
  EXPECT_EQ(first, second);
  EXPECT_EQ(factors, rowsOf(m));
  EXPECT_NEAR(1.0, (*second)[0], 1e-15);
  EXPECT_NEAR(0.0, (*second)[1], 1e-15);
}

}  // namespace
