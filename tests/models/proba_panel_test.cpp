// The panel probability models (logit and GEV): the individual's term
// against hand computations (products of logit probabilities averaged
// over the draws, in the log domain for long panels), gradients against
// central differences, the cross-sectional models on one-row individuals,
// aggregate observations, SNP terms and failures.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

#include "proba_testHelpers.h"
#include "qelIndividualData.h"
#include "qelLinearUtility.h"
#include "qelNL.h"
#include "qelPanelDraws.h"
#include "qelProbaGevModel.h"
#include "qelProbaGevPanelModel.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "simulated_logit.h"

namespace {

using probatest::attributeOf;
using probatest::ProbaFixture;
using probatest::Term;
using probatest::TestUtility;

// The fixture's rows with a person column.
std::string panelData(const std::string& ids) {
  std::istringstream in(probatest::fixtureData());
  std::istringstream idList(ids);
  std::string line, id;
  std::getline(in, line);
  std::string out = line + " ID\n";
  while (std::getline(in, line) && idList >> id) out += line + " " + id + "\n";
  return out;
}

using probatest::logMean;

class PanelModel : public ProbaFixture {
 protected:
  void loadPanel(const std::string& model, const std::string& data) {
    load(model, data);
    individuals.clear();
    std::unique_ptr<qelIterator<qelIndividualData*> > it =
        sample->createIndIterator();
    for (it->first(); !it->isDone(); it->next()) {
      individuals.push_back(it->currentItem());
    }
  }

  // The fixture's logit over persons given by `ids`, one per row.
  void loadLogit(const std::string& ids, const std::string& extra = "") {
    loadPanel(probatest::fixtureModel(probatest::fixtureBetas(),
                                      "[PanelData]\nID\n\n" + extra),
              panelData(ids));
    *beta = {0.5, -0.2, -0.1};
    utility.reset(new TestUtility(probatest::fixtureTerms()));
    model.reset(new qelProbaMnlPanelModel(utility.get()));
  }

  // Sum of the individuals' terms; derivatives added when asked.
  qelReal panelLogLike(qelProbaPanelModel& m, bool derivatives,
                       qelVariables* g = NULL, qelVariables* p = NULL,
                       qelReal* dmu = NULL, qelReal scale = 1.0,
                       qelReal* dscale = NULL) {
    qelReal total = 0.0;
    qelVariables ownG(beta->size(), 0.0), ownP(x->size(), 0.0);
    for (qelIndividualData* ind : individuals) {
      total += m.evalProbaLog(
          ind, beta, x, scale, qelBadId, !derivatives, compBeta, compParam,
          derivatives && dmu != NULL, derivatives && dscale != NULL,
          g != NULL ? g : &ownG, p != NULL ? p : &ownP, dmu, dscale, mu,
          &success, NULL, qelFALSE, NULL, err);
      if (err != NULL) ADD_FAILURE() << err->describe();
    }
    return total;
  }

  // Every flagged beta derivative against central differences, relative.
  void expectBetaGradient(qelProbaPanelModel& m, const qelVariables& g,
                          qelReal tolerance = 1e-6) {
    for (std::size_t k = 0; k < beta->size(); ++k) {
      if (!compBeta[k]) continue;
      const qelReal fd = centralDifference(
          *beta, k, [&]() { return panelLogLike(m, false); });
      EXPECT_NEAR(fd, g[k], tolerance * std::max(1.0, std::fabs(fd)))
          << "beta " << k;
    }
  }

