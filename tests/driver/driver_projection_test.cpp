// The point that the run driver reports where an optimiser ends a little
// off its linear constraints or outside its box: the projection of that
// point, with its log-likelihood, compared with the start and measured as
// any final point; a miss that buys more than a point on the constraint
// may stays an error.

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelCfsqp.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

using drivertest::DriverTest;

namespace {

// The logit of examples/logit.dat at ASC_BUS, ASC_TRAIN, B_COST, B_TIME.
double logitLogLikelihood(const std::vector<double>& b) {
  double sum = 0.0;
  for (const logitform::Row& r : logitform::logitRows()) {
    double v[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = b[3] * r.time[j] + b[2] * r.cost[j] + (j == 1 ? b[0] : 0.0) +
             (j == 2 ? b[1] : 0.0);
    }
    sum += v[r.choice - 1] -
           std::log(std::exp(v[0]) + std::exp(v[1]) + std::exp(v[2]));
  }
  return sum;
}

const char* const logitNames[] = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};

// The number that follows `after` in `text` (NaN when `after` is not
// there).
double numberAfter(const std::string& text, const std::string& after) {
  const std::string::size_type at = text.find(after);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + after.size(), nullptr);
}

// The line of `text` that starts with `name` and a blank.
std::string lineOf(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line;
  }
  ADD_FAILURE() << "no line " << name;
  return std::string();
}

class ProjectionRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  void load(qelKestrum& k, const std::string& name, const std::string& mod,
            const std::string& dat, const std::string& par) {
    writeAndLoad(k, name, mod, dat, par);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
};

// Two latent classes, the second near 1%: SolvOpt's penalty leaves its end
// 1e-8 off W1 + W2 = 1, where the log-likelihood, -6292.314489, lies above
// the constrained maximum, -6292.314569 (an independent fit). The reports
// give the point on the equality, whose log-likelihood is that maximum,
// and the screen says so. Under the sanitizers, where SolvOpt's 300
// passes over the 8000 rows take most of a minute, the scripted optimiser
// ends where SolvOpt ends, and the driver has that point to judge.
TEST_F(ProjectionRuns, AnEndOffAWeightSumIsReportedOnIt) {
  const std::string file = kestrumtest::dataFile("flat/lc-slack");
  qelKestrum k;
  load(k, "slack", kestrumtest::readFile(file + ".mod"),
       kestrumtest::readFile(file + ".dat"),
       "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"SOLVOPT\"\n"
       "gevDecimalDigitsStats = 6\n");
  if (HasFatalFailure()) return;
  if (kestrumtest::sanitizedBuild) {
    const struct {
      const char* name;
      double value;
    } end[] = {{"ASC_2", 0.25006509542607047},
               {"ASC_3", -0.10519807850009341},
               {"B_C", -0.9724050672643334},
               {"B_T_1", -1.4362529038930796},
               {"B_T_2", 4.5891735751227358},
               {"W1", 0.99490320019976264},
               {"W2", 0.0050968097993390254}};
    trVector x(7, 0.0);
    for (const auto& e : end) x[drivertest::indexOf(e.name)] = e.value;
    drivertest::estimateWithScriptedEnd(k, x, false, err);
    if (HasFatalFailure()) return;
  } else {
    k.estimate(NULL, err);
  }
  ASSERT_EQ(nullptr, err) << err->describe();
  const double maximum = -6292.314569;
  const double ll = k.estimationResult.loglikelihood;
  EXPECT_LE(ll, maximum + 1e-7);
  EXPECT_GE(ll, maximum - 1e-6);
  EXPECT_NEAR(1.0, drivertest::estimateOf("W1") + drivertest::estimateOf("W2"),
              1e-15);
  EXPECT_NE(std::string::npos, kestrumtest::readFile("slack.rep")
                                   .find("Final log-likelihood: -6292.314569"));
  EXPECT_EQ(1, screen.count(" misses the linear equality 1*W1 + 1*W2 = 1 "
                            "by "));
}

