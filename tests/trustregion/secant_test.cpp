// BFGS and SR1 secant matrices: construction, product, updates with their
// skip tests and marks, reduction to the free variables, preconditioner
// and singularity handling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "qelParameters.h"
#include "trBFGS.h"
#include "trPrecond.h"
#include "trSR1.h"

namespace {

typedef trBounds::qelActivityStatus Status;
const Status F = trBounds::qelFREE;
const Status L = trBounds::qelLOWER;
const Status U = trBounds::qelUPPER;

class SecantTest : public ::testing::Test {
 protected:
  ~SecantTest() override { delete err; }
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }
  void clearError() {
    delete err;
    err = NULL;
  }
  // One update; returns its mark.
  std::string update(trSecantUpdate& m, const trVector& s, const trVector& gNew,
                     const trVector& gOld) {
    std::ostringstream log;
    m.update(s, gNew, gOld, log, err);
    return log.str();
  }
  template <class Kind>
  qelReal at(const Kind& m, unsigned int i, unsigned int j) {
    return m.getElement(i, j, err);
  }
  // A packed symmetric matrix with element (i, j) = 10 i + j + 1, j <= i.
  qelHybridMatrix numbered(unsigned int n) {
    qelHybridMatrix m(n);
    for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = 0; j <= i; ++j) {
        m.setElement(i, j, 10.0 * i + j + 1, err);
      }
    }
    return m;
  }
  qelError* err = NULL;
};

// Leading principal minors of a 3 x 3 symmetric matrix, all positive
// exactly when it is positive definite.
template <class Kind>
bool positiveDefinite3(const Kind& b) {
  qelError* e = NULL;
  auto a = [&](unsigned int i, unsigned int j) { return b.getElement(i, j, e); };
  const qelReal m1 = a(0, 0);
  const qelReal m2 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  const qelReal m3 = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                     a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                     a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  return e == NULL && m1 > 0 && m2 > 0 && m3 > 0;
}

}  // namespace

TEST_F(SecantTest, Construction) {
  trBFGS bfgs(3, err);
  trSR1 sr1(3, err);
  ASSERT_EQ(NULL, err);
  for (unsigned int i = 0; i < 3; ++i) {
    for (unsigned int j = 0; j < 3; ++j) {
      EXPECT_EQ(i == j ? 1.0 : 0.0, at(bfgs, i, j));
      EXPECT_EQ(i == j ? 1.0 : 0.0, at(sr1, i, j));
    }
  }
  EXPECT_EQ("BFGS", bfgs.getUpdateName());
  EXPECT_EQ("Symmetrix Rank One", sr1.getUpdateName());
  EXPECT_EQ(qelTRUE, bfgs.providesPreconditionner());

  {
    ScreenConnection connection;
    trBFGS empty(0, err);
    EXPECT_EQ("Error: Data size null at construction", errorText());
    EXPECT_EQ(3, connection.screen.count("Error: Data size null at construction"));
    clearError();
    trSR1 none(err);
    EXPECT_EQ("Error: Data size null at construction", errorText());
    clearError();
  }

  ScreenConnection connection;
  testing::internal::CaptureStdout();
  trSR1 diagonal(trVector{2.0, 5.0}, err);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("\nSize = 2\nData size = 3\n[ 2 0 ;\n0 5 ;\n]\n\n", out);
  EXPECT_EQ(1, connection.screen.count("First matrix"));
  EXPECT_EQ(0.0, at(diagonal, 0, 1));
  // Held as symmetric: off-diagonal elements can be added later.
  EXPECT_EQ("  ", update(diagonal, {1.0, 1.0}, {4.0, 7.0}, {1.0, 1.0}));
  EXPECT_EQ(at(diagonal, 0, 1), at(diagonal, 1, 0));
  EXPECT_NE(0.0, at(diagonal, 0, 1));
}

TEST_F(SecantTest, Product) {
  trSR1 m(numbered(3), err);
  for (unsigned int j = 0; j < 3; ++j) {
    trVector e(3, 0.0);
    e[j] = 1.0;
    const trVector column = m(e, err);
    ASSERT_EQ(3u, column.size());
    for (unsigned int i = 0; i < 3; ++i) {
      EXPECT_EQ(at(m, i, j), column[i]);
    }
  }
  EXPECT_TRUE(m(trVector(4, 1.0), err).empty());
  EXPECT_EQ("Error: Incompatible sizes: matrix is 3 x is 4", errorText());
  qelError* pending = err;
  EXPECT_TRUE(m(trVector(3, 1.0), err).empty());
  EXPECT_EQ(pending, err);
  clearError();

  // A triangular matrix is refused, before its size is looked at.
  qelHybridMatrix lower = numbered(2);
  lower.type = qelHybridMatrix::qelLowerTriangular;
  trBFGS triangular(lower, err);
  EXPECT_TRUE(triangular(trVector(5, 1.0), err).empty());
  EXPECT_EQ("Error: Quasi-Newton approx. must be a symmetric matrix",
            errorText());
  clearError();

  qelHybridMatrix diag(trVector{2.0, 3.0}, err);
  trBFGS diagonal(diag, err);
  EXPECT_EQ((trVector{2.0, 6.0}), diagonal(trVector{1.0, 2.0}, err));
}

