// Preconditioned conjugate gradients on the free variables inside the box
// of the step: set-up, iterations and results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "qelParameters.h"
#include "subproblem_support.h"
#include "trPrecondCG.h"

using subproblemtest::CountingMatrix;
using subproblemtest::hessian;
using subproblemtest::model;
using subproblemtest::Rows;
using subproblemtest::takeError;

namespace {

typedef trPrecondCG CG;

trBounds box(const trVector& l, const trVector& u) {
  qelError* err = nullptr;
  trBounds b(l, u, err);
  EXPECT_EQ("", takeError(err));
  return b;
}

class BoxCG : public ::testing::Test {
 protected:
  void SetUp() override { qelParameters::the()->resetProcessState(); }
  void TearDown() override { delete err; }
  qelError* err = nullptr;
  trPrecond identity;
};

}  // namespace

TEST_F(BoxCG, SetUpAndStatusTexts) {
  ScreenConnection c;
  const trVector g{3.0, 4.0};
  CountingMatrix h({{1, 0}, {0, 1}});
  const trBounds b(2);
  CG cg(g, &h, b, &identity, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ("Unknown ", cg.getStatusName(CG::trUNKNOWN));
  EXPECT_EQ("NegCurv ", cg.getStatusName(CG::trNEGCURV));
  EXPECT_EQ("OutTrReg", cg.getStatusName(CG::trOUTTRREG));
  EXPECT_EQ("MaxIter ", cg.getStatusName(CG::trMAXITER));
  EXPECT_EQ("Converg ", cg.getStatusName(CG::trCONVERG));
  // Before run: no status, a zero step, and the product still evaluated.
  EXPECT_EQ(CG::trUNKNOWN, cg.getTermStatus(err));
  EXPECT_EQ((trVector{0.0, 0.0}), cg.getSolution(err));
  EXPECT_EQ(0.0, cg.getValue(err));
  EXPECT_EQ(1, h.products);

  // A pending error survives a successful construction.
  err = new qelErrMiscError("earlier");
  CG kept(g, &h, b, &identity, err);
  EXPECT_EQ("Error: earlier", takeError(err));

  c.screen.lines.clear();
  CG noMatrix(g, nullptr, b, nullptr, err);
  EXPECT_EQ("Error: Pointer to trMatrixVector is NULL. ", takeError(err));
  EXPECT_EQ(1, static_cast<int>(c.screen.lines.size()));
  EXPECT_EQ("", noMatrix.getStatusName(CG::trCONVERG));
  CG noPrecond(g, &h, b, nullptr, err);
  EXPECT_EQ("Error: Pointer to trPrecond is NULL. ", takeError(err));
}

// One variable, g = 1, H = 2, minimiser -0.5: how each box and setting ends.
TEST_F(BoxCG, OneVariableEndings) {
  struct Case {
    double l, u, h;
    long unfeasible;
    CG::trTermStatus status;
    double step;
    CG::trTermStatus recorded;
  };
  const Case cases[] = {
      {-10, 10, 2, 0, CG::trCONVERG, -0.5, CG::trUNKNOWN},
      {-0.2, 0.2, 2, 0, CG::trOUTTRREG, -0.2, CG::trOUTTRREG},
      {-0.2, 0.2, 2, 1, CG::trOUTTRREG, -0.2, CG::trOUTTRREG},
      // The trial point outside is accepted, then projected back.
      {-0.2, 0.2, 2, 2, CG::trCONVERG, -0.2, CG::trUNKNOWN},
      {-0.5, 0.2, 2, 0, CG::trCONVERG, -0.5, CG::trUNKNOWN},  // on the bound
      {-2, 3, -1, 0, CG::trNEGCURV, -2, CG::trNEGCURV},
      {-2, 3, 0, 0, CG::trNEGCURV, -2, CG::trNEGCURV},
  };
  for (const Case& k : cases) {
    qelParameters::the()->setBTRUnfeasibleCGIterations(k.unfeasible);
    const trVector g{1.0};
    trHessian h = hessian({{k.h}});
    const trBounds b = box({k.l}, {k.u});
    CG cg(g, &h, b, &identity, err);
    EXPECT_EQ(k.status, cg.run(err)) << k.l << " " << k.h;
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(trVector{k.step}, cg.getSolution(err)) << k.l << " " << k.h;
    EXPECT_EQ(k.recorded, cg.getTermStatus(err));
    EXPECT_EQ(k.step + 0.5 * k.h * k.step * k.step, cg.getValue(err));
  }
}

TEST_F(BoxCG, TwoVariableQuadratics) {
  // H = diag(2, 4), g = (-2, -4): the minimiser (1, 1) inside a wide box;
  // with u_0 = 0.5 the first direction (2, 4) meets the box at t = 0.25.
  const Rows a = {{2, 0}, {0, 4}};
  const trVector g{-2.0, -4.0};
  trHessian h = hessian(a);
  const trBounds wide = box({-10, -10}, {10, 10});
  CG inside(g, &h, wide, &identity, err);
  EXPECT_EQ(CG::trCONVERG, inside.run(err));
  const trVector s = inside.getSolution(err);
  EXPECT_NEAR(1.0, s[0], 1e-15);
  EXPECT_NEAR(1.0, s[1], 1e-15);
  EXPECT_NEAR(-3.0, inside.getValue(err), 1e-14);

  const trBounds cut = box({-10, -10}, {0.5, 10});
  CG atBox(g, &h, cut, &identity, err);
  EXPECT_EQ(CG::trOUTTRREG, atBox.run(err));
  EXPECT_EQ((trVector{0.5, 1.0}), atBox.getSolution(err));
  EXPECT_EQ(model(a, g, {0.5, 1.0}), atBox.getValue(err));
  EXPECT_EQ(nullptr, err);
}

// H = [[2, 1], [1, 3]], g = (1, 2): the minimiser -H^-1 g = (-0.2, -0.6).
// With a tight tolerance plain CG needs two products; preconditioned by
// the modified Cholesky factor of H itself it needs one.
TEST_F(BoxCG, PreconditionerOfTheModelMatrixConvergesInOneStep) {
  qelParameters::the()->setTSFractionGradientRequired(1e-10f);
  const trVector g{1.0, 2.0};
  const trBounds b(2);
  CountingMatrix plain({{2, 1}, {1, 3}});
  CG cg(g, &plain, b, &identity, err);
  EXPECT_EQ(CG::trCONVERG, cg.run(err));
  EXPECT_EQ(2, plain.products);
  trVector s = cg.getSolution(err);
  EXPECT_NEAR(-0.2, s[0], 1e-14);
  EXPECT_NEAR(-0.6, s[1], 1e-14);

  trHessian h = hessian({{2, 1}, {1, 3}});
  std::unique_ptr<trPrecond> m(h.createPreconditionner(err));
  ASSERT_EQ(nullptr, err);
  CountingMatrix counted({{2, 1}, {1, 3}});
  CG pre(g, &counted, b, m.get(), err);
  EXPECT_EQ(CG::trCONVERG, pre.run(err));
  EXPECT_EQ(1, counted.products);
  s = pre.getSolution(err);
  EXPECT_NEAR(-0.2, s[0], 1e-14);
  EXPECT_NEAR(-0.6, s[1], 1e-14);
  EXPECT_NEAR(model({{2, 1}, {1, 3}}, g, {-0.2, -0.6}), pre.getValue(err), 1e-14);
}

TEST_F(BoxCG, IterationLimitAndImmediateConvergence) {
  // A tolerance of 0 that a non-symmetric operator never meets: 5n + 1
  // passes.
  qelParameters::the()->setTSFractionGradientRequired(0.0f);
  const trVector g{1.0, 0.5};
  CountingMatrix spin({{1, 1}, {-1, 1}});
  const trBounds b(2);
  CG cg(g, &spin, b, &identity, err);
  EXPECT_EQ(CG::trMAXITER, cg.run(err));
  EXPECT_EQ(11, spin.products);
  EXPECT_EQ(CG::trUNKNOWN, cg.getTermStatus(err));

  // With a fraction of 1 and |g| >= 1 the first test holds: no product.
  qelParameters::the()->setTSFractionGradientRequired(1.0f);
  CountingMatrix h({{1, 0}, {0, 1}});
  CG at0(g, &h, b, &identity, err);
  EXPECT_EQ(CG::trCONVERG, at0.run(err));
  EXPECT_EQ(0, h.products);
  EXPECT_EQ((trVector{0.0, 0.0}), at0.getSolution(err));

  const trVector none;
  const trBounds empty(0);
  CG nothing(none, &h, empty, &identity, err);
  EXPECT_EQ(CG::trCONVERG, nothing.run(err));
  EXPECT_TRUE(nothing.getSolution(err).empty());
  EXPECT_EQ(nullptr, err);
}

// With trial points outside the box accepted, a boundary ending can start
// outside: the step is brought back into the box first.
TEST_F(BoxCG, AcceptedOutsideIteratesEndInsideTheBox) {
  const trVector g{1.0, 1.0};
  trHessian h = hessian({{1, 0}, {0, 2}});
  const trBounds b = box({-0.1, -0.1}, {0.1, 0.1});
  // The first trial (-2/3, -2/3) is accepted; the second (-1, -0.5) is
  // the second one outside and cuts from the projection (-0.1, -0.1)
  // along (-4/9, 2/9), which is blocked at once by variable 0.
  qelParameters::the()->setBTRUnfeasibleCGIterations(2);
  CG cut(g, &h, b, &identity, err);
  EXPECT_EQ(CG::trOUTTRREG, cut.run(err));
  EXPECT_EQ((trVector{-0.1, -0.1}), cut.getSolution(err));
  // With 3 the minimiser (-1, -0.5) is reached and projected.
  qelParameters::the()->setBTRUnfeasibleCGIterations(3);
  CG converged(g, &h, b, &identity, err);
  EXPECT_EQ(CG::trCONVERG, converged.run(err));
  EXPECT_EQ((trVector{-0.1, -0.1}), converged.getSolution(err));
  EXPECT_EQ(nullptr, err);
}

TEST_F(BoxCG, Failures) {
  ScreenConnection c;
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const trBounds b(2);
  struct Case {
    const char* name;
    trVector g;
    Rows a;
    std::string error;
  };
  const Case cases[] = {
      {"NaN curvature", {1, 1}, {{NaN, 0}, {0, 1}},
       "Error: Curvature of the conjugate gradients is not a number"},
      {"NaN gradient", {NaN, 1}, {{1, 0}, {0, 1}},
       "Error: Residual of the conjugate gradients is not finite"},
      {"matrix size", {1, 1}, {{1}}, "Error: Incompatible sizes"},
  };
  for (const Case& k : cases) {
    CountingMatrix h(k.a);
    CG cg(k.g, &h, b, &identity, err);
    EXPECT_EQ(CG::trUNKNOWN, cg.run(err)) << k.name;
    EXPECT_EQ(k.error, takeError(err)) << k.name;
  }

  // A pending error: nothing is computed, each reader warns once more.
  const trVector g{1.0, 1.0};
  CountingMatrix h({{1, 0}, {0, 1}});
  CG cg(g, &h, b, &identity, err);
  EXPECT_EQ(CG::trCONVERG, cg.run(err));
  const trVector step = cg.getSolution(err);
  err = new qelErrMiscError("pending");
  qelError* pending = err;
  c.screen.lines.clear();
  EXPECT_EQ(CG::trUNKNOWN, cg.run(err));
  EXPECT_TRUE(cg.getSolution(err).empty());
  EXPECT_EQ(0.0, cg.getValue(err));
  EXPECT_EQ(CG::trUNKNOWN, cg.getTermStatus(err));
  EXPECT_EQ(4, c.screen.count("Error: pending"));
  EXPECT_EQ(pending, err);
  takeError(err);
  EXPECT_EQ(step, cg.getSolution(err));

  // The model value of a matrix of another dimension.
  CountingMatrix small(Rows{{1.0}});
  CG wrong(g, &small, b, &identity, err);
  EXPECT_EQ(0.0, wrong.getValue(err));
  EXPECT_EQ("Error: Incompatible sizes", takeError(err));
}
