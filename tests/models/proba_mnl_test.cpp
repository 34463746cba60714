// The multinomial logit model through the observation frame: values,
// gradients, mu and scale derivatives, the analytic Hessian, the
// probability form of a mixture, aggregate observations and failures.

#include <sstream>

#include "proba_testHelpers.h"
#include "qelAggregateObservationData.h"
#include "qelProbaMnlModel.h"
#include "qelSecondDerivatives.h"

namespace {

using probatest::ProbaFixture;
using probatest::TestUtility;

// The fixture's rows, for the independent computation.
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

// The fixture's log-likelihood at (ascA, ascB, bt), weighted or not.
qelReal fixtureLogLike(qelReal ascA, qelReal ascB, qelReal bt, qelReal mu,
                       bool weighted) {
  qelReal total = 0.0;
  for (const Row& r : rows) {
    const std::vector<qelReal> v = {ascA + bt * r.t1, ascB + bt * r.t2,
                                    bt * r.t3};
    const std::vector<bool> av = {true, true, r.av3};
    total += (weighted ? r.w : 1.0) *
             probatest::logitLogProba(v, av, r.chosen, mu);
  }
  return total;
}

class MnlModel : public ProbaFixture {
 protected:
  void loadFixture(const std::string& extra) {
    load(probatest::fixtureModel(probatest::fixtureBetas(), extra),
         probatest::fixtureData());
    // The model file's numbers pass through single precision; the
    // expected values are those of the exact start values.
    *beta = {0.5, -0.2, -0.1};
    utility.reset(new TestUtility(probatest::fixtureTerms()));
    model.reset(new qelProbaMnlModel(utility.get()));
  }

  // Gradient of the model's log-likelihood against central differences
  // of its own value, entry by entry.
  void expectGradientMatchesDifferences(const qelVariables& gradient) {
    for (std::size_t k = 0; k < beta->size(); ++k) {
      const qelReal fd = centralDifference(
          *beta, k, [&]() { return loglike(*model, false); });
      EXPECT_NEAR(fd, gradient[k], 1e-6) << "beta " << k;
    }
  }

  std::unique_ptr<TestUtility> utility;
  std::unique_ptr<qelProbaMnlModel> model;
};

TEST_F(MnlModel, UnweightedLogLikelihoodAndGradient) {
  loadFixture("");
  qelVariables gradient(beta->size(), 0.0);
  const qelReal ll = loglike(*model, true, &gradient);
  EXPECT_NEAR(-6.1640611324, ll, 1e-9);
  EXPECT_NEAR(fixtureLogLike(0.5, -0.2, -0.1, 1.0, false), ll, 1e-12);
  EXPECT_EQ(qelTRUE, success);
  // The value without derivatives is the same.
  EXPECT_NEAR(ll, loglike(*model, false), 1e-12);
  expectGradientMatchesDifferences(gradient);
}

// Observations of weight 1 and one draw add their derivatives straight
// into the caller's vector: what it held stays, and a coefficient that the
// flags leave out is not touched.
TEST_F(MnlModel, UnitWeightDerivativesAddIntoTheFlaggedEntriesOnly) {
  loadFixture("");
  qelVariables full(beta->size(), 0.0);
  loglike(*model, true, &full);
  compBeta[1] = qelFALSE;
  qelVariables gradient(beta->size(), 1.0);
  loglike(*model, true, &gradient);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_NEAR(1.0 + full[0], gradient[0], 1e-12);
  EXPECT_EQ(1.0, gradient[1]);
  EXPECT_NEAR(1.0 + full[2], gradient[2], 1e-12);
}

TEST_F(MnlModel, WeightedHessianIsThatOfMinusTheLogLikelihood) {
  loadFixture("[Weight]\nW\n");
  qelVariables gradient(beta->size(), 0.0);
  qelSecondDerivatives second(beta->size());
  const qelReal ll = loglike(*model, true, &gradient, NULL, NULL, &second);
  EXPECT_NEAR(-8.3338288802, ll, 1e-9);
  EXPECT_NEAR(fixtureLogLike(0.5, -0.2, -0.1, 1.0, true), ll, 1e-12);
  expectGradientMatchesDifferences(gradient);

  const qelReal expected[3][3] = {{1.647512, -1.251939, 2.571201},
                                  {-1.251939, 1.468327, -2.911746},
                                  {2.571201, -2.911746, 66.056557}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      // The table holds second derivatives of the log-likelihood.
      EXPECT_NEAR(expected[i][j], -second.element(i, j), 5e-6) << i << "," << j;
      // And they are those of the analytic gradient, by differences.
      const qelReal fd = centralDifference(*beta, j, [&]() {
        qelVariables g(beta->size(), 0.0);
        loglike(*model, true, &g);
        return g[i];
      });
      EXPECT_NEAR(fd, second.element(i, j), 1e-6) << i << "," << j;
    }
  }
}

