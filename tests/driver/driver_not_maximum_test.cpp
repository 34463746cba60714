// The end of a run whose optimiser stopped at a point that is not a
// maximum (examples/logit with CFSQP, SolvOpt, KES or BTRA held to 3
// iterations, or CFSQP with cfsqpEps = 10): the run succeeds with every
// report and its .res, whose diagnostic and tables say so, and the warning
// gives the measure and the advice for the cause; and the advice's texts
// for each optimiser and cause.

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const char* const mark =
    "Standard errors taken at a point that is not a maximum (see Diagnostic)";

// The optimiser's settings section for the parameters file.
std::string parameters(const std::string& algo, const std::string& extra) {
  return "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"" + algo + "\"\n" + extra;
}

class NotMaximumRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Estimates examples/logit.mod (with `extraModel` appended) under the
  // name `name`; the run must succeed.
  void run(qelKestrum& k, const std::string& name, const std::string& par,
           const std::string& extraModel = "") {
    kestrumtest::writeFile(name + ".mod",
                           drivertest::example("logit.mod") + extraModel);
    kestrumtest::writeFile(name + ".par", par);
    kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile("logit.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
  // The one shown line that contains the fragment.
  std::string shown(const std::string& fragment) {
    EXPECT_EQ(1, screen.count(fragment)) << fragment;
    const int at = drivertest::firstLine(screen, fragment);
    return (at < 0) ? std::string() : screen.lines[at];
  }
};

// Each cause gets its advice; every report is written, and the diagnostic
// begins with the optimiser's text.
TEST_F(NotMaximumRuns, EachCauseKeepsTheReportsAndGetsItsAdvice) {
  const struct {
    const char* name;
    const char* algo;
    const char* settings;
    const char* diagnostic;
    bool limit;
    const char* advice;
  } cases[] = {
      {"cfsqpLimit", "CFSQP", "[cfsqp]\ncfsqpMaxIter = 3\n",
       "Maximum number of iterations 3 reached. ", true,
       "It stopped at its iteration limit: raise cfsqpMaxIter (now 3) in the "
       "section [cfsqp] of cfsqpLimit.par, or start again from that point "
       "with cfsqpLimit.res, the model file that this run wrote (copy it "
       "over cfsqpLimit.mod, or to a model file of another name)."},
      {"solvoptLimit", "SOLVOPT", "[solvopt]\nsolvoptMaxIter = 3\n",
       "Iterations limit exceeded. ", true,
       "It stopped at its iteration limit: raise solvoptMaxIter (now 3) in "
       "the section [solvopt] of solvoptLimit.par, or start again"},
      {"kesLimit", "KES", "[BasicTrustRegion]\nBTRMaxIter = 3\n",
       "Maximum number of iterations reached. ", true,
       "It stopped at its iteration limit: raise BTRMaxIter (now 3) in the "
       "section [BasicTrustRegion] of kesLimit.par, or start again"},
      {"btraLimit", "BTRA", "[BasicTrustRegion]\nBTRMaxIter = 3\n",
       "Maximum number of iterations reached. ", true,
       "It stopped at its iteration limit: raise BTRMaxIter (now 3) in the "
       "section [BasicTrustRegion] of btraLimit.par"},
      {"cfsqpEps", "CFSQP", "[cfsqp]\ncfsqpEps = 10.0\n",
       "Normal termination. Obj: 10 Const: 6.05545e-06. ", false,
       "Its stopping tolerance differs from its default: cfsqpEps = 10 "
       "(default 6.05545e-06) in the section [cfsqp] of cfsqpEps.par; set it "
       "back to its default, or nearer to it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, c.name, parameters(c.algo, c.settings));
    if (HasFatalFailure()) return;
    const std::string name = c.name;
    for (const char* ext : {".rep", ".html", ".tex", ".F12", ".res"}) {
      EXPECT_TRUE(kestrumtest::fileExists(name + ext)) << ext;
    }
    EXPECT_TRUE(kestrumtest::fileExists("summary.html"));
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_EQ(c.limit, static_cast<bool>(r.iterationLimitReached));
    EXPECT_GT(r.optimalityMeasure, 0.1);
    std::ostringstream measure;
    measure << r.optimalityMeasure;
    const std::string rep = kestrumtest::readFile(name + ".rep");
    EXPECT_NE(std::string::npos,
              rep.find("Diagnostic: " + std::string(c.diagnostic) +
                       "The point is not a maximum: its gradient is " +
                       measure.str() + " per standard error\n"))
        << rep;
    EXPECT_NE(std::string::npos,
              rep.find("Utility parameters\n******************\n" +
                       std::string(mark) + "\n"));
    const std::string warning = shown("at a point that is not a maximum");
    EXPECT_NE(std::string::npos,
              warning.find("its gradient at that point is " + measure.str() +
                           " per standard error of the estimates, more than "
                           "the optimality tolerance 0.1 (a slope measured "
                           "there, not a distance to the maximum)"))
        << warning;
    EXPECT_EQ(std::string::npos, warning.find("standard errors from the"))
        << warning;
    EXPECT_NE(std::string::npos,
              warning.find("The reports show the point where the optimiser "
                           "ended, with standard errors taken there. " +
                           std::string(c.advice)))
        << warning;
    // The log keeps the name it got at the first run of the process.
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(qelFileNames::the()->getLogFile())
                  .find(c.advice));
  }
}

// The advice names the .res that this run wrote, numbered when the name
// was taken; a second run in the process, at its maximum, is a first run.
TEST_F(NotMaximumRuns, AdviceNamesTheRunsOwnResultAndASecondRunStartsAfresh) {
  kestrumtest::writeFile("again.res", "an older result");
  {
    qelKestrum k;
    run(k, "again", parameters("CFSQP", "[cfsqp]\ncfsqpMaxIter = 3\n"));
    if (HasFatalFailure()) return;
  }
  EXPECT_NE(std::string::npos,
            shown("not a maximum").find("start again from that point with "
                                        "again~1.res, the model file"));
  EXPECT_EQ("an older result", kestrumtest::readFile("again.res"));
  EXPECT_TRUE(kestrumtest::fileExists("again~1.res"));

  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum k;
  run(k, "fresh", parameters("CFSQP", ""));
  if (HasFatalFailure()) return;
  EXPECT_FALSE(k.estimationResult.isNotMaximum);
  EXPECT_FALSE(k.estimationResult.iterationLimitReached);
  EXPECT_LE(k.estimationResult.optimalityMeasure, 0.1);
  EXPECT_EQ(0, screen.count("not a maximum"));
  const std::string rep = kestrumtest::readFile("fresh.rep");
  EXPECT_EQ(std::string::npos, rep.find("not a maximum"));
  EXPECT_NE(std::string::npos,
            rep.find("Diagnostic: Normal termination. Obj: 6.05545e-06 "
                     "Const: 6.05545e-06\n"));
}

namespace {

// tests/data/verdicts/held-pair.dat with a second cost D_j beside C_j,
// C_j plus 1e-6 of the costs' spread times a normal draw (the generator's
// seed fixed): two sources of one cost that agree to 1e-6.
std::string twoCostData() {
  std::istringstream in(kestrumtest::readFile(
      kestrumtest::dataFile("verdicts/held-pair.dat")));
  std::string header;
  std::getline(in, header);
  std::vector<std::vector<double> > rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<double> row;
    for (double x; cells >> x;) row.push_back(x);
    if (!row.empty()) rows.push_back(row);
  }
  // C1, C2 and C3 are the last three columns.
  double sum = 0.0, squares = 0.0, count = 0.0;
  for (const auto& row : rows) {
    for (unsigned long j = row.size() - 3; j < row.size(); ++j) {
      sum += row[j];
      squares += row[j] * row[j];
      count += 1.0;
    }
  }
  const double spread =
      std::sqrt((squares - sum * sum / count) / (count - 1.0));
  std::mt19937 generator(20261231);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream out;
  out.precision(12);
  out << header << "\tD1\tD2\tD3\n";
  for (const auto& row : rows) {
    for (double x : row) out << x << "\t";
    for (unsigned long j = row.size() - 3; j < row.size(); ++j) {
      out << row[j] + 1e-6 * spread * normal(generator)
          << (j + 1 < row.size() ? "\t" : "\n");
    }
  }
  return out.str();
}

// The logit with both costs, their coefficients bounded at [-10, 0]; with
// `fixedAtZero` named, that one fixed at its bound 0.
std::string twoCostModel(const std::string& fixedAtZero = "") {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
       "ASC_3 0 -10 10 0\nB_TA 0 -10 10 0\n";
  for (const char* name : {"B_C", "B_D"}) {
    m << name << " 0 -10 0 " << (fixedAtZero == name ? 1 : 0) << "\n";
  }
  m << "[Utilities]\n"
       "1 Car one ASC_1 * one + B_TA * TA1 + B_C * C1 + B_D * D1\n"
       "2 Bus one ASC_2 * one + B_TA * TA2 + B_C * C2 + B_D * D2\n"
       "3 Rail one ASC_3 * one + B_TA * TA3 + B_C * C3 + B_D * D3\n"
       "[Expressions]\none = 1\n[Model]\n$MNL\n";
  return m.str();
}

}  // namespace

