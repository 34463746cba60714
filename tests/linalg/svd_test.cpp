// Singular value decomposition: reconstruction of random matrices of every
// shape, the worked small cases, the inverse and back-substitution, the
// null space of rank-deficient matrices and the iteration limit.

#include <gtest/gtest.h>

#include <cmath>

#include "linalg_testHelpers.h"
#include "qelParameters.h"
#include "qelSvd.h"

using namespace linalgtest;

namespace {

// The tests decompose a matrix A into U diag(w) V' and judge the result mainly by multiplying it
// back, as the factors of a random matrix are not known beforehand. A matrix starts as Rows,
// becomes a qelMyMatrix through dense and goes by pointer to a qelSvd. computeSvd has to run
// before the factors, the inverse or the null space are asked for. Errors come back through an err
// pointer that starts as null.
const double clip = 1.3407807929942596e154;

// U diag(w) V'.
Rows reconstruct(const qelSvd& svd) {
  Rows u = rowsOf(*svd.getU());
  Rows v = rowsOf(*svd.getV());
  const qelVariables& w = *svd.getSingularValues();
  // Scaling column k of U by w[k] gives U diag(w) without building the diagonal matrix. U
  // therefore needs at least as many columns as there are singular values, also when A is wide.
  for (auto& row : u)
    for (size_t k = 0; k < w.size(); ++k) row[k] *= w[k];
  return product(u, transpose(v));
}

Rows identityRows(size_t n) {
  Rows r(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) r[i][i] = 1.0;
  return r;
}

TEST(Svd, RandomMatricesOfEveryShapeAreReproduced) {
  std::mt19937 gen(3);
  const std::pair<unsigned long, unsigned long> shapes[] = {
      {1, 1}, {2, 2}, {5, 5}, {9, 9}, {7, 3}, {3, 7}, {12, 5}, {1, 4}, {4, 1}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.first) + "x" + std::to_string(shape.second));
    const Rows a = randomRows(gen, shape.first, shape.second);
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    qelError* err = nullptr;
    svd.computeSvd(err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(svd.isSuccessful());
    EXPECT_LT(relativeError(reconstruct(svd), a), 1e-12);
    Rows v = rowsOf(*svd.getV());
    EXPECT_LT(relativeError(product(transpose(v), v), identityRows(shape.second)),
              1e-12);
    for (double w : *svd.getSingularValues()) EXPECT_GE(w, 0.0);
    // U has as many columns as A, so for a 3x7 matrix its 7 columns of length 3 cannot all be
    // orthonormal. V is square and is checked for every shape.
    if (shape.first >= shape.second) {
      Rows u = rowsOf(*svd.getU());
      EXPECT_LT(relativeError(product(transpose(u), u), identityRows(shape.second)),
                1e-12);
    }
  }
}

TEST(Svd, InverseAndBackSubstitutionSolveRandomSystems) {
  std::mt19937 gen(5);
  for (unsigned long n : {1ul, 3ul, 8ul}) {
    const Rows a = randomSpd(gen, n);
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    qelError* err = nullptr;
    svd.computeSvd(err);
    qelMyMatrix* inv = svd.computeInverse();
    ASSERT_NE(nullptr, inv);
    EXPECT_EQ(inv, svd.getInverse());
    EXPECT_LT(relativeError(product(a, rowsOf(*inv)), identityRows(n)), 1e-12);
    qelVariables b(n);
    for (unsigned long i = 0; i < n; ++i) b[i] = 1.0 + i;
    qelVariables x = svd.backSubstitution(b, err);
    ASSERT_EQ(n, x.size());
    for (unsigned long i = 0; i < n; ++i) {
      double ax = 0;
      for (unsigned long j = 0; j < n; ++j) ax += a[i][j] * x[j];
      EXPECT_NEAR(b[i], ax, 1e-12 * n);
    }
    // A right-hand side one entry short must be refused with an empty result and an error.
    EXPECT_TRUE(svd.backSubstitution(qelVariables(n - 1, 1.0), err).empty());
    EXPECT_NE("", takeError(err));
  }
}