TEST_F(MnlModel, FixedMuOfTwoEntersValueGradientAndHessian) {
  loadFixture("[Weight]\nW\n\n[Mu]\n2 0 10 1\n");
  qelVariables gradient(beta->size(), 0.0);
  qelSecondDerivatives second(beta->size());
  const qelReal ll = loglike(*model, true, &gradient, NULL, NULL, &second);
  EXPECT_NEAR(-11.2728693022, ll, 1e-9);
  EXPECT_NEAR(fixtureLogLike(0.5, -0.2, -0.1, 2.0, true), ll, 1e-12);
  expectGradientMatchesDifferences(gradient);
  EXPECT_NEAR(5.434433, -second[0][0], 5e-6);
  EXPECT_NEAR(4.707468, -second[1][1], 5e-6);
  EXPECT_NEAR(170.605334, -second[2][2], 5e-6);
}

// A beta left out of the derivatives (a fixed one) has no row or column:
// the others are those of the full table, and the flags may change
// between calls of one model.
TEST_F(MnlModel, HessianCoversTheFlaggedBetasOnly) {
  loadFixture("[Weight]\nW\n");
  qelVariables gradient(beta->size(), 0.0);
  qelSecondDerivatives full(beta->size());
  loglike(*model, true, &gradient, NULL, NULL, &full);
  compBeta[1] = qelFALSE;
  qelSecondDerivatives partial(beta->size());
  loglike(*model, true, &gradient, NULL, NULL, &partial);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      const qelReal expected =
          (i == 1 || j == 1) ? 0.0 : full.element(i, j);
      EXPECT_EQ(expected, partial.element(i, j)) << i << "," << j;
    }
  }
  compBeta[1] = qelTRUE;
  qelSecondDerivatives again(beta->size());
  loglike(*model, true, &gradient, NULL, NULL, &again);
  EXPECT_EQ(full.element(1, 2), again.element(2, 1));
  EXPECT_NE(0.0, again.element(1, 2));
}

TEST_F(MnlModel, MuAndScaleDerivativesInBothForms) {
  loadFixture("[Mu]\n1.3 0 10 0\n");
  *mu = 1.3;
  // One observation, group scale 0.8, single draw (log form).
  qelObservationData* o = observations[0];
  auto term = [&](qelReal scale) {
    return model->evalProbaLog(o, NULL, beta, x, scale, qelBadId, qelTRUE,
                               compBeta, compParam, qelFALSE, qelFALSE, NULL,
                               NULL, NULL, NULL, mu, NULL, &success, NULL,
                               qelFALSE, NULL, err);
  };
  qelVariables g(beta->size(), 0.0);
  qelReal dmu = 0.0, dscale = 0.0;
  model->evalProbaLog(o, NULL, beta, x, 0.8, qelBadId, qelFALSE, compBeta,
                      compParam, qelTRUE, qelTRUE, &g, NULL, &dmu, &dscale, mu,
                      NULL, &success, NULL, qelFALSE, NULL, err);
  ASSERT_EQ(NULL, err);
  qelVariables muVector(1, *mu);
  const qelReal fdMu = centralDifference(muVector, 0, [&]() {
    *mu = muVector[0];
    return term(0.8);
  });
  *mu = 1.3;
  qelVariables scaleVector(1, 0.8);
  const qelReal fdScale = centralDifference(
      scaleVector, 0, [&]() { return term(scaleVector[0]); });
  EXPECT_NEAR(fdMu, dmu, 1e-6);
  EXPECT_NEAR(fdScale, dscale, 1e-6);

  // The probability form gives the derivatives of P itself.
  qelReal pmu = 0.0, pscale = 0.0;
  qelBoolean drawSuccess = qelTRUE;
  const qelReal p = model->evalProbaPerDraw(
      qelFALSE, o, 1, beta, x, 0.8, qelFALSE, compBeta, compParam, qelTRUE,
      qelTRUE, &g, NULL, &pmu, &pscale, mu, NULL, qelFALSE, 0.0,
      &drawSuccess, err);
  EXPECT_NEAR(p * dmu, pmu, 1e-12);
  EXPECT_NEAR(p * dscale, pscale, 1e-12);
}

