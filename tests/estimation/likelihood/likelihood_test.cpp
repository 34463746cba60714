// The sample log-likelihood through the minimised objective: value,
// gradient and BHHH matrix of logit, nested logit, aggregate and panel
// samples against closed forms, and numerical failures of single items.

#include "../foundation/recordingScreen.h"
#include "likelihood_testHelpers.h"
#include "qelNL.h"
#include "qelProbaGevModel.h"

namespace {

using liketest::Row;
using liketest::rows;

// ln P of the chosen alternative of a logit at scale s.
qelReal logitTerm(const Row& r, const std::vector<qelReal>& v, qelReal s) {
  return probatest::logitLogProba(v, {true, true, r.av3}, r.chosen, s);
}

class Likelihood : public liketest::LikelihoodFixture {};

// Weighted logit with two groups, the second of free scale 0.8.
TEST_F(Likelihood, LogitWithWeightsAndAFreeScale) {
  loadModel(liketest::logitModel("[Weight]\nW\n[Group]\nG\n"
                                 "[Scale]\n1 1 1 1 1\n2 0.8 0.1 5 0\n"),
            liketest::data());
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  qelError* e = NULL;
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  const unsigned long s = qelModelSpec::the()->getScale(2, e).index;
  ASSERT_EQ(NULL, e);
  trVector x = startingPoint();
  ASSERT_EQ(4u, x.size());
  EXPECT_FLOAT_EQ(0.8f, x[s]);
  auto terms = [&](const trVector& p) {
    std::vector<qelReal> out;
    for (const Row& r : rows) {
      const qelReal scale = (r.group == 2) ? p[s] : 1.0;
      out.push_back(r.w * logitTerm(r, liketest::utilities(r, p[a], p[b],
                                                           p[t]),
                                    scale));
    }
    return out;
  };
  // Unequal weights: the BHHH matrix sums w g g', the robust one w^2 g g'.
  std::vector<qelReal> weights;
  for (const Row& r : rows) weights.push_back(r.w);
  expectObjective(x, liketest::expectedFrom(terms, x, weights), 1e-7);
  x[t] = 0.3;
  x[s] = 1.4;
  expectObjective(x, liketest::expectedFrom(terms, x, weights), 1e-7);
  expectGradientMatchesDifferences(x, 1e-6);
}

// Nested logit: A and B in nest NAB (coefficient estimated), C alone.
TEST_F(Likelihood, NestedLogit) {
  loadModel(liketest::logitModel(
                "[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n", "$NL"),
            liketest::data());
  qelNL nl(err);
  ASSERT_EQ(NULL, err);
  qelProbaGevModel model(&nl, utility.get());
  buildObjective(&model);
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  trVector x = startingPoint();
  ASSERT_EQ(4u, x.size());
  const unsigned long m = 6 - a - b - t;  // the remaining index
  auto terms = [&](const trVector& p) {
    std::vector<qelReal> out;
    for (const Row& r : rows) {
      const std::vector<qelReal> v = liketest::utilities(r, p[a], p[b], p[t]);
      const qelReal mu = p[m];
      const qelReal sAB = std::exp(mu * v[0]) + std::exp(mu * v[1]);
      const qelReal gAB = std::pow(sAB, 1.0 / mu);
      const qelReal gC = r.av3 ? std::exp(v[2]) : 0.0;
      qelReal p_c = 0.0;
      if (r.chosen < 2) {
        p_c = std::exp(mu * v[r.chosen]) / sAB * gAB / (gAB + gC);
      } else {
        p_c = gC / (gAB + gC);
      }
      out.push_back(std::log(p_c));
    }
    return out;
  };
  expectObjective(x, liketest::expectedFrom(terms, x), 1e-7);
  x[m] = 1.6;
  x[t] = -0.2;
  expectObjective(x, liketest::expectedFrom(terms, x), 1e-7);
  EXPECT_EQ("Nested Logit Model", likelihood->getModelName(err));
}

// Aggregate observations (rows 1-2 of weight 2 and rows 3-5 of weight 1):
// one term per aggregate, w ln sum_m aw_m P_m, at the scale of its first
// member's group; its derivatives w g enter the BHHH matrix as w g g' and
// the robust one as w^2 g g'.
TEST_F(Likelihood, AggregateObservations) {
  loadModel(liketest::logitModel("[Weight]\nW\n[Group]\nG\n"
                                 "[Scale]\n1 1 1 1 1\n2 0.8 0.1 5 0\n"
                                 "[AggregateLast]\nLAST\n"
                                 "[AggregateWeight]\nAW\n"),
            liketest::data());
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  qelError* e = NULL;
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  const unsigned long s = qelModelSpec::the()->getScale(2, e).index;
  trVector x = startingPoint();
  auto terms = [&](const trVector& p) {
    std::vector<qelReal> out;
    const std::vector<std::vector<std::size_t> > aggregates = {{0, 1},
                                                               {2, 3, 4}};
    for (const auto& members : aggregates) {
      // Every member at the scale of the first member's group.
      const qelReal scale = (rows[members[0]].group == 2) ? p[s] : 1.0;
      qelReal sum = 0.0;
      for (std::size_t i : members) {
        const Row& r = rows[i];
        sum += r.aw * std::exp(logitTerm(
                          r, liketest::utilities(r, p[a], p[b], p[t]), scale));
      }
      out.push_back(rows[members[0]].w * std::log(sum));
    }
    return out;
  };
  expectObjective(x, liketest::expectedFrom(terms, x, {2.0, 1.0}), 1e-7);
  x[s] = 1.3;
  expectObjective(x, liketest::expectedFrom(terms, x, {2.0, 1.0}), 1e-7);
  expectGradientMatchesDifferences(x, 1e-6);
  // The equal-shares model: per aggregate w_first ln sum_m aw_m / J_m.
  const qelReal trivial = 2.0 * std::log(0.5 / 3 + 0.5 / 3) +
                          1.0 * std::log(0.3 / 3 + 0.7 / 2 + 1.0 / 3);
  EXPECT_NEAR(trivial, likelihood->getTrivialModelLikelihood(err), 1e-12);
}

// Panel individuals through a model written here: each individual's term
// is one item of the gradient and of the BHHH matrix.
TEST_F(Likelihood, PanelIndividualsThroughAPanelModel) {
  loadModel(liketest::logitModel("[Weight]\nW\n[PanelData]\nID\n"),
            liketest::data());
  qelError* e = NULL;
  liketest::GivenPanelModel model(qelModelSpec::the()->getBetaId("B_T", e));
  buildObjective(NULL, &model);
  const unsigned long t = indexOf("B_T");
  trVector x = startingPoint();
  // Individuals: rows 1-2 (weight 2), rows 3-4 and row 5 (weight 1).
  auto terms = [&](const trVector& p) {
    const qelReal b = p[t];
    return std::vector<qelReal>{2.0 * (-b * b * 3.0), -b * b * 7.0,
                                -b * b * 5.0};
  };
  expectObjective(x, liketest::expectedFrom(terms, x, {2.0, 1.0, 1.0}),
                  1e-7);
  // One pass for the value, gradient and BHHH matrix (the value came from
  // the cache), one more for the robust BHHH matrix of the weighted sample.
  EXPECT_EQ(6u, model.calls);
  EXPECT_EQ(3u, likelihood->getItemCount());
  EXPECT_EQ("given panel", likelihood->getModelName(err));

  // A failing individual fails the point; the row and cause are kept.
  model.failRow = 3;
  x[t] = 0.25;
  qelBoolean ok = qelTRUE;
  EXPECT_EQ(qelMaxReal, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(qelFALSE, ok);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(3u, objective->getFailedRowId());
  EXPECT_EQ("given failure", objective->getFailureCause());
}

// A trial point at which observations fail numerically is a failed
// evaluation, never a better value, and ends nothing.
TEST_F(Likelihood, FailingObservationsRejectThePoint) {
  std::string d = liketest::data();
  d.replace(d.find("1 2 3.0 2.5"), 11, "1 2 3e300 2.5");
  d += "1 2 3e300 1 1 1 1 1 4 1 1\n";
  loadModel(liketest::logitModel(""), d);
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  trVector x = startingPoint();
  qelBoolean ok = qelFALSE;
  const qelReal start = objective->getFunction(&x, &ok, err);
  ASSERT_EQ(qelTRUE, ok);

  trVector far = x;
  far[indexOf("B_T")] = 1e10;  // the utilities of rows 4 and 6 overflow
  for (int call = 0; call < 2; ++call) {
    ok = qelTRUE;
    const qelReal f = objective->getFunction(&far, &ok, err);
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(qelFALSE, ok);
    EXPECT_GT(f, start);
    EXPECT_EQ(4u, objective->getFailedRowId());
    EXPECT_FALSE(objective->getFailureCause().empty());
  }
  // The value and the gradient at the failing point, evaluated and then
  // from the cache: qelMaxReal, and a debug message (level 5) that says so
  // at each call.
  trVector grad(x.size(), 0.0);
  for (const qelImportance::type level :
       {qelImportance::qelDEBUG, qelImportance::qelDETAILED}) {
    ScreenConnection connection;
    qelDisplay::the()->setScreenImportanceLevel(qelImportance(level));
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(qelMaxReal,
                objective->getFunctionAndGradient(&far, &grad, &ok, err));
      EXPECT_EQ(qelFALSE, ok);
    }
    EXPECT_EQ(level == qelImportance::qelDEBUG ? 2 : 0,
              connection.screen.count("Not successfull 1.79769e+308"));
  }
  qelDisplay::the()->setScreenImportanceLevel(
      qelImportance(qelImportance::qelDEBUG));
  // The next point evaluates normally again.
  EXPECT_EQ(start, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(qelTRUE, ok);
  EXPECT_EQ(qelBadId, objective->getFailedRowId());
}

TEST_F(Likelihood, EqualSharesAndLikelihoodValue) {
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  // J = 3, 3, 3, 2, 3 with weights 2, 2, 1, 1, 1.
  EXPECT_NEAR(6.0 * std::log(1.0 / 3) + std::log(0.5),
              likelihood->getTrivialModelLikelihood(err), 1e-12);
  qelModelSpec* spec = qelModelSpec::the();
  qelBoolean ok = qelFALSE;
  trVector x = startingPoint();
  const qelReal f = objective->getFunction(&x, &ok, err);
  EXPECT_NEAR(std::exp(-f),
              likelihood->evaluate(spec->getPtrBetaParameters(),
                                   spec->getPtrMu(),
                                   spec->getPtrModelParameters(),
                                   spec->getPtrScaleParameters(), &ok, NULL,
                                   err),
              1e-15);
  EXPECT_EQ(qelTRUE, ok);
}

// A heavy row followed by many light ones: the rounding of a plain sum at
// the heavy row's magnitude would add up to far more than the last digits
// (each of the 200,000 additions to a total near 1e8 rounds by up to
// 7.5e-9, all in one direction here). The total is summed with a
// compensation and matches the sum of the terms in extended precision.
TEST_F(Likelihood, ManyItemsAfterAHeavyOneAreSummedWithoutDrift) {
  const int copies = 40000;
  std::string text = "ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW\n"
                     "1 1 1.0 1.2 1.5 1 100000000 1 1 0 0.5\n";
  const char* light[] = {"1 1 1.0 1.2 1.5 1 1 1 1 0 0.5\n",
                         "1 2 2.0 1.5 1.0 1 1 1 1 1 0.5\n",
                         "1 3 0.5 0.8 3.0 1 1 2 2 0 0.3\n",
                         "1 2 3.0 2.5 2.0 0 1 2 2 0 0.7\n",
                         "1 1 1.5 0.5 2.5 1 1 1 3 1 1.0\n"};
  for (int c = 0; c < copies; ++c) {
    for (const char* row : light) text += row;
  }
  loadModel(liketest::logitModel("[Weight]\nW\n"), text);
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  trVector x = startingPoint();
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  auto term = [&](const Row& r) {
    return logitTerm(r, liketest::utilities(r, x[a], x[b], x[t]), 1.0);
  };
  long double lightSum = 0.0L;
  for (const Row& r : rows) lightSum += term(r);
  const long double expected =
      -(1e8L * term(rows[0]) + static_cast<long double>(copies) * lightSum);
  qelBoolean ok = qelFALSE;
  const qelReal f = objective->getFunction(&x, &ok, err);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, ok);
  EXPECT_NEAR(static_cast<double>(expected), f, 1e-7);
}

// The equal-shares and constants-only log-likelihoods are summed as the
// likelihood is: N rows of weight w choosing each of three available
// alternatives in turn give -N w ln 3 for both, from which plain sums over
// 200,001 rows (of the terms, and of the weights behind the constants-only
// figure) drift by more than 1e-7.
TEST_F(Likelihood, TrivialLogLikelihoodsOfManyRowsAreSummedWithoutDrift) {
  const int n = 200001;
  std::string text = "ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW\n";
  for (int i = 0; i < n; ++i) {
    text += "1 " + std::to_string(1 + i % 3) + " 1.0 1.2 1.5 1 0.7 1 1 1 1\n";
  }
  loadModel(liketest::logitModel("[Weight]\nW\n"), text);
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  const long double w = 0.7;  // the weight as read, a double
  const long double exact = -n * w * std::log(3.0L);
  EXPECT_NEAR(static_cast<double>(exact),
              likelihood->getTrivialModelLikelihood(err), 1e-8);
  EXPECT_NEAR(static_cast<double>(exact), sample->computeLogLikeWithCte(err),
              1e-8);
  EXPECT_EQ(NULL, err);
}

// The entry refuses what it cannot evaluate, with the error named.
TEST_F(Likelihood, EntryChecks) {
  loadModel(liketest::logitModel(""), liketest::data());
  qelProbaMnlModel model(utility.get());
  qelModelSpec* spec = qelModelSpec::the();
  qelVariables* beta = spec->getPtrBetaParameters();
  qelVariables shortBeta(beta->size() - 1, 0.0);
  const std::vector<qelBoolean> none;
  qelBoolean ok = qelTRUE;
  struct Case {
    qelProbaModel* model;
    qelVariables* beta;
    qelBoolean* success;
    std::string text;
  };
  const Case cases[] = {
      {&model, beta, NULL, "Error: Pointer to qelBoolean is NULL. "},
      {NULL, beta, &ok, "Error: Pointer to qelProbaModel is NULL. "},
      {&model, &shortBeta, &ok, "Error: There are 2 instead of 3"},
  };
  for (const Case& c : cases) {
    qelLikelihood l(c.model, NULL, sample.get(), err);
    qelError* e = NULL;
    EXPECT_EQ(0.0, l.evaluateLog(c.beta, spec->getPtrMu(),
                                 spec->getPtrModelParameters(),
                                 spec->getPtrScaleParameters(), qelTRUE, none,
                                 none, qelFALSE, none, NULL, NULL, NULL, NULL,
                                 NULL, c.success, NULL, qelFALSE, NULL, NULL,
                                 NULL, e));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0u, e->describe().find(c.text)) << e->describe();
    delete e;
  }
}

}  // namespace
