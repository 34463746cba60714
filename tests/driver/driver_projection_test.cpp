// The point that the run driver reports where an optimiser ends a little
// off its linear constraints or outside its box: the projection of that
// point, with its log-likelihood, compared with the start and measured as
// any final point; a miss that buys more than a point on the constraint
// may stays an error.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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
  static const std::vector<logitform::Row> rows = logitform::logitRows();
  return logitform::logLikelihood(rows, b);
}

const char* const logitNames[] = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};

// The number that follows `after` in `text` (NaN when `after` is not
// there).
double numberAfter(const std::string& text, const std::string& after) {
  const std::string::size_type at = text.find(after);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + after.size(), nullptr);
}

// Every log-likelihood that the screen gives a named point, in the order
// of the lines: "(V at NAME)" and "the reports give NAME, whose
// log-likelihood is V", as (NAME, V).
std::vector<std::pair<std::string, double> > namedLogLikelihoods(
    const RecordingScreen& screen) {
  const std::regex at("\\((-?[0-9][0-9.e+-]*) at (the [^)]*)\\)");
  const std::regex gives(
      "the reports give (the [^,]*(, the [^,]*)*), whose log-likelihood is "
      "(-?[0-9][0-9.e+-]*)");
  std::vector<std::pair<std::string, double> > named;
  for (const std::string& line : screen.lines) {
    for (std::sregex_iterator m(line.begin(), line.end(), gives), end;
         m != end; ++m) {
      named.emplace_back((*m)[1].str(), std::strtod((*m)[3].str().c_str(), nullptr));
    }
    for (std::sregex_iterator m(line.begin(), line.end(), at), end; m != end;
         ++m) {
      named.emplace_back((*m)[2].str(), std::strtod((*m)[1].str().c_str(), nullptr));
    }
  }
  return named;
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
  // The logit's run, loaded, ended by the scripted optimiser at `end`
  // (ASC_BUS, ASC_TRAIN, B_COST, B_TIME).
  void endLogitAt(qelKestrum& k, const double* end) {
    trVector x(4, 0.0);
    for (int i = 0; i < 4; ++i) x[drivertest::indexOf(logitNames[i])] = end[i];
    drivertest::estimateWithScriptedEnd(k, x, false, err);
    if (HasFatalFailure()) return;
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
//   give the start, and the diagnostic P's log-likelihood, which the
//   screen gives without saying that the reports give P;
// - aboveTheStart: P lies 9.6e-4 above S: the reports give P, at its
//   log-likelihood, not E's, 1.9e-3 above it;
// - realMiss: a delta of 1e-4 buys 0.0106 of log-likelihood (with the
//   multiplier there), more than a point on the equality may, which the
//   optimiser left without multipliers to say: P, the start, is the
//   constrained maximum, and the run that said it gives P reports P.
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
    endLogitAt(k, end.data());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_GT(logitLogLikelihood(end), initial);
    const bool belowStart = logitLogLikelihood(projected) < initial;
    EXPECT_EQ(name == "belowTheStart", belowStart);
    // The screen names the point that the reports give.
    EXPECT_EQ(belowStart ? 0 : 1,
              screen.count("the reports give the nearest point that meets "
                           "the constraints"));
    EXPECT_EQ(belowStart ? 1 : 0,
              screen.count("the nearest point that meets the constraints "
                           "has the log-likelihood "));
    const std::vector<double>& reported = belowStart ? start : projected;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(reported[i], drivertest::estimateOf(logitNames[i]), 1e-15)
          << logitNames[i];
    }
    EXPECT_NEAR(logitLogLikelihood(reported), r.loglikelihood, 1e-8);
    if (belowStart) {
      // P's log-likelihood is P's, named as P: E's own is the one that the
      // projection's message gives "at the optimiser's point".
      const std::string atP =
          "the nearest point that meets them has a log-likelihood of ";
      EXPECT_NEAR(logitLogLikelihood(projected),
                  numberAfter(r.diagnostic, atP), 1e-6)
          << r.diagnostic;
      EXPECT_EQ(std::string::npos, r.diagnostic.find("ended at a"));
      EXPECT_EQ(0, screen.count("ended at a log-likelihood"));
      const int warned = drivertest::firstLine(screen, atP);
      ASSERT_NE(-1, warned);
      EXPECT_NEAR(logitLogLikelihood(projected),
                  numberAfter(screen.lines[warned], atP), 1e-6);
      const int projection =
          drivertest::firstLine(screen, " at the optimiser's point)");
      ASSERT_NE(-1, projection);
      const std::string& line = screen.lines[projection];
      EXPECT_NEAR(logitLogLikelihood(end),
                  std::strtod(line.c_str() + line.rfind('(') + 1, nullptr),
                  1e-6)
          << line;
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

// A logit of three alternatives whose attribute A is in units of about
// 1e-4 (times `unit`, mirrored by `sign`) and B in units of about 1e4, on
// 2,000 rows drawn here (B_A = -1e4 / unit, B_B = -7e-5), with B_A's
// bound `bound` on the side where its free maximum lies, 13 of its
// standard errors beyond it.
std::string scaledData(double unit, double sign) {
  unsigned long long state = 88172645463325252ULL;
  auto uniform = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  std::ostringstream out;
  out.precision(17);
  out << "ID\tCHOICE\tAV1\tAV2\tAV3\tA1\tA2\tA3\tB1\tB2\tB3\n";
  const double asc[3] = {0.0, 0.25, -0.15};
  for (int i = 0; i < 2000; ++i) {
    double a[3], b[3], v[3];
    for (int j = 0; j < 3; ++j) a[j] = 1e-4 * (0.3 + 1.4 * uniform());
    for (int j = 0; j < 3; ++j) b[j] = -1e4 * std::log(uniform());
    for (int j = 0; j < 3; ++j) v[j] = asc[j] - 1e4 * a[j] - 7e-5 * b[j];
    const double top = std::max(v[0], std::max(v[1], v[2]));
    double total = 0.0;
    for (double& e : v) total += (e = std::exp(e - top));
    double u = uniform() * total;
    int chosen = 0;
    while (chosen < 2 && u > v[chosen]) u -= v[chosen++];
    out << i + 1 << "\t" << chosen + 1 << "\t1\t1\t1";
    for (int j = 0; j < 3; ++j) out << "\t" << sign * unit * a[j];
    for (int j = 0; j < 3; ++j) out << "\t" << b[j];
    out << "\n";
  }
  return out.str();
}

std::string scaledModel(const std::string& betaA) {
  return "[Choice]\nCHOICE\n\n[Beta]\nASC1 0 -10 10 1\nASC2 0 -10 10 0\n"
         "ASC3 0 -10 10 0\n" +
         betaA +
         "\nB_B 0 -1 1 0\n\n[Utilities]\n"
         "1 A1 AV1 ASC1 * one + B_A * A1 + B_B * B1\n"
         "2 A2 AV2 ASC2 * one + B_A * A2 + B_B * B2\n"
         "3 A3 AV3 ASC3 * one + B_A * A3 + B_B * B3\n\n"
         "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
}

// SolvOpt works on rescaled variables: its end can meet B_A's bound as it
// sees it and lie beyond it in the model's units, where the multipliers
// are found ("Lower bound 3 not verified", no report, before). Wherever the
// bound lies, below or above, and in any units of A, the run takes the end
// onto the box and reports the model with B_A held there: the figures of
// that model fitted by itself, B_A fixed at its bound.
TEST_F(ProjectionRuns, AnEndOutsideTheBoxIsJudgedInTheModelsUnits) {
  const struct {
    const char* name;
    double unit;
    double sign;
    const char* bounds;
    double bound;
  } cases[] = {{"lower", 1.0, 1.0, "-3000 1e6", -3000.0},
               {"upper", 1.0, -1.0, "-1e6 3000", 3000.0},
               {"lowerSmallUnits", 1e-4, 1.0, "-3e7 1e10", -3e7},
               {"upperLargeUnits", 1e4, -1.0, "-1e6 0.3", 0.3}};
  const std::string par =
      "[GEV]\ngevScreenPrintLevel = 1\ngevSignificantDigitsParameters = 9\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = scaledData(c.unit, c.sign);
    std::ostringstream fixedValue;
    fixedValue.precision(9);
    fixedValue << c.bound;
    // The model with B_A fixed at its bound, by the default optimiser.
    qelKestrum::resetProcessState();
    std::vector<double> standardErrors;
    double heldMaximum = 0.0;
    {
      qelKestrum fixed;
      load(fixed, std::string("fixed") + c.name,
           scaledModel("B_A " + fixedValue.str() + " -1e10 1e10 1"), data,
           par);
      if (HasFatalFailure()) return;
      fixed.estimate(NULL, err);
      ASSERT_EQ(nullptr, err) << err->describe();
      heldMaximum = fixed.estimationResult.loglikelihood;
      for (const char* n : {"ASC2", "ASC3", "B_B"}) {
        standardErrors.push_back(drivertest::standardErrorOf(fixed, n));
      }
    }
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = std::string("box") + c.name;
    qelKestrum k;
    load(k, name, scaledModel(std::string("B_A 0 ") + c.bounds + " 0"), data,
         par + "gevAlgo = \"SOLVOPT\"\n");
    if (HasFatalFailure()) return;
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
    EXPECT_EQ(static_cast<double>(static_cast<float>(c.bound)),
              drivertest::estimateOf("B_A"));
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B_A"));
    // The held model's maximum, which the default optimiser reaches on
    // the fixed model to its tolerance.
    EXPECT_NEAR(heldMaximum, k.estimationResult.loglikelihood, 2e-7);
    int i = 0;
    for (const char* n : {"ASC2", "ASC3", "B_B"}) {
      EXPECT_NEAR(standardErrors[i], drivertest::standardErrorOf(k, n),
                  1e-4 * standardErrors[i])
          << n;
      ++i;
    }
  }
}

// examples/logit.mod with TIME multiplied by `unit` and B_TIME given
// `betaTime` (its start, bounds and status).
std::string timeInUnits(double unit, const std::string& betaTime) {
  std::ostringstream mod;
  mod.precision(9);
  mod << "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n"
         "ASC_BUS 0 -10 10 0\nASC_TRAIN 0 -10 10 0\nB_TIME "
      << betaTime
      << "\nB_COST 0 -10 10 0\n\n[Utilities]\n"
         "1 Car one ASC_CAR * one + B_TIME * T1 + B_COST * COST_1\n"
         "2 Bus one ASC_BUS * one + B_TIME * T2 + B_COST * COST_2\n"
         "3 Train one ASC_TRAIN * one + B_TIME * T3 + B_COST * COST_3\n\n"
         "[Expressions]\none = 1\n";
  for (int i = 1; i <= 3; ++i) {
    mod << "T" << i << " = TIME_" << i << " * " << unit << "\n";
  }
  mod << "\n[Model]\n$MNL\n";
  return mod.str();
}

// BTRA takes no bounds: on examples/logit with a lower bound on B_TIME
// inside its maximum (-0.0397232, standard error 0.0016), it ends beyond
// it. The end is judged in the model's units, whatever the units of TIME
// (1e-6 to 1e6): 1.08 of its standard errors beyond the bound, it is
// refused in every unit; 0.03 of them beyond (5e-5 in units of 1), it is
// taken onto the bound, and the reports give the model with B_TIME held
// there, as that model fitted by itself gives it. (The gap was compared
// with 1.5e-8 in the coefficient's own units: in units of 1e6 the first
// end was reported on the bound, and in units of 1e-6 the second was
// refused.)
TEST_F(ProjectionRuns, BtraEndBeyondItsBoundHasOneVerdictInEveryUnit) {
  const double time = -0.0397231844551238;
  const struct {
    const char* name;
    double gap;
    bool refused;
  } gaps[] = {{"far", 0.001728, true}, {"near", 5e-5, false}};
  const std::string par =
      "[GEV]\ngevScreenPrintLevel = 1\ngevSignificantDigitsParameters = 9\n";
  const std::string data = drivertest::example("logit.dat");
  for (const double unit : {1.0, 1e-4, 1e4, 1e-6, 1e6}) {
    for (const auto& g : gaps) {
      SCOPED_TRACE(testing::Message() << g.name << ", TIME * " << unit);
      std::ostringstream bound;
      bound.precision(9);
      bound << (time + g.gap) / unit;
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      load(k, "btra", timeInUnits(unit, "0 " + bound.str() + " 1e10 0"), data,
           par + "gevAlgo = \"BTRA\"\n");
      if (HasFatalFailure()) return;
      k.estimate(NULL, err);
      if (g.refused) {
        ASSERT_NE(nullptr, err);
        const std::string text = err->describe();
        EXPECT_NE(std::string::npos, text.find(" less then lower bound "))
            << text;
        // What to do is said once, beside the error.
        EXPECT_EQ(1, screen.count("BTRA does not keep the bounds of the "
                                  "parameters, and ended with B_TIME below"));
        delete err;
        err = NULL;
        continue;
      }
      ASSERT_EQ(nullptr, err) << err->describe();
      const double ll = k.estimationResult.loglikelihood;
      EXPECT_EQ(static_cast<double>(std::stof(bound.str())),
                drivertest::estimateOf("B_TIME"));
      EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B_TIME"));
      std::vector<double> errors;
      for (const char* n : {"ASC_BUS", "ASC_TRAIN", "B_COST"}) {
        errors.push_back(drivertest::standardErrorOf(k, n));
      }
      // The model with B_TIME fixed at its bound.
      qelKestrum::resetProcessState();
      qelKestrum fixed;
      load(fixed, "held", timeInUnits(unit, bound.str() + " -1e10 1e10 1"),
           data, par);
      if (HasFatalFailure()) return;
      fixed.estimate(NULL, err);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_NEAR(fixed.estimationResult.loglikelihood, ll, 1e-6);
      int i = 0;
      for (const char* n : {"ASC_BUS", "ASC_TRAIN", "B_COST"}) {
        const double e = drivertest::standardErrorOf(fixed, n);
        EXPECT_NEAR(e, errors[i++], 1e-4 * e) << n;
      }
    }
  }
}

// examples/logit with B_COST at most -0.65 under BTRA, which takes no
// bounds: its end, the maximum without the bound (B_COST -0.598), is 2.7
// of its standard errors above it. The refusal comes where the results
// step gives an error of the variance-covariance step: after the final
// log-likelihood, that of the end (the closed form there), the line that
// the output files are being prepared and the step's run time; no report
// is written. (It came before all three, from the judgement of the end.)
TEST_F(ProjectionRuns, BtraRefusalFollowsTheFinalLogLikelihood) {
  std::remove("refused.rep");
  qelKestrum k;
  load(k, "refused",
       drivertest::edited(drivertest::example("logit.mod"),
                          "B_COST        0       -10     10",
                          "B_COST        0       -10     -0.65"),
       drivertest::example("logit.dat"),
       "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"BTRA\"\n");
  if (HasFatalFailure()) return;
  k.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos,
            err->describe().find(
                "greater then upper bound -0.65: x(2) is the estimate of "
                "B_COST, "))
      << err->describe();
  EXPECT_EQ(1, screen.count("BTRA does not keep the bounds of the parameters, "
                            "and ended with B_COST above its upper bound "
                            "-0.65"));
  EXPECT_EQ(1, screen.count("Widen that bound in refused.mod"));
  const int final = drivertest::firstLine(screen, "Final log-likelihood=");
  const int patient = drivertest::firstLine(
      screen, "Be patient... KESTRUM is preparing the output files");
  const int runTime =
      drivertest::firstLine(screen, "Run time for var/covar computation: ");
  const int refusal =
      drivertest::firstLine(screen, "greater then upper bound -0.65");
  ASSERT_NE(-1, final);
  EXPECT_LT(final, patient);
  EXPECT_LT(patient, runTime);
  EXPECT_LT(runTime, refusal);
  std::vector<double> end;
  for (const char* n : logitNames) end.push_back(drivertest::estimateOf(n));
  EXPECT_GT(end[2], -0.65);
  EXPECT_NEAR(logitLogLikelihood(end),
              numberAfter(screen.lines[final], "Final log-likelihood="),
              0.005);
  EXPECT_FALSE(kestrumtest::fileExists("refused.rep"));
}

