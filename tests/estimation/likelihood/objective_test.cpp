// The minimised objective: its one-point cache, the requests it serves
// without a pass over the sample, the analytic and the cheap Hessian, its
// refusals, and the table of second derivatives.

#include <cmath>
#include <sstream>

#include "countingMnlModel.h"
#include "likelihood_testHelpers.h"
#include "qelLogitHessianTerms.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSecondDerivatives.h"

namespace {

class Objective : public liketest::LikelihoodFixture {
 protected:
  // A panel sample over the counting model of given probabilities.
  void loadPanel() {
    loadModel(liketest::logitModel("[Weight]\nW\n[PanelData]\nID\n"),
              liketest::data());
    qelError* e = NULL;
    model.reset(new liketest::GivenPanelModel(
        qelModelSpec::the()->getBetaId("B_T", e)));
    buildObjective(NULL, model.get());
  }
  std::unique_ptr<liketest::GivenPanelModel> model;

  // The analytic Hessian at the start of the logit objective built over
  // `mnl` against central differences of its gradient; its diagonal is
  // positive.
  void expectHessianOfGradientDifferences(qelProbaMnlModel& mnl) {
    qelParameters::the()->setBTRExactHessian(1);
    buildObjective(&mnl);
    ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
    trVector x = startingPoint(), grad(x.size(), 0.0);
    const std::size_t n = x.size();
    qelBoolean ok = qelFALSE;
    objective->getFunctionAndGradient(&x, &grad, &ok, err);
    trHessian h(n);
    ASSERT_NE(nullptr, objective->computeHessian(&x, h, &ok, err));
    EXPECT_EQ(qelTRUE, ok);
    for (std::size_t k = 0; k < n; ++k) {
      trVector up = x, down = x, gu(n, 0.0), gd(n, 0.0);
      up[k] += 1e-6;
      down[k] -= 1e-6;
      objective->getFunctionAndGradient(&up, &gu, &ok, err);
      objective->getFunctionAndGradient(&down, &gd, &ok, err);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR((gu[i] - gd[i]) / 2e-6, h.getElement(i, k, err), 1e-6)
            << i << " " << k;
      }
    }
    // Positive semi-definite: the diagonal is not negative.
    for (std::size_t i = 0; i < n; ++i) EXPECT_GT(h.getElement(i, i, err), 0.0);
    ASSERT_EQ(NULL, err);
  }
};

TEST_F(Objective, OnePointCache) {
  loadPanel();
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long t = indexOf("B_T");
  trVector x1 = startingPoint(), x2 = x1, grad(x1.size(), 0.0);
  x2[t] = 0.4;
  qelBoolean ok = qelFALSE;
  const qelReal f1 = objective->getFunction(&x1, &ok, err);
  EXPECT_EQ(3u, model->calls);
  EXPECT_EQ(f1, objective->getFunction(&x1, &ok, err));
  EXPECT_EQ(3u, model->calls);

  // A value-and-gradient evaluation refreshes the cache...
  const qelReal f2 = objective->getFunctionAndGradient(&x2, &grad, &ok, err);
  EXPECT_EQ(f2, objective->getFunction(&x2, &ok, err));
  EXPECT_EQ(6u, model->calls);
  // ...and a miss at the former point evaluates it again.
  EXPECT_EQ(f1, objective->getFunction(&x1, &ok, err));
  EXPECT_EQ(9u, model->calls);
  // A hit writes its point into the specification.
  objective->getFunctionAndGradient(&x2, &grad, &ok, err);
  EXPECT_EQ(f2, objective->getFunction(&x2, &ok, err));
  EXPECT_EQ(x2[t], (*spec->getPtrBetaParameters())[spec->getBetaId("B_T",
                                                                     err)]);
  const unsigned long calls = model->calls;

  // Another number of draws in use is another key (the number in use
  // never exceeds the user's number, so it is lowered here).
  const unsigned long draws = spec->getAlgoNumberOfDraws();
  ASSERT_GT(draws, 1u);
  spec->setAlgoNumberOfDraws(draws - 1);
  objective->getFunction(&x2, &ok, err);
  EXPECT_EQ(calls + 3, model->calls);
  spec->setAlgoNumberOfDraws(draws);

  // A NaN never matches: each call evaluates again, and the pass stops at
  // the first individual, whose term is not finite.
  trVector nan = x2;
  nan[t] = std::nan("");
  EXPECT_EQ(qelMaxReal, objective->getFunction(&nan, &ok, err));
  EXPECT_EQ(qelFALSE, ok);
  objective->getFunction(&nan, &ok, err);
  EXPECT_EQ(calls + 5, model->calls);
  // A pending error comes before a hit.
  objective->getFunction(&x2, &ok, err);
  qelError* pending = new qelErrMiscError("pending");
  EXPECT_EQ(0.0, objective->getFunction(&x2, &ok, pending));
  EXPECT_EQ(qelFALSE, ok);
  delete pending;
}

