// Coefficients that the data do not determine, in whole estimations under
// every optimiser: the verdict and its reason do not depend on where the
// run started or which optimiser stopped where.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "driver_tripRows.h"
#include "qelActiveSetAtSolution.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

// The line of the report that starts with the name and a blank.
std::string reportRow(const std::string& file, const std::string& name) {
  const std::string text = kestrumtest::readFile(file);
  const std::string::size_type at = text.find("\n" + name + " ");
  if (at == std::string::npos) return std::string();
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

class IdentificationCases : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Estimates the model and checks that `name` alone is not identified,
  // for the reason given, with no figure in the report.
  void expectNotIdentified(const std::string& model, const std::string& data,
                           const std::string& par, const std::string& name,
                           const std::string& reason) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "case", model, data, par, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    qelBoolean found = qelFALSE;
    const unsigned long i = qelModelSpec::the()->getIndexFromName(name, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::vector<unsigned long>{i}, k.estimationResult.notIdentified);
    EXPECT_TRUE(k.estimationResult.notMaximumAlong.empty());
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
    const int said = drivertest::firstLine(screen, "Not identified: " + name + ".");
    ASSERT_NE(-1, said);
    EXPECT_NE(std::string::npos, screen.lines[said].find(reason))
        << screen.lines[said];
    EXPECT_NE(std::string::npos,
              reportRow("case.rep", name).find("var-covar unavailable"));
  }
};

const char* const doesNotChange = "The log-likelihood does not change with it";
const char* const keepsRising = "The log-likelihood keeps rising along it";

}  // namespace

// examples/crossnested.mod with a nest CARN that holds the car alone
// (alpha 0.5 in CARN and in FAST), whose coefficient the log-likelihood
// does not see. Started at 5, KES read the rounding of its gradient,
// which hardly moves over the step, as a curvature: "CARN 5.00 2.50e+04
// ... robust 9.12", no word. Not identified from the starts 1.2, 5 and 9
// under every optimiser, and from a rerun of the run's own .res.
TEST_F(IdentificationCases, NestOfOneAlternativeFromAnyStart) {
  const std::string data = drivertest::example("crossnested.dat");
  // Under the sanitizers, the start of the report under KES, which read a
  // curvature, and its rerun.
  const std::vector<const char*> starts =
      kestrumtest::sanitizedBuild ? std::vector<const char*>{"5"}
                                  : std::vector<const char*>{"1.2", "5", "9"};
  const std::vector<const char*> optimisers =
      kestrumtest::sanitizedBuild ? std::vector<const char*>{"KES"}
                                  : drivertest::everyOptimiser();
  for (const char* start : starts) {
    std::string model = drivertest::example("crossnested.mod");
    model = drivertest::edited(model, "FAST       1.5    1      10     0\n",
                               "FAST       1.5    1      10     0\nCARN       " +
                                   std::string(start) + "    1      10     0\n");
    model = drivertest::edited(model, "Car             FAST     1      0      1      1\n",
                               "Car             FAST     0.5    0      1      1\n"
                               "Car             CARN     0.5    0      1      1\n");
    for (const char* algorithm : optimisers) {
      SCOPED_TRACE(testing::Message() << "CARN from " << start << ", " << algorithm);
      const std::string par = drivertest::withAlgorithm(
          drivertest::example("crossnested.par"), algorithm);
      expectNotIdentified(model, data, par, "CARN", doesNotChange);
      if (HasFatalFailure()) return;
      if (std::string(start) != "5") continue;
      const std::string rerun = kestrumtest::readFile("case.res");
      SCOPED_TRACE("rerun of its .res");
      expectNotIdentified(rerun, data, par, "CARN", doesNotChange);
    }
  }
}