// Two costs that agree to 1e-6, both bounded at 0: the maximum in the box
// holds one of them at 0, and is the larger of the two models with one
// fixed there, each fitted by itself. CFSQP and SOLVOPT reach it; KES,
// whose steps run along the pair between the two, stops short of it, and
// the variance step's held model goes on from there along the pair to
// that maximum: every optimiser reports it, and none says that its point
// is not a maximum.
TEST_F(NotMaximumRuns, APairOfBoundedCostsGivesTheMaximumInTheBoxUnderEveryOptimiser) {
  const std::string data = twoCostData();
  const auto loglikelihood = [&](const std::string& name,
                                 const std::string& model,
                                 const std::string& algo) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, name, model, data, parameters(algo, ""), err);
    EXPECT_EQ(nullptr, err) << (err ? err->describe() : "");
    EXPECT_FALSE(k.estimationResult.isNotMaximum) << name;
    return k.estimationResult.loglikelihood;
  };
  const double maximum =
      std::max(loglikelihood("heldC", twoCostModel("B_C"), "KES"),
               loglikelihood("heldD", twoCostModel("B_D"), "KES"));
  for (const char* algo : {"CFSQP", "SOLVOPT", "KES"}) {
    SCOPED_TRACE(algo);
    EXPECT_NEAR(maximum, loglikelihood(algo, twoCostModel(), algo), 1e-7);
    EXPECT_EQ(0, screen.count("not a maximum"));
  }
}