TEST_F(Objective, CachedFailureStaysAFailure) {
  loadPanel();
  trVector x = startingPoint();
  model->failRow = 1;
  qelBoolean ok = qelTRUE;
  EXPECT_EQ(qelMaxReal, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(qelFALSE, ok);
  ok = qelTRUE;
  EXPECT_EQ(qelMaxReal, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(qelFALSE, ok);
  EXPECT_EQ(1u, objective->getFailedRowId());
  // The pass stops at the failing (first) individual, and the second call
  // is answered from the cache with the cached failure.
  EXPECT_EQ(1u, model->calls);
}

// A simple logit with BTRExactHessian: the Hessian of the last gradient
// evaluation, sum_n w_n P_j (x_j - xbar)(x_j - xbar)^T, against finite
// differences of the gradient.
TEST_F(Objective, AnalyticHessianOfASimpleLogit) {
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  qelProbaMnlModel mnl(utility.get());
  expectHessianOfGradientDifferences(mnl);
}

// Nine alternatives (more than the unrolled cases), some unavailable, with
// a constant and a shared time coefficient; the analytic Hessian against
// differences of the gradient.
TEST_F(Objective, AnalyticHessianOfManyAlternatives) {
  const int J = 9;
  std::ostringstream m, d;
  m << "[Choice]\nCHOICE\n\n[Beta]\nB_T -0.3 -10 10 0\n";
  for (int j = 1; j < J; ++j) m << "ASC" << j << " " << 0.1 * j << " -10 10 0\n";
  m << "\n[Utilities]\n";
  d << "CHOICE ONE";
  for (int j = 1; j <= J; ++j) {
    m << j << " A" << j << " AV" << j << " B_T * T" << j;
    if (j < J) m << " + ASC" << j << " * ONE";
    m << "\n";
    d << " AV" << j << " T" << j;
  }
  m << "\n[Model]\n$MNL\n";
  d << "\n";
  for (int n = 0; n < 12; ++n) {
    d << 1 + (n * 5) % J << " 1";
    for (int j = 1; j <= J; ++j) {
      const bool available = (j == 1 + (n * 5) % J) || (n + j) % 4 != 0;
      d << " " << (available ? 1 : 0) << " " << 0.5 + 0.37 * ((n * j) % 7);
    }
    d << "\n";
  }
  loadModel(m.str(), d.str());
  qelProbaMnlModel mnl(utility.get());
  expectHessianOfGradientDifferences(mnl);
}

TEST_F(Objective, HessiansRefuseWrongSizes) {
  loadPanel();
  trVector x = startingPoint(), shortX(x.size() - 1, 0.0);
  ASSERT_EQ(3u, x.size());  // ASC_A, ASC_B and B_T are estimated
  ASSERT_EQ(qelFALSE, objective->hasAnalyticHessian());
  const unsigned long t = indexOf("B_T");
  trHessian right(x.size()), wrong(x.size() + 1);
  qelBoolean ok = qelTRUE;
  struct Case {
    trVector* point;
    trHessian* hessian;
    bool cheap;
    std::string text;
  };
  const Case cases[] = {
      {&shortX, &wrong, false, "Error: Function designed for 3 variables, "
                               "not for 2"},
      {&x, &wrong, false, "Error: Function designed for 3 variables. Hessian "
                          "designed to store 4 values"},
      {&x, &wrong, true, "Error: Hessian of dimension 4 for a BHHH matrix of "
                         "dimension 3"},
  };
  for (const Case& c : cases) {
    qelError* e = NULL;
    EXPECT_EQ(nullptr, c.cheap ? objective->getCheapHessian(c.point,
                                                            *c.hessian, &ok, e)
                               : objective->computeHessian(c.point,
                                                           *c.hessian, &ok,
                                                           e));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(c.text, e->describe());
    delete e;
  }
  // Before any gradient the BHHH matrix is zero. The finite-difference
  // Hessian of -LL = b^2 (2*3 + 7 + 5) = 18 b^2 (b = B_T) is 36 at (t, t)
  // and 0 elsewhere: the constants do not enter the given model.
  ASSERT_NE(nullptr, objective->getCheapHessian(&x, right, &ok, err));
  EXPECT_EQ(0.0, right.getElement(t, t, err));
  ASSERT_NE(nullptr, objective->computeHessian(&x, right, &ok, err));
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_NEAR((i == t && j == t) ? 36.0 : 0.0,
                  right.getElement(i, j, err), 1e-4)
          << i << " " << j;
    }
  }
  qelError* e = NULL;
  EXPECT_TRUE(objective->getHessianTimesVector(&x, &x, &ok, e).empty());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("Error: Not implemented", e->describe());
  delete e;
}