// A dummy that predicts the choice of the train perfectly, in a binary
// probit and a nested logit: every optimiser stops somewhere along it (at
// 18 to 137), where the probabilities it moves may round to exactly 0 and
// 1, so that its scores, gradient and curvature read 0. The log-likelihood
// kept rising along it: that is the reason given, never "does not change
// with it".
TEST_F(IdentificationCases, PerfectPredictorKeepsRisingUnderEveryOptimiser) {
  const auto separated = [](std::string model) {
    model = drivertest::edited(model, "B_COST        0       -10     10      0\n",
                               "B_COST        0       -10     10      0\n"
                               "B_SEP 0 -1000 1000 0\n");
    model = drivertest::edited(model, "B_COST * TRAIN_CO\n",
                               "B_COST * TRAIN_CO + B_SEP * SEP\n");
    return drivertest::edited(model, "one = 1\n",
                              "one = 1\nSEP = ( CHOICE == 1 ) * ( ( ID % 5 ) == 0 )\n");
  };
  const struct {
    const char* name;
    std::string model;
    const char* data;
    const char* par;
  } cases[] = {
      {"probit", separated(kestrumtest::readFile(kestrumtest::dataFile("guide/probit.mod"))),
       "mnl.dat", "mnl.par"},
      {"nested", separated(drivertest::example("nested.mod")), "nested.dat",
       "nested.par"},
  };
  for (const auto& c : cases) {
    for (const char* algorithm : drivertest::everyOptimiser()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << algorithm);
      expectNotIdentified(
          c.model, drivertest::example(c.data),
          drivertest::withAlgorithm(drivertest::example(c.par), algorithm),
          "B_SEP", keepsRising);
      if (HasFatalFailure()) return;
    }
  }
}

namespace {

// examples/logit.mod with B_Z * Z beside B_TIME * TIME, Z = TIME + 1e-3 u,
// u in [-1, 1) from the row's ID.
std::string collinearModel() {
  std::string model = drivertest::example("logit.mod");
  model = drivertest::edited(model, "B_COST        0       -10     10      0\n",
                             "B_COST        0       -10     10      0\n"
                             "B_Z           0       -1000   1000    0\n");
  model = drivertest::edited(model, "B_TIME        0       -10     10      0\n",
                             "B_TIME        0       -1000   1000    0\n");
  std::string noise;
  for (const char* j : {"1", "2", "3"}) {
    const std::string jj(j);
    model = drivertest::edited(model, "B_COST * COST_" + jj + "\n",
                               "B_COST * COST_" + jj + " + B_Z * Z_" + jj + "\n");
    noise += "Z_" + jj + " = TIME_" + jj + " + 1e-3 * ( ( ( ID * 7919 + " +
             std::to_string(104729 * (j[0] - '0')) +
             " ) % 2000 ) / 1000 - 1 )\n";
  }
  return drivertest::edited(model, "one = 1\n", "one = 1\n" + noise);
}

}  // namespace

