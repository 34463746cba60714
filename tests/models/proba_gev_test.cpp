// The GEV model over the nested and cross-nested logit functions: values
// against the closed forms of the generating functions, gradients (betas,
// nest parameters, mu, scale) against central differences, failures.

#include "proba_testHelpers.h"
#include "qelCNL.h"
#include "qelItemTermSizes.h"
#include "qelNL.h"
#include "qelProbaGevModel.h"
#include "qelProbaMnlModel.h"

namespace {

using probatest::ProbaFixture;
using probatest::TestUtility;

// A nest of the closed form: its coefficient and the alpha of each of the
// three alternatives (0: not in the nest).
struct Nest {
  qelReal coefficient;
  qelReal alpha[3];
};

// ln P_c under G = sum_m (sum_i alpha_mi^(mu_m/mu) y_i^mu_m)^(mu/mu_m):
// P_c = y_c G_c / (mu G).
qelReal closedLogProba(const std::vector<Nest>& nests,
                       const std::vector<qelReal>& v,
                       const std::vector<bool>& available, std::size_t c,
                       qelReal mu) {
  qelReal g = 0.0, gc = 0.0;
  for (const Nest& n : nests) {
    qelReal s = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!available[i] || n.alpha[i] == 0.0) continue;
      s += std::pow(n.alpha[i], n.coefficient / mu) *
           std::pow(std::exp(v[i]), n.coefficient);
    }
    if (s <= 0.0) continue;
    g += std::pow(s, mu / n.coefficient);
    if (available[c] && n.alpha[c] != 0.0) {
      gc += mu * std::pow(n.alpha[c], n.coefficient / mu) *
            std::pow(std::exp(v[c]), n.coefficient - 1.0) *
            std::pow(s, mu / n.coefficient - 1.0);
    }
  }
  return std::log(std::exp(v[c]) * gc / (mu * g));
}

struct Row {
  qelReal t1, t2, t3;
  bool av3;
  std::size_t chosen;
};
const Row rows[] = {{10, 12, 15, true, 0},
                    {20, 15, 10, true, 1},
                    {5, 8, 30, true, 2},
                    {30, 25, 20, false, 1}};

qelReal closedLogLike(const std::vector<Nest>& nests) {
  qelReal total = 0.0;
  for (const Row& r : rows) {
    const std::vector<qelReal> v = {0.5 - 0.1 * r.t1, -0.2 - 0.1 * r.t2,
                                    -0.1 * r.t3};
    total += closedLogProba(nests, v, {true, true, r.av3}, r.chosen, 1.0);
  }
  return total;
}

class GevModel : public ProbaFixture {
 protected:
  void loadGev(const std::string& sections, const std::string& type,
               const std::string& extraBetas = "") {
    load(probatest::fixtureModel(probatest::fixtureBetas() + extraBetas,
                                 sections, type),
         probatest::fixtureData());
    qelModelSpec* spec = qelModelSpec::the();
    (*beta)[spec->getBetaId("ASC_A", err)] = 0.5;
    (*beta)[spec->getBetaId("ASC_B", err)] = -0.2;
    (*beta)[spec->getBetaId("B_T", err)] = -0.1;
    utility.reset(new TestUtility(probatest::fixtureTerms()));
    if (type == "$NL") {
      gev.reset(new qelNL(err));
    } else {
      gev.reset(new qelCNL());
    }
    ASSERT_EQ(NULL, err);
    model.reset(new qelProbaGevModel(gev.get(), utility.get()));
    flagFreeModelParameters();
  }

