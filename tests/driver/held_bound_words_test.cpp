// The words of a coefficient that ends on a bound (qelHeldBoundWords): the
// nature of a bound in the models of the examples, the sentence said where
// the variance step holds coefficients at their bounds, and the advice
// where BTRA ends beyond one; and a run that holds one, which says it once
// on the screen, in the .log and at the end of every report's diagnostic.

#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelHeldBoundWords.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;
using Nature = qelHeldBoundWords::Nature;

namespace {

class HeldBoundWords : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// A bound that the model sets is told from one that the model file's box
// sets: an alpha at 0 or 1, a nest coefficient at its lower bound 1, a
// class probability at 0 or 1; the same parameters' other bounds (a nest
// coefficient's 10), a coefficient's and an alpha's bound inside [0, 1]
// are the user's.
TEST_F(HeldBoundWords, TheModelsOwnBoundsAreToldFromTheBoxOfTheFile) {
  const struct {
    const char* name;
    const char* model;
    const char* from;  // an edit of the example, or empty
    const char* to;
    const char* data;
    const char* parameter;
    bool upper;
    double bound;
    Nature nature;
  } cases[] = {
      {"alpha0", "crossnested", "SM              PUBLIC   0.5    0      1      1",
       "SM              PUBLIC   0.5    0      1      0", "crossnested",
       "PUBLIC_SM", false, 0.0, Nature::Alpha},
      {"alpha1", "crossnested", "SM              PUBLIC   0.5    0      1      1",
       "SM              PUBLIC   0.5    0      1      0", "crossnested",
       "PUBLIC_SM", true, 1.0, Nature::Alpha},
      {"alphaBox", "crossnested", "SM              PUBLIC   0.5    0      1      1",
       "SM              PUBLIC   0.5    0.2    1      0", "crossnested",
       "PUBLIC_SM", false, 0.2, Nature::Written},
      {"cnlNest", "crossnested", "", "", "crossnested", "PUBLIC", false, 1.0,
       Nature::Nest},
      {"cnlNestTop", "crossnested", "", "", "crossnested", "PUBLIC", true, 10.0,
       Nature::Written},
      {"constant", "crossnested", "", "", "crossnested", "ASC_CAR", true, 10.0,
       Nature::Written},
      {"nlNest", "nested", "", "", "nested", "PUBLIC", false, 1.0,
       Nature::Nest},
      {"probability", "latentclass", "", "", "latentclass", "W1", false, 0.0,
       Nature::Probability},
      {"massPoint", "latentclass", "", "", "latentclass", "B_TIME_1", false,
       -1.0, Nature::Written},
      {"logit", "logit", "", "", "logit", "ASC_BUS", false, -10.0,
       Nature::Written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    std::string model = drivertest::example(std::string(c.model) + ".mod");
    if (*c.from != 0) model = drivertest::edited(model, c.from, c.to);
    qelKestrum k;
    writeAndLoad(k, c.name, model,
                 drivertest::example(std::string(c.data) + ".dat"),
                 "[GEV]\ngevScreenPrintLevel = 1\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const unsigned long i = drivertest::indexOf(c.parameter);
    EXPECT_EQ(c.nature, qelHeldBoundWords::natureOf(qelModelSpec::the(), i,
                                                    c.upper, c.bound));
  }
}

// The sentence: each coefficient with its bound, what its figures and the
// others' are, and what to do: widen a bound of the model file or fix the
// coefficient there; a bound of the model itself says why it is one and
// that it cannot be widened.
TEST(HeldBoundSentence, NamesTheBoundAndWhatToDo) {
  using Held = qelHeldBoundWords::Held;
  const Held asc = {"ASC2", -10.0, false, Nature::Written, "", "", "", {}, true, 0};
  const Held cost = {"B_COST", 0.0, true, Nature::Written, "", "", "", {}, true, 0};
  const Held alpha = {"N1_Car", 0.0, false, Nature::Alpha, "", "", "", {}, true, 0};
  const Held nest = {"PUBLIC", 1.0, false, Nature::Nest, "", "", "", {}, true, 0};
  // Two classes of BT, the second empty, the first then alone; and a third
  // distribution's class emptied beside it.
  const Held sole = {"W1", 1.0, true, Nature::Probability,
                     "BT", "BT_1", "BT_1 ( W1 )", {"BT_1"}, true, 2};
  const Held empty = {"W2", 0.0, false, Nature::Probability,
                      "BT", "BT_2", "BT_2 ( W2 )", {"BT_2"}, true, 2};
  const Held other = {"V3", 0.0, false, Nature::Probability,
                      "BC", "BC_3", "BC_3 ( V3 )", {"BC_3"}, true, 3};
  // The first of three classes of a class index, whose coefficient the
  // utilities use.
  const Held classIndex = {"W1", 0.0, false, Nature::Probability,
                           "CLASS", "ZERO", "ZERO ( W1 )", {"B_TIME_1"},
                           false, 3};
  using Kept = qelHeldBoundWords::Kept;
  const struct {
    const char* name;
    std::vector<Held> held;
    std::string said;
    Kept kept = Kept::Nothing;
  } cases[] = {
      {"written", {asc},
       "ASC2 ends on its lower bound -10 and is held at its bound: its standard error "
       "is 0, no coefficient has a robust figure while a bound holds one, and "
       "the other figures are those of the model with ASC2 fixed at -10. That "
       "bound is written in m.mod: where it is only a safeguard, widen it and "
       "estimate again; where the model at the bound is the one meant, fix "
       "ASC2 at -10 (status 1), which gives the others' robust figures back."},
      {"two written", {asc, cost},
       "ASC2 and B_COST end on their bounds, each held at its bound (ASC2 at "
       "its lower bound -10 and B_COST at its upper bound 0): their standard errors are 0, "
       "no coefficient has a robust figure while a bound holds one, and the "
       "other figures are those of the model with them fixed there. Those "
       "bounds are written in m.mod: where they are only a safeguard, widen "
       "them and estimate again; where the model at the bound is the one "
       "meant, fix ASC2 and B_COST at those values (status 1), which gives "
       "the others' robust figures back."},
      {"alpha", {alpha},
       "N1_Car ends on its lower bound 0 and is held at its bound: its standard error "
       "is 0, no coefficient has a robust figure while a bound holds one, and "
       "the other figures are those of the model with N1_Car fixed at 0. That "
       "bound, 0, is one of the model itself (an alpha lies in [0, 1]), which "
       "cannot be widened: the data choose the model at it; fix N1_Car at 0 "
       "(status 1) in m.mod to report that model with its robust figures."},
      {"both kinds", {asc, alpha, nest},
       "That bound is written in m.mod: where it is only a safeguard, widen "
       "it and estimate again; where the model at the bound is the one meant, "
       "fix ASC2 at -10 (status 1), which gives the others' robust figures "
       "back. Those bounds are the model's own (N1_Car's 0: an alpha lies in "
       "[0, 1]; PUBLIC's 1: a nest coefficient of 1 makes its nest a "
       "multinomial logit), which cannot be widened: the data choose the "
       "model at them; fix N1_Car and PUBLIC there (status 1) in m.mod to "
       "report that model with its robust figures."},
      // The model at an empty class's bound is the one without the class,
      // whose mass point the words name: never "fix W1 and W2".
      {"empty class", {sole, empty},
       "Those bounds are the model's own (W1's 1: a class probability lies "
       "in [0, 1]; W2's 0: a class probability lies in [0, 1]), which cannot "
       "be widened: the data choose the model at them; that model is the "
       "one with one latent class fewer, whose BT_2 this one "
       "leaves not identified: estimate it with BT_2 ( W2 ) left out of BT "
       "in m.mod, W2 left out of the constraints and of [Beta], BT_2 out of "
       "[Beta] and W1 fixed at 1 (status 1), to report that model with its "
       "robust figures."},
      {"empty classes and a nest", {empty, other, nest},
       "that model is the one with 2 latent classes fewer, "
       "whose BT_2 and BC_3 this one leaves not identified: estimate it with "
       "BT_2 ( W2 ) and BC_3 ( V3 ) left out of BT and BC in m.mod, W2 and V3 "
       "left out of the constraints and of [Beta] and BT_2 and BC_3 out of "
       "[Beta], and fix PUBLIC there (status 1), to report that model (whose "
       "class probabilities, tied by an equality, leave it no robust "
       "figures)."},
      // A class of a class index: its own coefficients stay in the
      // utilities, fixed; the two classes left keep their equality.
      {"a class index's class", {classIndex},
       "that model is the one with one latent class fewer, whose B_TIME_1 "
       "this one leaves not identified: estimate it with ZERO ( W1 ) left "
       "out of CLASS in m.mod, W1 left out of the constraints and of [Beta] "
       "and B_TIME_1 fixed (status 1), to report that model (whose class "
       "probabilities, tied by an equality, leave it no robust figures)."},
      // Fixed at their bounds, models whose constraints stay active keep
      // no robust figures, and the words promise none.
      {"written, tied classes", {cost},
       "where the model at the bound is the one meant, fix B_COST at 0 "
       "(status 1) to report that model (whose class probabilities, tied by "
       "an equality, leave it no robust figures).",
       Kept::TiedClasses},
      {"two written, active constraints", {asc, cost},
       "fix ASC2 and B_COST at those values (status 1) to report that model "
       "(whose active constraints leave it no robust figures).",
       Kept::ActiveConstraints},
      {"alpha, active constraints", {alpha},
       "cannot be widened: the data choose the model at it; fix N1_Car at 0 "
       "(status 1) in m.mod to report that model (whose active constraints "
       "leave it no robust figures).",
       Kept::ActiveConstraints},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said =
        qelHeldBoundWords::heldSentence(c.held, "m.mod", c.kept);
    if (c.kept != Kept::Nothing) {
      EXPECT_EQ(std::string::npos, said.find("robust figures back")) << said;
      EXPECT_EQ(std::string::npos, said.find("with its robust")) << said;
    }
    if (c.said.empty()) {
      EXPECT_EQ("", said);
    } else {
      EXPECT_NE(std::string::npos, said.find(c.said)) << said;
    }
    EXPECT_EQ(std::string::npos, said.find("fix W1")) << said;
    // A bound of the model is never said to be widened.
    bool written = false;
    for (const Held& h : c.held) written = written || h.nature == Nature::Written;
    EXPECT_EQ(written, said.find("widen it") != std::string::npos ||
                           said.find("widen them") != std::string::npos);
  }
}

// BTRA beyond a bound: the optimisers that keep the bounds in any case,
// and widening only a bound that the model file writes.
TEST(HeldBoundSentence, BtraBeyondABoundGetsAdviceThatFitsIt) {
  const std::string keeping =
      "choose an optimiser that keeps the bounds (gevAlgo = \"CFSQP\", "
      "\"DONLP2\" or \"SOLVOPT\", which take them as constraints, or \"KES\", "
      "the default).";
  EXPECT_EQ("BTRA does not keep the bounds of the parameters, and ended with "
            "B_COST above its upper bound -0.65, farther than a point on the "
            "bound may lie from it: no report is written. Widen that bound in "
            "m.mod where it is only a safeguard, or " + keeping,
            qelHeldBoundWords::beyondBoundAdvice(
                {"B_COST", -0.65, true, Nature::Written, "", "", "", {}, true, 0}, "m.mod"));
  EXPECT_EQ("BTRA does not keep the bounds of the parameters, and ended with "
            "N1_Car below its lower bound 0, farther than a point on the "
            "bound may lie from it: no report is written. That bound is one "
            "of the model itself (an alpha lies in [0, 1]), which cannot be "
            "widened: " + keeping,
            qelHeldBoundWords::beyondBoundAdvice(
                {"N1_Car", 0.0, false, Nature::Alpha, "", "", "", {}, true, 0}, "m.mod"));
}

// examples/logit.mod with ASC_TRAIN at most 0.2 (its estimate 0.348) under
// KES, which ends on the bound: the run says so once, on the screen and in
// the .log, and every report ends its diagnostic with it; with the bound
// far away, nothing is said.
TEST_F(HeldBoundWords, ACoefficientOnItsBoundIsSaidOnceEverywhere) {
  const std::string said =
      "ASC_TRAIN ends on its upper bound 0.2 and is held at its bound: its standard "
      "error is 0, no coefficient has a robust figure while a bound holds "
      "one, and the other figures are those of the model with ASC_TRAIN "
      "fixed at 0.2. That bound is written in held.mod";
  // The free run first: the process keeps one log.
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = held ? "held" : "free";
    const std::string model = drivertest::edited(
        drivertest::example("logit.mod"), "ASC_TRAIN     0       -10     10",
        held ? "ASC_TRAIN     0       -10     0.2"
             : "ASC_TRAIN     0       -10     10");
    qelKestrum k;
    writeAndLoad(k, name, model, drivertest::example("logit.dat"),
                 "[GEV]\ngevScreenPrintLevel = 2\ngevLogFilePrintLevel = 2\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(held ? 1 : 0, screen.count(said));
    EXPECT_EQ(held ? 1 : 0, screen.count("ends on its"));
    const std::string log =
        kestrumtest::readFile(qelFileNames::the()->getLogFile());
    EXPECT_EQ(held, log.find(said) != std::string::npos);
    for (const char* ext : {".rep", ".html", ".tex"}) {
      SCOPED_TRACE(ext);
      const std::string report = kestrumtest::readFile(name + ext);
      // The .tex escapes the underscore.
      const std::string written =
          std::string(ext) == ".tex"
              ? drivertest::edited(drivertest::edited(said, "ASC_TRAIN",
                                                      "ASC\\_TRAIN"),
                                   "ASC_TRAIN", "ASC\\_TRAIN")
              : said;
      EXPECT_EQ(held, report.find(written) != std::string::npos) << report;
    }
    if (held) {
      EXPECT_EQ(static_cast<double>(0.2f), drivertest::estimateOf("ASC_TRAIN"));
      EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);
    }
  }
}

// examples/latentclass.mod with ASC_CAR at most 0.1 (its estimate 0.199)
// under DONLP2, its settings: the bound holds ASC_CAR, and fixing it there
// keeps the equality of the class probabilities, so the words do not
// promise the robust figures back. The model with ASC_CAR fixed at 0.1 has
// none indeed, and the held run's figures.
TEST_F(HeldBoundWords, AHeldBoundOfALatentClassModelPromisesNoRobustFigures) {
  const std::string data = drivertest::example("latentclass.dat");
  const std::string par = drivertest::example("latentclass.par");
  const std::string model = drivertest::example("latentclass.mod");
  const std::string free = "ASC_CAR       0       -10     10      0";
  qelKestrum held;
  writeAndLoad(held, "held",
               drivertest::edited(model, free,
                                  "ASC_CAR       0       -10     0.1     0"),
               data, par);
  ASSERT_EQ(nullptr, err) << err->describe();
  held.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(1, screen.count(
                   "where the model at the bound is the one meant, fix "
                   "ASC_CAR at 0.1 (status 1) to report that model (whose "
                   "class probabilities, tied by an equality, leave it no "
                   "robust figures)."));
  EXPECT_EQ(0, screen.count("robust figures back"));
  EXPECT_EQ(static_cast<double>(0.1f), drivertest::estimateOf("ASC_CAR"));
  const char* const names[] = {"ASC_TRAIN", "B_COST", "B_TIME_1", "B_TIME_2",
                               "W1"};
  std::vector<double> estimates, errors;
  for (const char* name : names) {
    estimates.push_back(drivertest::estimateOf(name));
    errors.push_back(drivertest::standardErrorOf(held, name));
  }
  qelKestrum::resetProcessState();
  qelKestrum fixed;
  writeAndLoad(fixed, "fixed",
               drivertest::edited(model, free,
                                  "ASC_CAR       0.1     -10     10      1"),
               data, par);
  ASSERT_EQ(nullptr, err) << err->describe();
  fixed.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_FALSE(fixed.estimationResult.isRobustVarCovarAvailable);
  EXPECT_NEAR(fixed.estimationResult.loglikelihood,
              held.estimationResult.loglikelihood, 1e-6);
  for (unsigned long i = 0; i < estimates.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_NEAR(drivertest::estimateOf(names[i]), estimates[i],
                1e-2 * errors[i]);
    EXPECT_NEAR(drivertest::standardErrorOf(fixed, names[i]), errors[i],
                1e-2 * errors[i]);
  }
}
