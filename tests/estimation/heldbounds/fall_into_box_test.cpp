// A variable on its bound 0 whose gradient there is 0 while the function
// rises into the box faster or slower than its curvature at the point
// says (a power of the variable, as a cross-nested logit's alpha^(mu_m/mu)
// at alpha = 0): held at its bound, the other taking the standard error of
// the model with it fixed, worked out in closed form; a quadratic maximum
// that touches the bound stays free with the inverse of its Hessian.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelEstimationResult.h"
#include "qelFallIntoBox.h"
#include "qelMaxLikeProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::FunctionBase;

namespace {

// f(x0, x1) = a x0^p + c x0 (x1 - m) + k (x1 - m)^2 / 2, minimised, for
// x0 >= 0; its gradient is exact (0 along x0 at x0 = 0 for p > 1), its
// Hessian from finite differences of the gradient, as a model whose
// Hessian has no closed form takes it. With x0 fixed at 0, x1's variance
// is 1 / k.
class PowerAtBound : public FunctionBase {
 public:
  PowerAtBound(double a, double p, double c, double k, double m)
      : FunctionBase(2), a(a), p(p), c(c), k(k), m(m) {
    bhhh = Dense{{1.0, 0.0}, {0.0, k}};
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    const double x0 = (*x)[0], d = (*x)[1] - m;
    // Beyond `reach` of m in x1 the evaluation fails.
    *success = std::fabs(d) <= reach ? qelTRUE : qelFALSE;
    return a * std::pow(x0, p) + c * x0 * d + 0.5 * k * d * d;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    const double x0 = (*x)[0], d = (*x)[1] - m;
    g->assign(2, 0.0);
    (*g)[0] = (x0 > 0.0 ? a * p * std::pow(x0, p - 1.0) : 0.0) + c * d;
    (*g)[1] = c * x0 + k * d;
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    return computeFinDiffHessian(x, h, success, err);
  }
  double a, p, c, k, m;
  double reach = 1e300;
};

trBounds boxFromZero() {
  trBounds b(2);
  qelError* err = NULL;
  b.setBounds(0, 0.0, 10.0, err);
  b.setBounds(1, -10.0, 10.0, err);
  return b;
}

}  // namespace

TEST(FallIntoBox, PowerOnItsBoundIsHeldAndTheOtherTakesTheFixedModelsFigure) {
  const double c = 0.5, k = 4.0, m = 0.3;
  const struct {
    const char* name;
    double p;
    trVector x;
    bool held;
    // The variance of x0 and x1 that the data give.
    double v00, v11;
  } cases[] = {
      // x0^1.5: its curvature at the finite differences' step is 1.2e4;
      // a tenth of a standard error in, the fall is 1/200 of what that
      // curvature says.
      {"steeper than its curvature", 1.5, {0.0, m}, true, 0.0, 1.0 / k},
      {"a hair inside", 1.5, {1e-10, m}, true, 0.0, 1.0 / k},
      // x0^2.2: its curvature at the step is 0.06; a tenth of a standard
      // error in, the fall is 28 times what that curvature says.
      {"flatter than its curvature", 2.2, {0.0, m}, true, 0.0, 1.0 / k},
      // x0^2: a quadratic maximum that only touches the bound, free with
      // the inverse of [[2, c], [c, k]].
      {"quadratic touching", 2.0, {0.0, m}, false, k / (2.0 * k - c * c),
       2.0 / (2.0 * k - c * c)},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    PowerAtBound f(1.0, t.p, c, k, m);
    trBounds bounds = boxFromZero();
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    qelError* err = NULL;
    trVector x = t.x;
    problem.computeVarCovar(x, &r, err);
    ASSERT_EQ(NULL, err);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_EQ(!t.held, static_cast<bool>(r.isRobustVarCovarAvailable));
    const qelMyMatrix& v = *r.varCovar;
    EXPECT_NEAR(t.v00, v.rowPtr[0][0], 1e-6 * t.v11);
    EXPECT_NEAR(t.v11, v.rowPtr[1][1], 1e-6 * t.v11);
    if (t.held) {
      EXPECT_EQ(0.0, v.rowPtr[0][1]);
      qelError* e = NULL;
      trVector at = {0.0, m};
      EXPECT_EQ(1u, problem.getNumberOfActiveConstraints(at, e));
    }
  }
}

TEST(FallIntoBox, OtherThatGainsWhatTheVariableLosesKeepsItFree) {
  // a x0^1.5 with a = 1e-3 rises with x1 held, but x1 following at
  // -c x0 / k takes c^2 x0^2 / (2 k) off it: at a tenth of x0's standard
  // error (0.026), 3e-4 against 4e-6, so the maximum lies in the box. With
  // c = 0 nothing is taken off, and the bound holds x0. Where the function
  // cannot be evaluated with x1 following (its follow sent beyond the
  // model's reach, as finite differences across a bound can send it), the
  // follow decides nothing, and the bound holds x0 as with x1 held.
  const struct {
    double c;
    double reach;
    bool held;
  } cases[] = {{1.0, 1e300, false}, {0.0, 1e300, true}, {1.0, 1e-12, true}};
  for (const auto& t : cases) {
    const double c = t.c;
    SCOPED_TRACE(c);
    SCOPED_TRACE(t.reach);
    PowerAtBound f(1e-3, 1.5, c, 1.0, 0.0);
    f.reach = t.reach;
    const trVector x = {0.0, 0.0};
    trVector g;
    qelBoolean success = qelTRUE;
    qelError* err = NULL;
    trVector point = x;
    f.getGradient(&point, &g, &success, err);
    // The curvature along x0 that finite differences read at x0 = 0.
    const double step = 1e-8;
    const double h00 = 1.5e-3 * std::sqrt(step) / step;
    qelMyMatrix h(2, 2, 0.0);
    h.rowPtr[0][0] = h00;
    h.rowPtr[0][1] = h.rowPtr[1][0] = c;
    h.rowPtr[1][1] = 1.0;
    const trVector lower = {0.0, -10.0}, upper = {10.0, 10.0};
    const qelVariables units = {1.0 / std::sqrt(h00), 1.0};
    qelFallIntoBox::Point p;
    p.objective = &f;
    p.x = &x;
    p.value = f.getFunction(&point, &success, err);
    p.gradient = &g;
    p.hessian = &h;
    p.lower = &lower;
    p.upper = &upper;
    p.units = &units;
    std::vector<qelFallIntoBox::Held> held;
    ASSERT_TRUE(qelFallIntoBox().find(p, {0, 1}, &held, err));
    if (t.held) {
      ASSERT_EQ(1u, held.size());
      EXPECT_EQ(0u, held[0].variable);
      EXPECT_EQ(-1, held[0].side);
    } else {
      EXPECT_TRUE(held.empty());
    }
  }
}