// Two latent classes whose probabilities sum to 1 (tests/data/flat/
// lc-slack), SolvOpt stopped by its iteration limit: its penalty leaves
// the end off the equality, and after a few iterations outside the box
// too ("Upper bound 4 not verified" or "does not meet the constraint ...
// no report is written", before). The run says that the reports give the
// nearest point that meets the constraints, and they do: a point of the
// model, on the equality and in its box, said not to be a maximum, with
// the iteration limit to raise. The sanitizer build reads the first 2000
// rows, whose stopped ends lie off the equality too (and off the box after
// three iterations).
TEST_F(ProjectionRuns, AStoppedEndIsReportedOnItsConstraints) {
  const std::string file = kestrumtest::dataFile("flat/lc-slack");
  const std::string mod = kestrumtest::readFile(file + ".mod");
  const std::string all = kestrumtest::readFile(file + ".dat");
  const std::string dat =
      kestrumtest::sanitizedBuild ? kestrumtest::firstRows(all, 2000) : all;
  for (const int iterations : {3, 7, 10}) {
    SCOPED_TRACE(iterations);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = "stopped" + std::to_string(iterations);
    qelKestrum k;
    load(k, name, mod, dat,
         "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"SOLVOPT\"\n"
         "[solvopt]\nsolvoptMaxIter = " +
             std::to_string(iterations) + "\n");
    if (HasFatalFailure()) return;
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_TRUE(kestrumtest::fileExists(name + ".rep"));
    const double w1 = drivertest::estimateOf("W1");
    const double w2 = drivertest::estimateOf("W2");
    EXPECT_NEAR(1.0, w1 + w2, 1e-15);
    for (const double w : {w1, w2}) {
      EXPECT_GE(w, 0.0);
      EXPECT_LE(w, 1.0);
    }
    for (const char* n : {"ASC_2", "ASC_3", "B_T_1", "B_T_2", "B_C"}) {
      EXPECT_LE(std::fabs(drivertest::estimateOf(n)), 10.0) << n;
    }
    // Said once by the projection; a move from there that holds the
    // weights names it as its start.
    EXPECT_EQ(1, screen.count("the reports give the nearest point that meets "
                              "the constraints, whose log-likelihood"));
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".rep")
                  .find("Iterations limit exceeded. The point is not a "
                        "maximum"));
    EXPECT_EQ(1, screen.count("raise solvoptMaxIter (now " +
                              std::to_string(iterations) + ")"));
  }
}

