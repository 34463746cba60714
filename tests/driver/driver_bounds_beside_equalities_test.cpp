// Bounds beside linear and nonlinear equalities across model families: a
// bound is held only where a point on the equalities within the box has its
// variable there with the bounds already held, and the run reports the
// constrained maximum with the held model's figures, under every optimiser
// that takes the constraints and both matrices.
//
// The independent figures are those of each model with its held bound and
// the equalities substituted, fitted apart (scipy: BFGS, Nelder-Mead and
// BFGS again to a gradient of 1e-10, the Hessian by central differences of
// the log-likelihood), the bounds in single precision as the model file
// holds them:
// - the logit of examples/logit.dat with ASC_BUS + ASC_TRAIN = 0 and
//   ASC_TRAIN >= 0.5: beside ASC_BUS <= -0.5, the same bound on the
//   equality, both are held; with ASC_TRAIN - ASC_BUS = 1 too and the
//   bounds -0.5004 and 0.4996, the equalities pin both and neither bound is
//   reached; beside the ratio ASC_BUS / ASC_TRAIN = -1, a nonlinear
//   equality, and ASC_BUS <= -0.4996, ASC_TRAIN alone is held;
// - the latent class logit of examples/latentclass.mod on a sample of one
//   class (tests/data/latent/one-class.dat), class 2's time coefficient
//   fixed at 0.05: W1 is held at 1, W2 at 0 on W1 + W2 = 1; with W2 >=
//   0.0004, W2 is held there, W1 at 0.9996 a hair from its bound 1, which
//   no point on the equality reaches;
// - the same model on examples/latentclass.dat with W1 >= 0.7 and W2 <=
//   0.3004: W1 held, W2 at 0.3;
// - examples/crossnested.mod with SM's alphas estimated beside PUBLIC_SM +
//   FAST_SM = 1, PUBLIC_SM >= 0.9998 and FAST_SM in [0, 0.0004]: the values
//   rise to FAST_SM = 0.0002, where PUBLIC_SM is held; FAST_SM lies between
//   its two bounds, 0.0002 from each, and neither is reached with PUBLIC_SM
//   held (its lower one, the nearer by a rounding, is reached alone). FAST,
//   which the data hardly see beside an alpha of 0.0002 (SE 4.578 at 1.229),
//   has a figure that moves by 2e-3 between the optimisers' ends within
//   their tolerance, and is not compared;
// - examples/nested.mod on examples/mnl.dat with the nest of Car alone,
//   PRIVATE, estimated and PUBLIC - PRIVATE = 0: PUBLIC is held at its
//   bound 1, where the model is the logit (fitted apart by Newton's method
//   with the logit's analytic gradient and Hessian).
// Where the equalities hold a coefficient at one value once the held ones
// are held (ASC_BUS beside ASC_TRAIN held and the ratio, W2 beside W1 held
// at 1, FAST_SM beside PUBLIC_SM, PRIVATE beside PUBLIC, both constants
// where the two equalities pin them), that coefficient is no free
// estimate: its standard error is the exact 0 of a held one, without tests.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

std::string latentFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("latent/" + name));
}

std::string logitBeside(const std::string& bus, const std::string& train,
                        const std::string& constraints) {
  std::string m = drivertest::example("logit.mod");
  m = drivertest::edited(m, "ASC_BUS       0       -10     10      0",
                         "ASC_BUS       -0.6    " + bus + " 0");
  m = drivertest::edited(m, "ASC_TRAIN     0       -10     10      0",
                         "ASC_TRAIN     0.6     " + train + " 0");
  return drivertest::edited(m, "[Model]", constraints + "\n[Model]");
}

const char* const sumOfConstants =
    "[LinearConstraints]\nASC_BUS + ASC_TRAIN = 0.0\n";

// The latent class example with its lines edited: each pair the line as
// written and its replacement.
std::string latentClass(
    const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string m = drivertest::example("latentclass.mod");
  for (const auto& l : lines) m = drivertest::edited(m, l.first, l.second);
  return m;
}

const std::pair<std::string, std::string> timeOfClassTwoFixed = {
    "B_TIME_2      -0.05   -1      1       0",
    "B_TIME_2      0.05    -1      1       1"};

struct Figure {
  const char* name;
  double error;
};

struct Case {
  const char* name;
  std::string model;
  std::string data;
  std::vector<std::string> held;
  double maximum;
  std::vector<Figure> figures;
  /// The coefficients that the equalities hold at one value with the held
  /// ones held.
  std::vector<std::string> heldByConstraints;
};

// The logit's figures with ASC_BUS at -0.5 and ASC_TRAIN at 0.5.
const std::vector<Figure> logitFigures = {{"B_TIME", 0.0015879433},
                                          {"B_COST", 0.021091757}};
const double logitMaximum = -2576.6138653957;