// The worked BFGS update from the identity, and the skip tests: a
// negligible step or gradient change, and a curvature that is not positive.
TEST_F(SecantTest, BfgsMarks) {
  trBFGS b(2, err);
  EXPECT_EQ("  ", update(b, {1.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}));
  EXPECT_EQ(2.0, at(b, 0, 0));
  EXPECT_EQ(0.0, at(b, 0, 1));
  EXPECT_EQ(1.0, at(b, 1, 1));
  EXPECT_EQ("# ", update(b, {1.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}));

  struct Case {
    trVector s, gNew, gOld;
  };
  const Case skipped[] = {
      {{0.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}},   // no step
      {{1.0, 1.0}, {2.0, 2.0}, {2.0, 2.0}},   // no gradient change
      {{1.0, 0.0}, {1.0, 3.0}, {1.0, 1.0}},   // y's = 0
      {{1.0, 0.0}, {-1.0, 0.0}, {1.0, 0.0}},  // y's < 0
  };
  for (const Case& c : skipped) {
    trBFGS m(2, err);
    EXPECT_EQ("% ", update(m, c.s, c.gNew, c.gOld));
    EXPECT_EQ(1.0, at(m, 0, 0));
    EXPECT_EQ(0.0, at(m, 0, 1));
    EXPECT_EQ(1.0, at(m, 1, 1));
  }
  // s'Bs <= 0 on an indefinite start.
  qelHybridMatrix indefinite(trVector{-1.0, 1.0}, err);
  indefinite.type = qelHybridMatrix::qelSymmetric;
  trBFGS m(indefinite, err);
  EXPECT_EQ("% ", update(m, {1.0, 0.0}, {2.0, 0.0}, {1.0, 0.0}));
  EXPECT_EQ(-1.0, at(m, 0, 0));
  ASSERT_EQ(NULL, err);

  // A component whose gradients are both zero never lets "# " through.
  trBFGS z(2, err);
  EXPECT_EQ("  ", update(z, {1.0, 1.0}, {3.0, 0.0}, {1.0, 0.0}));
}

// Along a run on a nonconvex function every accepted update satisfies the
// secant equation and the matrix stays positive definite.
TEST_F(SecantTest, BfgsStaysPositiveDefiniteAlongARun) {
  // Gradient of f = (x0 - 1)^4 + 10 (x1 - x0^2)^2 - cos(x2) + 0.1 x2^2.
  auto gradient = [](const trVector& x) {
    return trVector{4.0 * std::pow(x[0] - 1.0, 3) - 40.0 * x[0] * (x[1] - x[0] * x[0]),
                    20.0 * (x[1] - x[0] * x[0]),
                    std::sin(x[2]) + 0.2 * x[2]};
  };
  const trVector points[] = {{-1.0, 2.0, 3.0}, {-0.5, 1.0, 2.0}, {0.2, 0.5, 4.0},
                             {0.8, 0.1, 3.5},  {1.1, 1.3, 0.3},  {0.9, 0.7, -2.0},
                             {1.3, 1.6, -0.5}, {1.0, 1.0, 0.0}};
  trBFGS b(3, err);
  int updated = 0;
  int skipped = 0;
  for (unsigned int k = 1; k < sizeof(points) / sizeof(points[0]); ++k) {
    const trVector s = points[k] - points[k - 1];
    const trVector gNew = gradient(points[k]);
    const trVector gOld = gradient(points[k - 1]);
    const std::string mark = update(b, s, gNew, gOld);
    ASSERT_EQ(NULL, err);
    if (mark == "  ") {
      ++updated;
      const trVector bs = b(s, err);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gNew[i] - gOld[i], bs[i],
                    1e-9 * (1.0 + std::fabs(gNew[i] - gOld[i])));
      }
    } else {
      ++skipped;
    }
    EXPECT_TRUE(positiveDefinite3(b)) << "after step " << k;
  }
  EXPECT_GT(updated, 3);
  EXPECT_GT(skipped, 0);
}