  std::vector<qelIndividualData*> individuals;
  std::unique_ptr<TestUtility> utility;
  std::unique_ptr<qelProbaPanelModel> model;
};

// ---------------------------------------------------------------------
// Panel logit without random coefficients: the product of the logit
// probabilities, so the cross-sectional logit whatever the grouping.

TEST_F(PanelModel, OneRowIndividualsGiveTheCrossSectionalLogit) {
  for (const char* weights : {"", "[Weight]\nW\n"}) {
    SCOPED_TRACE(weights);
    qelModelSpec::the(qelTRUE);  // each model is read into a fresh store
    loadLogit("1 2 3 4", weights);
    qelVariables g(beta->size(), 0.0);
    const qelReal ll = panelLogLike(*model, true, &g);
    EXPECT_EQ(qelTRUE, success);
    EXPECT_NEAR(*weights ? -8.3338288802 : -6.1640611324, ll, 1e-9);
    // The cross-sectional logit's gradient on the same rows.
    qelProbaMnlModel crossSection(utility.get());
    qelVariables cross(beta->size(), 0.0);
    EXPECT_NEAR(ll, loglike(crossSection, true, &cross), 1e-12);
    for (std::size_t k = 0; k < beta->size(); ++k) {
      EXPECT_NEAR(cross[k], g[k], 1e-12) << k;
    }
    expectBetaGradient(*model, g);
  }
}

TEST_F(PanelModel, TwoIndividualsOfTwoRowsWithoutDrawsMultiply) {
  loadLogit("1 1 2 2");
  ASSERT_EQ(2u, individuals.size());
  qelVariables g(beta->size(), 0.0);
  qelReal dmu = 0.0, dscale = 0.0;
  EXPECT_NEAR(-6.1640611324, panelLogLike(*model, true, &g), 1e-9);
  expectBetaGradient(*model, g);
  // Mu and the group scale enter as s mu: at s = 0.8 both derivatives
  // are the central differences of the value in s.
  panelLogLike(*model, true, &g, NULL, &dmu, 0.8, &dscale);
  const qelReal h = 1e-6;
  const qelReal fd =
      (panelLogLike(*model, false, NULL, NULL, NULL, 0.8 + h) -
       panelLogLike(*model, false, NULL, NULL, NULL, 0.8 - h)) /
      (2 * h);
  EXPECT_NEAR(fd, dscale, 1e-6);
  EXPECT_NEAR(fd * 0.8, dmu, 1e-6);  // d/dmu at mu = 1 is s d/ds
  EXPECT_EQ("Multinomial Logit Model for panel data",
            model->getModelName(err));
}

// The probability entries are the exponentials of the log forms.
TEST_F(PanelModel, ProbabilityEntriesOfADrawAndAnItem) {
  loadLogit("1 1 2 2");
  qelIndividualData* first = individuals[0];
  const qelReal l0 = probatest::logitLogProba({0.5 - 1.0, -0.2 - 1.2, -1.5},
                                              {true, true, true}, 0, 1.0);
  const qelReal l1 = probatest::logitLogProba({0.5 - 2.0, -0.2 - 1.5, -1.0},
                                              {true, true, true}, 1, 1.0);
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  qelReal dmu = 0.0;
  const qelReal P = model->evalProbaPerDraw(
      first, 1, beta, x, 1.0, qelFALSE, compBeta, compParam, qelFALSE,
      qelFALSE, &g, &p, &dmu, NULL, mu, qelTRUE, 0.5, &success, err);
  EXPECT_NEAR(std::exp(l0 + l1), P, 1e-15);
  // The derivative of the product, times the SNP factor given.
  qelVariables h(beta->size(), 0.0);
  model->evalProbaLog(first, beta, x, 1.0, qelBadId, qelFALSE, compBeta,
                      compParam, qelFALSE, qelFALSE, &h, &p, &dmu, NULL, mu,
                      &success, NULL, qelFALSE, NULL, err);
  for (std::size_t k = 0; k < beta->size(); ++k) {
    EXPECT_NEAR(0.5 * P * h[k], g[k], 1e-15) << k;
  }
  const qelReal f = model->evalProbaPerObs(
      &first->theObservations[1], 1, beta, x, 1.0, qelTRUE, compBeta,
      compParam, qelFALSE, qelFALSE, NULL, NULL, NULL, NULL, mu, &success,
      err);
  EXPECT_NEAR(std::exp(l1), f, 1e-15);
  // Neither an observation nor an aggregate observation.
  model->evalProbaPerAggObs(NULL, NULL, 1, beta, x, 1.0, qelTRUE, compBeta,
                            compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
                            NULL, mu, &success, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Pointer to qelObservationData is NULL. ",
            err->describe());
}

// ---------------------------------------------------------------------
// Panel nested logit.

class PanelGev : public PanelModel {
 protected:
  void loadNested(const std::string& ids, const std::string& extra = "") {
    loadPanel(probatest::fixtureModel(
                  probatest::fixtureBetas(),
                  "[PanelData]\nID\n\n[NLNests]\nNAB 2 1 10 0 1 2\n"
                  "NC 1 1 10 1 3\n" +
                      extra,
                  "$NL"),
              panelData(ids));
    *beta = {0.5, -0.2, -0.1};
    utility.reset(new TestUtility(probatest::fixtureTerms()));
    gev.reset(new qelNL(err));
    ASSERT_EQ(NULL, err);
    model.reset(new qelProbaGevPanelModel(gev.get(), utility.get()));
    compParam.assign(x->size(), 0);
    qelIterator<qelBetaLikeParameter>* it =
        qelModelSpec::the()->createAllModelIterator();
    for (it->first(); !it->isDone(); it->next()) {
      if (!it->currentItem().isFixed) compParam[it->currentItem().id] = 1;
    }
  }
  std::unique_ptr<qelGEV> gev;
};

TEST_F(PanelGev, NestedLogitValueAndEveryDerivative) {
  loadNested("1 1 2 2", "[Mu]\n1 0.1 10 0\n");
  EXPECT_NEAR(-6.2036840917, panelLogLike(*model, false), 1e-9);
  EXPECT_EQ("Nested Logit Model with panel data", model->getModelName(err));
  // Away from the start: nest coefficient 1.7, mu 0.8, group scale 0.9.
  (*x)[0] = 1.7;
  *mu = 0.8;
  const qelReal s = 0.9;
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  qelReal dmu = 0.0, dscale = 0.0;
  panelLogLike(*model, true, &g, &p, &dmu, s, &dscale);
  ASSERT_EQ(qelTRUE, success);
  auto value = [&]() {
    return panelLogLike(*model, false, NULL, NULL, NULL, s);
  };
  auto near = [](qelReal fd, qelReal d) {
    EXPECT_NEAR(fd, d, 1e-6 * std::max(1.0, std::fabs(fd)));
  };
  for (std::size_t k = 0; k < beta->size(); ++k) {
    near(centralDifference(*beta, k, value), g[k]);
  }
  ASSERT_EQ(1, compParam[0]);
  near(centralDifference(*x, 0, value), p[0]);
  qelVariables m(1, *mu);
  near(centralDifference(m, 0,
                         [&]() {
                           *mu = m[0];
                           return value();
                         }),
       dmu);
  *mu = m[0];
  qelVariables sv(1, s);
  near(centralDifference(sv, 0,
                         [&]() {
                           return panelLogLike(*model, false, NULL, NULL,
                                               NULL, sv[0]);
                         }),
       dscale);
}

TEST_F(PanelGev, CrossSectionalGevOnOneRowIndividuals) {
  loadNested("1 2 3 4");
  qelProbaGevModel crossSection(gev.get(), utility.get());
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  qelVariables cg(beta->size(), 0.0), cp(x->size(), 0.0);
  const qelReal ll = panelLogLike(*model, true, &g, &p);
  EXPECT_NEAR(loglike(crossSection, true, &cg, &cp), ll, 1e-12);
  for (std::size_t k = 0; k < beta->size(); ++k) EXPECT_NEAR(cg[k], g[k], 1e-12);
  EXPECT_NEAR(cp[0], p[0], 1e-12);
  // No generating function: no name.
  qelProbaGevPanelModel bare(NULL, utility.get());
  EXPECT_EQ("", bare.getModelName(err));
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Pointer to qelGEV is NULL. ", err->describe());
}

// The chosen alternative's G_c underflows to 0 (s = -1000 leaves
// y_A = e^-1000): a probability of 0, so the individual fails with an
// average of 0, not an error; the cross-sectional term fails alike.
TEST_F(PanelGev, ZeroProbabilityIsAFailureNotAnError) {
  loadNested("1 2 3 4");
  EXPECT_EQ(0.0, model->evalProbaLog(individuals[0], beta, x, -1000.0,
                                     qelBadId, qelTRUE, compBeta, compParam,
                                     qelFALSE, qelFALSE, NULL, NULL, NULL,
                                     NULL, mu, &success, NULL, qelFALSE, NULL,
                                     err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(0u, model->getFailureCause().find("Simulated probability"));
  qelProbaGevModel crossSection(gev.get(), utility.get());
  success = qelTRUE;
  crossSection.evalProbaLog(individuals[0]->theObservations.data(), NULL,
                            beta, x, -1000.0, qelBadId, qelTRUE, compBeta,
                            compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
                            NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                            err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
}

// ---------------------------------------------------------------------
// Mixed panel logit: V1 = B X1, X1 = 1, V2 = 0, B = 0.5 + 1 xi.

const char* const mixedData =
    "ID CHOICE X1\n"
    "1 1 1\n"
    "1 2 1\n";

std::string mixedModel(const std::string& spread, unsigned long draws) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\nB 0.5 -10 10 0\nS " << spread
    << " -10 10 " << (spread == "0" ? 1 : 0)
    << "\n\n[Utilities]\n1 A1 X1 B [ S ] * X1\n2 A2 X1 $NONE\n\n"
       "[PanelData]\nID\nB_S\n\n[Draws]\n"
    << draws << "\n\n[Model]\n$MNL\n";
  return m.str();
}

class MixedPanel : public PanelModel {
 protected:
  void loadMixed(const std::string& spread, unsigned long draws) {
    loadPanel(mixedModel(spread, draws), mixedData);
    qelModelSpec* spec = qelModelSpec::the();
    b = spec->getBetaId("B", err);
    s = spec->getBetaId("S", err);
    (*beta)[b] = 0.5;
    (*beta)[s] = spread == "0" ? 0.0 : 1.0;
    utility.reset(new TestUtility({{{"B", "X1", -1}, {"S", "X1", 0}}, {}}));
    model.reset(new qelProbaMnlPanelModel(utility.get()));
  }
  // Replaces the individual's panel draws of B_S by `values`.
  void setDraws(const std::vector<qelReal>& values) {
    qelIndividualData* ind = individuals[0];
    ASSERT_TRUE(ind->drawLayout != nullptr);
    ASSERT_EQ(values.size(), ind->drawLayout->getNumberOfDraws());
    std::shared_ptr<qelPanelDraws> d =
        std::make_shared<qelPanelDraws>(*ind->drawLayout);
    d->values = values;
    ind->panelDraws = d;
    ind->linkDraws();
  }
  unsigned long b = 0, s = 0;
};

TEST_F(MixedPanel, TwoDrawsAverageTheProductsOfTheLogitProbabilities) {
  loadMixed("1", 2);
  setDraws({-1.0, 1.0});
  auto p1 = [](qelReal v) { return 1.0 / (1.0 + std::exp(-v)); };
  const qelReal draw1 = p1(-0.5) * (1.0 - p1(-0.5));
  const qelReal draw2 = p1(1.5) * (1.0 - p1(1.5));
  EXPECT_NEAR(0.2350037122, draw1, 1e-10);
  EXPECT_NEAR(0.1491464521, draw2, 1e-10);
  qelVariables g(beta->size(), 0.0);
  const qelReal ll = panelLogLike(*model, true, &g);
  EXPECT_NEAR(std::log((draw1 + draw2) / 2.0), ll, 1e-12);
  EXPECT_NEAR(-1.6498689, ll, 1e-7);
  expectBetaGradient(*model, g);
  // The cross-sectional mixed logit averages each row on its own.
  qelProbaMnlModel crossSection(utility.get());
  EXPECT_NEAR(-1.4251079, loglike(crossSection, false), 1e-7);
}

TEST_F(MixedPanel, ZeroSpreadIsThePanelLogitForAnyNumberOfDraws) {
  const qelReal p = 1.0 / (1.0 + std::exp(-0.5));
  for (unsigned long R : {2ul, 7ul}) {
    qelModelSpec::the(qelTRUE);  // each model is read into a fresh store
    loadMixed("0", R);
    EXPECT_NEAR(std::log(p * (1.0 - p)), panelLogLike(*model, false), 1e-12)
        << R;
  }
}

// ---------------------------------------------------------------------
// A long panel: one individual of 800 rows, each of probability 0.3.

TEST_F(PanelModel, EightHundredRowsAtProbabilityPointThree) {
  std::ostringstream d;
  d << "ID CHOICE X1\n";
  for (int t = 0; t < 800; ++t) d << "1 1 1\n";
  loadPanel(
      "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\n\n"
      "[Utilities]\n1 A1 X1 ASC * X1\n2 A2 X1 $NONE\n\n"
      "[PanelData]\nID\n\n[Model]\n$MNL\n",
      d.str());
  utility.reset(new TestUtility({{{"ASC", "X1", -1}}, {}}));
  model.reset(new qelProbaMnlPanelModel(utility.get()));
  (*beta)[0] = std::log(3.0 / 7.0);
  qelVariables g(beta->size(), 0.0);
  const qelReal ll = panelLogLike(*model, true, &g);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_NEAR(-963.17824, ll, 1e-5);
  EXPECT_NEAR(800 * std::log(0.3), ll, 1e-9);
  EXPECT_NEAR(800 * 0.7, g[0], 1e-9);  // sum of (1 - P)
  expectBetaGradient(*model, g);
}

TEST_F(MixedPanel, LongMixedPanelAgainstAnIndependentLogSumExp) {
  std::ostringstream d;
  d << "ID CHOICE X1\n";
  for (int t = 0; t < 800; ++t) d << "1 " << (t % 3 == 0 ? 2 : 1) << " 1\n";
  loadPanel(mixedModel("1", 50), d.str());
  qelModelSpec* spec = qelModelSpec::the();
  b = spec->getBetaId("B", err);
  s = spec->getBetaId("S", err);
  (*beta)[b] = 0.3;
  (*beta)[s] = 1.0;
  utility.reset(new TestUtility({{{"B", "X1", -1}, {"S", "X1", 0}}, {}}));
  model.reset(new qelProbaMnlPanelModel(utility.get()));
  qelIndividualData* ind = individuals[0];
  ASSERT_EQ(800u, ind->theObservations.size());

  // Per draw, L_r = sum_n ln P_n(r) and dL_r/dB, dL_r/dS by hand; the
  // term is ln mean_r e^(L_r), its gradient the e^(L_r)-weighted mean.
  std::vector<qelReal> L(50, 0.0), dB(50, 0.0), dS(50, 0.0);
  for (unsigned long r = 1; r <= 50; ++r) {
    for (const qelObservationData& o : ind->theObservations) {
      const qelReal xi = o.getDraw(r, 0);
      const qelReal v = (*beta)[b] + (*beta)[s] * xi;
      const qelReal p1 = 1.0 / (1.0 + std::exp(-v));
      const bool first = (o.choice == 1);
      L[r - 1] += std::log(first ? p1 : 1.0 - p1);
      const qelReal dv = first ? 1.0 - p1 : -p1;
      dB[r - 1] += dv;
      dS[r - 1] += dv * xi;
    }
  }
  const qelReal expected = logMean(L);
  qelReal m = L[0];
  for (qelReal l : L) m = std::max(m, l);
  qelReal sum = 0.0, gB = 0.0, gS = 0.0;
  for (std::size_t r = 0; r < 50; ++r) {
    const qelReal w = std::exp(L[r] - m);
    sum += w;
    gB += w * dB[r];
    gS += w * dS[r];
  }
  qelVariables g(beta->size(), 0.0);
  const qelReal ll = panelLogLike(*model, true, &g);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_TRUE(expected < -300.0) << expected;  // e^L underflows nothing yet
  EXPECT_NEAR(expected, ll, 1e-9 * std::fabs(expected));
  EXPECT_NEAR(gB / sum, g[b], 1e-9 * std::fabs(gB / sum));
  EXPECT_NEAR(gS / sum, g[s], 1e-9 * std::fabs(gS / sum));
}

// ---------------------------------------------------------------------
// Aggregate observations in a panel: each item is the sum of its members'
// probabilities times their aggregate weights.

TEST_F(PanelModel, AggregateObservationsOfAnIndividual) {
  const std::string data =
      "ONE CHOICE T1 T2 T3 AV3 W ID LAST AW\n"
      "1 1 10 12 15 1 2 1 0 0.3\n"
      "1 2 20 15 10 1 1 1 1 0.7\n"
      "1 3 5 8 30 1 1 1 0 1\n"
      "1 2 30 25 20 0 3 1 1 2\n";
  loadPanel(probatest::fixtureModel(
                probatest::fixtureBetas(),
                "[PanelData]\nID\n\n[AggregateLast]\nLAST\n\n"
                "[AggregateWeight]\nAW\n"),
            data);
  ASSERT_EQ(1u, individuals.size());
  ASSERT_EQ(2u, individuals[0]->theAggregateObservations.size());
  *beta = {0.5, -0.2, -0.1};
  utility.reset(new TestUtility(probatest::fixtureTerms()));
  model.reset(new qelProbaMnlPanelModel(utility.get()));
  auto P = [](qelReal t1, qelReal t2, qelReal t3, bool av3, int c) {
    return std::exp(probatest::logitLogProba(
        {0.5 - 0.1 * t1, -0.2 - 0.1 * t2, -0.1 * t3}, {true, true, av3}, c,
        1.0));
  };
  const qelReal expected =
      std::log(0.3 * P(10, 12, 15, true, 0) + 0.7 * P(20, 15, 10, true, 1)) +
      std::log(1.0 * P(5, 8, 30, true, 2) + 2.0 * P(30, 25, 20, false, 1));
  qelVariables g(beta->size(), 0.0);
  EXPECT_NEAR(expected, panelLogLike(*model, true, &g), 1e-12);
  EXPECT_EQ(qelTRUE, success);
  expectBetaGradient(*model, g);
  // Through the probability entry, the first aggregate's probability.
  EXPECT_NEAR(
      0.3 * P(10, 12, 15, true, 0) + 0.7 * P(20, 15, 10, true, 1),
      model->evalProbaPerAggObs(
          NULL, &individuals[0]->theAggregateObservations[0], 1, beta, x, 1.0,
          qelTRUE, compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
          NULL, mu, &success, err),
      1e-15);
  // An item of probability 0 (no member of positive weight) makes the
  // draw's product 0; with no other draw the average is 0: a failure of
  // the individual at its first row, with nothing added.
  for (qelObservationData& m :
       individuals[0]->theAggregateObservations[1].theMembers) {
    m.aggWeight = 0.0;
  }
  g.assign(beta->size(), 0.0);
  EXPECT_EQ(0.0, panelLogLike(*model, true, &g));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(individuals[0]->theAggregateObservations[0].theMembers[0].id,
            model->getFailureRowId());
  for (qelReal v : g) EXPECT_EQ(0.0, v);
}

// ---------------------------------------------------------------------
// SNP factor: F_r = (1 + g s_r)^2 / (1 + g^2) at each draw.

TEST_F(MixedPanel, SnpFactorMultipliesEachDraw) {
  loadPanel(
      "[Choice]\nCHOICE\n\n[Beta]\nB 0.5 -10 10 0\nS 1 -10 10 0\n"
      "G1 0 -10 10 0\n\n"
      "[Utilities]\n1 A1 X1 B [ S ] * X1\n2 A2 X1 $NONE\n\n"
      "[PanelData]\nID\nB_S\n\n[SNP]\nB_S\n1 G1\n\n[Draws]\n2\n\n"
      "[Model]\n$MNL\n",
      mixedData);
  qelModelSpec* spec = qelModelSpec::the();
  ASSERT_EQ(qelTRUE, spec->applySnpTransform());
  b = spec->getBetaId("B", err);
  s = spec->getBetaId("S", err);
  const unsigned long g1 = spec->getBetaId("G1", err);
  (*beta)[b] = 0.5;
  (*beta)[s] = 1.0;
  utility.reset(new TestUtility({{{"B", "X1", -1}, {"S", "X1", 0}}, {}}));
  model.reset(new qelProbaMnlPanelModel(utility.get()));
  setDraws({-1.0, 1.0});
  qelObservationData& first = individuals[0]->theObservations[0];
  ASSERT_EQ(2u, first.unifDrawsForSnpPolynomial.size());
  first.unifDrawsForSnpPolynomial = {0.2, 0.9};

  auto p1 = [](qelReal v) { return 1.0 / (1.0 + std::exp(-v)); };
  const qelReal draws[2] = {p1(-0.5) * (1.0 - p1(-0.5)),
                            p1(1.5) * (1.0 - p1(1.5))};
  auto expected = [&](qelReal g) {
    const qelReal D = 1.0 + g * g;
    const qelReal F1 = (1.0 + 0.2 * g) * (1.0 + 0.2 * g) / D;
    const qelReal F2 = (1.0 + 0.9 * g) * (1.0 + 0.9 * g) / D;
    return std::log((F1 * draws[0] + F2 * draws[1]) / 2.0);
  };
  // With the coefficient at 0 the factor is 1, and the coefficient's
  // derivative is 2 sum_r P_r s_r / sum_r P_r.
  (*beta)[g1] = 0.0;
  qelVariables g(beta->size(), 0.0);
  EXPECT_NEAR(expected(0.0), panelLogLike(*model, true, &g), 1e-12);
  EXPECT_NEAR(2.0 * (0.2 * draws[0] + 0.9 * draws[1]) / (draws[0] + draws[1]),
              g[g1], 1e-12);
  (*beta)[g1] = 0.4;
  g.assign(beta->size(), 0.0);
  EXPECT_NEAR(expected(0.4), panelLogLike(*model, true, &g), 1e-12);
  EXPECT_EQ(qelTRUE, success);
  expectBetaGradient(*model, g);
}

// ---------------------------------------------------------------------
// Failures and refusals.

TEST_F(PanelModel, AFailedIndividualStaysFailed) {
  loadLogit("1 1 2 2");
  // A numerical error of the utility in the first individual: a failure
  // with its cause and row, no error.
  utility->failAt = 2;
  qelVariables g(beta->size(), 0.0);
  qelVariables p(x->size(), 0.0);
  EXPECT_EQ(0.0, model->evalProbaLog(individuals[0], beta, x, 1.0, qelBadId,
                                     qelFALSE, compBeta, compParam, qelFALSE,
                                     qelFALSE, &g, &p, NULL, NULL, mu,
                                     &success, NULL, qelFALSE, NULL, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ("Error: bad", model->getFailureCause());
  EXPECT_EQ(individuals[0]->theObservations[0].id, model->getFailureRowId());
  for (qelReal v : g) EXPECT_EQ(0.0, v);
  // The next individual evaluates normally and leaves the flag false.
  utility->failAt = 0;
  EXPECT_TRUE(std::isfinite(model->evalProbaLog(
      individuals[1], beta, x, 1.0, qelBadId, qelTRUE, compBeta, compParam,
      qelFALSE, qelFALSE, NULL, NULL, NULL, NULL, mu, &success, NULL,
      qelFALSE, NULL, err)));
  EXPECT_EQ(qelFALSE, success);

  // A utility that overflows: a failure, never a better value.
  success = qelTRUE;
  (*beta)[2] = 1e308;
  EXPECT_EQ(0.0, model->evalProbaLog(individuals[1], beta, x, 1.0, qelBadId,
                                     qelTRUE, compBeta, compParam, qelFALSE,
                                     qelFALSE, NULL, NULL, NULL, NULL, mu,
                                     &success, NULL, qelFALSE, NULL, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
}

TEST_F(PanelModel, ShortVectorsAndMissingOutputsAreErrors) {
  loadLogit("1 1 2 2");
  struct Case {
    const char* what;
    std::size_t flags, outputs;
    bool paramOutput;
  };
  const Case cases[] = {{"short flags", 2, 3, true},
                        {"short outputs", 3, 2, true},
                        {"no model-parameter output", 3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<qelBoolean> flags(c.flags, 1);
    qelVariables g(c.outputs, 0.0), p(x->size(), 0.0);
    model->evalProbaLog(individuals[0], beta, x, 1.0, qelBadId, qelFALSE,
                        flags, compParam, qelFALSE, qelFALSE, &g,
                        c.paramOutput ? &p : NULL, NULL, NULL, mu, &success,
                        NULL, qelFALSE, NULL, err);
    ASSERT_NE(static_cast<qelError*>(NULL), err);
    delete err;
    err = NULL;
  }
  model->evalProbaLog(NULL, beta, x, 1.0, qelBadId, qelTRUE, compBeta,
                      compParam, qelFALSE, qelFALSE, NULL, NULL, NULL, NULL,
                      mu, &success, NULL, qelFALSE, NULL, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Pointer to qelIndividualData is NULL. ", err->describe());
  EXPECT_EQ(qelTRUE, success);
}

TEST_F(MixedPanel, DrawCountsTheObservationsDoNotHoldAreErrors) {
  loadMixed("1", 3);
  // The individual's rows hold 2 draws only.
  qelIndividualData* ind = individuals[0];
  ind->drawLayout = std::make_shared<qelDrawLayout>(
      2, std::vector<qelBoolean>(1, qelTRUE), qelFALSE, 0);
  ind->panelDraws = std::make_shared<qelPanelDraws>(*ind->drawLayout);
  ind->linkDraws();
  for (unsigned long R : {0ul, 3ul}) {
    qelModelSpec::the()->setAlgoNumberOfDraws(R);
    model->evalProbaLog(individuals[0], beta, x, 1.0, qelBadId, qelTRUE,
                        compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                        NULL, NULL, mu, &success, NULL, qelFALSE, NULL, err);
    ASSERT_NE(static_cast<qelError*>(NULL), err) << R;
    delete err;
    err = NULL;
  }
  EXPECT_EQ(qelTRUE, success);
}

// ---------------------------------------------------------------------
// The panel mixed logit of the linear utility, whose individuals are
// evaluated draw after draw from their prepared rows: against a simulated
// log-likelihood written here from the sample's draws, and its central
// differences. Alternative A is unavailable in some rows (the listed
// alternatives then start at B) and C in others; rows are weighted;
// individual 2 has a single row. In the first model ASC_B is fixed and the
// panel coefficient of T enters A and B only; in the second, every
// alternative has the same panel coefficient of T and fixed coefficient of
// C, the layout of the draws' fused loop (one term with a draw, two
// derivative sums); the third has constants in A and C and C's coefficient
// in A and C only, whose derivatives the fused loop adds apart from the
// one sum that every alternative shares, that of T. In the third row of
// individual 1 C's utility lies so far below B's that its exponential's
// argument is below -700 at the scales of 1 and more: that row and the
// later ones of the draw then take the general steps, which count the
// exponentials that underflow.

const char* const preparedData =
    "ID CHOICE ONE AV1 AV3 T1 T2 T3 C1 C2 C3 W\n"
    "1 1 1 1 1 1.0 1.2 0.3 0.5 0.6 0.8 2\n"
    "1 3 1 1 0 2.0 1.5 0.9 1.2 0.1 0.4 2\n"
    "1 2 1 0 1 0.5 0.8 1.4 0.7 0.2 -4000 2\n"
    "1 3 1 1 1 3.0 0.4 0.6 0.2 1.5 2.1 2\n"
    "2 2 1 1 1 3.0 2.5 1.1 0.3 0.4 0.9 0.5\n"
    "3 3 1 0 1 1.5 0.5 0.2 1.4 0.8 0.2 1\n"
    "3 1 1 1 1 2.2 1.1 1.7 0.6 0.3 1.3 1\n";

const char* const preparedModels[3] = {
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "ASC_A 0.3 -10 10 0\nASC_B -0.2 -10 10 1\nB_T -0.6 -10 10 0\n"
    "S_T 0.9 -10 10 0\nB_C 0.4 -10 10 0\n\n"
    "[Utilities]\n"
    "1 A AV1 ASC_A * ONE + B_T [ S_T ] * T1 + B_C * C1\n"
    "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
    "3 C AV3 B_C * C3\n\n"
    "[Weight]\nW\n\n[PanelData]\nID\nB_T_S_T\n\n[Draws]\n30\n\n"
    "[Model]\n$MNL\n",
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "B_T -0.6 -10 10 0\nS_T 0.9 -10 10 0\nB_C 0.4 -10 10 0\n\n"
    "[Utilities]\n"
    "1 A AV1 B_T [ S_T ] * T1 + B_C * C1\n"
    "2 B ONE B_T [ S_T ] * T2 + B_C * C2\n"
    "3 C AV3 B_T [ S_T ] * T3 + B_C * C3\n\n"
    "[Weight]\nW\n\n[PanelData]\nID\nB_T_S_T\n\n[Draws]\n30\n\n"
    "[Model]\n$MNL\n",
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "ASC_A 0.3 -10 10 0\nASC_C -0.5 -10 10 0\nB_T -0.6 -10 10 0\n"
    "S_T 0.9 -10 10 0\nB_C 0.4 -10 10 0\n\n"
    "[Utilities]\n"
    "1 A AV1 ASC_A * ONE + B_T [ S_T ] * T1 + B_C * C1\n"
    "2 B ONE B_T [ S_T ] * T2\n"
    "3 C AV3 B_T [ S_T ] * T3 + ASC_C * ONE + B_C * C3\n\n"
    "[Weight]\nW\n\n[PanelData]\nID\nB_T_S_T\n\n[Draws]\n30\n\n"
    "[Model]\n$MNL\n"};

// ln P_c of a logit at s mu, the exponentials shifted by the largest
// argument, so that an argument far below or above the others stays
// finite.
qelReal shiftedLogitLogProba(const std::vector<qelReal>& v,
                             const std::vector<bool>& available,
                             std::size_t chosen, qelReal smu) {
  qelReal top = -std::numeric_limits<qelReal>::infinity();
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (available[j]) top = std::max(top, smu * v[j]);
  }
  qelReal sum = 0.0;
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (available[j]) sum += std::exp(smu * v[j] - top);
  }
  return smu * v[chosen] - top - std::log(sum);
}

// The parameter: the model, 0 to 2.
class PreparedPanel : public PanelModel,
                      public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    loadPanel(preparedModels[GetParam()], preparedData);
    qelModelSpec* spec = qelModelSpec::the();
    full.reset(spec->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    linear = dynamic_cast<qelLinearUtility*>(full.get());
    ASSERT_NE(nullptr, linear);
    model.reset(new qelProbaMnlPanelModel(full.get()));
    const std::vector<std::vector<const char*> > names = {
        {"ASC_A", "ASC_B", "B_T", "S_T", "B_C"},
        {"B_T", "S_T", "B_C"},
        {"ASC_A", "ASC_C", "B_T", "S_T", "B_C"}};
    const std::size_t first = GetParam() == 1 ? 0 : 2;  // the place of B_T
    for (const char* name : names[GetParam()]) {
      ids.push_back(spec->getBetaId(name, err));
      ASSERT_EQ(NULL, err);
    }
    if (GetParam() == 0) compBeta[ids[1]] = qelFALSE;  // the fixed ASC_B
    bT = ids[first];
    sT = ids[first + 1];
    bC = ids[first + 2];
    qelBoolean found = qelFALSE;
    drawId = spec->getRandomAttributeId(spec->buildRandomName("B_T", "S_T"),
                                        &found);
    ASSERT_TRUE(found);
    ASSERT_EQ(3u, individuals.size());
  }

  // Every alternative has the same terms with a draw (models 1 and 2).
  bool uniform() const { return GetParam() != 0; }

  // The utilities of A, B and C of observation o at draw r.
  std::vector<qelReal> utilities(const qelVariables& b,
                                 const qelObservationData& o,
                                 unsigned long r) {
    const qelReal t = b[bT] + b[sT] * o.getDraw(r, drawId);
    const qelReal c = b[bC];
    if (GetParam() == 0) {
      return {b[ids[0]] + t * attributeOf(o, "T1") + c * attributeOf(o, "C1"),
              b[ids[1]] + t * attributeOf(o, "T2"), c * attributeOf(o, "C3")};
    }
    if (GetParam() == 2) {
      return {b[ids[0]] + t * attributeOf(o, "T1") + c * attributeOf(o, "C1"),
              t * attributeOf(o, "T2"),
              b[ids[1]] + t * attributeOf(o, "T3") + c * attributeOf(o, "C3")};
    }
    return {t * attributeOf(o, "T1") + c * attributeOf(o, "C1"),
            t * attributeOf(o, "T2") + c * attributeOf(o, "C2"),
            t * attributeOf(o, "T3") + c * attributeOf(o, "C3")};
  }

  // sum_i w_i ln (1/R sum_r prod_n P_n(r)) at the betas `b` and s mu.
  qelReal simulated(const qelVariables& b, qelReal smu) {
    const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
    qelReal total = 0.0;
    for (const qelIndividualData* ind : individuals) {
      std::vector<qelReal> L(R, 0.0);
      for (unsigned long r = 1; r <= R; ++r) {
        for (const qelObservationData& o : ind->theObservations) {
          const std::vector<bool> available = {o.availability[0] != 0, true,
                                               o.availability[2] != 0};
          L[r - 1] += shiftedLogitLogProba(
              utilities(b, o, r), available,
              static_cast<std::size_t>(o.choice - 1), smu);
        }
      }
      total += ind->theObservations.front().weight * logMean(L);
    }
    return total;
  }

  // The exponentials of the shifted arguments s mu V_j - max_i s mu V_i
  // that underflow (at most the smallest normal number) over every draw
  // of every individual's rows.
  unsigned long simulatedUnderflows(const qelVariables& b, qelReal smu) {
    const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
    unsigned long count = 0;
    for (const qelIndividualData* ind : individuals) {
      for (unsigned long r = 1; r <= R; ++r) {
        for (const qelObservationData& o : ind->theObservations) {
          const std::vector<qelReal> v = utilities(b, o, r);
          const std::vector<bool> available = {o.availability[0] != 0, true,
                                               o.availability[2] != 0};
          qelReal top = -std::numeric_limits<qelReal>::infinity();
          for (std::size_t j = 0; j < 3; ++j) {
            if (available[j]) top = std::max(top, smu * v[j]);
          }
          for (std::size_t j = 0; j < 3; ++j) {
            if (available[j] && std::exp(smu * v[j] - top) <= qelMinReal) {
              ++count;
            }
          }
        }
      }
    }
    return count;
  }
  unsigned long underflows() const {
    return static_cast<const qelProbaMnlPanelModel&>(*model).getUnderflow();
  }

  std::unique_ptr<qelUtility> full;
  qelLinearUtility* linear = NULL;
  std::vector<unsigned long> ids;
  unsigned long bT = 0, sT = 0, bC = 0;
  unsigned long drawId = 0;
};

// A negative scale makes the alternative of the largest argument that of
// the smallest utility; with the mu and scale derivatives the weights of
// the gradient go through the probabilities, without them they do not:
// both give the same beta gradient.
TEST_P(PreparedPanel, ValueAndGradientAgainstAnIndependentSimulation) {
  const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
  for (const qelIndividualData* ind : individuals) {
    qelPreparedUtilities* p = linear->prepareObservations(
        ind->theObservations.data(), ind->theObservations.size(), beta, R);
    ASSERT_NE(nullptr, p);
    std::vector<unsigned long> chosen;  // alternative ids 1 to 3
    for (const qelObservationData& o : ind->theObservations) {
      chosen.push_back(o.choice - 1);
    }
    p->prepareDraws(chosen.data(), true);
    // In the second and third models each alternative has one term with
    // a draw; in the second each has the same two derivative sums, in the
    // third only that of T is in every alternative.
    EXPECT_EQ(uniform() ? 1u : 0u, p->uniformValueWidth());
    EXPECT_EQ(GetParam() == 1 ? 2u : 0u, p->uniformSumWidth());
    EXPECT_EQ(std::vector<std::size_t>({0, 2, 1})[GetParam()],
              p->commonSumWidth());
  }
  for (qelReal scale : {1.0, -0.7, 2.5}) {
    SCOPED_TRACE(scale);
    // Individual 1's third row has one exponential that underflows at each
    // of these scales, whichever alternative's argument is the largest.
    const unsigned long expectedUnderflows =
        simulatedUnderflows(*beta, scale);
    EXPECT_EQ(R, expectedUnderflows);
    qelVariables g(beta->size(), 0.0);
    unsigned long before = underflows();
    const qelReal ll = panelLogLike(*model, true, &g, NULL, NULL, scale);
    EXPECT_EQ(qelTRUE, success);
    EXPECT_EQ(expectedUnderflows, underflows() - before);
    const qelReal expected = simulated(*beta, scale);
    EXPECT_NEAR(expected, ll, 1e-12 * std::fabs(expected));
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!compBeta[ids[k]]) continue;
      const qelReal fd = centralDifference(
          *beta, ids[k], [&]() { return simulated(*beta, scale); });
      EXPECT_NEAR(fd, g[ids[k]], 1e-6 * std::max(1.0, std::fabs(fd)))
          << "beta " << k;
    }

    qelVariables gWith(beta->size(), 0.0);
    qelReal dmu = 0.0, dscale = 0.0;
    // The general steps, which the mu and scale derivatives take, sum the
    // exponentials in another order, and count the same underflows.
    before = underflows();
    EXPECT_NEAR(ll,
                panelLogLike(*model, true, &gWith, NULL, &dmu, scale, &dscale),
                1e-12 * std::fabs(ll));
    EXPECT_EQ(expectedUnderflows, underflows() - before);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!compBeta[ids[k]]) continue;
      EXPECT_NEAR(g[ids[k]], gWith[ids[k]], 1e-13 * std::fabs(g[ids[k]]))
          << "beta " << k;
    }
    // s mu enters as a product: d/dmu = s d/d(s mu), d/ds = mu d/d(s mu).
    const qelReal h = 1e-6;
    const qelReal dsmu = (simulated(*beta, scale + h) -
                          simulated(*beta, scale - h)) / (2.0 * h);
    EXPECT_NEAR(scale * dsmu, dmu, 1e-6 * std::max(1.0, std::fabs(dmu)));
    EXPECT_NEAR(dsmu, dscale, 1e-6 * std::max(1.0, std::fabs(dscale)));
  }
}

// A scale that is not finite leaves no finite exponential to take: the
// individual fails, it is not an error and adds nothing.
TEST_P(PreparedPanel, InfiniteScaleFailsTheIndividual) {
  qelVariables g(beta->size(), 0.0);
  const qelReal ll = panelLogLike(
      *model, true, &g, NULL, NULL, std::numeric_limits<qelReal>::infinity());
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(0.0, ll);
}

INSTANTIATE_TEST_SUITE_P(Models, PreparedPanel, ::testing::Values(0, 1, 2));

}  // namespace
