// The mixture over the mass points of a discrete parameter: the weighted
// term w ln(sum_c w_c P_c), its derivatives with respect to an estimated
// mass point beside a fixed one and to a probability, and its failures;
// the same over a panel individual, P_c the product over its rows.

#include "proba_testHelpers.h"
#include "qelAggregateObservationData.h"
#include "qelDiscreteParameter.h"
#include "qelDiscreteParameterIterator.h"
#include "qelDiscreteParameterProba.h"
#include "qelFileNames.h"
#include "qelIndividualData.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"

namespace {

using probatest::ProbaFixture;
using probatest::TestUtility;

struct Row {
  qelReal t1, t2, t3;
  bool av3;
  std::size_t chosen;
  qelReal w;
};
const Row rows[] = {{10, 12, 15, true, 0, 2},
                    {20, 15, 10, true, 1, 1},
                    {5, 8, 30, true, 2, 1},
                    {30, 25, 20, false, 1, 3}};

qelReal rowLogProba(const Row& r, qelReal bt) {
  const std::vector<qelReal> v = {0.5 + bt * r.t1, -0.2 + bt * r.t2,
                                  bt * r.t3};
  return probatest::logitLogProba(v, {true, true, r.av3}, r.chosen, 1.0);
}

// One individual of all the rows, of the first row's weight:
// w ln(sum_c p_c prod_n P_n(bt_c)).
qelReal panelLogLike(const std::vector<std::pair<qelReal, qelReal> >& mass) {
  qelReal s = 0.0;
  for (const auto& m : mass) {
    qelReal product = 0.0;
    for (const Row& r : rows) product += rowLogProba(r, m.first);
    s += m.second * std::exp(product);
  }
  return rows[0].w * std::log(s);
}

// sum_n w_n ln(sum_c p_c P_n(bt_c)).
qelReal mixtureLogLike(const std::vector<std::pair<qelReal, qelReal> >& mass) {
  qelReal total = 0.0;
  for (const Row& r : rows) {
    qelReal s = 0.0;
    for (const auto& m : mass) {
      const qelReal bt = m.first;
      const std::vector<qelReal> v = {0.5 + bt * r.t1, -0.2 + bt * r.t2,
                                      bt * r.t3};
      s += m.second * std::exp(probatest::logitLogProba(
                          v, {true, true, r.av3}, r.chosen, 1.0));
    }
    total += r.w * std::log(s);
  }
  return total;
}

class DiscreteMixture : public ProbaFixture {
 protected:
  void SetUp() override {
    ProbaFixture::SetUp();
    load(probatest::fixtureModel(
             probatest::fixtureBetas() +
                 "B_T1 -0.1 -10 10 0\nB_T2 -0.05 -10 10 1\n"
                 "P1 0.6 0 1 1\nP2 0.4 0 1 0\n",
             "[Weight]\nW\n[DiscreteDistributions]\n"
             "B_T < B_T1 ( P1 ) B_T2 ( P2 ) >\n"),
         probatest::fixtureData());
    set("ASC_A", 0.5);
    set("ASC_B", -0.2);
    set("B_T1", -0.1);
    set("B_T2", -0.05);
    set("P1", 0.6);
    set("P2", 0.4);
    // The likelihood's flags: the free betas only (not the discrete
    // parameter's own coefficient, which is not estimated).
    qelIterator<qelBetaLikeParameter>* it =
        qelModelSpec::the()->createAllBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      compBeta[p.id] = (!p.isFixed && !p.hasDiscreteDistribution) ? 1 : 0;
    }
    utility.reset(new TestUtility(probatest::fixtureTerms()));
    model.reset(new qelProbaMnlModel(utility.get()));
    mixture.reset(new qelDiscreteParameterProba(model.get(), NULL));
  }
  unsigned long id(const std::string& name) {
    return qelModelSpec::the()->getBetaId(name, err);
  }
  void set(const std::string& name, qelReal value) { (*beta)[id(name)] = value; }

  qelReal mixtureTotal(bool derivatives, qelVariables* g = NULL) {
    qelReal total = 0.0;
    for (qelObservationData* o : observations) {
      total += mixture->evalProbaLog(
          o, NULL, beta, x, 1.0, qelBadId, !derivatives, compBeta, compParam,
          qelFALSE, qelFALSE, g, NULL, NULL, NULL, mu, NULL, &success, NULL,
          qelFALSE, NULL, err);
      if (err != NULL) ADD_FAILURE() << err->describe();
    }
    return total;
  }