TEST_F(SecantTest, Sr1MarksAndRelativeSkip) {
  trSR1 h(2, err);
  EXPECT_EQ("  ", update(h, {1.0, 1.0}, {3.0, 2.0}, {1.0, 1.0}));
  EXPECT_EQ(2.0, at(h, 0, 0));
  EXPECT_EQ(0.0, at(h, 1, 0));
  EXPECT_EQ(1.0, at(h, 1, 1));
  // Now Hs = y: the residual vanishes and the update is skipped.
  EXPECT_EQ("% ", update(h, {1.0, 1.0}, {3.0, 2.0}, {1.0, 1.0}));

  // A residual (almost) orthogonal to the step: r's is tiny against
  // |r| |s|, and the rank-one term would explode.
  struct Case {
    trVector gNew;
  };
  const Case cases[] = {{{2.0, 2.0}}, {{2.0 + 1e-10, 2.0}}};
  for (const Case& c : cases) {
    trSR1 m(2, err);
    EXPECT_EQ("% ", update(m, {1.0, 0.0}, c.gNew, {1.0, 1.0}));
    EXPECT_EQ(1.0, at(m, 0, 0));
    EXPECT_EQ(0.0, at(m, 1, 0));
  }
  ASSERT_EQ(NULL, err);
}

// On a quadratic, SR1 reproduces the Hessian after n independent steps.
TEST_F(SecantTest, Sr1RecoversAQuadraticHessian) {
  const qelReal A[3][3] = {{4.0, 1.0, 0.5}, {1.0, 3.0, -1.0}, {0.5, -1.0, 2.0}};
  auto gradient = [&](const trVector& x) {
    trVector g(3, 0.0);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) g[i] += A[i][j] * x[j];
    }
    return g;
  };
  const trVector points[] = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 2.0, 0.0},
                             {0.0, 1.0, -1.0}};
  trSR1 h(3, err);
  for (int k = 1; k < 4; ++k) {
    const trVector s = points[k] - points[k - 1];
    EXPECT_EQ("  ", update(h, s, gradient(points[k]), gradient(points[k - 1])));
    const trVector hs = h(s, err);
    const trVector y = gradient(points[k]) - gradient(points[k - 1]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], hs[i], 1e-12);
  }
  for (unsigned int i = 0; i < 3; ++i) {
    for (unsigned int j = 0; j < 3; ++j) {
      EXPECT_NEAR(A[i][j], at(h, i, j), 1e-12) << i << "," << j;
    }
  }
}

TEST_F(SecantTest, UpdateRefusesWrongSizesAndPendingErrors) {
  trBFGS b(2, err);
  trSR1 s(2, err);
  trSecantUpdate* kinds[] = {&b, &s};
  for (trSecantUpdate* m : kinds) {
    EXPECT_EQ("", update(*m, {1.0, 0.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}));
    EXPECT_EQ("Error: Incompatible sizes: matrix is 2, step is 3, new gradient "
              "is 2, old gradient is 2",
              errorText());
    EXPECT_EQ("", update(*m, {1.0, 0.0}, {3.0, 1.0}, {1.0}));
    clearError();
    EXPECT_EQ("", update(*m, {1.0, 0.0}, {3.0, 1.0}, {1.0}));
    EXPECT_NE(nullptr, err);
    clearError();
    err = new qelErrMiscError("pending");
    EXPECT_EQ("", update(*m, {1.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}));
    clearError();
  }
  EXPECT_EQ(1.0, at(b, 0, 0));
  EXPECT_EQ(1.0, at(s, 0, 0));
}

// The noise level of the second skip test is read from the settings by
// each matrix at its first update.
TEST_F(SecantTest, NoiseLevelPerMatrix) {
  // |y - Bs| = 0.01 against gradients of size 2: within the noise of 2
  // significant digits (0.01 * 2), not of 7.
  trBFGS before(2, err);
  EXPECT_EQ("  ", update(before, {1.0, 0.0}, {2.01, 1.0}, {1.0, 1.0}));
  qelParameters::the()->setBTRSignificantDigits(2);
  trBFGS after(2, err);
  EXPECT_EQ("# ", update(after, {1.0, 0.0}, {2.01, 1.0}, {1.0, 1.0}));
  trSR1 sr1(2, err);
  EXPECT_EQ("# ", update(sr1, {1.0, 0.0}, {2.01, 1.0}, {1.0, 1.0}));
  // The first matrix keeps its own level.
  EXPECT_EQ("  ", update(before, {0.0, 1.0}, {1.0, 2.01}, {1.0, 1.0}));
  qelParameters::the()->setBTRSignificantDigits(7);
}