TEST(Svd, WorkedSmallCases) {
  qelError* err = nullptr;
  qelMyMatrix m = dense({{1, 2}, {3, 4}});
  qelSvd svd(&m);
  svd.computeSvd(err);
  const qelVariables& w = *svd.getSingularValues();
  // The values are not in descending order: the smaller one comes first here. By hand, their
  // product is |det| = 2 and their squares add up to 1 + 4 + 9 + 16 = 30.
  EXPECT_NEAR(0.3659661906262578, w[0], 1e-14);
  EXPECT_NEAR(5.464985704219045, w[1], 1e-14);
  EXPECT_NEAR(0.3659661906262578, svd.getSmallestSingularValue(), 1e-14);
  Rows inv = rowsOf(*svd.computeInverse());
  EXPECT_LT(relativeError(inv, {{-2, 1}, {1.5, -0.5}}), 1e-14);

  struct Case {
    Rows a;
    qelVariables w;
    Rows u, v;
  };
  // U and V are compared exactly, so a changed sign convention fails even where the product is
  // right. For {{-3}} the singular value stays positive and V carries the sign: (-1) * 3 * 1 = -3,
  // while {{3}} gives (-1) * 3 * (-1) = 3.
  const Case cases[] = {
      {{{3}}, {3}, {{-1}}, {{-1}}},
      {{{-3}}, {3}, {{-1}}, {{1}}},
      {{{3, 0}, {0, -4}}, {3, 4}, {{-1, 0}, {0, -1}}, {{-1, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    qelMyMatrix a = dense(c.a);
    qelSvd s(&a);
    s.computeSvd(err);
    EXPECT_EQ(c.w, *s.getSingularValues());
    EXPECT_EQ(c.u, rowsOf(*s.getU()));
    EXPECT_EQ(c.v, rowsOf(*s.getV()));
  }

  // A zero diagonal beside a non-zero superdiagonal: the cancellation path.
  const Rows zeroColumn = {{0, 1}, {0, 1}};
  qelMyMatrix z = dense(zeroColumn);
  qelSvd cancel(&z);
  cancel.computeSvd(err);
  EXPECT_NEAR(0.0, (*cancel.getSingularValues())[0], 1e-15);
  EXPECT_NEAR(std::sqrt(2.0), (*cancel.getSingularValues())[1], 1e-15);
  EXPECT_LT(relativeError(reconstruct(cancel), zeroColumn), 1e-15);
  EXPECT_EQ(nullptr, err);

  EXPECT_EQ(5.0, qelPythag(3, 4));
  EXPECT_EQ(13.0, qelPythag(-5, 12));
  EXPECT_EQ(0.0, qelPythag(0, 0));
  // The square of 1e200 overflows a double, so a plain sqrt(a * a + b * b) would give infinity.
  EXPECT_DOUBLE_EQ(1.414213562373095e200, qelPythag(1e200, 1e200));
}

TEST(Svd, ZeroAndSingularMatricesClipTheInverse) {
  qelError* err = nullptr;
  for (const Rows& a : {Rows{{0, 0}, {0, 0}}, Rows{{5, 0}, {0, 0}}}) {
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    svd.computeSvd(err);
    // One zero singular value is enough to put clip in all four elements, even the one belonging
    // to the 5, whose plain reciprocal would be 0.2.
    EXPECT_EQ(Rows(2, std::vector<double>(2, clip)), rowsOf(*svd.computeInverse()));
    EXPECT_EQ(0.0, svd.getSmallestSingularValue());
  }
  qelMyMatrix zero = dense({{0, 0}, {0, 0}});
  qelSvd svd(&zero);
  svd.computeSvd(err);
  EXPECT_EQ((qelVariables{0, 0}), *svd.getSingularValues());
  // Both directions of the repeated zero singular value are kept.
  qelSingularVectors null = svd.getEigenVectorsOfZeroEigenValues();
  ASSERT_EQ(2u, null.size());
  auto it = null.begin();
  EXPECT_EQ((qelVariables{1, 0}), it->second);
  EXPECT_EQ((qelVariables{0, 1}), (++it)->second);
  EXPECT_EQ(nullptr, err);
}

TEST(Svd, NullSpaceOfRankDeficientMatrices) {
  std::mt19937 gen(17);
  struct Case {
    unsigned long n, rank;
  };
  for (const Case& c : {Case{3, 1}, Case{4, 2}, Case{6, 3}, Case{8, 7}}) {
    SCOPED_TRACE(std::to_string(c.n) + " rank " + std::to_string(c.rank));
    const Rows b = randomRows(gen, c.n, c.rank);
    // B has c.rank columns, so B B' is symmetric with that rank and its null space has dimension n
    // - rank: 2 for the case {4, 2}.
    const Rows a = product(b, transpose(b));
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    qelError* err = nullptr;
    svd.computeSvd(err);
    EXPECT_LT(relativeError(reconstruct(svd), a), 1e-12);
    qelSingularVectors null = svd.getEigenVectorsOfZeroEigenValues();
    ASSERT_EQ(c.n - c.rank, null.size());
    std::vector<qelVariables> vs;
    for (const auto& e : null) vs.push_back(e.second);
    for (size_t p = 0; p < vs.size(); ++p) {
      for (unsigned long i = 0; i < c.n; ++i) {
        double av = 0;
        for (unsigned long j = 0; j < c.n; ++j) av += a[i][j] * vs[p][j];
        EXPECT_NEAR(0.0, av, 1e-12);
      }
      for (size_t q = 0; q < vs.size(); ++q) {
        double dot = 0;
        for (unsigned long j = 0; j < c.n; ++j) dot += vs[p][j] * vs[q][j];
        EXPECT_NEAR(p == q ? 1.0 : 0.0, dot, 1e-12);
      }
    }
  }
  // The rank-one matrix of the rows (1,2,3), (2,4,6), (3,6,9).
  qelMyMatrix r1 = dense({{1, 2, 3}, {2, 4, 6}, {3, 6, 9}});
  qelSvd svd(&r1);
  qelError* err = nullptr;
  svd.computeSvd(err);
  // The matrix is v v' with v = (1, 2, 3), so its one non-zero singular value is 1 + 4 + 9 = 14.
  // The loop searches for it instead of relying on a position.
  double largest = 0;
  for (double w : *svd.getSingularValues()) largest = std::max(largest, w);
  EXPECT_NEAR(14.0, largest, 1e-13);
  EXPECT_EQ(2u, svd.getEigenVectorsOfZeroEigenValues().size());
}

TEST(Svd, ThresholdIsInclusiveInSinglePrecision) {
  qelError* err = nullptr;
  struct Case {
    double value;
    size_t found;
  };
  // The limit is 0.0001 rounded to float, which is 9.999999747378752e-05 as a double. A value
  // equal to it counts as zero, but the double 0.0001 is slightly larger and does not.
  for (const Case& c : {Case{0.00009, 1}, Case{0.0001, 0}, Case{9.999999747378752e-05, 1}}) {
    qelMyMatrix m = dense({{c.value, 0}, {0, 1}});
    qelSvd svd(&m);
    svd.computeSvd(err);
    EXPECT_EQ(c.found, svd.getEigenVectorsOfZeroEigenValues().size()) << c.value;
  }
}

TEST(Svd, RectangularMatricesHaveNoInverse) {
  qelError* err = nullptr;
  for (const Rows& a : {Rows{{1, 2, 2}}, Rows{{1}, {2}, {2}}}) {
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    svd.computeSvd(err);
    EXPECT_LT(relativeError(reconstruct(svd), a), 1e-15);
    double largest = 0;
    for (double w : *svd.getSingularValues()) largest = std::max(largest, w);
    EXPECT_NEAR(3.0, largest, 1e-15);
    EXPECT_EQ(nullptr, svd.computeInverse());
    EXPECT_EQ(nullptr, svd.getInverse());
    // The 1x3 matrix does map some directions to zero, yet the result is empty for it as well as
    // for the 3x1 one.
    EXPECT_TRUE(svd.getEigenVectorsOfZeroEigenValues().empty());
  }
}

TEST(Svd, NonFiniteElementsEndWithoutCrash) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const Rows& a : {Rows{{NAN, 1}, {2, 3}}, Rows{{inf, 1}, {2, 3}},
                        Rows{{1, 2}, {3, -inf}}}) {
    qelMyMatrix m = dense(a);
    qelSvd svd(&m);
    qelError* err = nullptr;
    svd.computeSvd(err);
    EXPECT_EQ(nullptr, err);
    svd.computeInverse();
    svd.getEigenVectorsOfZeroEigenValues();
  }
}

TEST(Svd, IterationLimit) {
  ScreenConnection c;
  qelError* err = nullptr;
  qelParameters::the()->setsvdMaxIter(1);
  qelMyMatrix m = dense({{1, 2}, {3, 4}});
  qelSvd failed(&m);
  failed.computeSvd(err);
  EXPECT_EQ(nullptr, err);
  // Running out of iterations is reported on the screen and leaves err null, so a caller has to
  // ask isSuccessful before using the factors.
  EXPECT_EQ(1, c.screen.count("No convergence in 1 SVD iterations"));
  EXPECT_FALSE(failed.isSuccessful());
  EXPECT_EQ(nullptr, failed.getU());
  EXPECT_EQ(nullptr, failed.computeInverse());
  EXPECT_TRUE(failed.backSubstitution({1, 1}, err).empty());
  EXPECT_TRUE(failed.getEigenVectorsOfZeroEigenValues().empty());
  EXPECT_EQ(qelMaxReal, failed.getSmallestSingularValue());

  qelParameters::the()->setsvdMaxIter(0);
  qelMyMatrix m0 = dense({{1, 2}, {3, 4}});
  qelSvd noSweep(&m0);
  noSweep.computeSvd(err);
  ASSERT_TRUE(noSweep.isSuccessful());
  // With a limit of 0 the call still counts as successful, but the values are those of the
  // bidiagonal form, signs included: -sqrt(10) from the first column (1, 3) and -2 / sqrt(10),
  // with product 2 = |det|.
  EXPECT_NEAR(-3.1623, (*noSweep.getSingularValues())[0], 1e-4);
  EXPECT_NEAR(-0.6325, (*noSweep.getSingularValues())[1], 1e-4);

  qelSvd none(nullptr);
  none.computeSvd(err);
  EXPECT_NE("", takeError(err));
  EXPECT_EQ(nullptr, none.getV());
}

}  // namespace