TEST_F(MnlModel, WorkedTwoAlternativeDerivatives) {
  // Chosen utility 1, other 0, s = 2, mu = 0.5: P = e / (1 + e).
  load("[Choice]\nCHOICE\n[Beta]\nB 1 -10 10 0\n[Utilities]\n"
       "1 A ONE B * X1\n2 B ONE B * X2\n[Model]\n$MNL\n",
       "ONE CHOICE X1 X2\n1 1 1 0\n");
  TestUtility u({{{"B", "X1", -1}}, {{"B", "X2", -1}}});
  qelProbaMnlModel m(&u);
  const qelReal half = 0.5;
  qelVariables g(beta->size(), 0.0);
  qelReal dmu = 0.0, dscale = 0.0;
  qelBoolean ok = qelTRUE;
  const qelReal logP = m.evalProbaPerDraw(
      qelTRUE, observations[0], 1, beta, x, 2.0, qelFALSE, compBeta, compParam,
      qelTRUE, qelTRUE, &g, NULL, &dmu, &dscale, &half, NULL, qelFALSE, 0.0,
      &ok, err);
  const qelReal pc = std::exp(1.0) / (1.0 + std::exp(1.0));
  EXPECT_NEAR(std::log(pc), logP, 1e-12);
  EXPECT_NEAR(2.0 * (1 - pc), dmu, 1e-12);
  EXPECT_NEAR(0.5 * (1 - pc), dscale, 1e-12);
  EXPECT_NEAR(1.0 * (1 - pc), g[0], 1e-12);  // mu s (x1 - x2)(1 - P)

  // Probability form with an SNP factor of 1.5: every derivative of P is
  // weighted, the value is not.
  qelVariables gp(beta->size(), 0.0);
  qelReal pmu = 0.0, pscale = 0.0;
  const qelReal p = m.evalProbaPerDraw(
      qelFALSE, observations[0], 1, beta, x, 2.0, qelFALSE, compBeta,
      compParam, qelTRUE, qelTRUE, &gp, NULL, &pmu, &pscale, &half, NULL,
      qelTRUE, 1.5, &ok, err);
  EXPECT_NEAR(pc, p, 1e-12);
  EXPECT_NEAR(1.5 * 0.1966119, gp[0], 1e-7);
  EXPECT_NEAR(0.5898358, pmu, 1e-7);
  EXPECT_NEAR(0.1474589, pscale, 1e-7);
  EXPECT_EQ(qelTRUE, ok);
  EXPECT_EQ(NULL, err);
}

TEST_F(MnlModel, MixtureOverThreeDrawsAveragesProbabilities) {
  load("[Choice]\nCHOICE\n[Beta]\n" + probatest::fixtureBetas() +
           "S_T 0.05 -10 10 0\n[Utilities]\n"
           "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
           "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
           "3 C AV3 B_T [ S_T ] * T3\n[Weight]\nW\n[Draws]\n3\n"
           "[Model]\n$MNL\n",
       probatest::fixtureData());
  ASSERT_EQ(qelTRUE, qelModelSpec::the()->isMixedLogit());
  ASSERT_EQ(3u, qelProbaModel::drawCount());
  TestUtility u({{{"ASC_A", "ONE", -1}, {"B_T", "T1", -1}, {"S_T", "T1", 0}},
                 {{"ASC_B", "ONE", -1}, {"B_T", "T2", -1}, {"S_T", "T2", 0}},
                 {{"B_T", "T3", -1}, {"S_T", "T3", 0}}});
  model.reset(new qelProbaMnlModel(&u));
  qelVariables gradient(beta->size(), 0.0);
  const qelReal ll = loglike(*model, true, &gradient);
  EXPECT_EQ(qelTRUE, success);

  qelBoolean found = qelFALSE;
  const qelReal bt = qelModelSpec::the()->getBeta("B_T", &found).estimated;
  const qelReal st = qelModelSpec::the()->getBeta("S_T", &found).estimated;
  qelReal expected = 0.0;
  for (std::size_t n = 0; n < observations.size(); ++n) {
    const Row& r = rows[n];
    qelReal mean = 0.0;
    for (std::size_t d = 0; d < 3; ++d) {
      const qelReal b = bt + st * observations[n]->getDraw(d + 1, 0);
      const std::vector<qelReal> v = {(*beta)[0] + b * r.t1,
                                      (*beta)[1] + b * r.t2, b * r.t3};
      mean += std::exp(probatest::logitLogProba(v, {true, true, r.av3},
                                                r.chosen, 1.0)) / 3.0;
    }
    expected += r.w * std::log(mean);
  }
  EXPECT_NEAR(expected, ll, 1e-12);
  expectGradientMatchesDifferences(gradient);
  EXPECT_NE(0.0, gradient[qelModelSpec::the()->getBetaId("S_T", err)]);

  // The specification's linear utility adds the derivatives of the terms
  // without draws once per observation, with the draws' weights summed:
  // the same value and gradient, twice in a row.
  std::unique_ptr<qelUtility> linear(
      qelModelSpec::the()->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, linear->separatesDrawTerms());
  qelProbaMnlModel own(linear.get());
  for (int pass = 0; pass < 2; ++pass) {
    qelVariables g(beta->size(), 0.0);
    EXPECT_NEAR(expected, loglike(own, true, &g), 1e-12);
    EXPECT_EQ(qelTRUE, success);
    for (std::size_t k = 0; k < g.size(); ++k) {
      EXPECT_NEAR(gradient[k], g[k], 1e-12) << k;
    }
  }
}

