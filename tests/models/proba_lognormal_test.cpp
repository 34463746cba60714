// A lognormal coefficient written in [GeneralizedUtilities],
// - exp( LMU [ LSIG ] ) * C / 2, beside a normal one in [Utilities]: the
// logit's simulated log-likelihood and its gradient, in a cross-section
// and in a panel (its individuals prepared draw after draw, or, with the
// lognormal coefficient drawn per row, evaluated row by row), against a
// simulation written here from the sample's draws and its central
// differences, with weights, an alternative that some rows lack, a fixed
// constant, and a mass at zero.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qelLinearUtility.h"
#include "simulated_logit.h"

namespace {

using probatest::attributeOf;

// The model, the lognormal coefficient drawn per person when `panel`
// holds its name, with the sections of `extra`.
std::string model(const std::string& panel, const std::string& extra) {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0.3 -10 10 0\nASC_B -0.2 -10 10 1\nB_T -0.6 -10 10 0\n"
         "S_T 0.9 -10 10 0\nLMU -0.5 -10 10 0\nLSIG 0.4 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A AV1 ASC_A * ONE + B_T [ S_T ] * T1\n"
         "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
         "3 C AV3 $NONE\n\n"
         "[GeneralizedUtilities]\n"
         "1 - exp( LMU [ LSIG ] ) * C1 / 2\n"
         "3 - exp( LMU [ LSIG ] ) * C3 / 2\n\n"
         "[Weight]\nW\n\n" +
         (panel.empty() ? std::string() : "[PanelData]\nID\n" + panel + "\n\n") +
         extra + "[Draws]\n30\n\n[Model]\n$MNL\n";
}

class Lognormal : public probatest::SimulatedLogit {
 protected:
  void loadModel(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(loadSimulated(
        text, probatest::personsSample, {"ASC_A", "ASC_B", "B_T", "S_T", "LMU", "LSIG"}, 3));
    compBeta[ids[1]] = qelFALSE;  // the fixed ASC_B
    timeDraw = drawOf("B_T", "S_T");
    costDraw = drawOf("LMU", "LSIG");
  }

  qelReal logProba(const qelObservationData& o, unsigned long r,
                   const qelVariables& b, qelReal smu) override {
    const qelReal time = b[ids[2]] + b[ids[3]] * o.getDraw(r, timeDraw);
    const qelReal normal = o.isDrawAtZero(r, costDraw)
                               ? 0.0
                               : b[ids[4]] + b[ids[5]] * o.getDraw(r, costDraw);
    const qelReal cost = -std::exp(normal);
    const std::vector<qelReal> v = {
        b[ids[0]] + time * attributeOf(o, "T1") +
            cost * attributeOf(o, "C1") / 2,
        b[ids[1]] + time * attributeOf(o, "T2"),
        cost * attributeOf(o, "C3") / 2};
    const std::vector<bool> available = {o.availability[0] != 0, true,
                                         o.availability[2] != 0};
    return probatest::logitLogProba(
        v, available, static_cast<std::size_t>(o.choice - 1), smu);
  }

  // Whether the linear utility prepares every person for its draws.
  bool prepared() {
    qelLinearUtility* linear = full->linearUtilityOfEveryTerm();
    if (linear == NULL) return false;
    const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
    for (const qelIndividualData* ind : individuals) {
      if (linear->prepareObservations(ind->theObservations.data(),
                                      ind->theObservations.size(), beta,
                                      R) == NULL) {
        return false;
      }
    }
    return true;
  }

  unsigned long timeDraw = 0;
  unsigned long costDraw = 0;
};

}  // namespace

// The generalized utility hands its terms to the linear one, whose tables
// then hold every term.
TEST_F(Lognormal, CrossSection) {
  loadModel(model("", ""));
  ASSERT_NE(nullptr, full->linearUtilityOfEveryTerm());
  expectTheSimulation(false, 1.0);
}

// Both coefficients drawn per person: the persons are prepared, the
// lognormal coefficient's value and gradient computed once per person and
// draw; at a negative scale, and with a mass at zero, where the normal
// under the exponential is 0.
TEST_F(Lognormal, PanelOfPreparedPersons) {
  for (const char* extra : {"", "[MassAtZero]\nLMU_LSIG 0.3\n\n"}) {
    SCOPED_TRACE(extra);
    qelModelSpec::the(qelTRUE);
    loadModel(model("B_T_S_T\nLMU_LSIG", extra));
    ASSERT_TRUE(prepared());
    // The draws on the mass at zero, of which there are some.
    std::size_t atZero = 0;
    for (const qelIndividualData* ind : individuals) {
      const qelObservationData& o = ind->theObservations.front();
      for (unsigned long r = 1; r <= 30; ++r) {
        atZero += o.isDrawAtZero(r, costDraw) ? 1 : 0;
      }
    }
    EXPECT_EQ(*extra == 0, atZero == 0);
    for (qelReal smu : {1.0, -0.7}) {
      SCOPED_TRACE(smu);
      expectTheSimulation(true, smu);
    }
  }
}

// The lognormal coefficient drawn per row: the persons cannot be
// prepared, and their rows are evaluated one by one.
TEST_F(Lognormal, PanelWithTheLognormalCoefficientDrawnPerRow) {
  loadModel(model("B_T_S_T", ""));
  ASSERT_FALSE(prepared());
  expectTheSimulation(true, 1.0);
}