std::vector<Case> cases() {
  const std::string logit = drivertest::example("logit.dat");
  const std::string oneClass = latentFile("one-class.dat");
  return {
      {"ConstantsBothReached",
       logitBeside("-10 -0.5", "0.5 10", sumOfConstants), logit,
       {"ASC_BUS", "ASC_TRAIN"}, logitMaximum, logitFigures, {}},
      {"ConstantsPinned",
       logitBeside("-0.5004 10", "0.4996 10",
                   "[LinearConstraints]\nASC_BUS + ASC_TRAIN = 0.0\n"
                   "ASC_TRAIN - ASC_BUS = 1.0\n"),
       logit, {}, logitMaximum, logitFigures, {"ASC_BUS", "ASC_TRAIN"}},
      {"RatioOfConstants",
       logitBeside("-10 -0.4996", "0.5 10",
                   "[NonLinearEqualityConstraints]\nASC_BUS / ASC_TRAIN + 1\n"),
       logit, {"ASC_TRAIN"}, logitMaximum, logitFigures, {"ASC_BUS"}},
      {"ClassProbabilityAtOne", latentClass({timeOfClassTwoFixed}), oneClass,
       {"W1"}, -803.6720312317,
       {{"ASC_TRAIN", 0.1167597},
        {"ASC_CAR", 0.12109562},
        {"B_COST", 0.0012254863},
        {"B_TIME_1", 0.0010776937}},
       {"W2"}},
      {"ClassProbabilityBesideOne",
       latentClass({timeOfClassTwoFixed,
                    {"W2            0.5     0       1       0",
                     "W2            0.5     0.0004  1       0"}}),
       oneClass, {"W2"}, -803.6731016511,
       {{"ASC_TRAIN", 0.11682236},
        {"ASC_CAR", 0.12115349},
        {"B_COST", 0.0012267016},
        {"B_TIME_1", 0.0010790943}},
       {"W1"}},
      {"ClassProbabilitiesInside",
       latentClass({{"B_TIME_1      0       -1      1       0",
                     "B_TIME_1      -0.008  -1      1       0"},
                    {"W1            0.5     0       1       0",
                     "W1            0.8     0.7     1       0"},
                    {"W2            0.5     0       1       0",
                     "W2            0.2     0       0.3004  0"}}),
       drivertest::example("latentclass.dat"), {"W1"}, -2354.7078254402,
       {{"ASC_TRAIN", 0.069029094},
        {"ASC_CAR", 0.068656615},
        {"B_COST", 0.00073958255},
        {"B_TIME_1", 0.00069390624},
        {"B_TIME_2", 0.0082527658}},
       {"W2"}},
      {"AlphaBesideZero",
       drivertest::edited(
           drivertest::edited(
               drivertest::edited(drivertest::example("crossnested.mod"),
                                  "SM              PUBLIC   0.5    0      1  "
                                  "    1",
                                  "SM              PUBLIC   0.9999 0.9998 1  "
                                  "    0"),
               "SM              FAST     0.5    0      1      1",
               "SM              FAST     0.0001 0      0.0004 0"),
           "[Model]",
           "[LinearConstraints]\nPUBLIC_SM + FAST_SM = 1.0\n\n[Model]"),
       drivertest::example("crossnested.dat"), {"PUBLIC_SM"}, -2112.7582653938,
       {{"ASC_TRAIN", 0.072612876},
        {"ASC_CAR", 0.07353629},
        {"B_TIME", 0.00081285674},
        {"B_COST", 0.00081044749},
        {"PUBLIC", 0.090015002}},
       {"FAST_SM"}},
      {"NestOfOneBesideAHeldNest",
       drivertest::edited(
           drivertest::edited(drivertest::example("nested.mod"),
                              "PRIVATE        1      1      10     1",
                              "PRIVATE        1      1      10     0"),
           "[Model]", "[LinearConstraints]\nPUBLIC - PRIVATE = 0.0\n\n[Model]"),
       drivertest::example("mnl.dat"), {"PUBLIC"}, -2454.2652518419,
       {{"ASC_TRAIN", 0.063131755},
        {"ASC_CAR", 0.062181473},
        {"B_TIME", 0.00060606769},
        {"B_COST", 0.00064998452}},
       {"PRIVATE"}},
  };
}

class BoundsBesideEqualities : public drivertest::DriverTest,
                               public ::testing::WithParamInterface<Case> {};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Under the sanitizers one optimiser and one matrix: the runs differ from
// the Release build's only in their number.
std::vector<const char*> optimisers() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"CFSQP"}
             : std::vector<const char*>{"CFSQP", "DONLP2", "SOLVOPT"};
}

}  // namespace

TEST_P(BoundsBesideEqualities, HoldTheBoundsThatThePointReaches) {
  const Case& c = GetParam();
  for (const char* optimiser : optimisers()) {
    for (int bhhh : {0, 1}) {
      if (bhhh == 1 && kestrumtest::sanitizedBuild) continue;
      SCOPED_TRACE(std::string(optimiser) + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(
          k, "beside", c.model, c.data,
          "[GEV]\ngevAlgo = \"" + std::string(optimiser) +
              "\"\ngevSignificantDigitsParameters = 9\n"
              "gevVarCovarFromBHHH = " +
              std::to_string(bhhh) + "\n",
          err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      EXPECT_EQ("", r.missedConstraints);
      EXPECT_EQ(0, screen.count("does not meet"));
      EXPECT_EQ(drivertest::indicesOf(c.held), r.heldAtBounds);
      EXPECT_EQ(drivertest::indicesOf(c.heldByConstraints),
                r.heldByConstraints);
      for (unsigned long i : r.heldByConstraints) {
        EXPECT_EQ(qelEstimationResult::Figure::Zero, r.figureOf(i, false));
        EXPECT_EQ(0.0, r.varCovar->rowPtr[i][i]);
      }
      EXPECT_TRUE(r.notIdentified.empty());
      // The constrained maximum, never a figure above it.
      EXPECT_NEAR(c.maximum, r.loglikelihood, 1e-5);
      EXPECT_LE(r.loglikelihood, c.maximum + 1e-9);
      if (bhhh == 1) continue;
      for (const Figure& f : c.figures) {
        EXPECT_NEAR(f.error, drivertest::standardErrorOf(k, f.name),
                    1e-3 * f.error)
            << f.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundsBesideEqualities, ::testing::ValuesIn(cases()),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