// w ln(a1 P1 + a2 P2) for two members of the weight w, with the shift that
// keeps very improbable members representable; a member of weight 0 is
// left out.
TEST_F(MnlModel, AggregateObservationIsItsWeightTimesTheLogOfTheSum) {
  loadFixture("");
  qelAggregateObservationData agg;
  agg.theMembers = {*observations[0], *observations[1], *observations[2]};
  agg.theMembers[0].aggWeight = 1.0;
  agg.theMembers[1].aggWeight = 0.5;
  agg.theMembers[2].weight = 0.0;
  // ln P of a fixture row at B_T = bt, the largest utility taken out.
  auto logProba = [](const Row& r, qelReal bt) {
    const qelReal v[3] = {0.5 + bt * r.t1, -0.2 + bt * r.t2, bt * r.t3};
    const qelReal top = qelMax(qelMax(v[0], v[1]), v[2]);
    qelReal sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += std::exp(v[j] - top);
    return v[r.chosen] - top - std::log(sum);
  };
  auto term = [&](bool derivatives, qelVariables* g) {
    return model->evalProbaLog(NULL, &agg, beta, x, 1.0, qelBadId,
                               !derivatives, compBeta, compParam, qelFALSE,
                               qelFALSE, g, NULL, NULL, NULL, mu, NULL,
                               &success, NULL, qelFALSE, NULL, err);
  };
  for (const qelReal w : {1.0, 2.0}) {
    SCOPED_TRACE(w);
    agg.theMembers[0].weight = w;
    agg.theMembers[1].weight = w;
    const qelReal sum = std::exp(logProba(rows[0], -0.1)) +
                        0.5 * std::exp(logProba(rows[1], -0.1));
    qelVariables g(beta->size(), 0.0);
    EXPECT_NEAR(w * std::log(sum), term(true, &g), 1e-12);
    EXPECT_NEAR(w * std::log(sum), term(false, NULL), 1e-12);
    for (std::size_t k = 0; k < g.size(); ++k) {
      const qelReal fd =
          centralDifference(*beta, k, [&]() { return term(false, NULL); });
      EXPECT_NEAR(fd, g[k], 1e-6 * (1.0 + std::fabs(fd))) << k;
    }
  }

  // Members whose own probabilities underflow: the sum stays finite.
  (*beta)[2] = 200.0;
  const qelReal l1 = logProba(rows[0], 200.0);
  const qelReal l2 = logProba(rows[1], 200.0);
  ASSERT_LT(qelMax(l1, l2), -745.0);  // exp(l) is 0 in double precision
  const qelReal top = qelMax(l1, l2 + std::log(0.5));
  EXPECT_NEAR(2.0 * (top + std::log(std::exp(l1 - top) +
                                    0.5 * std::exp(l2 - top))),
              term(false, NULL), 1e-9);
  EXPECT_EQ(qelTRUE, success);
}