  // The generating functions give derivatives for the free parameters
  // (and mu when it is estimated) only.
  void flagFreeModelParameters() {
    compParam.assign(x->size(), 0);
    qelIterator<qelBetaLikeParameter>* it =
        qelModelSpec::the()->createAllModelIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      if (!p.isFixed) compParam[p.id] = 1;
    }
  }

  // Every analytic derivative of the log-likelihood (betas, model
  // parameters, mu) against central differences of the value.
  void expectDerivativesMatchDifferences() {
    qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
    qelReal dmu = 0.0;
    const bool muFree = !qelModelSpec::the()->isMuFixed();
    loglike(*model, true, &g, &p, muFree ? &dmu : NULL);
    ASSERT_EQ(qelTRUE, success);
    auto value = [&]() { return loglike(*model, false); };
    for (std::size_t k = 0; k < beta->size(); ++k) {
      if (!compBeta[k]) continue;
      EXPECT_NEAR(centralDifference(*beta, k, value), g[k], 1e-6) << k;
    }
    for (std::size_t k = 0; k < x->size(); ++k) {
      if (!compParam[k]) continue;
      EXPECT_NEAR(centralDifference(*x, k, value), p[k], 1e-6) << k;
    }
    if (!muFree) return;
    qelVariables m(1, *mu);
    const qelReal fdMu = centralDifference(m, 0, [&]() {
      *mu = m[0];
      return value();
    });
    *mu = m[0];
    EXPECT_NEAR(fdMu, dmu, 1e-6);
  }

  std::unique_ptr<TestUtility> utility;
  std::unique_ptr<qelGEV> gev;
  std::unique_ptr<qelProbaGevModel> model;
};

const char* const nlNests = "[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n";

TEST_F(GevModel, NestedLogitValueAndDerivatives) {
  loadGev(nlNests, "$NL");
  EXPECT_EQ("Nested Logit Model", model->getModelName(err));
  const qelReal ll = loglike(*model, false);
  EXPECT_NEAR(-6.2036840917, ll, 1e-9);
  EXPECT_NEAR(closedLogLike({{2.0, {1, 1, 0}}, {1.0, {0, 0, 1}}}), ll, 1e-12);
  expectDerivativesMatchDifferences();
}

TEST_F(GevModel, NestedLogitWithEstimatedMu) {
  loadGev(std::string(nlNests) + "[Mu]\n0.8 0.1 1 0\n", "$NL");
  *mu = 0.8;
  (*x)[0] = 1.7;
  expectDerivativesMatchDifferences();
}

TEST_F(GevModel, NestedLogitWithUnitCoefficientsIsTheLogit) {
  loadGev(nlNests, "$NL");
  (*x)[0] = 1.0;
  EXPECT_NEAR(-6.1640611324, loglike(*model, false), 1e-9);
  // And so is its scale derivative.
  qelProbaMnlModel mnl(utility.get());
  qelObservationData* o = observations[1];
  qelReal gevScale = 0.0, mnlScale = 0.0;
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  model->evalProbaLog(o, NULL, beta, x, 0.7, qelBadId, qelFALSE, compBeta,
                      compParam, qelFALSE, qelTRUE, &g, &p, NULL, &gevScale,
                      mu, NULL, &success, NULL, qelFALSE, NULL, err);
  mnl.evalProbaLog(o, NULL, beta, x, 0.7, qelBadId, qelFALSE, compBeta,
                   compParam, qelFALSE, qelTRUE, &g, &p, NULL, &mnlScale, mu,
                   NULL, &success, NULL, qelFALSE, NULL, err);
  EXPECT_NEAR(mnlScale, gevScale, 1e-12);
  EXPECT_NE(0.0, gevScale);
}

TEST_F(GevModel, CrossNestedLogitValueAndDerivatives) {
  loadGev("[CNLNests]\nN1 2.0 1 10 0\nN2 1.5 1 10 0\n"
          "[CNLAlpha]\nA N1 1 0 1 1\nB N1 0.5 0 1 0\nB N2 0.5 0 1 0\n"
          "C N2 1 0 1 1\n",
          "$CNL");
  EXPECT_EQ("Cross-Nested Logit Model", model->getModelName(err));
  const qelReal ll = loglike(*model, false);
  EXPECT_NEAR(-7.3771546903, ll, 1e-9);
  EXPECT_NEAR(
      closedLogLike({{2.0, {1.0, 0.5, 0.0}}, {1.5, {0.0, 0.5, 1.0}}}), ll,
      1e-12);
  expectDerivativesMatchDifferences();
}

TEST_F(GevModel, MixtureOfANestedLogitInTheProbabilityForm) {
  load("[Choice]\nCHOICE\n[Beta]\n" + probatest::fixtureBetas() +
           "S_T 0.05 -10 10 0\n[Utilities]\n"
           "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
           "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
           "3 C AV3 B_T [ S_T ] * T3\n[Draws]\n3\n" +
           nlNests + "[Model]\n$NL\n",
       probatest::fixtureData());
  TestUtility u({{{"ASC_A", "ONE", -1}, {"B_T", "T1", -1}, {"S_T", "T1", 0}},
                 {{"ASC_B", "ONE", -1}, {"B_T", "T2", -1}, {"S_T", "T2", 0}},
                 {{"B_T", "T3", -1}, {"S_T", "T3", 0}}});
  qelNL nl(err);
  model.reset(new qelProbaGevModel(&nl, &u));
  flagFreeModelParameters();
  expectDerivativesMatchDifferences();
}

