// The identity preconditioner and the modified Cholesky preconditioner
// M = A + E of the conjugate-gradient solvers.
#include <gtest/gtest.h>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "qelParameters.h"
#include "subproblem_support.h"
#include "trSchnabelEskow.h"

using subproblemtest::takeError;

namespace {

qelHybridMatrix packed(double a00, double a10, double a11) {
  qelHybridMatrix m(2);
  qelError* err = nullptr;
  m.setElement(0, 0, a00, err);
  m.setElement(1, 0, a10, err);
  m.setElement(1, 1, a11, err);
  return m;
}

// (A + delta I)^-1 v for a symmetric 2 x 2 A, by the explicit inverse.
trVector shiftedSolve(double a00, double a10, double a11, double delta,
                      const trVector& v) {
  const double p = a00 + delta, r = a11 + delta;
  const double det = p * r - a10 * a10;
  return {(r * v[0] - a10 * v[1]) / det, (p * v[1] - a10 * v[0]) / det};
}

}  // namespace

TEST(Preconditioner, IdentityCopiesItsArgument) {
  ScreenConnection c;
  qelError* err = nullptr;
  const trPrecond identity;
  const trVector v{1.0, -2.0};
  const trVector z = identity.solve(&v, err);
  EXPECT_EQ(v, z);
  EXPECT_NE(v.data(), z.data());
  const trVector empty;
  EXPECT_TRUE(identity.solve(&empty, err).empty());
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(identity.solve(nullptr, err).empty());
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", takeError(err));

  err = new qelErrMiscError("pending");
  qelError* pending = err;
  c.screen.lines.clear();
  EXPECT_TRUE(identity.solve(&v, err).empty());
  EXPECT_EQ(pending, err);
  EXPECT_EQ(1, c.screen.count("Error: pending"));
  takeError(err);

  trPrecond plain;
  EXPECT_EQ(0u, plain.getPrecond().dimension);
  EXPECT_EQ(1, c.screen.count("Default ctor should never be called"));
}

TEST(Preconditioner, ModifiedCholeskyAppliesTheShiftedInverse) {
  qelError* err = nullptr;
  // diag(4, 9): the larger pivot first, L = diag(3, 2), E = 0.
  trSchnabelEskow diagonal(packed(4, 0, 9));
  diagonal.factorize(err);
  ASSERT_EQ(nullptr, err);
  const qelHybridMatrix factor = diagonal.getPrecond();
  EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, factor.type);
  EXPECT_EQ(1u, factor.permutation[0]);
  EXPECT_EQ(3.0, factor(0, 0, err));
  EXPECT_EQ(0.0, factor(1, 0, err));
  EXPECT_EQ(2.0, factor(1, 1, err));
  const trVector v{1.0, 2.0};
  trVector x = diagonal.solve(&v, err);
  EXPECT_NEAR(0.25, x[0], 1e-16);
  EXPECT_NEAR(2.0 / 9.0, x[1], 1e-16);

  // Indefinite [[1, 2], [2, 1]] (eigenvalues -1 and 3): both diagonal
  // elements are raised by 1 + 4 tau / (1 - tau).
  const double tau = qelParameters::the()->getTolSchnabelEskow();
  trSchnabelEskow indefinite(packed(1, 2, 1));
  indefinite.factorize(err);
  x = indefinite.solve(&v, err);
  const trVector expected = shiftedSolve(1, 2, 1, 1 + 4 * tau / (1 - tau), v);
  EXPECT_NEAR(expected[0], x[0], 1e-12);
  EXPECT_NEAR(expected[1], x[1], 1e-12);

  // One negative element: the factorisation raises it to tau |a|.
  qelHybridMatrix single(1);
  single.setElement(0, 0, -4.0, err);
  trSchnabelEskow one(single);
  one.factorize(err);
  const trVector unit{1.0};
  EXPECT_NEAR(1.0 / (tau * 4.0), one.solve(&unit, err)[0], 1e-9);

  // A second factorisation leaves the factor as it is.
  diagonal.factorize(err);
  EXPECT_EQ(3.0, diagonal.getPrecond()(0, 0, err));
  EXPECT_EQ(nullptr, err);
}

TEST(Preconditioner, ModifiedCholeskyFailures) {
  ScreenConnection c;
  qelError* err = nullptr;
  trSchnabelEskow raw(packed(4, 0, 9));
  const trVector v{1.0, 2.0};
  EXPECT_EQ(v, raw.solve(&v, err));
  EXPECT_EQ("Error: Matrix must be lower triangular", takeError(err));
  const trVector three{1.0, 2.0, 3.0};
  EXPECT_EQ(three, raw.solve(&three, err));
  EXPECT_EQ("Error: Incompatible sizes", takeError(err));
  EXPECT_TRUE(raw.solve(nullptr, err).empty());
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", takeError(err));

  // A pending error: the matrix stays unfactorised, the error is reported
  // by the factorisation and by the preconditioner.
  err = new qelErrMiscError("pending");
  c.screen.lines.clear();
  raw.factorize(err);
  EXPECT_EQ(2, c.screen.count("Error: pending"));
  EXPECT_TRUE(raw.solve(&v, err).empty());
  takeError(err);
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, raw.getPrecond().type);
}
