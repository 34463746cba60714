// The point that the run driver reports where an optimiser ends, or stops,
// off a nonlinear equality: taken onto it by Newton steps (with a linear
// equality beside it), at a log-likelihood never above the constrained
// maximum, each case against the constrained model fitted by itself; a
// stopped point that no point near it brings onto its equality is
// reported as it is, said to miss it; a rerun from the .res starts on the
// equality.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

using drivertest::DriverTest;

namespace {

// The rows of examples/logit.dat that the runs read: all of them, or,
// under the sanitizers, where each fit takes ten times as long, the first
// 1,000, on which every figure below is computed alike.
const std::string& logitData() {
  static const std::string data =
      kestrumtest::sanitizedBuild
          ? kestrumtest::firstRows(drivertest::example("logit.dat"), 1000)
          : drivertest::example("logit.dat");
  return data;
}

const std::vector<logitform::Row>& logitRows() {
  static const std::vector<logitform::Row> rows = [] {
    std::istringstream in(logitData());
    std::string header;
    std::getline(in, header);
    std::vector<logitform::Row> read;
    logitform::Row r;
    while (in >> r.id >> r.choice >> r.time[0] >> r.time[1] >> r.time[2] >>
           r.cost[0] >> r.cost[1] >> r.cost[2]) {
      read.push_back(r);
    }
    return read;
  }();
  return rows;
}

// The logit of those rows at ASC_BUS, ASC_TRAIN, B_COST, B_TIME, in closed
// form.
double logLikelihood(const std::vector<double>& b) {
  return logitform::logLikelihood(logitRows(), b);
}

const char* const names[] = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};

const char* const utilities =
    "\n[Utilities]\n"
    "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
    "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
    "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
    "\n[Expressions]\none = 1\n";

// examples/logit.mod with the equality `nonLinear`, and with
// ASC_TRAIN - ASC_BUS = 0.5 beside it where `linear`.
std::string constrainedModel(const std::string& nonLinear, bool linear) {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n"
             "ASC_BUS 0 -10 10 0\nASC_TRAIN 0 -10 10 0\n"
             "B_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n") +
         utilities + "\n[NonLinearEqualityConstraints]\n" + nonLinear + "\n" +
         (linear ? "\n[LinearConstraints]\nASC_TRAIN - ASC_BUS = 0.5\n" : "") +
         "\n[Model]\n$MNL\n";
}

// The same model with B_TIME = 0.5 B_COST^2 (and ASC_TRAIN = ASC_BUS +
// 0.5) written into the utilities: the constrained model fitted by itself.
std::string substitutedModel(bool linear) {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n"
             "ASC_BUS 0 -10 10 0\n") +
         (linear ? "" : "ASC_TRAIN 0 -10 10 0\n") +
         "B_COST 0 -10 10 0\n\n[Utilities]\n"
         "1 Car one ASC_CAR * one + B_COST * COST_1\n"
         "2 Bus one ASC_BUS * one + B_COST * COST_2\n"
         "3 Train one " +
         (linear ? "ASC_BUS" : "ASC_TRAIN") +
         " * one + B_COST * COST_3\n\n"
         "[GeneralizedUtilities]\n"
         "1 0.5 * B_COST * B_COST * TIME_1\n"
         "2 0.5 * B_COST * B_COST * TIME_2\n"
         "3 " +
         (linear ? "0.5 + " : "") +
         "0.5 * B_COST * B_COST * TIME_3\n\n"
         "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
}

const char* const parameters =
    "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n"
    "gevDecimalDigitsStats = 10\n";

// The constrained model's maximum as the substituted model's fit gives it:
// the point, in the order of `names`, its log-likelihood and the standard
// errors of ASC_BUS, ASC_TRAIN and B_COST.
struct Maximum {
  std::vector<double> point;
  double logLikelihood = 0.0;
  std::vector<double> standardErrors;
};

class NonLinearEqualityRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  Maximum fitSubstituted(bool linear) {
    Maximum m;
    qelKestrum::resetProcessState();
    qelKestrum k;
    writeAndLoad(k, linear ? "substitutedL" : "substituted",
                 substitutedModel(linear), logitData(),
                 "[GEV]\ngevScreenPrintLevel = 1\n"
                 "[BasicTrustRegion]\nBTRTolerance = 1.0e-10\n");
    EXPECT_EQ(nullptr, err) << err->describe();
    if (err != NULL) return m;
    k.estimate(NULL, err);
    EXPECT_EQ(nullptr, err) << err->describe();
    if (err != NULL) return m;
    const double bus = drivertest::estimateOf("ASC_BUS");
    const double cost = drivertest::estimateOf("B_COST");
    const double train =
        linear ? bus + 0.5 : drivertest::estimateOf("ASC_TRAIN");
    m.point = {bus, train, cost, 0.5 * cost * cost};
    m.logLikelihood = k.estimationResult.loglikelihood;
    for (const char* n : {"ASC_BUS", "ASC_TRAIN", "B_COST"}) {
      m.standardErrors.push_back((linear && std::string(n) == "ASC_TRAIN")
                                     ? drivertest::standardErrorOf(k, "ASC_BUS")
                                     : drivertest::standardErrorOf(k, n));
    }
    return m;
  }

  // The estimation chain of the constrained model with the scripted
  // optimiser ending, or stopping, at `end` (in the order of `names`), or
  // failing there.
  void runTo(qelKestrum& k, const std::string& name, const std::string& mod,
             const std::vector<double>& end, bool stopped, bool fails = false) {
    writeAndLoad(k, name, mod, logitData(), parameters);
    ASSERT_EQ(nullptr, err) << err->describe();
    trVector x(4, 0.0);
    for (int i = 0; i < 4; ++i) x[drivertest::indexOf(names[i])] = end[i];
    drivertest::estimateWithScriptedEnd(k, x, fails, err, stopped);
  }

  static std::vector<double> reported() {
    std::vector<double> b;
    for (const char* n : names) b.push_back(drivertest::estimateOf(n));
    return b;
  }
};

// SolvOpt's end on B_TIME = 0.5 B_COST^2 lies 1e-8 off it in B_TIME, 2e-4
// of log-likelihood above the constrained maximum; a run stopped after a
// few iterations 3.5e-4 off it (and 0.3 off ASC_TRAIN - ASC_BUS = 0.5).
// Each is reported on its equalities, to the rounding of their values, at
// a log-likelihood that the closed form gives there and that lies at most
// at the constrained maximum. The end is that maximum, with the standard
// errors of the constrained model fitted by itself (B_TIME's by the delta
// method, |B_COST| times B_COST's); the stopped point is said not to be a
// maximum, with the iteration limit to raise.
TEST_F(NonLinearEqualityRuns, AnEndAndAStoppedPointAreReportedOnTheEquality) {
  for (const bool linear : {false, true}) {
    const Maximum maximum = fitSubstituted(linear);
    if (HasFailure()) return;
    // The data's figure, an independent fit of all the rows.
    if (!linear && !kestrumtest::sanitizedBuild) {
      EXPECT_NEAR(-3205.3565352872, maximum.logLikelihood, 1e-8);
    }
    const double top =
        std::max(maximum.logLikelihood, logLikelihood(maximum.point));
    for (const bool stopped : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (linear ? "with the linear one, " : "alone, ")
                   << (stopped ? "stopped" : "end"));
      std::vector<double> end = maximum.point;
      if (stopped) {
        end = {-0.1, 0.1, -0.03, 0.00045 + 3.5e-4};
      } else {
        end[3] += 1e-8;
        if (linear) end[1] += 1e-8;
      }
      qelKestrum::resetProcessState();
      screen.lines.clear();
      const std::string name =
          std::string(stopped ? "stopped" : "end") + (linear ? "L" : "N");
      qelKestrum k;
      runTo(k, name, constrainedModel("B_TIME - 0.5 * B_COST * B_COST", linear),
            end, stopped);
      if (HasFatalFailure()) return;
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
      const std::vector<double> b = reported();
      EXPECT_LE(std::fabs(b[3] - 0.5 * b[2] * b[2]), 1e-17);
      if (linear) {
        EXPECT_NEAR(0.5, b[1] - b[0], 2e-16);
      }
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_NEAR(logLikelihood(b), r.loglikelihood, 1e-8);
      EXPECT_LE(r.loglikelihood, top + 1e-9);
      EXPECT_EQ(qelEstimationResult::ShownPoint::Projection, r.shownPoint);
      EXPECT_EQ(1, screen.count("the reports give the nearest point that "
                                "meets the constraints"));
      EXPECT_TRUE(r.missedConstraints.empty()) << r.missedConstraints;
      if (stopped) {
        EXPECT_TRUE(r.isNotMaximum);
        EXPECT_EQ(1, screen.count("It stopped at its iteration limit"));
        EXPECT_NE(std::string::npos,
                  kestrumtest::readFile(name + ".rep")
                      .find("Scripted stop. The point is not a maximum"));
        continue;
      }
      EXPECT_FALSE(r.isNotMaximum);
      EXPECT_GE(r.loglikelihood, top - 1e-7);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(maximum.standardErrors[i],
                    drivertest::standardErrorOf(k, names[i]),
                    1e-4 * maximum.standardErrors[i])
            << names[i];
      }
      EXPECT_NEAR(std::fabs(b[2]) * maximum.standardErrors[2],
                  drivertest::standardErrorOf(k, "B_TIME"),
                  1e-4 * std::fabs(b[2]) * maximum.standardErrors[2]);
    }
  }
}