// A selection-bias coefficient adds to its alternative's term: P_j is
// proportional to y_j G_j exp(sb_j).
TEST_F(GevModel, SelectionBiasEntersTheTerm) {
  loadGev(std::string(nlNests) + "[SelectionBias]\n2 SB\n", "$NL",
          "SB 0.3 -10 10 0\n");
  ASSERT_EQ(qelTRUE, qelModelSpec::the()->correctForSelectionBias());
  const unsigned long sb = qelModelSpec::the()->getBetaId("SB", err);
  (*beta)[sb] = 0.3;
  compBeta[sb] = 1;
  // Closed form: alternative B's utility raised by 0.3 inside its own
  // term only, i.e. the nested logit with G_B scaled by exp(0.3).
  qelReal expected = 0.0;
  for (const Row& r : rows) {
    const std::vector<qelReal> v = {0.5 - 0.1 * r.t1, -0.2 - 0.1 * r.t2,
                                    -0.1 * r.t3};
    const std::vector<bool> av = {true, true, r.av3};
    qelReal num = 0.0, den = 0.0;
    for (std::size_t j = 0; j < 3; ++j) {
      if (!av[j]) continue;
      const qelReal pj = std::exp(closedLogProba(
          {{2.0, {1, 1, 0}}, {1.0, {0, 0, 1}}}, v, av, j, 1.0));
      const qelReal e = pj * (j == 1 ? std::exp(0.3) : 1.0);
      den += e;
      if (j == r.chosen) num = e;
    }
    expected += std::log(num / den);
  }
  EXPECT_NEAR(expected, loglike(*model, false), 1e-12);
  expectDerivativesMatchDifferences();
}