  // The individual of all the rows, mixed by a mixture over the panel
  // logit.
  void makePanel() {
    for (qelObservationData* o : observations) {
      individual.theObservations.push_back(*o);
    }
    panelModel.reset(new qelProbaMnlPanelModel(utility.get()));
    panelMixture.reset(new qelDiscreteParameterProba(NULL, panelModel.get()));
  }
  qelReal panelTerm(bool derivatives, qelVariables* g = NULL) {
    const qelReal term = panelMixture->evalPanelProba(
        &individual, beta, x, 1.0, qelBadId, !derivatives, compBeta,
        compParam, qelFALSE, qelFALSE, g, NULL, NULL, NULL, mu, &success,
        NULL, qelFALSE, NULL, err);
    if (err != NULL) ADD_FAILURE() << err->describe();
    return term;
  }

  std::unique_ptr<TestUtility> utility;
  std::unique_ptr<qelProbaMnlModel> model;
  std::unique_ptr<qelDiscreteParameterProba> mixture;
  qelIndividualData individual;
  std::unique_ptr<qelProbaMnlPanelModel> panelModel;
  std::unique_ptr<qelDiscreteParameterProba> panelMixture;
};

TEST_F(DiscreteMixture, WeightedTermAndItsDerivatives) {
  EXPECT_EQ(1u, mixture->getNbrRanges());
  qelVariables g(beta->size(), 0.0);
  const qelReal ll = mixtureTotal(true, &g);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_NEAR(mixtureLogLike({{-0.1, 0.6}, {-0.05, 0.4}}), ll, 1e-12);
  for (std::size_t k = 0; k < beta->size(); ++k) {
    if (!compBeta[k]) continue;
    const qelReal fd =
        centralDifference(*beta, k, [&]() { return mixtureTotal(false); });
    EXPECT_NEAR(fd, g[k], 1e-6) << k;
  }
  // The estimated mass point keeps its derivative beside the fixed one.
  EXPECT_GT(std::fabs(g[id("B_T1")]), 1e-3);
  EXPECT_NE(0.0, g[id("P2")]);
  EXPECT_EQ(0.0, g[id("B_T2")]);
  // The discrete parameter holds its last mass point afterwards; its
  // record keeps its own flag (not the fixed mass point's).
  qelBoolean found = qelFALSE;
  EXPECT_EQ(-0.05, (*beta)[id("B_T")]);
  EXPECT_EQ(qelFALSE, qelModelSpec::the()->getBeta("B_T", &found).isFixed);
}

// The weights change from one pass to the next, the mass points with them:
// each pass mixes with its own, and a pass at the first weights again gives
// the first value to the last digit.
TEST_F(DiscreteMixture, EachPassMixesWithItsOwnWeights) {
  const qelReal first = mixtureTotal(false);
  EXPECT_NEAR(mixtureLogLike({{-0.1, 0.6}, {-0.05, 0.4}}), first, 1e-12);
  set("P1", 0.3);
  set("P2", 0.7);
  EXPECT_NEAR(mixtureLogLike({{-0.1, 0.3}, {-0.05, 0.7}}), mixtureTotal(false),
              1e-12);
  set("B_T1", -0.2);
  qelVariables g(beta->size(), 0.0);
  EXPECT_NEAR(mixtureLogLike({{-0.2, 0.3}, {-0.05, 0.7}}),
              mixtureTotal(true, &g), 1e-12);
  set("P1", 0.6);
  set("P2", 0.4);
  set("B_T1", -0.1);
  EXPECT_EQ(first, mixtureTotal(false));
  EXPECT_EQ(qelTRUE, success);
}

TEST_F(DiscreteMixture, ZeroProbabilityCombinationsAreSkipped) {
  set("P2", 0.0);
  utility->calls = 0;
  const qelReal ll = mixtureTotal(false);
  EXPECT_NEAR(mixtureLogLike({{-0.1, 0.6}}), ll, 1e-12);
  // Only the first combination is evaluated: 11 utilities over the rows.
  EXPECT_EQ(11u, utility->calls);
}

TEST_F(DiscreteMixture, ImprobableCombinationsStayRepresentable) {
  // Weights large enough that every P_c^w underflows in double precision.
  for (qelObservationData* o : observations) o->weight *= 500.0;
  const qelReal ll = mixtureTotal(false);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_TRUE(std::isfinite(ll));
  qelReal expected = 0.0;
  for (const Row& r : rows) {
    qelReal s = 0.0;
    for (auto m : {std::make_pair(-0.1, 0.6), std::make_pair(-0.05, 0.4)}) {
      const std::vector<qelReal> v = {0.5 + m.first * r.t1,
                                      -0.2 + m.first * r.t2, m.first * r.t3};
      s += m.second * std::exp(probatest::logitLogProba(
                          v, {true, true, r.av3}, r.chosen, 1.0));
    }
    expected += 500.0 * r.w * std::log(s);
  }
  EXPECT_NEAR(expected, ll, 1e-9 * std::fabs(expected));
}

