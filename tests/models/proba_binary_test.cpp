// The binary probit and ordinal logit models: values against the closed
// forms, gradients against central differences, refusals and failures.

#include "proba_testHelpers.h"
#include "qelProbaOrdinalLogit.h"
#include "qelProbaProbitModel.h"

namespace {

using probatest::ProbaFixture;
using probatest::TestUtility;

// Normal distribution function through erfc, which keeps its precision in the lower tail where 1 +
// erf would cancel. Phi(0) is 0.5 * erfc(0) = 0.5.
qelReal Phi(qelReal z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
qelReal logistic(qelReal z) { return 1.0 / (1.0 + std::exp(-z)); }

class BinaryModels : public ProbaFixture {
 protected:
  // Checks the analytical gradient at the current point of beta and mu, so a test sets both before
  // calling. A failed assertion leaves this helper but not the calling test.
  void expectGradientMatchesDifferences(qelProbaModel& model) {
    qelVariables g(beta->size(), 0.0);
    loglike(model, true, &g);
    ASSERT_EQ(qelTRUE, success);
    for (std::size_t k = 0; k < beta->size(); ++k) {
      // The lambda evaluates the whole sample without derivatives, so the reference value does not
      // rest on the gradient being tested.
      const qelReal fd = centralDifference(
          *beta, k, [&]() { return loglike(model, false); });
      EXPECT_NEAR(fd, g[k], 1e-6) << "beta " << k;
    }
  }
};

// The second row is the one that chose alternative 2 and carries weight 2, so both the choice and
// the weight matter in the expected sum.
const char* const probitData =
    "ONE CHOICE X1 X2 W\n1 1 1.0 0.2 1\n1 2 0.4 1.5 2\n1 1 -0.3 0.1 1\n";

// The extra text lands between two sections, so it must be whole sections with their headers and
// end with a newline, or be empty.
std::string probitModel(const std::string& extra) {
  return "[Choice]\nCHOICE\n[Beta]\nASC 0.3 -10 10 0\nB_X 0.7 -10 10 0\n"
         "[Utilities]\n1 A ONE ASC * ONE + B_X * X1\n2 B ONE B_X * X2\n"
         "[Weight]\nW\n" +
         extra + "[Model]\n$BP\n";
}

TEST_F(BinaryModels, ProbitValueAndGradient) {
  load(probitModel("[Mu]\n1.5 0 10 1\n"), probitData);
  *beta = {0.3, 0.7};
  *mu = 1.5;
  TestUtility u({{{"ASC", "ONE", -1}, {"B_X", "X1", -1}},
                 {{"B_X", "X2", -1}}});
  qelProbaProbitModel model(&u);
  // One row per observation, one column per alternative. The first row gives 0.3 + 0.7 * 1.0 = 1.0
  // for A and 0.7 * 0.2 = 0.14 for B.
  const qelReal v[3][2] = {{0.3 + 0.7, 0.7 * 0.2},
                           {0.3 + 0.7 * 0.4, 0.7 * 1.5},
                           {0.3 - 0.7 * 0.3, 0.7 * 0.1}};
  // Each term is the chosen utility minus the other one, divided by mu: here mu acts as a standard
  // deviation, while the ordinal logit multiplies by it. The first row gives Phi(0.86 / 1.5), and
  // the second is reversed because B was chosen, Phi(0.47 / 1.5), counted twice for its weight.
  const qelReal expected = std::log(Phi((v[0][0] - v[0][1]) / 1.5)) +
                           2.0 * std::log(Phi((v[1][1] - v[1][0]) / 1.5)) +
                           std::log(Phi((v[2][0] - v[2][1]) / 1.5));
  EXPECT_NEAR(expected, loglike(model, false), 1e-9);
  expectGradientMatchesDifferences(model);
  EXPECT_EQ("Binary probit model", model.getModelName(err));
  EXPECT_EQ("No specific information available", model.getInfo());
}

TEST_F(BinaryModels, ProbitRefusals) {
  load(probitModel(""), probitData);
  TestUtility u({{{"ASC", "ONE", -1}, {"B_X", "X1", -1}},
                 {{"B_X", "X2", -1}}});
  qelProbaProbitModel model(&u);
  qelBoolean ok = qelTRUE;
  qelReal dmu = 0.0;
  qelVariables g(beta->size(), 0.0);
  // The first case asks for SNP without derivatives, the second for the derivative with respect to
  // mu with derivatives on.
  struct Case {
    qelBoolean snp, noDerivative, computeMu;
    std::string text;
  } cases[] = {
      {qelTRUE, qelTRUE, qelFALSE, "Error: SNP not yet implemented for Probit"},
      {qelFALSE, qelFALSE, qelTRUE, "Error: Not yet implemented"},
  };
  for (const Case& c : cases) {
    model.evalProbaPerDraw(qelTRUE, observations[0], 1, beta, x, 1.0,
                           c.noDerivative, compBeta, compParam, c.computeMu,
                           qelFALSE, &g, NULL, &dmu, NULL, mu, NULL, c.snp,
                           1.0, &ok, err);
    // Fatal, because the next line dereferences err.
    ASSERT_NE(static_cast<qelError*>(NULL), err) << c.text;
    EXPECT_EQ(c.text, err->describe());
    // The caller owns the reported error. It is reset so that the next case, and the call after
    // the loop, start without one.
    delete err;
    err = NULL;
  }
  // With mu asked but no derivative, the value is given.
  EXPECT_LT(model.evalProbaPerDraw(qelTRUE, observations[0], 1, beta, x, 1.0,
                                   qelTRUE, compBeta, compParam, qelTRUE,
                                   qelFALSE, NULL, NULL, NULL, NULL, mu, NULL,
                                   qelFALSE, 1.0, &ok, err),
            0.0);
  // The call above asks for the logarithm through its first argument, which is why its value is
  // compared with 0 from below.
  EXPECT_EQ(NULL, err);
  std::ostringstream code;
  const qelProbaModel::qelCppDrawTarget target = {qelTRUE, "g", qelFALSE, ""};
  model.generateCppCodePerDraw(code, target, qelTRUE, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Feature not implemented for probit models",
            err->describe());
  EXPECT_EQ("", code.str());
}

TEST_F(BinaryModels, ProbitUnderflowIsAFailure) {
  load(probitModel(""), probitData);
  TestUtility u({{{"ASC", "ONE", -1}, {"B_X", "X1", -1}},
                 {{"B_X", "X2", -1}}});
  qelProbaProbitModel model(&u);
  (*beta)[0] = -100.0;  // the first row chose A, now far below B
  // With ASC at -100 the utility of A is about 100 below that of B, and the normal distribution
  // function there is too small for a double and becomes 0, which has no finite logarithm. Such a
  // numerical failure is reported through success with a value of 0, and err stays NULL.
  EXPECT_EQ(0.0, model.evalProbaLog(observations[0], NULL, beta, x, 1.0,
                                    qelBadId, qelTRUE, compBeta, compParam,
                                    qelFALSE, qelFALSE, NULL, NULL, NULL, NULL,
                                    mu, NULL, &success, NULL, qelFALSE, NULL,
                                    err));
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(NULL, err);
}

// A group scale other than 1 would be ignored by these models: refused.
TEST_F(BinaryModels, GroupScalesOtherThanOneAreRefused) {
  // Group 1 has its scale fixed at 2. Being fixed is not enough: the models accept the value 1
  // alone.
  load(probitModel("[Group]\nONE\n[Scale]\n1 2 1 3 1\n"), probitData);
  TestUtility u({{{"ASC", "ONE", -1}, {"B_X", "X1", -1}},
                 {{"B_X", "X2", -1}}});
  qelProbaProbitModel probit(&u);
  // This specification has no OrdinalLogit section, so the ordinal model is expected to report the
  // scale and not an interval.
  qelProbaOrdinalLogit ordinal(&u);
  // The casts give the list one element type, which the loop needs to deduce it.
  for (qelProbaModel* m : {static_cast<qelProbaModel*>(&probit),
                           static_cast<qelProbaModel*>(&ordinal)}) {
    m->evalProbaLog(observations[0], NULL, beta, x, 2.0, qelBadId, qelTRUE,
                    compBeta, compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
                    NULL, mu, NULL, &success, NULL, qelFALSE, NULL, err);
    ASSERT_NE(static_cast<qelError*>(NULL), err);
    EXPECT_NE(std::string::npos,
              err->describe().find("The scale of group 1 is not fixed at 1"))
        << err->describe();
    delete err;
    err = NULL;
  }
}

// Three intervals: 1 below TAU2, 2 between TAU2 and TAU3, 3 above TAU3.
const char* const ordinalData =
    "ONE CHOICE X\n1 1 -1.0\n1 2 0.5\n1 3 2.0\n1 2 1.0\n";

// The betas are inserted inside the Beta section, so they must be parameter rows, and they must
// define TAU2 and TAU3, which the intervals name. B_0 is fixed at 0, which leaves B_X * X as the
// difference of the two utilities.
std::string ordinalModel(const std::string& betas) {
  return "[Choice]\nCHOICE\n[Beta]\nB_X 0.8 -10 10 0\nB_0 0 -10 10 1\n" +
         betas +
         "[Utilities]\n1 A ONE B_X * X\n2 B ONE B_0 * ONE\n"
         "[OrdinalLogit]\n1 $NONE\n2 TAU2\n3 TAU3\n[Mu]\n1.5 0 10 1\n"
         "[Model]\n$OL\n";
}

class OrdinalLogit : public BinaryModels {
 protected:
  // The text always holds thresholds in increasing order; the arguments then overwrite them in the
  // beta vector by id. A test can thus cross them without a different specification.
  void loadOrdinal(qelReal tau2, qelReal tau3) {
    load(ordinalModel("TAU2 -0.5 -10 10 0\nTAU3 1.0 -10 10 0\n"),
         ordinalData);
    qelModelSpec* spec = qelModelSpec::the();
    (*beta)[spec->getBetaId("B_X", err)] = 0.8;
    (*beta)[spec->getBetaId("TAU2", err)] = tau2;
    (*beta)[spec->getBetaId("TAU3", err)] = tau3;
    *mu = 1.5;
    utility.reset(
        new TestUtility({{{"B_X", "X", -1}}, {{"B_0", "ONE", -1}}}));
    model.reset(new qelProbaOrdinalLogit(utility.get()));
  }
  // The model works through a pointer to the utility. Members are destroyed in reverse order, so
  // the utility is declared first to outlive it.
  std::unique_ptr<TestUtility> utility;
  std::unique_ptr<qelProbaOrdinalLogit> model;
};

TEST_F(OrdinalLogit, ValueAndGradient) {
  loadOrdinal(-0.5, 1.0);
  const qelReal xs[4] = {-1.0, 0.5, 2.0, 1.0};
  const int choice[4] = {1, 2, 3, 2};
  qelReal expected = 0.0;
  // The probability of an interval is the logistic at its lower threshold minus that at its upper
  // one, with 1 and 0 at the open ends. For the first row d is -0.8, so it is 1 - logistic(1.5 *
  // -0.3) = 1 - 0.389 = 0.611. For the second d is 0.4, giving 0.794 - 0.289 = 0.505.
  for (int n = 0; n < 4; ++n) {
    const qelReal d = 0.8 * xs[n];
    const qelReal lo = (choice[n] == 1)   ? 1.0
                       : (choice[n] == 2) ? logistic(1.5 * (d + 0.5))
                                          : logistic(1.5 * (d - 1.0));
    const qelReal hi = (choice[n] == 1)   ? logistic(1.5 * (d + 0.5))
                       : (choice[n] == 2) ? logistic(1.5 * (d - 1.0))
                                          : 0.0;
    expected += std::log(lo - hi);
  }
  EXPECT_NEAR(expected, loglike(*model, false), 1e-12);
  expectGradientMatchesDifferences(*model);
  EXPECT_EQ("Ordinal logit model", model->getModelName(err));
  // An interval's upper bound is the threshold on the next row of the section, and the last
  // interval has none.
  EXPECT_EQ(
      "Ordinal logit with 3 intervals\nInterval 1: $NONE  --> TAU2\n"
      "Interval 2: TAU2  --> TAU3\nInterval 3: TAU3  --> $NONE\n",
      model->getInfo());
}

TEST_F(OrdinalLogit, CrossedThresholdsFailTheEvaluation) {
  loadOrdinal(1.0, -0.5);
  qelVariables g(beta->size(), 0.0);
  // The second row chose interval 2, the one bounded on both sides. With TAU2 at 1.0 and TAU3 at
  // -0.5 its probability would be 0.289 - 0.794, which is negative and has no logarithm.
  // Derivatives are requested, yet the gradient must stay untouched on failure.
  EXPECT_EQ(0.0, model->evalProbaLog(observations[1], NULL, beta, x, 1.0,
                                     qelBadId, qelFALSE, compBeta, compParam,
                                     qelFALSE, qelFALSE, &g, NULL, NULL, NULL,
                                     mu, NULL, &success, NULL, qelFALSE, NULL,
                                     err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(qelVariables(beta->size(), 0.0), g);
}

TEST_F(OrdinalLogit, UnknownIntervalAndRefusals) {
  loadOrdinal(-0.5, 1.0);
  // A copy, so that the changes to the choice and the availability do not reach the fixture's own
  // data.
  qelObservationData o = *observations[0];
  o.choice = 7;
  qelBoolean ok = qelTRUE;
  model->evalProbaPerDraw(qelTRUE, &o, 1, beta, x, 1.0, qelTRUE, compBeta,
                          compParam, qelFALSE, qelFALSE, NULL, NULL, NULL,
                          NULL, mu, NULL, qelFALSE, 1.0, &ok, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Interval 7 not defined for the Ordinal Logit",
            err->describe());
  delete err;
  err = NULL;
  // Either alternative unavailable: probability 1, whatever the interval.
  o.availability[1] = 0;
  // The choice is still 7, so the availability check has to come before the interval lookup that
  // failed above. The first argument now asks for the probability itself, hence 1 and not 0.
  EXPECT_EQ(1.0, model->evalProbaPerDraw(qelFALSE, &o, 1, beta, x, 1.0,
                                         qelTRUE, compBeta, compParam,
                                         qelFALSE, qelFALSE, NULL, NULL, NULL,
                                         NULL, mu, NULL, qelFALSE, 1.0, &ok,
                                         err));
  EXPECT_EQ(NULL, err);
  std::ostringstream code;
  const qelProbaModel::qelCppDrawTarget target = {qelTRUE, "g", qelFALSE, ""};
  model->generateCppCodePerDraw(code, target, qelTRUE, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Feature not implemented for ordinal logit models",
            err->describe());
}

// Two objects in one process each prepare their own table.
TEST_F(OrdinalLogit, EveryObjectPreparesItsOwnIntervals) {
  loadOrdinal(-0.5, 1.0);
  // The first object is evaluated before the second exists, so a preparation done once for the
  // whole process would leave the second without a table. Both then do the same arithmetic, so the
  // comparison is exact.
  const qelReal first = loglike(*model, false);
  qelProbaOrdinalLogit second(utility.get());
  EXPECT_EQ(first, loglike(second, false));
  EXPECT_EQ(qelTRUE, success);
}

}  // namespace
