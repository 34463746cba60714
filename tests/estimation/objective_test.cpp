// The minimised objective: its one-point cache, the analytic and the
// cheap Hessian, its refusals, and the table of second derivatives.

#include <sstream>

#include "likelihood_testHelpers.h"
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
  qelParameters::the()->setBTRExactHessian(1);
  qelProbaMnlModel mnl(utility.get());
  buildObjective(&mnl);
  ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
  trVector x = startingPoint(), grad(x.size(), 0.0);
  const std::size_t n = x.size();
  qelBoolean ok = qelFALSE;
  objective->getFunctionAndGradient(&x, &grad, &ok, err);
  trHessian h(n);
  ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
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