// The logit over a model that records the passes, and a reference: what a
// fresh objective over the same kind of model computes at a point with one
// pass.
class ObjectivePasses : public liketest::LikelihoodFixture {
 protected:
  void build(bool exactHessian) {
    loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
    // The setting is the process's: a test before may have set it.
    qelParameters::the()->setBTRExactHessian(exactHessian ? 1 : 0);
    model.reset(new liketest::CountingMnlModel(utility.get()));
    buildObjective(model.get());
    // The reference evaluates as the counting model does (the general
    // path), so that the two agree to the last bit.
    plainModel.reset(new liketest::CountingMnlModel(utility.get()));
    plainLikelihood.reset(
        new qelLikelihood(plainModel.get(), NULL, sample.get(), err));
    x = startingPoint();
    y = x;
    y[indexOf("B_T")] = -0.4;
    z = x;
    z[indexOf("ASC_A")] = 0.1;
  }

  struct Result {
    qelReal value;
    trVector gradient;
    trHessian bhhh, hessian;
  };
  Result fresh(const trVector& at) {
    qelMinimizedFunction f(plainLikelihood.get());
    trVector point = at;
    Result r{0.0, trVector(at.size(), 0.0), trHessian(at.size()),
             trHessian(at.size())};
    qelBoolean ok = qelFALSE;
    r.value = f.getFunctionAndGradient(&point, &r.gradient, &ok, err);
    f.getCheapHessian(&point, r.bhhh, &ok, err);
    if (f.hasAnalyticHessian()) f.computeHessian(&point, r.hessian, &ok, err);
    EXPECT_EQ(NULL, err);
    return r;
  }
  void expectSame(const trHessian& a, const trHessian& b) {
    for (unsigned long i = 0; i < x.size(); ++i) {
      for (unsigned long j = 0; j < x.size(); ++j) {
        EXPECT_EQ(a.getElement(i, j, err), b.getElement(i, j, err))
            << i << " " << j;
      }
    }
  }
  trHessian cheapHessian() {
    trHessian h(x.size());
    qelBoolean ok = qelFALSE;
    objective->getCheapHessian(&x, h, &ok, err);
    return h;
  }
  trHessian analyticHessian() {
    trHessian h(x.size());
    qelBoolean ok = qelFALSE;
    objective->computeHessian(&x, h, &ok, err);
    return h;
  }
  // The robust BHHH matrix at x of a fresh objective.
  trHessian freshRobustBhhh() {
    qelMinimizedFunction f(plainLikelihood.get());
    trVector point = x;
    trHessian h(x.size());
    qelBoolean ok = qelFALSE;
    f.getRobustBhhh(&point, h, &ok, err);
    return h;
  }