// Two attributes that differ by 1e-3 of their spread: Z = TIME + 1e-3 u.
// The smallest singular value of the equilibrated Hessian, about 1e-9, is
// far below gevSingularValueThreshold, but the logit's analytic Hessian
// measures it to its last digits: every coefficient keeps the figure of
// the inverse, B_TIME and B_Z theirs of about 26 as well as ASC_BUS and
// B_COST theirs, as the test's own closed-form Hessian gives them at the
// run's estimates, under every optimiser; the direction is listed. Before,
// every coefficient read "var-covar unavailable". A run that stops on the
// ridge (KES and BTRA, 0.135 below the maximum on the sample) is
// measured in the metric of the inverse, where its gradient is not tiny,
// and said not to be a maximum.
TEST_F(IdentificationCases, CollinearPairKeepsTheFiguresOfTheInverse) {
  using namespace logitform;
  const std::vector<std::string> names = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                          "B_COST", "B_Z"};
  const std::vector<Row> rows = logitRows();
  const double spread = static_cast<float>(1e-3);
  struct Run {
    double loglikelihood;
    bool notMaximum;
  };
  std::vector<Run> runs;
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    qelKestrum k;
    drivertest::estimate(k, "pair", collinearModel(),
                         drivertest::example("logit.dat"),
                         drivertest::withAlgorithm("", algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_TRUE(r.notIdentified.empty());
    EXPECT_EQ(1u, r.eigenVectors.size());
    EXPECT_LT(r.smallestSingularValue, 1e-6);
    const Estimates est = runEstimates(names);
    std::vector<Observation> sample;
    for (const Row& row : rows) {
      Observation o;
      for (int j = 0; j < 3; ++j) {
        o.alternatives.push_back(features(row, j, 1.0));
        const double u =
            std::fmod(row.id * 7919.0 + 104729.0 * (j + 1), 2000.0) / 1000.0 - 1.0;
        o.alternatives.back()["B_Z"] = row.time[j] + spread * u;
      }
      o.chosen = row.choice - 1;
      sample.push_back(o);
    }
    std::vector<double> g;
    Dense H;
    mnlDerivatives(sample, est, &g, &H);
    const Dense V = inverse(H);
    double read = 0.0;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_NEAR(std::sqrt(V[i][i]), std::sqrt(r.varCovar->rowPtr[i][i]),
                  1e-4 * std::sqrt(V[i][i]))
          << est.names[i];
      for (size_t j = 0; j < names.size(); ++j) read += g[i] * V[i][j] * g[j];
    }
    EXPECT_GT(std::sqrt(V[est.at("B_Z")][est.at("B_Z")]), 10.0);
    // The point measured in the metric of that inverse, sqrt(g' V g), as
    // the test reads it: the standard errors by which it misses the
    // maximum.
    read = std::sqrt(read);
    EXPECT_NEAR(read, r.optimalityMeasure, 1e-3 * read + 1e-6);
    EXPECT_EQ(read > qelOptimalityTolerance, static_cast<bool>(r.isNotMaximum));
    runs.push_back({r.loglikelihood, static_cast<bool>(r.isNotMaximum)});
  }
  // A run that stops on the ridge short of the maximum says so.
  double best = -1e300;
  for (const Run& run : runs) best = std::max(best, run.loglikelihood);
  for (const Run& run : runs) {
    EXPECT_TRUE(run.notMaximum || run.loglikelihood > best - 1e-4)
        << run.loglikelihood << " for " << best;
  }
}

// A binary choice that X separates perfectly (CHOICE = 1 exactly when
// X > 0), with bounds of 1e39, which are no bounds. KES and BTRA run until
// every probability rounds to 0 or 1 (at 24,000); CFSQP stops at 7,100,
// where the curvature reads 0 and the reach has no end; DONLP2 stops at
// 831, short of that, with a gradient of 0.19 per standard error, and
// printed "831.1 (1164.6), t 0.71, p 0.48" and "the point is not a
// maximum". The same verdict under each, with no figure and no word of a
// point that is not a maximum. SolvOpt takes no problem of one variable
// ("Argument X has to be a vector of dimension > 1"): it is left out.
TEST_F(IdentificationCases, SeparationWithoutBoundsKeepsRisingUnderEveryOptimiser) {
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\nB_X 0 -1e39 1e39 0\nASC0 0 -10 10 1\n"
      "[Utilities]\n1 A one B_X * X\n2 B one ASC0 * one\n"
      "[Expressions]\none = 1\n[Model]\n$MNL\n";
  const std::string data =
      kestrumtest::readFile(kestrumtest::dataFile("varcovar/separation.dat"));
  for (const char* algorithm : drivertest::everyOptimiser()) {
    if (std::string(algorithm) == "SOLVOPT") continue;
    SCOPED_TRACE(algorithm);
    expectNotIdentified(model, data, drivertest::withAlgorithm("", algorithm),
                        "B_X", keepsRising);
    if (HasFatalFailure()) return;
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not a maximum"));
    EXPECT_EQ(std::string::npos,
              kestrumtest::readFile("case.rep").find("not a maximum"));
  }
}