// An aggregate observation of weight w: w ln sum_c p_c sum_m a_m P_m(bt_c),
// the mixture taken over the aggregate's probabilities.
TEST_F(DiscreteMixture, AggregateObservationMixesTheAggregateProbabilities) {
  qelAggregateObservationData agg;
  agg.theMembers = {*observations[0], *observations[3]};
  agg.theMembers[1].aggWeight = 0.5;
  agg.theMembers[0].weight = 2.0;
  agg.theMembers[1].weight = 2.0;
  auto aggregate = [&](qelReal bt) {
    return std::exp(rowLogProba(rows[0], bt)) +
           0.5 * std::exp(rowLogProba(rows[3], bt));
  };
  const qelReal expected =
      2.0 * std::log(0.6 * aggregate(-0.1) + 0.4 * aggregate(-0.05));
  EXPECT_NEAR(expected,
              mixture->evalProbaLog(NULL, &agg, beta, x, 1.0, qelBadId,
                                    qelTRUE, compBeta, compParam, qelFALSE,
                                    qelFALSE, NULL, NULL, NULL, NULL, mu, NULL,
                                    &success, NULL, qelFALSE, NULL, err),
              1e-12);
  EXPECT_EQ(qelTRUE, success);
}

TEST_F(DiscreteMixture, FailuresAndRefusals) {
  utility->failAt = 5;  // in the first combination of the second row
  mixtureTotal(false);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ("Error: bad", mixture->getFailureCause());

  qelDiscreteParameterProba noModel(NULL, NULL);
  success = qelTRUE;
  noModel.evalProbaLog(observations[0], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                       compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                       NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                       err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: No model is specified", err->describe());
  delete err;
  err = NULL;

  std::ostringstream code;
  mixture->generateCppCode(code, qelTRUE, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ(
      "Error: Code generation not implemented for discrete parameters models: "
      "the generated estimator does not compute the mixture over the mass "
      "points of [DiscreteDistributions] of " +
          qelFileNames::the()->getModFile() +
          ". Estimate this model with kestrum",
      err->describe());
  EXPECT_EQ("", code.str());
}

// The indexing links each discrete parameter's record to its own
// coefficient, whose id the mixture uses.
TEST_F(DiscreteMixture, DiscreteParameterIsLinkedToItsCoefficient) {
  std::unique_ptr<qelDiscreteParameterIterator> it(
      qelModelSpec::the()->getDiscreteParametersIterator());
  it->first();
  ASSERT_FALSE(it->isDone());
  const qelDiscreteParameter* d = it->currentItem();
  ASSERT_NE(nullptr, d->parameter);
  EXPECT_EQ("B_T", d->parameter->name);
  EXPECT_EQ(id("B_T"), d->parameter->id);
  EXPECT_EQ(qelTRUE, d->parameter->hasDiscreteDistribution);
}

TEST_F(DiscreteMixture, PanelIndividualMixesTheProductOfItsRows) {
  makePanel();
  qelVariables g(beta->size(), 0.0);
  const qelReal term = panelTerm(true, &g);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_NEAR(panelLogLike({{-0.1, 0.6}, {-0.05, 0.4}}), term, 1e-12);
  for (std::size_t k = 0; k < beta->size(); ++k) {
    if (!compBeta[k]) continue;
    const qelReal fd =
        centralDifference(*beta, k, [&]() { return panelTerm(false); });
    EXPECT_NEAR(fd, g[k], 1e-6) << k;
  }
  EXPECT_GT(std::fabs(g[id("B_T1")]), 1e-3);
  EXPECT_EQ(0.0, g[id("B_T2")]);
  EXPECT_EQ(-0.05, (*beta)[id("B_T")]);
}

TEST_F(DiscreteMixture, PanelFailuresAndRefusals) {
  makePanel();
  // In the first combination, at the second row: the panel model names
  // the row that failed.
  utility->failAt = 5;
  panelTerm(false);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ("Error: bad", panelMixture->getFailureCause());
  EXPECT_EQ(panelModel->getFailureRowId(), panelMixture->getFailureRowId());
  EXPECT_NE(qelBadId, panelMixture->getFailureRowId());

  success = qelTRUE;
  utility->failAt = 0;
  // The observation mixture has no panel model.
  mixture->evalPanelProba(&individual, beta, x, 1.0, qelBadId, qelTRUE,
                          compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                          NULL, NULL, mu, &success, NULL, qelFALSE, NULL, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: No panel model is specified", err->describe());
  delete err;
  err = NULL;
}

}  // namespace