  // A gradient alone at x, after a gradient at y and the value at x, then
  // the matrices that the variance step asks for there, the passes they
  // take and their values against a fresh objective's.
  void expectMatricesOnRequest(bool exactHessian) {
    build(exactHessian);
    const Result atX = fresh(x);
    const trHessian robustAtX = freshRobustBhhh();
    trVector g(x.size(), 0.0);
    objective->getFunctionAndGradient(&y, &g, &ok, err);
    EXPECT_EQ(atX.value, objective->getFunction(&x, &ok, err));
    ASSERT_NE(nullptr, objective->getGradient(&x, &g, &ok, err));
    EXPECT_EQ(atX.gradient, g);
    EXPECT_EQ(atX.value, objective->getFunction(&x, &ok, err));
    ASSERT_EQ(3u, model->passes.size());
    EXPECT_FALSE(model->passes.back().hessian);
    EXPECT_EQ(qelTRUE, objective->isCheapHessianKept());
    // The BHHH matrix: with the gradient when there is no analytic
    // Hessian, else in one pass with it.
    expectSame(atX.bhhh, cheapHessian());
    EXPECT_EQ(exactHessian ? 4u : 3u, model->passes.size());
    EXPECT_EQ(exactHessian, model->passes.back().hessian);
    const std::size_t passes = model->passes.size();
    if (exactHessian) expectSame(atX.hessian, analyticHessian());
    objective->getGradient(&x, &g, &ok, err);
    EXPECT_EQ(atX.gradient, g);
    EXPECT_EQ(passes, model->passes.size());
    // The robust BHHH matrix of the weighted sample takes its own pass,
    // which leaves the Hessian as it is.
    trHessian robust(x.size());
    ASSERT_NE(nullptr, objective->getRobustBhhh(&x, robust, &ok, err));
    expectSame(robustAtX, robust);
    EXPECT_EQ(passes + 1, model->passes.size());
    EXPECT_FALSE(model->passes.back().hessian);
    if (exactHessian) expectSame(atX.hessian, analyticHessian());
    expectSame(atX.bhhh, cheapHessian());
    EXPECT_EQ(passes + 1, model->passes.size());
    ASSERT_EQ(NULL, err);
  }

  std::unique_ptr<liketest::CountingMnlModel> model;
  std::unique_ptr<qelProbaMnlModel> plainModel;
  std::unique_ptr<qelLikelihood> plainLikelihood;
  trVector x, y, z;
  qelBoolean ok = qelFALSE;
};