// examples/latentclass.mod started at a saddle: both classes at the
// logit's time coefficient, W1 = W2 = 0.5, where DONLP2 stays
// (-2371.205, the maximum being -2354.152). The log-likelihood curves
// upward as the two time coefficients move apart: a search from the point
// rises, credited to the two time coefficients, to an end on W1 + W2 = 1
// that the mixture evaluated here apart from the program finds higher by
// the rise said, never above the maximum. The run says one thing: the
// credited ones read "var-covar unavailable", the class probabilities,
// which the held coefficients' equal values leave unseen, have no figure
// either, and the constants' and the cost's figures are, as its words say,
// those of the model with the time coefficients held at the point, the
// logit of the common time coefficient over the constants and the cost
// (its curvature by central differences here).
TEST_F(IdentificationCases, SaddleSaysOneThing) {
  std::string model = drivertest::example("latentclass.mod");
  for (const auto& start :
       std::vector<std::pair<const char*, const char*> >{
           {"ASC_TRAIN     0 ", "ASC_TRAIN     -0.7244150111 "},
           {"ASC_CAR       0 ", "ASC_CAR       0.08624804965 "},
           {"B_TIME_1      0 ", "B_TIME_1      -0.01203450304 "},
           {"B_TIME_2      -0.05 ", "B_TIME_2      -0.01203450304 "},
           {"B_COST        0 ", "B_COST        -0.009085395394 "}}) {
    model = drivertest::edited(model, start.first, start.second);
  }
  const std::string data = drivertest::example("latentclass.dat");
  qelKestrum k;
  drivertest::estimate(k, "saddle", model, data,
                       drivertest::withAlgorithm("", "DONLP2"), err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-2371.205, r.loglikelihood, 1e-3);
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_TRUE(r.notMaximumAlong.empty());
  EXPECT_EQ(-1, drivertest::firstLine(screen, "Not a maximum along"));
  EXPECT_EQ(1, screen.count("A search from the point ("));
  const std::vector<triprows::TripRow> rows = triprows::tripRows(data);
  const auto logLike = [&rows](drivertest::Values b) {
    b["W2"] = 1.0 - b["W1"];
    return triprows::classesLogLikelihood(rows, b, 2);
  };
  drivertest::Values at;
  for (const char* name : {"ASC_CAR", "ASC_TRAIN", "B_COST", "B_TIME_1",
                           "B_TIME_2", "W1", "W2"}) {
    at[name] = drivertest::estimateOf(name);
  }
  EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-8);
  // The point named: the classes' coefficients moved apart, credited with
  // the rise, and the end itself, on W1 + W2 = 1 and higher by the rise
  // said as the mixture evaluated here gives it.
  EXPECT_EQ("B_TIME_1 and B_TIME_2", r.searchedRise.along);
  const drivertest::Values end = drivertest::searchedEnd(k);
  const drivertest::Values written =
      drivertest::expectWholeNamedPoint(r, at, end, logLike);
  EXPECT_NEAR(1.0, written.at("W1") + written.at("W2"), 1e-9)
      << r.searchedRise.point;
  EXPECT_GT(std::fabs(end.at("B_TIME_1") - end.at("B_TIME_2")), 1e-3);
  EXPECT_NEAR(1.0, end.at("W1") + end.at("W2"), 1e-9);
  EXPECT_NEAR(r.searchedRise.logLikelihood, logLike(end), 1e-6);
  EXPECT_LE(r.searchedRise.logLikelihood, -2354.152 + 1e-3);
  EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
              r.searchedRise.logLikelihood, 1e-8);
  EXPECT_GT(logLike(end) - r.loglikelihood, 10.0);
  EXPECT_EQ(0, screen.count("held at its bound"));
  // One answer: the moved ones without a figure, the others those of the
  // model with them held.
  for (const std::string& p : drivertest::namesIn(r.searchedRise.along)) {
    EXPECT_NE(std::string::npos,
              reportRow("saddle.rep", p).find("var-covar unavailable"))
        << p;
  }
  // The class probabilities, which the held coefficients' equal values
  // leave unseen, have none either.
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("W1")));
  const std::vector<std::string> others = {"ASC_CAR", "ASC_TRAIN", "B_COST"};
  const std::vector<double> figures =
      drivertest::curvatureErrors(logLike, at, others, 1e-4);
  for (size_t i = 0; i < others.size(); ++i) {
    EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                1e-3 * figures[i])
        << others[i];
  }
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
}