// A solver that fails 1e-8 off B_TIME = 0.5 B_COST^2 is judged at the
// point taken onto it: at the maximum, the reports are written there, and
// the screen says so; a standard error along the equality away from it
// (ASC_BUS + 0.05), no report is written, and nothing says that the
// reports give a point.
TEST_F(NonLinearEqualityRuns, AFailedSolverOffTheEqualityIsJudgedOnIt) {
  const Maximum maximum = fitSubstituted(false);
  if (HasFailure()) return;
  for (const bool atMaximum : {true, false}) {
    SCOPED_TRACE(atMaximum ? "at the maximum" : "away from it");
    std::vector<double> end = maximum.point;
    end[3] += 1e-8;
    if (!atMaximum) end[0] += 0.05;
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = atMaximum ? "failedAt" : "failedAway";
    qelKestrum k;
    runTo(k, name, constrainedModel("B_TIME - 0.5 * B_COST * B_COST", false),
          end, false, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(atMaximum ? 1 : 0,
              screen.count("the reports give the nearest point that meets "
                           "the constraints"));
    EXPECT_EQ(atMaximum, kestrumtest::fileExists(name + ".rep"));
    if (atMaximum) {
      ASSERT_EQ(nullptr, err) << err->describe();
      const std::vector<double> b = reported();
      EXPECT_LE(std::fabs(b[3] - 0.5 * b[2] * b[2]), 1e-17);
      EXPECT_EQ(1, screen.count("at a point that meets the constraints and "
                                "is a maximum"));
    } else {
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos,
                std::string(err->describe()).find("scripted optimiser failed"))
          << err->describe();
      delete err;
      err = NULL;
    }
  }
}

// B_TIME^2 + 1e-4 = 0 has no point: a run stopped at examples/logit's
// maximum is reported there, its log-likelihood the closed form's, said
// to miss the equality and not to be a maximum, and nothing says that the
// reports give a point on the constraints.
TEST_F(NonLinearEqualityRuns, AStoppedPointThatNoPointNearItMeetsIsReported) {
  const std::vector<double> end = {-0.539204294206852, 0.343012218497380,
                                   -0.598181486003732, -0.0397231844551238};
  qelKestrum k;
  runTo(k, "nowhere", constrainedModel("B_TIME * B_TIME + 0.0001", false), end,
        true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(kestrumtest::fileExists("nowhere.rep"));
  EXPECT_EQ(end, reported());
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(logLikelihood(end), r.loglikelihood, 1e-8);
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_NE(std::string::npos,
            r.missedConstraints.find("the nonlinear equality"))
      << r.missedConstraints;
  const std::string rep = kestrumtest::readFile("nowhere.rep");
  EXPECT_NE(std::string::npos,
            rep.find("The point misses the nonlinear equality"));
  EXPECT_NE(std::string::npos, rep.find(qelEstimationResult::notMaximumMark));
  EXPECT_EQ(0, screen.count("the reports give the nearest point"));
  EXPECT_LE(1, screen.count("no point near it meets the constraints"));
  EXPECT_EQ(1, screen.count("It stopped at its iteration limit"));
}

// The .res of a run on B_TIME = 0.5 B_COST^2 holds its estimates in single
// precision, off the equality by 1e-11 ("Non linear eq. 0 not verifed",
// "Starting point not feasible", before): the rerun starts on it, from
// the first run's log-likelihood.
TEST_F(NonLinearEqualityRuns, ARerunFromTheResStartsOnTheEquality) {
  const Maximum maximum = fitSubstituted(false);
  if (HasFailure()) return;
  qelKestrum::resetProcessState();
  double first = 0.0;
  {
    qelKestrum k;
    runTo(k, "first", constrainedModel("B_TIME - 0.5 * B_COST * B_COST", false),
          maximum.point, false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(nullptr, err) << err->describe();
    first = k.estimationResult.loglikelihood;
  }
  ASSERT_TRUE(kestrumtest::fileExists("first.res"));
  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum k;
  runTo(k, "rerun", kestrumtest::readFile("first.res"), maximum.point, false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(first, k.estimationResult.initLoglikelihood, 1e-9);
  EXPECT_EQ(1, screen.count("The starting values miss the nonlinear "
                            "equality"));
  EXPECT_EQ(0, screen.count("not verifed"));
  EXPECT_EQ(0, screen.count("Starting point not feasible"));
}

}  // namespace