TEST_F(ObjectivePasses, RequestsAtTheLastPointNeedNoPass) {
  build(false);
  const Result atX = fresh(x), atY = fresh(y), atZ = fresh(z);
  trVector g(x.size(), 0.0);
  EXPECT_EQ(atX.value, objective->getFunctionAndGradient(&x, &g, &ok, err));
  ASSERT_EQ(1u, model->passes.size());
  // Value, gradient and both together again at x: no pass.
  EXPECT_EQ(atX.value, objective->getFunction(&x, &ok, err));
  trVector again(x.size(), 0.0);
  objective->getGradient(&x, &again, &ok, err);
  EXPECT_EQ(atX.gradient, again);
  EXPECT_EQ(atX.value, objective->getFunctionAndGradient(&x, &again, &ok, err));
  EXPECT_EQ(atX.gradient, again);
  EXPECT_EQ(qelTRUE, ok);
  EXPECT_EQ(1u, model->passes.size());
  expectSame(atX.bhhh, cheapHessian());

  // A value alone computes no derivative: its gradient takes a pass.
  EXPECT_EQ(atY.value, objective->getFunction(&y, &ok, err));
  EXPECT_FALSE(model->passes.back().derivatives);
  objective->getGradient(&y, &g, &ok, err);
  EXPECT_EQ(atY.gradient, g);
  EXPECT_EQ(3u, model->passes.size());

  // The value before a gradient request computes the logit's derivatives
  // too; the cheap Hessian stays that of the last gradient request until
  // the gradient is asked for at the new point.
  EXPECT_EQ(atZ.value, objective->getFunctionBeforeGradient(&z, &ok, err));
  EXPECT_EQ(4u, model->passes.size());
  EXPECT_TRUE(model->passes.back().derivatives);
  expectSame(atY.bhhh, cheapHessian());
  EXPECT_EQ(atZ.value, objective->getFunctionAndGradient(&z, &g, &ok, err));
  EXPECT_EQ(atZ.gradient, g);
  EXPECT_EQ(4u, model->passes.size());
  expectSame(atZ.bhhh, cheapHessian());

  // One point is kept: x is evaluated again.
  EXPECT_EQ(atX.value, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(5u, model->passes.size());
  ASSERT_EQ(NULL, err);
}

TEST_F(ObjectivePasses, TheAnalyticHessianComesWithTheValueBeforeAGradient) {
  build(true);
  ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
  const Result atX = fresh(x), atZ = fresh(z);
  trVector g(x.size(), 0.0);
  objective->getFunctionAndGradient(&x, &g, &ok, err);
  objective->getFunctionBeforeGradient(&z, &ok, err);
  ASSERT_EQ(2u, model->passes.size());
  EXPECT_TRUE(model->passes.back().hessian);
  expectSame(atX.hessian, analyticHessian());
  objective->getGradient(&z, &g, &ok, err);
  EXPECT_EQ(2u, model->passes.size());
  EXPECT_EQ(atZ.gradient, g);
  expectSame(atZ.hessian, analyticHessian());
  expectSame(atZ.bhhh, cheapHessian());
  ASSERT_EQ(NULL, err);
}

// SOLVOPT, CFSQP and DONLP2 ask for gradients alone. With the analytic
// Hessian such a gradient sums neither matrix: the first one asked for at
// its point (at the optimiser's end, by the variance step) takes one pass
// that sums both. Without it the BHHH matrix comes with the gradient.
TEST_F(ObjectivePasses, AGradientAloneSumsBothMatricesInOnePassOnRequest) {
  expectMatricesOnRequest(true);
}

TEST_F(ObjectivePasses, AGradientAloneKeepsTheBhhhMatrixWithoutTheHessian) {
  expectMatricesOnRequest(false);
}

// A gradient alone that may be the optimiser's last sums the matrices of
// its point, so that the variance step finds them there: one whose value
// was not asked first, or whose value is within 1e-7 (relative) of the
// last gradient's. Once six gradients went alone, every one does.
TEST_F(ObjectivePasses, AGradientAloneThatMayBeTheLastSumsTheMatrices) {
  build(true);
  const unsigned long t = indexOf("B_T");
  trVector g(x.size(), 0.0);
  objective->getFunctionAndGradient(&x, &g, &ok, err);
  // The point at x with B_T moved by `step`; and whether a gradient alone
  // there, its value asked first or not, summed the matrices.
  auto at = [&](double step) {
    trVector p = x;
    p[t] += step;
    return p;
  };
  auto summed = [&](trVector p, bool valueFirst) {
    if (valueFirst) objective->getFunction(&p, &ok, err);
    const std::size_t before = model->passes.size();
    SCOPED_TRACE(p[t]);
    objective->getGradient(&p, &g, &ok, err);
    EXPECT_EQ(before + 1, model->passes.size());
    EXPECT_TRUE(model->passes.back().derivatives);
    return model->passes.back().hessian;
  };
  const qelReal atStart = objective->getFunction(&x, &ok, err);
  trVector near = at(1e-9);
  const trVector far = at(-0.4);
  const qelReal nearValue = objective->getFunction(&near, &ok, err);
  EXPECT_LT(std::fabs(nearValue - atStart), 1e-9 * std::fabs(atStart));
  EXPECT_TRUE(summed(near, true));
  EXPECT_FALSE(summed(far, true));
  EXPECT_TRUE(summed(at(0.2), false));
  // Five more alone, at points far from the gradient before each.
  for (int k = 1; k <= 5; ++k) {
    EXPECT_FALSE(summed(at(k % 2 == 0 ? -0.4 : 0.3 + 0.01 * k), true)) << k;
  }
  // The last one's value again, a hair away: alone now.
  const trVector last = at(0.5);
  EXPECT_FALSE(summed(last, true));
  trVector hair = last;
  hair[t] += 1e-9;
  EXPECT_FALSE(summed(hair, true));
  // The matrices of a gradient that summed them are those of its point.
  const Result atNear = fresh(near);
  summed(near, false);
  expectSame(atNear.hessian, analyticHessian());
  expectSame(atNear.bhhh, cheapHessian());
  ASSERT_EQ(NULL, err);
}

// Without the analytic Hessian the Hessian is forward differences of the
// gradient, whose gradients at the stepped points are probes: one pass
// each, and the evaluation at the point stays the last, its gradient and
// BHHH matrix served with no pass. The differences agree with the analytic
// Hessian of the logit.
TEST_F(ObjectivePasses, DifferencesOfTheGradientLeaveThePointsEvaluation) {
  build(false);
  ASSERT_EQ(qelFALSE, objective->hasAnalyticHessian());
  const Result atX = fresh(x);
  // The analytic Hessian at x, of an objective built with it.
  qelParameters::the()->setBTRExactHessian(1);
  const trHessian analytic = fresh(x).hessian;
  qelParameters::the()->setBTRExactHessian(0);
  trVector g(x.size(), 0.0);
  objective->getFunctionAndGradient(&x, &g, &ok, err);
  ASSERT_EQ(1u, model->passes.size());
  trHessian h(x.size());
  ASSERT_NE(nullptr, objective->computeHessian(&x, h, &ok, err));
  ASSERT_EQ(1 + x.size(), model->passes.size());
  for (unsigned long i = 0; i < x.size(); ++i) {
    for (unsigned long j = 0; j < x.size(); ++j) {
      const qelReal a = analytic.getElement(i, j, err);
      EXPECT_NEAR(a, h.getElement(i, j, err), 1e-5 * (1.0 + std::fabs(a)))
          << i << " " << j;
    }
  }
  expectSame(atX.bhhh, cheapHessian());
  EXPECT_EQ(atX.value, objective->getFunctionAndGradient(&x, &g, &ok, err));
  EXPECT_EQ(atX.gradient, g);
  EXPECT_EQ(1 + x.size(), model->passes.size());
  ASSERT_EQ(NULL, err);
}

// A derivative that cannot be computed does not make the value fail: the
// value is computed without the derivatives, and the gradient request
// that follows fails.
TEST_F(ObjectivePasses, ADerivativeFailureLeavesTheValueBeforeAGradient) {
  build(false);
  const Result atX = fresh(x);
  model->failDerivatives = true;
  EXPECT_EQ(atX.value, objective->getFunctionBeforeGradient(&x, &ok, err));
  EXPECT_EQ(qelTRUE, ok);
  ASSERT_EQ(2u, model->passes.size());
  EXPECT_FALSE(model->passes.back().derivatives);
  trVector g(x.size(), 0.0);
  objective->getGradient(&x, &g, &ok, err);
  EXPECT_EQ(qelFALSE, ok);
  EXPECT_EQ(3u, model->passes.size());
  ASSERT_EQ(NULL, err);
}

TEST(SecondDerivatives, PrintedRowByRow) {
  qelSecondDerivatives s(2);
  s[0][0] = 1.0;
  s[0][1] = 0.5;
  s[1][0] = 0.5;
  s[1][1] = 2.0;
  std::ostringstream out;
  out << s;
  EXPECT_EQ("1\t0.5\n0.5\t2\n", out.str());
  s.setToZero();
  EXPECT_EQ(0.0, s[1][1]);
  std::ostringstream empty;
  empty << qelSecondDerivatives(0);
  EXPECT_EQ("", empty.str());
}

}  // namespace