// The advice of each optimiser for each cause, from its settings as they
// are: the iteration limit (DONLP2's is no setting), the tolerances that
// differ from their defaults (one or several), or another start.
TEST(NotMaximumAdvice, EachOptimiserAndCause) {
  qelKestrum::resetProcessState();
  qelParameters* p = qelParameters::the();
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m~2.res"};
  const struct {
    const char* name;
    const char* algo;
    void (*set)(qelParameters*);
    bool limit;
    const char* advice;
  } cases[] = {
      {"DONLP2 limit", "DONLP2", [](qelParameters*) {}, true,
       "It stopped at its iteration limit of 4000 iterations, which is not a "
       "setting: start again from that point with m~2.res, the model file "
       "that this run wrote (copy it over m.mod, or to a model file of "
       "another name)."},
      {"limit before tolerance", "SOLVOPT",
       [](qelParameters* s) {
         s->setsolvoptMaxIter(7);
         s->setsolvoptErrorArgument(0.5f);
       },
       true, "raise solvoptMaxIter (now 7) in the section [solvopt] of m.par"},
      {"two tolerances", "DONLP2",
       [](qelParameters* s) {
         s->setdonlp2Epsx(0.01f);
         s->setdonlp2Delmin(0.001f);
       },
       false,
       "Its stopping tolerances differ from their defaults: donlp2Epsx = 0.01 "
       "(default 1e-05) and donlp2Delmin = 0.001 (default 1e-06) in the "
       "section [donlp2] of m.par; set them back to their defaults, or "
       "nearer to them."},
      {"SolvOpt function tolerance", "SOLVOPT",
       [](qelParameters* s) { s->setsolvoptErrorFunction(0.25f); }, false,
       "solvoptErrorFunction = 0.25 (default 1e-06) in the section [solvopt]"},
      {"CFSQP at its defaults", "CFSQP", [](qelParameters*) {}, false,
       "Start from other values, or try another optimiser (gevAlgo = "
       "\"DONLP2\" or \"SOLVOPT\")."},
      {"DONLP2 at its defaults", "DONLP2", [](qelParameters*) {}, false,
       "Start from other values, or try another optimiser (gevAlgo = "
       "\"CFSQP\" or \"SOLVOPT\")."},
      {"KES limit", "KES", [](qelParameters* s) { s->setBTRMaxIter(5); },
       true,
       "raise BTRMaxIter (now 5) in the section [BasicTrustRegion] of m.par"},
      {"BTRA at its defaults", "BTRA", [](qelParameters*) {}, false,
       "Start from other values, set a tighter BTRTolerance (now 6.05545e-06) "
       "in the section [BasicTrustRegion] of m.par, or try another optimiser "
       "(gevAlgo = \"KES\" or \"SOLVOPT\")."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p->resetProcessState();
    c.set(p);
    qelEstimationResult r;
    r.diagnostic = "Some end";
    r.optimalityMeasure = 0.75;
    r.isNotMaximum = qelTRUE;
    r.iterationLimitReached = c.limit ? qelTRUE : qelFALSE;
    const std::string warning =
        qelNotMaximumAdvice::forAlgorithm(c.algo).warning("Opt", r, files);
    EXPECT_EQ(0u, warning.find("The optimiser Opt ended (\"Some end\") at a "
                               "point that is not a maximum"))
        << warning;
    EXPECT_NE(std::string::npos, warning.find("its gradient at that point is 0.75 per "))
        << warning;
    EXPECT_NE(std::string::npos, warning.find(c.advice)) << warning;
    // No matrix, no standard errors to speak of.
    EXPECT_NE(std::string::npos,
              warning.find("maximum). The reports show the point where the "
                           "optimiser ended. "))
        << warning;
  }
}

// At the iteration limit, what the run can tell of why the steps crawled
// comes before the limit: the BHHH matrix that the people leave short of
// rank, the exact Hessian to take instead; the columns' scales apart (the
// standard errors with the others held), the automatic scaling. Neither:
// the limit alone.
TEST(NotMaximumAdvice, WhatSlowedTheStepsComesBeforeTheLimit) {
  qelKestrum::resetProcessState();
  qelParameters::the()->resetProcessState();
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m.res"};
  const std::string limit =
      "raise BTRMaxIter (now 1000) in the section [BasicTrustRegion] of "
      "m.par, or start again from that point with m.res";
  const std::string bhhh =
      "Its steps take the BHHH matrix, to which the 4 people's scores, which "
      "sum to zero at a maximum, leave a rank of at most 3 there, below the "
      "5 estimated parameters: set BTRExactHessian = 1 in the section "
      "[BasicTrustRegion] of m.par, so that they take the exact second "
      "derivatives.";
  const std::string scales =
      "The estimated coefficients' standard errors with the others held "
      "range from 2e-05 (B_TIME) to 0.05 (ASC_BUS): the scales of their "
      "columns differ by orders of magnitude. Set "
      "gevAutomaticScalingOfLinearUtility = 1 in the section [GEV] of m.par, "
      "which brings each column near 1 for the optimiser and reports the "
      "coefficients in the units of the data.";
  const struct {
    const char* name;
    bool short_, apart;
    std::string advice;
  } cases[] = {
      {"limit alone", false, false,
       "It stopped at its iteration limit: " + limit},
      {"rank short", true, false,
       "It stopped at its iteration limit. " + bhhh + " Else " + limit},
      {"scales apart", false, true,
       "It stopped at its iteration limit. " + scales + " Else " + limit},
      {"both", true, true,
       "It stopped at its iteration limit. " + bhhh + " " + scales + " Else " +
           limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelNotMaximumAdvice advice = qelNotMaximumAdvice::forAlgorithm("KES");
    advice.slowSteps.bhhhRankShort = c.short_;
    advice.slowSteps.items = 4;
    advice.slowSteps.parameters = 5;
    advice.slowSteps.itemsOwn = "people's";
    advice.slowSteps.scalesApart = c.apart;
    advice.slowSteps.smallest = {"B_TIME", 0.0, 2e-5};
    advice.slowSteps.largest = {"ASC_BUS", 0.0, 0.05};
    qelEstimationResult r;
    r.diagnostic = "Maximum number of iterations reached";
    r.optimalityMeasure = 0.75;
    r.isNotMaximum = qelTRUE;
    r.iterationLimitReached = qelTRUE;
    const std::string warning = advice.warning("KES", r, files);
    EXPECT_NE(std::string::npos, warning.find(c.advice)) << warning;
  }
}

// examples/logit.mod with its times in seconds, KES stopped after two
// iterations: the coefficients' standard errors with the others held lie
// more than a thousand times apart, and the advice names the automatic
// scaling, which, set, reaches the maximum of the model in minutes (B_TIME
// a sixtieth of it); in minutes the advice is the limit's alone.
TEST_F(NotMaximumRuns, AnIterationLimitOnColumnsOfScalesApartAdvisesTheScaling) {
  std::string seconds = drivertest::edited(
      drivertest::example("logit.mod"), "[Expressions]",
      "[Expressions]\nS1 = TIME_1 * 60\nS2 = TIME_2 * 60\nS3 = TIME_3 * 60");
  for (const char* t : {"1", "2", "3"}) {
    seconds = drivertest::edited(seconds, std::string("B_TIME * TIME_") + t,
                                 std::string("B_TIME * S") + t);
  }
  double bTime = 0.0;
  double ll = 0.0;
  {
    qelKestrum minutes;
    run(minutes, "minutes", parameters("KES", ""));
    bTime = drivertest::estimateOf("B_TIME");
    ll = minutes.estimationResult.loglikelihood;
  }
  const std::string stopped = "[BasicTrustRegion]\nBTRMaxIter = 2\n";
  const struct {
    const char* name;
    bool inSeconds;
    std::string settings;
    bool maximum;
    bool advised;
  } cases[] = {
      {"secondsStopped", true, stopped, false, true},
      {"minutesStopped", false, stopped, false, false},
      {"secondsScaled", true, "gevAutomaticScalingOfLinearUtility = 1\n",
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, c.name, c.inSeconds ? seconds : drivertest::example("logit.mod"),
        drivertest::example("logit.dat"),
        "[GEV]\ngevScreenPrintLevel = 2\n" + c.settings, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(!c.maximum, k.estimationResult.isNotMaximum != qelFALSE);
    EXPECT_EQ(c.advised ? 1 : 0,
              screen.count("the scales of their columns differ by orders of "
                           "magnitude. Set gevAutomaticScalingOfLinearUtility "
                           "= 1 in the section [GEV] of " +
                           std::string(c.name) + ".par"));
    if (c.maximum) {
      EXPECT_NEAR(bTime / 60.0, drivertest::estimateOf("B_TIME"),
                  1e-5 * std::fabs(bTime / 60.0));
      EXPECT_NEAR(ll, k.estimationResult.loglikelihood, 1e-6);
    }
  }
}

// Where a bound is active, it is named, the optimisers that take the
// bounds as constraints come first, the simple-bounds ones after them;
// the tolerance to tighten, where there is one, last. Where only a
// reading met a bound, the reading is named.
TEST(NotMaximumAdvice, NearABoundEachOptimiser) {
  qelKestrum::resetProcessState();
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m.res"};
  const struct {
    const char* algo;
    const char* bounds;
    bool many;
    const char* advice;
  } cases[] = {
      {"KES", "the upper bound 0 of W2", false,
       "The upper bound 0 of W2 is active at that point: try another "
       "optimiser (gevAlgo = \"SOLVOPT\", \"CFSQP\" or \"DONLP2\"), start from other "
       "values, or set a tighter BTRTolerance (now 6.05545e-06) in the section "
       "[BasicTrustRegion] of m.par."},
      {"BTRA", "the lower bound -1 of B1 and upper bound 0 of W2", true,
       "The lower bound -1 of B1 and upper bound 0 of W2 are active at that "
       "point: try another optimiser (gevAlgo = \"SOLVOPT\" or \"KES\"), start from other values, or set "
       "a tighter BTRTolerance"},
      {"DONLP2", "", false,
       "A reading along a nearly flat direction met a bound at that point: "
       "try another optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\"), or start "
       "from other values."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algo);
    qelEstimationResult r;
    r.diagnostic = "Some end";
    r.optimalityMeasure = 0.75;
    r.isNotMaximum = qelTRUE;
    r.boundActive = qelTRUE;
    r.activeBoundsText = c.bounds;
    r.activeBoundsMany = c.many;
    const std::string warning =
        qelNotMaximumAdvice::forAlgorithm(c.algo).warning("Opt", r, files);
    EXPECT_NE(std::string::npos, warning.find(c.advice)) << warning;
  }
}

// A bound may stop the optimiser where the point lies on it, to the
// rounding of its value, or where a reading met one; not where the point
// only nears it, however small the gap in standard errors.
TEST(NotMaximumAdvice, WhetherABoundIsActive) {
  const trVector lower = {-10.0, -10.0};
  const trVector upper = {0.0, 1e6};
  const struct {
    const char* name;
    trVector x;
    bool reading;
    bool active;
  } cases[] = {
      {"on a bound", {0.0, 1.0}, false, true},
      {"a hair inside it", {-1e-13, 1.0}, false, true},
      {"a hair inside a large one", {-5.0, 1e6 - 1e-7}, false, true},
      {"0.1 standard error away", {-0.2, 1.0}, false, false},
      {"a reading met it", {-5.0, 1.0}, true, true},
      {"far from both", {-5.0, 1.0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.active, qelNotMaximumAdvice::isBoundActive(
                            c.x, lower, upper, c.reading));
  }
  const std::vector<qelNotMaximumAdvice::ActiveBound> on =
      qelNotMaximumAdvice::activeBounds({0.0, -10.0}, lower, upper);
  ASSERT_EQ(2u, on.size());
  EXPECT_EQ(0u, on[0].index);
  EXPECT_TRUE(on[0].upper);
  EXPECT_EQ(1u, on[1].index);
  EXPECT_FALSE(on[1].upper);
  EXPECT_EQ(-10.0, on[1].bound);
}

// The gradient largest along a coefficient whose standard error is far
// above its size, B_Z of a column of [Utilities]: scale its data, by the
// power of ten of that error. A point whose gradient is small but along
// which the log-likelihood curves upward: the coefficient named, and what
// to start from.
TEST(NotMaximumAdvice, ScaledDataAndUpwardCurvature) {
  qelKestrum::resetProcessState();
  {
    qelKestrum k;
    qelError* loaded = NULL;
    drivertest::load(k, "m",
                     "[Choice]\nCHOICE\n\n[Beta]\nB_Z 0 -10 10 0\n\n"
                     "[Utilities]\n1 A1 one $NONE\n2 A2 one B_Z * Z\n\n"
                     "[Expressions]\none = 1\n\n[Model]\n$MNL\n",
                     "CHOICE Z\n1 2\n2 3\n", "[GEV]\ngevScreenPrintLevel = 1\n",
                     loaded);
    ASSERT_EQ(nullptr, loaded) << loaded->describe();
  }
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m.res"};
  qelEstimationResult r;
  r.diagnostic = "Convergence reached...";
  r.isNotMaximum = qelTRUE;
  r.optimalityMeasure = 0.958;
  qelNotMaximumAdvice::Steepest steepest;
  steepest.name = "B_Z";
  steepest.value = 0.5;
  steepest.standardError = 6.6e6;
  const qelNotMaximumAdvice kes = qelNotMaximumAdvice::forAlgorithm("KES");
  std::string warning = kes.warning("Opt", r, files, &steepest);
  EXPECT_NE(std::string::npos,
            warning.find("The gradient is largest along B_Z, whose standard "
                         "error with the others held, 6.6e+06, is far above "
                         "its size"))
      << warning;
  EXPECT_NE(std::string::npos,
            warning.find("multiply them by about 1e+07, and divide its value "
                         "and bounds by the same"))
      << warning;
  // Near its size (a coefficient of 5e6 with that error): no such advice.
  steepest.value = 5e6;
  warning = kes.warning("Opt", r, files, &steepest);
  EXPECT_EQ(std::string::npos, warning.find("largest along")) << warning;

  r.optimalityMeasure = 0.001;
  r.notMaximumAlong = {3};
  r.notMaximumAlongNames = "B_TIME_2";
  warning = qelNotMaximumAdvice::forAlgorithm("DONLP2").warning("Opt", r, files);
  EXPECT_EQ(std::string::npos, warning.find("its gradient is")) << warning;
  EXPECT_NE(std::string::npos,
            warning.find("not a maximum of the log-likelihood: the "
                         "log-likelihood curves upward along B_TIME_2 (the "
                         "variance of its estimate would be negative), whose "
                         "standard error is not available."))
      << warning;
  EXPECT_NE(std::string::npos,
            warning.find("Start from other values of B_TIME_2, or, when it "
                         "belongs to a latent class or a nest that the "
                         "estimates leave empty, write the model without it."))
      << warning;
  EXPECT_EQ("Convergence reached... The point is not a maximum along "
            "B_TIME_2, along which the log-likelihood curves upward",
            r.reportedDiagnostic());
  // After a rise read along the combination, the sentence that follows
  // names the point that the reports show: the optimiser's end, not the
  // higher point read.
  r.upwardRise = 7.4886e-05;
  r.upwardAlong = "the combination of B_TIME_1 and B_TIME_2";
  warning = qelNotMaximumAdvice::forAlgorithm("DONLP2").warning("Opt", r, files);
  EXPECT_NE(std::string::npos,
            warning.find("and the log-likelihood is 7.4886e-05 higher at a "
                         "point read along the combination of B_TIME_1 and "
                         "B_TIME_2. The reports show the point where the "
                         "optimiser ended. Start from other values"))
      << warning;
  // The point that the reports show where it is not the optimiser's end.
  using Shown = qelEstimationResult::ShownPoint;
  const struct {
    Shown shown;
    const char* said;
  } shownPoints[] = {
      {Shown::Projection,
       "The reports show the point where the optimiser ended, taken onto the "
       "constraints that it missed. "},
      {Shown::Start,
       "The reports show the starting point, the best point that the run "
       "met. "},
      {Shown::Held,
       "The reports show the maximum of the model with coefficients held at "
       "their bounds. "},
      {Shown::HeldFollow,
       "The reports show the point where the optimiser ended, with "
       "coefficients set on their bounds and the others following. "},
      {Shown::HeldStopped,
       "The reports show the point where the steps of the model with "
       "coefficients held at their bounds stopped. "},
      {Shown::Moved,
       "The reports show the point that steps from the optimiser's point "
       "took along the combination of B1 and B2. "},
  };
  r.shownPointName =
      "the point that steps from the optimiser's point took along the "
      "combination of B1 and B2";
  for (const auto& p : shownPoints) {
    r.shownPoint = p.shown;
    warning =
        qelNotMaximumAdvice::forAlgorithm("DONLP2").warning("Opt", r, files);
    EXPECT_NE(std::string::npos, warning.find(p.said)) << warning;
    EXPECT_EQ(std::string::npos, warning.find("held at their bounds stopped, "
                                              "short of"))
        << warning;
  }
  // The gradient measured at a point that the reports show in place of
  // the optimiser's end is said to be measured there.
  r.notMaximumAlong.clear();
  r.optimalityMeasure = 0.75;
  for (const auto& p : shownPoints) {
    r.shownPoint = p.shown;
    warning =
        qelNotMaximumAdvice::forAlgorithm("DONLP2").warning("Opt", r, files);
    EXPECT_NE(std::string::npos,
              warning.find("its gradient at the point that the reports show "
                           "is 0.75 per standard error"))
        << warning;
  }
}

}  // namespace

// The diagnostic names the combination along which the matrix curves
// upward where it is more than the variables taken out (along B alone the
// log-likelihood may curve downward), in a sentence with its verb, after
// the gradient or alone.
TEST(NotMaximumAdvice, TheDiagnosticNamesTheCombinationThatCurvesUpward) {
  const struct {
    double measure;
    const char* along;
    const char* combination;
    double rise;
    const char* diagnostic;
  } cases[] = {
      {0.001, "B", "the combination of ASC2, ASC3, B and Scale2", 0.000254204,
       "Maximum number of iterations reached. The point is not a maximum "
       "along B: the log-likelihood curves upward along the combination of "
       "ASC2, ASC3, B and Scale2, and the log-likelihood is 0.000254204 "
       "higher at a point read along it"},
      {0.001, "B_TIME_2", "", 0.0,
       "Maximum number of iterations reached. The point is not a maximum "
       "along B_TIME_2, along which the log-likelihood curves upward"},
      {111.02, "B_COST", "the combination of B_COST and B_TIME", 0.0,
       "Maximum number of iterations reached. The point is not a maximum: "
       "its gradient is 111.02 per standard error. The log-likelihood "
       "curves upward along the combination of B_COST and B_TIME (B_COST "
       "withheld)"},
      {16.2, "B_T_3 and W1", "", 8.38,
       "Maximum number of iterations reached. The point is not a maximum: "
       "its gradient is 16.2 per standard error. The log-likelihood curves "
       "upward along B_T_3 and W1, and the log-likelihood is 8.38 higher at "
       "a point read along them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostic);
    qelEstimationResult r;
    r.diagnostic = "Maximum number of iterations reached";
    r.isNotMaximum = qelTRUE;
    r.optimalityMeasure = c.measure;
    r.notMaximumAlong = std::string(c.along).find(" and ") == std::string::npos
                            ? std::vector<unsigned long>{1}
                            : std::vector<unsigned long>{1, 2};
    r.notMaximumAlongNames = c.along;
    r.upwardAlong = c.combination;
    r.upwardRise = c.rise;
    EXPECT_EQ(c.diagnostic, r.reportedDiagnostic());
  }
}

// A point that the run names higher is where the advice starts, whatever
// else stopped the optimiser (an iteration limit, tolerances changed, a
// slope beyond the tolerance): a start from it leads higher, which other
// values or another optimiser need not. A rise read along a combination
// names its coefficients; the search's end its own.
TEST(NotMaximumAdvice, APointNamedHigherIsWhereTheAdviceStarts) {
  qelKestrum::resetProcessState();
  qelParameters* p = qelParameters::the();
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m.res"};
  const struct {
    const char* name;
    bool limit;
    const char* along;
    const char* searchedAlong;
    const char* starts;
  } cases[] = {
      {"a reading's rise, slope beyond the tolerance", false,
       "the combination of B_TIME_2 and W2", "",
       "its starting values of B_TIME_2 and W2 set to those of the point "
       "named."},
      {"a reading's rise at the iteration limit", true, "B_TIME_2", "",
       "its starting values of B_TIME_2 set to those of the point named."},
      {"the search's end", true, "", "B_TIME_1 and W1",
       "its starting values of B_TIME_1 and W1 set to those of the point "
       "named."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p->resetProcessState();
    p->setdonlp2Epsx(0.01f);
    qelEstimationResult r;
    r.diagnostic = "Some end";
    r.optimalityMeasure = 0.75;
    r.isNotMaximum = qelTRUE;
    r.iterationLimitReached = c.limit ? qelTRUE : qelFALSE;
    if (*c.along != '\0') {
      r.rise = 0.79;
      r.riseAlong = c.along;
      r.risePoint = "B_TIME_2 at -0.05 and W2 at 0.4";
    } else {
      r.searchedRise.rise = 0.79;
      r.searchedRise.along = c.searchedAlong;
      r.searchedRise.named = c.searchedAlong;
      r.searchedRise.point = "B_TIME_1 at -0.05 and W1 at 0.4";
    }
    const std::string warning =
        qelNotMaximumAdvice::forAlgorithm("DONLP2").warning("Opt", r, files);
    EXPECT_NE(std::string::npos,
              warning.find("Start again from the point named, with m.res, the "
                           "model file that this run wrote (copy it over "
                           "m.mod, or to a model file of another name), " +
                           std::string(c.starts)))
        << warning;
    for (const char* elsewhere :
         {"try another optimiser", "Start from other values",
          "set them back to their defaults", "raise donlp2"}) {
      EXPECT_EQ(std::string::npos, warning.find(elsewhere)) << warning;
    }
  }
}