// Numerical failures are values: false in the flag, a term of 0, no error;
// other errors stay errors.
TEST_F(MnlModel, FailuresGoThroughTheSuccessFlag) {
  loadFixture("");
  qelVariables g(beta->size(), 0.0);
  utility->failAt = 2;
  const qelReal failed = model->evalProbaLog(
      observations[0], NULL, beta, x, 1.0, qelBadId, qelFALSE, compBeta,
      compParam, qelFALSE, qelFALSE, &g, NULL, NULL, NULL, mu, NULL, &success,
      NULL, qelFALSE, NULL, err);
  EXPECT_EQ(0.0, failed);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ("Error: bad", model->getFailureCause());
  EXPECT_EQ(qelVariables(beta->size(), 0.0), g);

  // A flag already false is never set back to true by a good observation.
  utility->failAt = 0;
  model->evalProbaLog(observations[1], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                      compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                      NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                      err);
  EXPECT_EQ(qelFALSE, success);

  // An error that is not numerical ends the run.
  success = qelTRUE;
  utility->calls = 0;
  utility->failAt = 1;
  utility->failNumerical = false;
  model->evalProbaLog(observations[1], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                      compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                      NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                      err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: utility failed", err->describe());
  EXPECT_EQ(qelTRUE, success);
}

TEST_F(MnlModel, OverflowAndNotANumberFail) {
  loadFixture("");
  // s mu = -1000 overflows nothing: the utilities (0, -1, -3) are shifted
  // by the one of the largest argument (the chosen -3; arguments -3000,
  // -2000 and 0 after the shift), so ln P = -ln(1 + e^-2000 + e^-3000).
  EXPECT_NEAR(0.0,
              model->evalProbaLog(observations[2], NULL, beta, x, -1000.0,
                                  qelBadId, qelTRUE, compBeta, compParam,
                                  qelFALSE, qelFALSE, NULL, NULL, NULL, NULL,
                                  mu, NULL, &success, NULL, qelFALSE, NULL,
                                  err),
              1e-15);
  EXPECT_EQ(qelTRUE, success);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(0u, model->getOverflow());
  // The two exponentials of -2000 and -3000 underflow to 0; the smallest
  // argument is kept.
  EXPECT_EQ(2u, model->getUnderflow());
  EXPECT_EQ(-3000.0, model->getMinExpArgument());
  // A draw whose arguments are all far above the underflow counts none.
  model->evalProbaLog(observations[2], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                      compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                      NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                      err);
  EXPECT_EQ(2u, model->getUnderflow());
  EXPECT_EQ(-3000.0, model->getMinExpArgument());
  // An infinite utility still fails the draw.
  (*beta)[2] = 1e308;
  model->evalProbaLog(observations[2], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                      compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                      NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                      err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);

  // A log-probability that is not a number.
  success = qelTRUE;
  (*beta)[2] = std::nan("");
  model->evalProbaLog(observations[2], NULL, beta, x, 1.0, qelBadId, qelTRUE,
                      compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL,
                      NULL, NULL, mu, NULL, &success, NULL, qelFALSE, NULL,
                      err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(0u, model->getFailureCause().find("Cannot compute "));
}

TEST_F(MnlModel, InformationTextAndName) {
  loadFixture("");
  EXPECT_EQ("The minimum argument of exp was 1\n", model->getInfo());
  loglike(*model, false);
  std::ostringstream expected;
  expected << "The minimum argument of exp was "
           << model->getMinExpArgument() << "\n";
  EXPECT_LT(model->getMinExpArgument(), 0.0);
  EXPECT_EQ(expected.str(), model->getInfo());
  EXPECT_EQ("Multinomial Logit Model", model->getModelName(err));
}

TEST_F(MnlModel, SecondDerivativesNeedALinearUtility) {
  loadFixture("");
  TestUtility nonlinear(probatest::fixtureTerms(), false);
  model->setUtility(&nonlinear);
  qelVariables g(beta->size(), 0.0);
  qelSecondDerivatives second(beta->size());
  model->evalProbaLog(observations[0], NULL, beta, x, 1.0, qelBadId, qelFALSE,
                      compBeta, compParam, qelFALSE, qelFALSE, &g, NULL, NULL,
                      NULL, mu, &second, &success, NULL, qelFALSE, NULL, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Second derivatives are computed only for linear in "
            "parameters models",
            err->describe());
}

// The specification's own utility function, read from the model file,
// gives the same weighted log-likelihood and gradient.
TEST_F(MnlModel, TheSpecificationsLinearUtilityGivesTheSameTerms) {
  loadFixture("[Weight]\nW\n");
  std::unique_ptr<qelUtility> linear(
      qelModelSpec::the()->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  qelProbaMnlModel own(linear.get());
  qelVariables g(beta->size(), 0.0), expected(beta->size(), 0.0);
  EXPECT_NEAR(-8.3338288802, loglike(own, true, &g), 1e-9);
  loglike(*model, true, &expected);
  for (std::size_t k = 0; k < g.size(); ++k) {
    EXPECT_NEAR(expected[k], g[k], 1e-12) << k;
  }
}

}  // namespace