TEST_F(SecantTest, ReductionToTheFreeVariables) {
  trSR1 sr1(numbered(3), err);
  trBFGS bfgs(numbered(3), err);
  trSecantUpdate* kinds[] = {&sr1, &bfgs};
  for (trSecantUpdate* m : kinds) {
    EXPECT_EQ(m, m->getReduced({F, F, F}, err));
    trMatrixVector* r = m->getReduced({F, L, F}, err);
    ASSERT_NE(nullptr, r);
    ASSERT_NE(m, r);
    trSecantUpdate* reduced = dynamic_cast<trSecantUpdate*>(r);
    ASSERT_NE(nullptr, reduced);
    EXPECT_EQ(m->getUpdateName(), reduced->getUpdateName());
    // Elements (0,0), (2,0) and (2,2) of the full matrix: 1, 21 and 23.
    EXPECT_EQ((trVector{1.0, 21.0}), (*r)(trVector{1.0, 0.0}, err));
    EXPECT_EQ((trVector{21.0, 23.0}), (*r)(trVector{0.0, 1.0}, err));
    trMatrixVector* again = m->getReduced({F, U, F}, err);
    EXPECT_EQ((trVector{22.0, 44.0}), (*again)(trVector{1.0, 1.0}, err));

    // A later update of the full matrix does not reach a reduced one.
    std::ostringstream log;
    m->update({1.0, 0.0, 0.0}, {3.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, log, err);
    EXPECT_EQ((trVector{22.0, 44.0}), (*again)(trVector{1.0, 1.0}, err));

    trMatrixVector* none = m->getReduced({L, U, L}, err);
    ASSERT_NE(nullptr, none);
    std::ostringstream printed;
    none->print(printed);
    EXPECT_EQ("\nSize = 0\nData size = 0\n[ ]\n", printed.str());
    ASSERT_EQ(NULL, err);

    EXPECT_EQ(NULL, m->getReduced({F, F, F, F}, err));
    EXPECT_EQ("Error: Incompatibility between matrix size ( 3) and status "
              "size ( 4)",
              errorText());
    clearError();
  }
  EXPECT_NE(nullptr, dynamic_cast<trSR1*>(sr1.getReducedHessian({F, L, L}, err)));
  EXPECT_NE(nullptr, dynamic_cast<trBFGS*>(bfgs.getReducedHessian({F, L, L}, err)));
  // The update above, r = (2, -11, -21) and r's = 2, added 4 / 2.
  EXPECT_EQ(3.0, sr1.getElement(0, 0, err));
  EXPECT_EQ(0.0, sr1.getElement(0, 3, err));
  EXPECT_EQ("Error: index(0,3)=6 size=6", errorText());
}

TEST_F(SecantTest, PreconditionerAndSingularity) {
  trBFGS b(2, err);
  std::ostringstream log;
  b.update({1.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}, log, err);  // diag(2, 1)
  std::unique_ptr<trPrecond> p(b.createPreconditionner(err));
  ASSERT_NE(nullptr, p);
  const trVector v = {1.0, 1.0};
  const trVector x = p->solve(&v, err);
  ASSERT_EQ(2u, x.size());
  EXPECT_NEAR(0.5, x[0], 1e-14);
  EXPECT_NEAR(1.0, x[1], 1e-14);
  // The preconditioner keeps the matrix of its creation.
  b.update({0.0, 1.0}, {0.0, 4.0}, {0.0, 1.0}, log, err);
  EXPECT_NEAR(1.0, p->solve(&v, err)[1], 1e-14);

  // A fresh secant matrix has penalty 0: a correction changes nothing, and
  // without a recorded null space a penalty update ignores the step.
  qelHybridMatrix singular(trVector{1.0, 0.0}, err);
  singular.type = qelHybridMatrix::qelSymmetric;
  trSR1 s(singular, err);
  EXPECT_EQ(qelFALSE, s.correctForSingularity(err));
  EXPECT_EQ(0.0, s.getElement(1, 1, err));
  trSR1 full(2, err);
  full.updatePenalty(trVector{1.0, 2.0, 3.0}, err);
  EXPECT_EQ(NULL, err);
  // Penalty 1 after a step outside the null space.
  s.updatePenalty(trVector{1.0, 0.0}, err);
  EXPECT_EQ(qelTRUE, s.correctForSingularity(err));
  EXPECT_NEAR(1.0, s.getElement(1, 1, err), 1e-12);
  s.updatePenalty(trVector{1.0}, err);
  EXPECT_EQ("Error: Incompatible size 1 and 2", errorText());
}
