// Truncated preconditioned conjugate gradients inside the trust region
// ||s||_M <= radius, without bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "qelParameters.h"
#include "subproblem_support.h"
#include "trTointSteihaug.h"

using subproblemtest::CountingMatrix;
using subproblemtest::hessian;
using subproblemtest::model;
using subproblemtest::Rows;
using subproblemtest::takeError;

namespace {

typedef trTointSteihaug TS;

// Euclidean norm of a two-component step, computed apart from the norm the solver tracks itself.
double norm(const trVector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// The tests share one error slot. Most calls need it to be null on entry, so a test that provokes
// an error has to empty it with takeError before going on.
class TointSteihaug : public ::testing::Test {
 protected:
  // The parameters are process-wide and some tests change the required gradient fraction; without
  // the reset that setting would carry over into the next test.
  void SetUp() override { qelParameters::the()->resetProcessState(); }
  void TearDown() override { delete err; }
  qelError* err = nullptr;
  trPrecond identity;
};

}  // namespace

// Before a run the step is already a zero vector of the gradient's size, so every getter has a
// defined answer.
TEST_F(TointSteihaug, BeforeRun) {
  const trVector g{1.0, 2.0};
  CountingMatrix h({{1, 0}, {0, 1}});
  TS ts(&g, &h, 1.0, &identity, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ("Unknown ", ts.getStatusName(TS::trUNKNOWN));
  EXPECT_EQ("NegCurv ", ts.getStatusName(TS::trNEGCURV));
  EXPECT_EQ("OutTrReg", ts.getStatusName(TS::trOUTTRREG));
  EXPECT_EQ("MaxIter ", ts.getStatusName(TS::trMAXITER));
  EXPECT_EQ("Converg ", ts.getStatusName(TS::trCONVERG));
  EXPECT_EQ(0.0, ts.getNormStep());
  EXPECT_EQ(TS::trUNKNOWN, ts.getTermStatus(err));
  EXPECT_EQ((trVector{0.0, 0.0}), ts.getSolution(err));
  EXPECT_EQ(0.0, ts.getValue(err));
  // The model value is computed on demand with one matrix product; construction and the other
  // getters cost none.
  EXPECT_EQ(1, h.products);
}

// Identity preconditioner: the endings against hand-computed steps.
TEST_F(TointSteihaug, EndingsWithTheIdentity) {
  struct Case {
    const char* name;
    Rows a;
    trVector g;
    double radius;
    TS::trTermStatus status;
    trVector step;
    double normStep;
  };
  // The last two rows both give a zero step but end differently: a zero radius counts as reaching
  // the boundary, a zero gradient as convergence.
  const Case cases[] = {
      // -g / h inside the region after one product.
      {"minimiser", {{4, 0}, {0, 4}}, {2, 0}, 10, TS::trCONVERG, {-0.5, 0}, 0.5},
      // Curvature <= 0: radius times the unit direction -g / |g|.
      {"negative curvature", {{-1, 0}, {0, -1}}, {3, 4}, 2, TS::trNEGCURV, {-1.2, -1.6}, 2},
      {"zero curvature", {{0, 0}, {0, 0}}, {3, 4}, 2, TS::trNEGCURV, {-1.2, -1.6}, 2},
      // Trial point -g of norm 5 beyond the radius 1: cut at the boundary.
      {"outside", {{1, 0}, {0, 1}}, {3, 4}, 1, TS::trOUTTRREG, {-0.6, -0.8}, 1},
      // A trial point exactly on the boundary ends the run as well.
      {"on the boundary", {{1, 0}, {0, 1}}, {3, 4}, 5, TS::trOUTTRREG, {-3, -4}, 5},
      {"zero radius", {{1, 0}, {0, 1}}, {3, 4}, 0, TS::trOUTTRREG, {0, 0}, 0},
      {"zero gradient", {{1, 0}, {0, 1}}, {0, 0}, 1, TS::trCONVERG, {0, 0}, 0},
  };
  for (const Case& k : cases) {
    CountingMatrix h(k.a);
    TS ts(&k.g, &h, k.radius, &identity, err);
    EXPECT_EQ(k.status, ts.run(err)) << k.name;
    EXPECT_EQ(nullptr, err);
    const trVector s = ts.getSolution(err);
    EXPECT_NEAR(k.step[0], s[0], 1e-15) << k.name;
    EXPECT_NEAR(k.step[1], s[1], 1e-15) << k.name;
    EXPECT_NEAR(k.normStep, ts.getNormStep(), 1e-15) << k.name;
    // Convergence is reported only by the return value of run; getTermStatus still answers
    // trUNKNOWN afterwards, while the boundary and curvature endings are recorded.
    const TS::trTermStatus recorded =
        (k.status == TS::trCONVERG) ? TS::trUNKNOWN : k.status;
    EXPECT_EQ(recorded, ts.getTermStatus(err)) << k.name;
  }
  // g = (1, 0), H = I, radius 0.5: the step (-0.5, 0), value -0.375.
  const trVector g{1.0, 0.0};
  trHessian h = hessian({{1, 0}, {0, 1}});
  TS ts(&g, &h, 0.5, &identity, err);
  EXPECT_EQ(TS::trOUTTRREG, ts.run(err));
  EXPECT_EQ((trVector{-0.5, 0.0}), ts.getSolution(err));
  // -0.5 from the gradient plus 0.5 * 0.25 from the curvature; these numbers are exact in binary,
  // so no tolerance is needed.
  EXPECT_EQ(-0.375, ts.getValue(err));
}

// H = [[2, 1], [1, 3]], g = (1, 2): the first iterate has norm
// (5/18) sqrt(5) = 0.6211, the minimiser (-0.2, -0.6) norm sqrt(0.4) =
// 0.6325. A radius between the two cuts the second iteration: the step
// norm tracked by the recurrences is the radius, as the Euclidean norm of
// the step confirms.
TEST_F(TointSteihaug, StepNormRecurrences) {
  // After the first step the residual is (-1/9, 1/18), 1/18 of the gradient's norm. A loose
  // fraction could accept that and end the run before the second iteration that this test is
  // about.
  qelParameters::the()->setTSFractionGradientRequired(1e-10f);
  const Rows a = {{2, 1}, {1, 3}};
  const trVector g{1.0, 2.0};
  CountingMatrix h(a);
  TS inside(&g, &h, 10.0, &identity, err);
  EXPECT_EQ(TS::trCONVERG, inside.run(err));
  trVector s = inside.getSolution(err);
  EXPECT_NEAR(-0.2, s[0], 1e-14);
  EXPECT_NEAR(-0.6, s[1], 1e-14);
  EXPECT_NEAR(std::sqrt(0.4), inside.getNormStep(), 1e-14);
  // At the minimiser the value is half of g's, here (-0.2 - 1.2) / 2 = -0.7.
  EXPECT_NEAR(model(a, g, {-0.2, -0.6}), inside.getValue(err), 1e-14);

  TS cut(&g, &h, 0.625, &identity, err);
  EXPECT_EQ(TS::trOUTTRREG, cut.run(err));
  s = cut.getSolution(err);
  // Measured from the step itself, so an error in the recurrences cannot hide behind the norm they
  // report.
  EXPECT_NEAR(0.625, norm(s), 1e-14);
  EXPECT_NEAR(0.625, cut.getNormStep(), 1e-14);
  // The first iterate has the value -25/36 = -0.694. Going below it shows that the cut was made
  // along the second direction: stretching the first step to norm 0.625 would pass its line
  // minimum and raise the value.
  EXPECT_LT(cut.getValue(err), model(a, g, {-5.0 / 18, -10.0 / 18}));
  EXPECT_EQ(nullptr, err);
}

// With M = H = diag(4, 9) (its own modified Cholesky preconditioner) and
// g = (4, 9), the first direction is -(1, 1), the minimiser -(1, 1) of
// M-norm sqrt(13).
TEST_F(TointSteihaug, PreconditionerNorm) {
  trHessian h = hessian({{4, 0}, {0, 9}});
  // The caller owns the created preconditioner; the solvers below get a plain pointer, so it has
  // to outlive them.
  std::unique_ptr<trPrecond> m(h.createPreconditionner(err));
  ASSERT_EQ(nullptr, err);
  const trVector g{4.0, 9.0};
  TS inside(&g, &h, 10.0, m.get(), err);
  EXPECT_EQ(TS::trCONVERG, inside.run(err));
  trVector s = inside.getSolution(err);
  EXPECT_NEAR(-1.0, s[0], 1e-14);
  EXPECT_NEAR(-1.0, s[1], 1e-14);
  EXPECT_NEAR(std::sqrt(13.0), inside.getNormStep(), 1e-14);

  TS cut(&g, &h, 1.0, m.get(), err);
  EXPECT_EQ(TS::trOUTTRREG, cut.run(err));
  s = cut.getSolution(err);
  // The cut step is -(1, 1) / sqrt(13). Its M-norm is 1 but its Euclidean norm only sqrt(2/13) =
  // 0.39, so the radius is clearly measured in the M-norm.
  EXPECT_NEAR(-1.0 / std::sqrt(13.0), s[0], 1e-15);
  EXPECT_NEAR(-1.0 / std::sqrt(13.0), s[1], 1e-15);
  EXPECT_NEAR(1.0, std::sqrt(4 * s[0] * s[0] + 9 * s[1] * s[1]), 1e-15);
  EXPECT_NEAR(1.0, cut.getNormStep(), 1e-15);
}

// Each other ending is kept out of reach: the matrix is the identity plus a skew part, so the
// curvature v'Av = |v|^2 stays positive, the radius is huge, and a required fraction of 0 leaves
// no slack for convergence.
TEST_F(TointSteihaug, IterationLimit) {
  qelParameters::the()->setTSFractionGradientRequired(0.0f);
  const trVector g{1.0, 0.5};
  CountingMatrix spin({{1, 1}, {-1, 1}});
  TS ts(&g, &spin, 1e10, &identity, err);
  EXPECT_EQ(TS::trMAXITER, ts.run(err));
  // Only run has been called at this point, so the count holds its products alone; calling
  // getValue earlier would add one.
  EXPECT_EQ(11, spin.products);
  // Like convergence, the iteration limit is visible only in what run returns.
  EXPECT_EQ(TS::trUNKNOWN, ts.getTermStatus(err));
  EXPECT_EQ(nullptr, err);
}

TEST_F(TointSteihaug, Failures) {
  ScreenConnection c;
  // Comparisons with NaN are false, so tests such as curvature <= 0 or norm >= radius would not
  // stop on it; the cases expect explicit errors instead.
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const trVector g{1.0, 1.0};
  CountingMatrix h({{1, 0}, {0, 1}});
  struct Case {
    const char* name;
    trVector g;
    Rows a;
    bool matrix, precond;
    std::string error;
  };
  const Case cases[] = {
      {"no preconditioner", g, {{1, 0}, {0, 1}}, true, false,
       "Error: Pointer to trPrecond is NULL. "},
      {"no matrix", g, {{1, 0}, {0, 1}}, false, true,
       "Error: Pointer to trMatrixVector is NULL. "},
      {"NaN curvature", g, {{NaN, 0}, {0, 1}}, true, true,
       "Error: Curvature of the conjugate gradients is not a number"},
      {"NaN gradient", {1, NaN}, {{1, 0}, {0, 1}}, true, true,
       "Error: Residual of the conjugate gradients is not finite"},
      {"matrix size", g, {{1}}, true, true, "Error: Incompatible sizes"},
  };
  for (const Case& k : cases) {
    CountingMatrix m(k.a);
    TS ts(&k.g, k.matrix ? &m : nullptr, 10.0, k.precond ? &identity : nullptr, err);
    // A missing matrix or preconditioner is accepted at construction and reported only when run
    // needs it.
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(TS::trUNKNOWN, ts.run(err)) << k.name;
    EXPECT_EQ(k.error, takeError(err)) << k.name;
    // getValue needs the matrix too, and reports its absence itself with the value 0.
    if (!k.matrix) {
      EXPECT_EQ(0.0, ts.getValue(err));
      EXPECT_EQ("Error: Pointer to trMatrixVector is NULL. ", takeError(err));
    }
  }
  // Unlike the other two pointers, a missing gradient is reported by the constructor already, and
  // again by run once the first error has been taken.
  TS noGradient(nullptr, &h, 1.0, &identity, err);
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", takeError(err));
  EXPECT_EQ(TS::trUNKNOWN, noGradient.run(err));
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", takeError(err));

  // A pending error: nothing computed, the step of the earlier run kept.
  TS ts(&g, &h, 0.5, &identity, err);
  EXPECT_EQ(TS::trOUTTRREG, ts.run(err));
  const trVector step = ts.getSolution(err);
  err = new qelErrMiscError("pending");
  qelError* pending = err;
  // Drops the lines of the earlier cases, so that the count below covers just the four calls made
  // with the pending error.
  c.screen.lines.clear();
  EXPECT_EQ(TS::trUNKNOWN, ts.run(err));
  EXPECT_TRUE(ts.getSolution(err).empty());
  EXPECT_EQ(0.0, ts.getValue(err));
  EXPECT_EQ(TS::trUNKNOWN, ts.getTermStatus(err));
  // One line for each of run, getSolution, getValue and getTermStatus.
  EXPECT_EQ(4, c.screen.count("Error: pending"));
  // The same object is still there: the calls neither replace nor take the pending error, which
  // stays with the caller to free.
  EXPECT_EQ(pending, err);
  takeError(err);
  // With the error gone, the step and status of the run before it are readable again, so the
  // refused run has overwritten nothing.
  EXPECT_EQ(step, ts.getSolution(err));
  EXPECT_EQ(TS::trOUTTRREG, ts.getTermStatus(err));

  // An operator of order 1 against a gradient of length 2: the operator's own size error comes
  // through getValue even without a run.
  CountingMatrix small(Rows{{1.0}});
  TS wrong(&g, &small, 1.0, &identity, err);
  EXPECT_EQ(0.0, wrong.getValue(err));
  EXPECT_EQ("Error: Incompatible sizes", takeError(err));
}
