// The frame of the probability models over a family whose per-draw
// probabilities and derivatives are given by the test: the average over
// the draws, the weight, the SNP factor and its derivative, failures.

#include "proba_testHelpers.h"

namespace {

// Per-draw probability p[r - 1] with derivative d[r - 1] with respect to
// beta 0; the log form gives the logarithm and d / p.
class GivenDraws : public qelProbaModel {
 public:
  GivenDraws(std::vector<qelReal> p, std::vector<qelReal> d)
      : qelProbaModel(NULL), p(p), d(d) {}
  qelReal evalProbaPerDraw(qelBoolean logOfProba, qelObservationData*,
                           unsigned long r, qelVariables*, const qelVariables*,
                           qelReal, qelBoolean noDerivative,
                           const std::vector<qelBoolean>& compBeta,
                           const std::vector<qelBoolean>&, qelBoolean,
                           qelBoolean, qelVariables* betaDeriv, qelVariables*,
                           qelReal*, qelReal*, const qelReal*,
                           qelSecondDerivatives*, qelBoolean snpActive,
                           qelReal snpFactor, qelBoolean* success,
                           qelError*&) override {
    if (r == failAt) {
      recordFailure(success, "given failure");
      return 0.0;
    }
    const qelReal pr = p[r - 1];
    if (!noDerivative && compBeta[0]) {
      (*betaDeriv)[0] += logOfProba ? d[r - 1] / pr
                                    : (snpActive ? snpFactor : 1.0) * d[r - 1];
    }
    return logOfProba ? std::log(pr) : pr;
  }
  qelString getModelName(qelError*&) override { return "given"; }
  void generateCppCodePerDraw(std::ostream&, const qelCppDrawTarget&,
                              qelBoolean, qelError*&) override {}
  unsigned long failAt = 0;

 private:
  std::vector<qelReal> p, d;
};

class Frame : public probatest::ProbaFixture {
 protected:
  // Two draws of B_T's random coefficient; with `snp`, one SNP term of
  // coefficient DELTA over it.
  void loadTwoDraws(bool snp) {
    load("[Choice]\nCHOICE\n[Beta]\n" + probatest::fixtureBetas() +
             "S_T 0.05 -10 10 0\nDELTA 0.5 -10 10 0\n[Utilities]\n"
             "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
             "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
             "3 C AV3 B_T [ S_T ] * T3\n[Draws]\n2\n" +
             std::string(snp ? "[SNP]\nB_T_S_T 1 DELTA\n" : "") +
             "[Model]\n$MNL\n",
         probatest::fixtureData());
    observation = *observations[0];
    // One SNP term: 1 at the first draw, -1 at the second.
    observation.unifDrawsForSnpPolynomial = {1.0, -1.0};
    delta = qelModelSpec::the()->getBetaId("DELTA", err);
    (*beta)[delta] = 0.5;
  }
  qelReal term(qelProbaModel& m, qelVariables* g) {
    return m.evalProbaLog(&observation, NULL, beta, x, 1.0, qelBadId,
                          g == NULL, compBeta, compParam, qelFALSE, qelFALSE,
                          g, NULL, NULL, NULL, mu, NULL, &success, NULL,
                          qelFALSE, NULL, err);
  }
  qelObservationData observation;
  unsigned long delta = 0;
};

TEST_F(Frame, AverageOfTheDrawsTimesTheWeight) {
  loadTwoDraws(false);
  observation.weight = 2.0;
  GivenDraws m({0.2, 0.4}, {0.1, 0.3});
  qelVariables g(beta->size(), 0.0);
  EXPECT_NEAR(2.0 * std::log(0.3), term(m, &g), 1e-12);
  EXPECT_NEAR(2.0 / 0.6 * 0.4, g[0], 1e-12);
  EXPECT_EQ(qelTRUE, success);
}

TEST_F(Frame, SnpFactorAndItsCoefficientsDerivative) {
  loadTwoDraws(true);
  ASSERT_EQ(qelTRUE, qelModelSpec::the()->applySnpTransform());
  GivenDraws m({0.2, 0.4}, {0.0, 0.0});
  qelVariables g(beta->size(), 0.0);
  // D = 1.25, Q = 1.5 and 0.5, F = 1.8 and 0.2: sum 0.44 over 2 draws.
  EXPECT_NEAR(std::log(0.22), term(m, &g), 1e-12);
  EXPECT_NEAR(-0.436364, g[delta], 1e-6);
  // Against a central difference of the term in delta.
  const qelReal fd =
      centralDifference(*beta, delta, [&]() { return term(m, NULL); });
  EXPECT_NEAR(fd, g[delta], 1e-8);
}

TEST_F(Frame, SnpWithOneDrawIsRefusedOnEveryPath) {
  loadTwoDraws(true);
  qelModelSpec::the()->setNumberOfDraws(1);
  GivenDraws m({0.2}, {0.0});
  for (bool derivatives : {false, true}) {
    qelVariables g(beta->size(), 0.0);
    term(m, derivatives ? &g : NULL);
    ASSERT_NE(static_cast<qelError*>(NULL), err);
    EXPECT_EQ(
        "Error: SNP terms are meaningless when no random parameter is present",
        err->describe());
    delete err;
    err = NULL;
  }
}

TEST_F(Frame, ZeroDrawsAndFailedDraws) {
  loadTwoDraws(false);
  qelVariables g(beta->size(), 0.0);
  // One draw of 0 is a valid draw of a mixture.
  GivenDraws oneZero({0.0, 0.4}, {0.0, 0.3});
  EXPECT_NEAR(std::log(0.2), term(oneZero, &g), 1e-12);
  EXPECT_EQ(qelTRUE, success);
  // An average of 0 is a failure.
  GivenDraws allZero({0.0, 0.0}, {0.0, 0.0});
  EXPECT_EQ(0.0, term(allZero, NULL));
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
  // A failed draw stops the observation: no derivative is handed back.
  success = qelTRUE;
  GivenDraws second({0.2, 0.4}, {0.1, 0.3});
  second.failAt = 2;
  g.assign(beta->size(), 0.0);
  EXPECT_EQ(0.0, term(second, &g));
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(qelVariables(beta->size(), 0.0), g);
  EXPECT_EQ("given failure", second.getFailureCause());
  // No draw in use for a mixture is an error.
  qelModelSpec::the()->setNumberOfDraws(0);
  term(second, NULL);
  EXPECT_NE(static_cast<qelError*>(NULL), err);
}

}  // namespace