TEST_F(GevModel, RefusalsAndFailures) {
  loadGev(nlNests, "$NL");
  qelObservationData* o = observations[0];
  qelBoolean ok = qelTRUE;
  // SNP terms are refused.
  model->evalProbaPerDraw(qelTRUE, o, 1, beta, x, 1.0, qelTRUE, compBeta,
                          compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
                          NULL, mu, NULL, qelTRUE, 1.0, &ok, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: SNP not yet implemented for GEV models", err->describe());
  delete err;
  err = NULL;

  // A wrong number of parameter flags.
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  std::vector<qelBoolean> none;
  model->evalProbaPerDraw(qelTRUE, o, 1, beta, x, 1.0, qelFALSE, compBeta,
                          none, qelFALSE, qelFALSE, &g, &p, NULL, NULL, mu,
                          NULL, qelFALSE, 1.0, &ok, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: There should be 2 parameters instead of 0",
            err->describe());
  delete err;
  err = NULL;

  // A negative scale overflows nothing: the utilities are shifted by the
  // one of the largest argument of exp, and the value is the closed form
  // at y = exp(-V).
  const qelReal negative = model->evalProbaLog(
      o, NULL, beta, x, -1.0, qelBadId, qelTRUE, compBeta, compParam,
      qelFALSE, qelFALSE, NULL, NULL, NULL, NULL, mu, NULL, &success, NULL,
      qelFALSE, NULL, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_NEAR(closedLogProba({{2.0, {1, 1, 0}}, {1.0, {0, 0, 1}}},
                             {-(0.5 - 1.0), -(-0.2 - 1.2), -(-1.5)},
                             {true, true, true}, 0, 1.0),
              negative, 1e-12);
  EXPECT_EQ(0u, model->getOverflow());

  // A model without generating function has no name.
  qelProbaGevModel bare(NULL, utility.get());
  EXPECT_EQ("", bare.getModelName(err));
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ(0u, err->describe().find("Error: Pointer to qelGEV is NULL"));
}

}  // namespace

// The sizes of the terms of a nested logit's scores, in the pass that
// fills the scores' factor, against the closed form: with the nest NAB of
// coefficient m over A and B, C alone, and mu, ln P_c has the derivative
// sum_i (A_ci - sum_j P_j A_ji) dV_i along the utilities, A_ji =
// m [j = i] + (mu - m) q_i within NAB (q_i = y_i^m / sum_NAB y^m) and mu
// for C, each A_ji the sum of the terms [j = i] and G_ji y_i / G_j; the
// sizes weigh each utility's derivative with |w| sum_j ((j = c) + P_j)
// ([j = i] + |A_ji - [j = i]|), and mu's the utilities' magnitudes alike,
// over mu. The derivatives themselves are checked against the closed form
// first.
TEST_F(GevModel, NestedLogitTellsTheSizesOfItsScoresTerms) {
  loadGev(std::string(nlNests) + "[Mu]\n0.8 0.1 1 0\n", "$NL");
  const qelReal m = 1.7;
  *mu = 0.8;
  (*x)[0] = m;
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long ids[3] = {spec->getBetaId("ASC_A", err),
                                spec->getBetaId("ASC_B", err),
                                spec->getBetaId("B_T", err)};
  for (std::size_t r = 0; r < observations.size(); ++r) {
    SCOPED_TRACE(r);
    qelObservationData* o = observations[r];
    const Row& row = rows[r];
    const qelReal t[3] = {row.t1, row.t2, row.t3};
    const std::vector<qelReal> v = {0.5 - 0.1 * t[0], -0.2 - 0.1 * t[1],
                                    -0.1 * t[2]};
    const bool available[3] = {true, true, row.av3};
    // The closed form's probabilities and A.
    const qelReal ya = std::pow(std::exp(v[0]), m);
    const qelReal yb = std::pow(std::exp(v[1]), m);
    const qelReal q[2] = {ya / (ya + yb), yb / (ya + yb)};
    qelReal a[3][3] = {};
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) a[j][i] = (i == j ? m : 0.0) + (*mu - m) * q[i];
    }
    a[2][2] = *mu;
    qelReal p[3] = {};
    for (std::size_t j = 0; j < 3; ++j) {
      if (!available[j]) continue;
      p[j] = std::exp(closedLogProba({{m, {1, 1, 0}}, {1.0, {0, 0, 1}}}, v,
                                     {true, true, row.av3}, j, *mu));
    }
    const qelReal dv[3][3] = {{1, 0, t[0]}, {0, 1, t[1]}, {0, 0, t[2]}};
    qelReal weight[3] = {};
    qelReal gradient[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!available[i]) continue;
      qelReal score = a[row.chosen][i];
      for (std::size_t j = 0; j < 3; ++j) {
        if (!available[j]) continue;
        // The terms of A_ji: [j = i] and G_ji y_i / G_j, each its size.
        const qelReal g = a[j][i] - (i == j ? 1.0 : 0.0);
        weight[i] += ((j == row.chosen ? 1.0 : 0.0) + p[j]) *
                     ((i == j ? 1.0 : 0.0) + std::fabs(g));
        score -= p[j] * a[j][i];
      }
      for (int k = 0; k < 3; ++k) gradient[k] += o->weight * score * dv[i][k];
    }
    qelItemTermSizes sizes;
    sizes.reset(beta->size(), x->size());
    model->setTermSizes(&sizes);
    qelVariables g(beta->size(), 0.0), dp(x->size(), 0.0);
    qelReal dmu = 0.0;
    model->evalProbaLog(o, NULL, beta, x, 1.0, qelBadId, qelFALSE, compBeta,
                        compParam, qelTRUE, qelFALSE, &g, &dp, &dmu, NULL, mu,
                        NULL, &success, NULL, qelFALSE, NULL, err);
    model->setTermSizes(NULL);
    ASSERT_EQ(qelTRUE, success);
    ASSERT_EQ(NULL, err);
    EXPECT_TRUE(sizes.told);
    qelReal utilities = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      if (available[i]) utilities += weight[i] * std::fabs(v[i]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(gradient[k], g[ids[k]], 1e-12) << k;
      qelReal expected = 0.0;
      for (std::size_t i = 0; i < 3; ++i) {
        if (available[i]) expected += weight[i] * std::fabs(dv[i][k]);
      }
      EXPECT_NEAR(std::fabs(o->weight) * expected, sizes.beta[ids[k]],
                  1e-12 * expected)
          << k;
    }
    EXPECT_NEAR(std::fabs(o->weight / *mu) * utilities, sizes.mu,
                1e-12 * utilities);
  }
}