// The bounds on the terms of a logit's analytic Hessian: each coefficient's
// sqrt(2) s mu times a bound on its derivative of one alternative's
// utility, where two terms of B_T in alternative A sum their attributes
// (T1 + T2: 3.0 + 2.5 at most), beside the root of the sum of the squared
// weights (2, 2, 1, 1, 1); a constant's derivative is 1. With the times
// shifted by 1e4 and B_T once in each alternative, its derivatives reach
// 1e4 + 3.0 beside a range of 3.0 - 0.5 over the alternatives: the pass
// sums each observation's covariances, whose terms deviate from their mean
// by at most that range.
class HessianTermSizes : public Objective {
 protected:
  void expectSizes(const std::string& utilityA, const std::string& betaC,
                   const std::string& utilityC, const std::string& data,
                   qelReal bT) {
    const std::string model =
        "[Choice]\nCHOICE\n\n[Beta]\n"
        "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\n" +
        betaC + "B_T -0.7 -10 10 0\n\n[Utilities]\n" + utilityA +
        "2 B ONE ASC_B * ONE + B_T * T2\n" + utilityC +
        "\n[Weight]\nW\n\n[Model]\n$MNL\n";
    loadModel(model, data);
    std::vector<qelReal> sizes;
    qelReal root = 0.0;
    ASSERT_TRUE(qelLogitHessianTerms::sizes(*sample, 3, &sizes, &root, err));
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(3u, sizes.size());
    const qelReal r2 = std::sqrt(2.0);
    // Every index's parameter by name: the slots follow the estimation
    // order.
    qelModelSpec* spec = qelModelSpec::the();
    for (unsigned long i = 0; i < 3; ++i) {
      const std::string name = spec->getEstimatedParameterName(i);
      const qelReal expected = name == "B_T" ? r2 * bT : r2 * 1.0;
      EXPECT_NEAR(expected, sizes[i], 1e-14 * expected) << name;
    }
    EXPECT_NEAR(std::sqrt(4.0 + 4.0 + 1.0 + 1.0 + 1.0), root, 1e-14);
  }
  const std::string twice = "1 A ONE ASC_A * ONE + B_T * T1 + B_T * T2\n";
};