// examples/logit with B_COST <= -0.65 (its free maximum, -0.598, lies
// beyond): the scripted optimiser ends 1e-8 beyond the bound, E, with
// ASC_BUS 0.002 (0.03 of its standard error) off the maximum of the model
// with B_COST held there. The projection P puts B_COST on its bound; the
// held bounds' steps go on from P to that maximum, H. Each message names
// its points by their own names, each with its own log-likelihood, those
// of the data (logitLogLikelihood): E "at the optimiser's point", P as
// the nearest point that meets the constraints, H as the held model's
// maximum.
TEST_F(ProjectionRuns, EachPointMovedFromTheEndHasItsOwnName) {
  const float bound = -0.65f;
  // Near the maximum with B_COST held at the bound.
  const std::vector<double> end = {-0.606887 + 0.002, 0.338197,
                                   static_cast<double>(bound) + 1e-8,
                                   -0.0405843};
  std::vector<double> projected = end;
  projected[2] = bound;
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\nASC_BUS 0 -10 10 0\n"
      "ASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST -0.7 -10 -0.65 0\n"
      "\n[Utilities]\n"
      "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
      "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
      "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  qelKestrum k;
  load(k, "named", model, drivertest::example("logit.dat"),
       "[GEV]\ngevScreenPrintLevel = 1\ngevDecimalDigitsStats = 10\n");
  if (HasFatalFailure()) return;
  endLogitAt(k, end.data());
  if (HasFatalFailure()) return;
  std::vector<double> held;
  for (const char* n : logitNames) held.push_back(drivertest::estimateOf(n));
  EXPECT_EQ(static_cast<double>(bound), held[2]);
  EXPECT_GT(std::fabs(held[0] - end[0]), 1e-3);
  const double atHeld = logitLogLikelihood(held);
  EXPECT_NEAR(atHeld, k.estimationResult.loglikelihood, 1e-8);
  const std::map<std::string, double> expected = {
      {"the optimiser's point", logitLogLikelihood(end)},
      {"the nearest point that meets the constraints",
       logitLogLikelihood(projected)},
      {"the maximum of the model with it held", atHeld}};
  // The three differ beyond the figures' rounding.
  EXPECT_GT(std::fabs(expected.at("the optimiser's point") -
                      expected.at("the nearest point that meets the "
                                  "constraints")),
            1e-8);
  EXPECT_GT(atHeld - expected.at("the nearest point that meets the "
                                 "constraints"),
            1e-5);
  const std::vector<std::pair<std::string, double> > named =
      namedLogLikelihoods(screen);
  std::map<std::string, int> seen;
  for (const auto& n : named) {
    SCOPED_TRACE(n.first);
    ASSERT_EQ(1u, expected.count(n.first));
    // The figures are written with 12 significant digits at least.
    EXPECT_NEAR(expected.at(n.first), n.second, 1e-8);
    ++seen[n.first];
  }
  for (const auto& e : expected) EXPECT_GE(seen[e.first], 1) << e.first;
}

}  // namespace