// examples/logit under B_TIME = -0.04, started on it at S (examples/logit's
// maximum otherwise); the scripted optimiser ends at E, off the equality
// by delta, with B_COST moved by epsilon. The projection P puts B_TIME on
// -0.04 alone. With the figures of the data (logitLogLikelihood):
// - belowTheStart: E lies 8.7e-4 above S, P 1.2e-3 below it: the reports
//   give the start, and the diagnostic P's log-likelihood;
// - aboveTheStart: P lies 9.6e-4 above S: the reports give P, at its
//   log-likelihood, not E's, 1.9e-3 above it;
// - realMiss: a delta of 1e-4 buys 0.0106 of log-likelihood, more than a
//   point on the equality may: the run is refused, and no report written.
TEST_F(ProjectionRuns, TheStartIsComparedWithTheProjectedEnd) {
  const float bound = -0.04f;
  const std::vector<double> start = {-0.539202f, 0.34301183f, -0.59818107f,
                                     bound};
  const struct {
    const char* name;
    double delta;
    double epsilon;
  } cases[] = {{"belowTheStart", 1.6e-5, 3e-4},
               {"aboveTheStart", 1.6e-5, -3e-4},
               {"realMiss", 1e-4, 0.0}};
  std::ostringstream model;
  model.precision(9);
  model << "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n";
  for (int i = 0; i < 4; ++i) {
    model << logitNames[i] << " " << start[i] << " -10 10 0\n";
  }
  model << "\n[Utilities]\n"
           "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
           "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
           "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
           "\n[Expressions]\none = 1\n\n[LinearConstraints]\nB_TIME = -0.04\n"
           "\n[Model]\n$MNL\n";
  const double initial = logitLogLikelihood(start);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = c.name;
    std::vector<double> end = start;
    end[2] += c.epsilon;
    end[3] += c.delta;
    std::vector<double> projected = end;
    projected[3] = bound;
    qelKestrum k;
    load(k, name, model.str(), drivertest::example("logit.dat"),
         "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n"
         "gevDecimalDigitsStats = 6\n");
    if (HasFatalFailure()) return;
    trVector x(4, 0.0);
    for (int i = 0; i < 4; ++i) x[drivertest::indexOf(logitNames[i])] = end[i];
    drivertest::estimateWithScriptedEnd(k, x, false, err);
    if (HasFatalFailure()) return;
    if (name == "realMiss") {
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos,
                err->describe().find("at a point that does not meet the "
                                     "constraint 1*B_TIME = -0.04"))
          << err->describe();
      EXPECT_FALSE(kestrumtest::fileExists(name + ".rep"));
      delete err;
      err = NULL;
      continue;
    }
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_GT(logitLogLikelihood(end), initial);
    const bool belowStart = logitLogLikelihood(projected) < initial;
    EXPECT_EQ(name == "belowTheStart", belowStart);
    const std::vector<double>& reported = belowStart ? start : projected;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(reported[i], drivertest::estimateOf(logitNames[i]), 1e-15)
          << logitNames[i];
    }
    EXPECT_NEAR(logitLogLikelihood(reported), r.loglikelihood, 1e-8);
    if (belowStart) {
      EXPECT_NEAR(logitLogLikelihood(projected),
                  numberAfter(r.diagnostic, "It ended at a log-likelihood of "),
                  1e-6)
          << r.diagnostic;
      EXPECT_EQ(1, screen.count("the best point that the run met"));
    } else {
      EXPECT_EQ("Scripted end", r.diagnostic);
    }
  }
}

// A spread bounded at 0, whose maximum lies on the bound, ended 7.9e-9
// below it (as SolvOpt may end) by the scripted optimiser, the other
// coefficients at examples/logit's maximum, or wherever CFSQP ends from
// 0.1 (-1.05e-39 before this projection): the reports give it on its
// bound, held there, never below it with a t-test of -inf, and the
// log-likelihood is that of the logit at the other coefficients, as a
// spread of 0 makes it. A projection by so little says nothing on the
// screen.
TEST_F(ProjectionRuns, ASpreadBelowItsBoundIsReportedOnIt) {
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\nASC_BUS 0 -10 10 0\n"
      "ASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n"
      "B_COST_S 0.1 0 10 0\n\n[Utilities]\n"
      "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST [ B_COST_S ] * "
      "COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST [ B_COST_S ] * "
      "COST_2\n"
      "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST [ B_COST_S ] * "
      "COST_3\n\n[Expressions]\none = 1\n\n[Draws]\n30\n\n[Model]\n$MNL\n";
  const std::vector<double> maximum = {-0.539204294206852, 0.343012218497380,
                                       -0.598181486003732,
                                       -0.0397231844551238};
  for (const bool scripted : {true, false}) {
    SCOPED_TRACE(scripted ? "scripted" : "CFSQP");
    // CFSQP's run takes most of half a minute under the sanitizers, where
    // the scripted end is the case.
    if (!scripted &&
        (!qelCfsqp::isAvailable() || kestrumtest::sanitizedBuild)) {
      continue;
    }
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = scripted ? "scripted" : "cfsqp";
    qelKestrum k;
    load(k, name, model, drivertest::example("logit.dat"),
         std::string("[GEV]\ngevScreenPrintLevel = 1\n") +
             (scripted ? "" : "gevAlgo = \"CFSQP\"\n") +
             "gevSignificantDigitsParameters = 9\n");
    if (HasFatalFailure()) return;
    if (scripted) {
      trVector x(5, 0.0);
      for (int i = 0; i < 4; ++i) {
        x[drivertest::indexOf(logitNames[i])] = maximum[i];
      }
      x[drivertest::indexOf("B_COST_S")] = -7.9e-9;
      drivertest::estimateWithScriptedEnd(k, x, false, err);
      if (HasFatalFailure()) return;
    } else {
      k.estimate(NULL, err);
    }
    ASSERT_EQ(nullptr, err) << err->describe();
    const double spread = drivertest::estimateOf("B_COST_S");
    EXPECT_FALSE(std::signbit(spread)) << spread;
    std::istringstream line(
        lineOf(kestrumtest::readFile(name + ".rep"), "B_COST_S"));
    std::string coefficient, value;
    line >> coefficient >> value;
    EXPECT_NE('-', value[0]) << line.str();
    EXPECT_EQ(std::string::npos, line.str().find("-inf")) << line.str();
    if (!scripted) continue;
    // On its bound and held, its t-test is 0 / 0.
    EXPECT_EQ(std::string::npos, line.str().find("inf")) << line.str();
    EXPECT_EQ(0.0, spread);
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B_COST_S"));
    std::vector<double> others;
    for (const char* n : logitNames) {
      others.push_back(drivertest::estimateOf(n));
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(maximum[i], others[i]) << i;
    EXPECT_NEAR(logitLogLikelihood(others), k.estimationResult.loglikelihood,
                1e-8);
    EXPECT_EQ(0, screen.count("the reports give the nearest point"));
  }
}

}  // namespace