TEST_F(HessianTermSizes, AreTheDerivativesOfACoefficientInEveryAlternative) {
  expectSizes(twice, "", "3 C AV3 B_T * T3\n", liketest::data(), 3.0 + 2.5);
}

TEST_F(HessianTermSizes, AreTheDerivativesOfACoefficientInTwoAlternatives) {
  expectSizes(twice, "ASC_C 0 -10 10 1\n", "3 C AV3 ASC_C * ONE\n",
              liketest::data(), 3.0 + 2.5);
}

TEST_F(HessianTermSizes, AreTheDeviationsBesideAShiftCommonToEveryAlternative) {
  std::string d = liketest::data();
  std::istringstream rows(d);
  std::string line;
  std::getline(rows, line);
  std::string shifted = line + "\n";
  while (std::getline(rows, line)) {
    std::istringstream cells(line);
    std::vector<std::string> c;
    std::string cell;
    while (cells >> cell) c.push_back(cell);
    for (int t = 2; t <= 4; ++t) c[t] = std::to_string(std::stod(c[t]) + 1e4);
    for (const std::string& x : c) shifted += x + " ";
    shifted += "\n";
  }
  expectSizes("1 A ONE ASC_A * ONE + B_T * T1\n", "", "3 C AV3 B_T * T3\n",
              shifted, 3.0 - 0.5);
}
