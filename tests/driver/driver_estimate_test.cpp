// Whole estimations through the run driver: the estimates, standard errors
// and log-likelihoods against closed forms, the weights, a generated
// sample, the end-of-run file list, and the runs that must stop or go on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelAlgorithmNames.h"
#include "qelCfsqp.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "qelPythonResults.h"
#include "qelStringUtils.h"
#include "trNonLinearAlgo.h"

using drivertest::DriverTest;
using drivertest::firstLine;

namespace {

const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";

// One constant on the first of two alternatives.
std::string binaryModel(const std::string& extra = "") {
  return "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\n\n"
         "[Utilities]\n1 A ONE ASC * ONE\n2 B ONE $NONE\n\n" +
         extra + "\n[Model]\n$MNL\n";
}

// 100 observations: `first` choose alternative 1, the others 2.
std::string binaryData(int first, double weight) {
  std::ostringstream out;
  out << "CHOICE ONE W\n";
  for (int i = 0; i < 100; ++i) {
    out << (i < first ? 1 : 2) << " 1 " << weight << "\n";
  }
  return out.str();
}

class EstimateTest : public DriverTest {
 protected:
  // Loads and estimates the model `name` from the texts given.
  void SetUp() override { qelKestrum::resetProcessState(); }
  void run(qelKestrum& k, const std::string& name, const std::string& mod,
           const std::string& dat, const std::string& par = quietPar) {
    load(k, name, mod, dat, par);
    if (err == nullptr) k.estimate(NULL, err);
  }
  void load(qelKestrum& k, const std::string& name, const std::string& mod,
            const std::string& dat, const std::string& par = quietPar) {
    writeAndLoad(k, name, mod, dat, par);
    EXPECT_EQ(nullptr, err) << err->describe();
  }
  double estimate(const std::string& name) {
    return drivertest::estimateOf(name);
  }
  double stdErr(const qelKestrum& k, const std::string& name) {
    return drivertest::standardErrorOf(k, name);
  }
};

TEST_F(EstimateTest, BinaryLogitWithOneConstantMatchesTheClosedForm) {
  qelKestrum k;
  run(k, "bin", binaryModel(), binaryData(30, 1.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  // Equal shares at the start: 100 ln(1/2); at the optimum the share of
  // the first alternative is 0.3.
  EXPECT_NE(-1, firstLine(screen, "Init loglike=-69.3147"));
  EXPECT_NEAR(100 * std::log(0.5), k.estimationResult.initLoglikelihood, 1e-9);
  EXPECT_NEAR(100 * std::log(0.5), k.estimationResult.nullLoglikelihood, 1e-9);
  EXPECT_EQ(static_cast<float>(100 * std::log(0.5)),
            qelParameters::the()->getBTRTypf());
  const double ll = 30 * std::log(0.3) + 70 * std::log(0.7);
  EXPECT_NEAR(ll, k.estimationResult.loglikelihood, 1e-6);
  EXPECT_NE(-1, firstLine(screen, "Final log-likelihood=-61.0864"));
  EXPECT_NEAR(std::log(3.0 / 7.0), estimate("ASC"), 1e-4);
  // Information 100 p (1 - p) = 21.
  EXPECT_NEAR(1.0 / std::sqrt(21.0), stdErr(k, "ASC"), 1e-4);
  EXPECT_TRUE(k.estimationResult.isRobustVarCovarAvailable);
  EXPECT_FALSE(k.estimationResult.diagnostic.empty());
  EXPECT_TRUE(kestrumtest::fileExists("bin.res"));
  // The optimum is a stationary point.
  EXPECT_LT(k.estimationResult.gradientNorm, 1e-3);
}

TEST_F(EstimateTest, WeightsOfTwoDoubleTheLogLikelihoodOnly) {
  double single = 0, singleLl = 0;
  {
    qelKestrum k;
    run(k, "w1", binaryModel("[Weight]\nW\n"), binaryData(30, 1.0));
    ASSERT_EQ(nullptr, err) << err->describe();
    single = estimate("ASC");
    singleLl = k.estimationResult.loglikelihood;
  }
  qelKestrum::resetProcessState();
  qelKestrum k;
  run(k, "w2", binaryModel("[Weight]\nW\n"), binaryData(30, 2.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(single, estimate("ASC"), 1e-8 * std::fabs(single));
  EXPECT_NEAR(2 * singleLl, k.estimationResult.loglikelihood,
              1e-10 * std::fabs(2 * singleLl));
}

// A sample drawn from a three-alternative logit with known coefficients.
TEST_F(EstimateTest, GeneratedLogitSampleRecoversItsCoefficients) {
  const double ascA = 0.5, ascB = -0.4, bx = -1.2;
  std::mt19937 gen(20261227);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream dat;
  dat << "CHOICE ONE X1 X2 X3\n";
  for (int i = 0; i < 3000; ++i) {
    const double x[3] = {2 * u(gen), 2 * u(gen), 2 * u(gen)};
    const double v[3] = {ascA + bx * x[0], ascB + bx * x[1], bx * x[2]};
    double e[3], sum = 0;
    for (int j = 0; j < 3; ++j) sum += (e[j] = std::exp(v[j]));
    const double r = u(gen) * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] ? 2 : 3);
    dat << choice << " 1 " << x[0] << " " << x[1] << " " << x[2] << "\n";
  }
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n"
      "BX 0 -10 10 0\n\n[Utilities]\n1 A ONE ASC_A * ONE + BX * X1\n"
      "2 B ONE ASC_B * ONE + BX * X2\n3 C ONE BX * X3\n\n[Model]\n$MNL\n";
  qelKestrum k;
  run(k, "gen", mod, dat.str());
  ASSERT_EQ(nullptr, err) << err->describe();
  const struct {
    const char* name;
    double value;
  } truth[] = {{"ASC_A", ascA}, {"ASC_B", ascB}, {"BX", bx}};
  for (const auto& t : truth) {
    const double se = stdErr(k, t.name);
    EXPECT_GT(se, 0.0) << t.name;
    EXPECT_LT(std::fabs(estimate(t.name) - t.value), 3 * se) << t.name;
  }
}

TEST_F(EstimateTest, EndOfRunListNamesTheFilesInOrder) {
  qelKestrum k;
  run(k, "list", binaryModel(), binaryData(30, 1.0),
      "[GEV]\ngevScreenPrintLevel = 1\ngevGenerateFilesForVarek = 1\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  const std::vector<std::string> expected = {
      "KESTRUM Input files",
      "===================",
      "Parameters:\t\t\tlist.par",
      "Model specification:\t\tlist.mod",
      "Sample 1 :\t\t\t\tlist.dat",
      "KESTRUM Output files",
      "====================",
      "Estimation results:\t\tlist.rep",
      "Estimation results (HTML):\tlist.html",
      "Estimation results (Latex):\tlist.tex",
      "Estimation results (ALogit):\tlist.F12",
      "Result model spec. file:\tlist.res",
      "Sample statistics:\t\tlist.sta",
      "List of estimators:\t\tvarek.out",
      "KESTRUM Debug files",
      "===================",
      "Log file:\t\t\t",
      "Parameters debug:\t\tparameters.out",
      "Model debug:\t\t\tmodel.debug",
      "Model spec. file debug:\t\t__specFile.debug",
      "Model informations: ",
      "==================",
  };
  const int start = firstLine(screen, "KESTRUM Input files");
  ASSERT_NE(-1, start);
  ASSERT_LE(start + expected.size() + 1, screen.lines.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(std::string::npos,
              screen.lines[start + i].find(expected[i]))
        << "line " << i << ": " << screen.lines[start + i];
  }
  // No draws lines without random coefficients; the parameter list file
  // was written.
  EXPECT_EQ(0, screen.count("Generated normal draws"));
  for (const char* written : {"varek.out", "list.res", "list.html", "list.tex"}) {
    EXPECT_TRUE(kestrumtest::fileExists(written)) << written;
  }
}

TEST_F(EstimateTest, NumericalFailureAtTheStartingPointIsAnError) {
  // At the starting value ASC = 1, exp(ASC * X) overflows for the third
  // observation only.
  std::ostringstream dat;
  dat << "CHOICE ONE X\n";
  for (int i = 0; i < 5; ++i) dat << (i % 2 + 1) << " 1 " << (i == 2 ? 1000 : 1) << "\n";
  std::string mod = binaryModel("[GeneralizedUtilities]\n1 exp( ASC * X )\n");
  mod.replace(mod.find("ASC 0 "), 6, "ASC 1 ");
  qelKestrum k;
  run(k, "nan", mod, dat.str());
  ASSERT_NE(nullptr, err);
  // The generalized utility is on line 12 of the model file.
  EXPECT_EQ(
      "Error: Numerical problem at the starting point for observation 3: "
      "Try to compute exp(1000) in file [nan.dat] at line 4, in the "
      "generalized utility of alternative 1 of file [nan.mod] at line 12, "
      "where ASC = 1",
      err->describe());
  EXPECT_EQ(-1, firstLine(screen, "Init loglike="));
  EXPECT_EQ(1.0f, qelParameters::the()->getBTRTypf());  // the default
  EXPECT_EQ(nullptr, k.problem);
  EXPECT_FALSE(kestrumtest::fileExists("nan.res"));
}

// The run times of the optimiser and of the variance-covariance matrix
// are printed on standard output at every message level, though the
// messages that show them are debug messages.
TEST_F(EstimateTest, RunTimeIntervalsArePrintedAtEveryLevel) {
  qelKestrum k;
  testing::internal::CaptureStdout();
  run(k, "quiet", binaryModel(), binaryData(30, 1.0));
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(nullptr, err) << err->describe();
  int printed = 0;
  for (std::string::size_type at = out.find("--> time interval [");
       at != std::string::npos; at = out.find("--> time interval [", at + 1)) {
    ++printed;
  }
  EXPECT_EQ(2, printed) << out;
  EXPECT_EQ(-1, firstLine(screen, "Run time interval: "));
}

TEST_F(EstimateTest, StopFileKeepsTheLastPointWithoutVarianceCovariance) {
  qelKestrum k;
  load(k, "stop", binaryModel(), binaryData(30, 1.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  // The user asks for the end while the optimiser runs.
  kestrumtest::writeFile("STOP", "");
  k.estimate(NULL, err);
  std::remove("STOP");
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ("Iterations interrupted by the user", k.estimationResult.diagnostic);
  EXPECT_NE(-1, firstLine(screen, "The variance-covariance matrix is not computed"));
  EXPECT_FALSE(k.estimationResult.isVarCovarAvailable);
  EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);
  EXPECT_TRUE(std::isfinite(k.estimationResult.loglikelihood));
  // The reports are still written.
  EXPECT_TRUE(kestrumtest::fileExists("stop.res"));
  EXPECT_NE(-1, firstLine(screen, "KESTRUM Output files"));
}

}  // namespace

namespace {

std::string algoPar(const std::string& algo) {
  return std::string(quietPar) + "gevAlgo = \"" + algo + "\"\n";
}

// Every optimiser that exists reaches the closed-form estimates of two
// constants for the shares 20, 30 and 50 out of 100.
TEST_F(EstimateTest, EachAvailableOptimiserFindsTheEstimate) {
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n\n"
      "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
      "3 C ONE $NONE\n\n[Model]\n$MNL\n";
  std::ostringstream dat;
  dat << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) dat << (i < 20 ? 1 : (i < 50 ? 2 : 3)) << " 1\n";
  for (const char* algo : {"KES", "KESSG", "KESMC", "BTRA", "SOLVOPT", "DONLP2"}) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    {
      qelKestrum k;
      run(k, std::string("opt") + algo, mod, dat.str(), algoPar(algo));
      ASSERT_EQ(nullptr, err) << algo << ": " << err->describe();
      EXPECT_NEAR(std::log(0.4), estimate("ASC_A"), 1e-3) << algo;
      EXPECT_NEAR(std::log(0.6), estimate("ASC_B"), 1e-3) << algo;
      EXPECT_NEAR(20 * std::log(0.2) + 30 * std::log(0.3) + 50 * std::log(0.5),
                  k.estimationResult.loglikelihood, 1e-5)
          << algo;
      // KESMC on a model without random coefficients is the simple-bounds
      // optimiser and needs no simulated problem.
      EXPECT_EQ(nullptr, k.simulatedProblem) << algo;
    }
  }
}

// The loading reads any gevAlgo; the choice of the optimiser refuses the
// values it cannot build, an unknown one with "No algorithm specified"
// first, then the value, the .par file, the names that gevAlgo takes and
// the one most likely meant.
TEST_F(EstimateTest, RefusedOptimiserChoicesNameTheReason) {
  const std::string simpleBounds =
      "Error: The option gevAlgo=\"KES\" cannot be used in the presence\n\t"
      "of non trivial constraints on the parameters.\n\tUse "
      "gevAlgo=\"CFSQP\" or gevAlgo=\"DONLP2\" instead,\n\tor "
      "gevAlgo=\"SOLVOPT\": the three take constraints. Set gevAlgo in the "
      "section [GEV] of refused.par";
  const std::string names =
      " in refused.par is none of the names it takes, \"KES\", \"KESSG\", "
      "\"KESMC\", \"BTRA\", \"CFSQP\", \"DONLP2\" and \"SOLVOPT\".";
  const std::string unknown = "Error: No algorithm specified: gevAlgo = ";
  const struct {
    const char* algo;
    const char* constraints;
    std::string text;
  } cases[] = {
      {"CFSPQ", "", unknown + "\"CFSPQ\"" + names + " Did you mean \"CFSQP\"?"},
      {"kes", "", unknown + "\"kes\"" + names + " Did you mean \"KES\"?"},
      {" KES", "", unknown + "\" KES\"" + names + " Did you mean \"KES\"?"},
      {"", "", unknown + "\"\"" + names},
      // The reading of the parameters looks only at "CFSQP" as written.
      {"cfsqp", "", unknown + "\"cfsqp\"" + names + " Did you mean \"CFSQP\"?"},
      {"KESLS", "", "Error: Algorithm KESLS is not available in this version of KESTRUM"},
      {"KES", "[LinearConstraints]\nASC <= 5\n", simpleBounds},
      {"KESSG", "[LinearConstraints]\nASC <= 5\n", simpleBounds},
      {"KESMC", "[LinearConstraints]\nASC <= 5\n", simpleBounds},
      {"BTRA", "[LinearConstraints]\nASC <= 5\n",
       "Error: BTRA can only be used when no constraint are defined\n"
       "Select another algorithm in refused.par"},
  };
  for (const auto& c : cases) {
    qelKestrum::resetProcessState();
    delete err;
    err = NULL;
    qelKestrum k;
    run(k, "refused", binaryModel(c.constraints), binaryData(30, 1.0),
        algoPar(c.algo));
    ASSERT_NE(nullptr, err) << "'" << c.algo << "'";
    EXPECT_EQ(c.text, err->describe()) << "'" << c.algo << "'";
    EXPECT_EQ(nullptr, k.algorithm);
    EXPECT_FALSE(kestrumtest::fileExists("refused.res"));
  }
}

// Each name that gevAlgo takes, as the choice of the optimiser lists it, is
// an optimiser that the driver builds (SolvOpt wants two coefficients at
// least).
TEST_F(EstimateTest, EveryNameThatGevAlgoTakesBuildsItsOptimiser) {
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n\n"
      "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
      "3 C ONE $NONE\n\n[Model]\n$MNL\n";
  const std::string dat = "CHOICE ONE\n1 1\n2 1\n2 1\n3 1\n3 1\n3 1\n";
  for (const qelString& algo : qelAlgorithmNames()) {
    if (algo == "CFSQP" && !qelCfsqp::isAvailable()) continue;
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, "named", mod, dat, algoPar(algo));
    EXPECT_EQ(nullptr, err) << algo << ": " << err->describe();
    EXPECT_NE(nullptr, k.algorithm) << algo;
    delete err;
    err = NULL;
  }
}

// A value set after the loading, by a caller of the library, is refused
// alike when the optimiser is chosen.
TEST_F(EstimateTest, AnUnknownAlgorithmSetAfterTheLoadingIsRefusedAlike) {
  qelKestrum k;
  load(k, "late", binaryModel(), binaryData(30, 1.0), algoPar("KES"));
  qelParameters::the()->setgevAlgo("DONLP");
  k.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: No algorithm specified: gevAlgo = \"DONLP\" in late.par is "
            "none of the names it takes, \"KES\", \"KESSG\", \"KESMC\", "
            "\"BTRA\", \"CFSQP\", \"DONLP2\" and \"SOLVOPT\". Did you mean "
            "\"DONLP2\"?",
            err->describe());
  EXPECT_EQ(nullptr, k.algorithm);
}

// "DONLP2" accepts constraints beyond the bounds: the adaptor is built
// without a constraint test and announced by its name.
TEST_F(EstimateTest, Donlp2IsBuiltOnAConstrainedProblem) {
  qelKestrum k;
  run(k, "donlp2choice", binaryModel("[LinearConstraints]\nASC <= 5\n"), binaryData(30, 1.0),
      std::string(drivertest::verbosePar) + "gevAlgo = \"DONLP2\"\n");
  ASSERT_NE(nullptr, k.algorithm);
  EXPECT_EQ("DONLP2", k.algorithm->getName());
  EXPECT_NE(-1, firstLine(screen, "Use DONLP2 algorithm"));
  EXPECT_NE(-1, firstLine(screen, "About to run algorithm: DONLP2"));
  EXPECT_EQ(-1, firstLine(screen, "not available"));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(std::log(3.0 / 7.0), estimate("ASC"), 1e-4);
  EXPECT_TRUE(kestrumtest::fileExists("donlp2choice.res"));
  EXPECT_TRUE(kestrumtest::fileExists("donlp2choice.pro"));
}

// A DONLP2 run that fails stops the chain: no report.
TEST_F(EstimateTest, AFailedDonlp2RunWritesNoReport) {
  qelKestrum k;
  run(k, "donlp2fails", binaryModel("[LinearConstraints]\nASC <= -1\n-1 * ASC <= -1\n"),
      binaryData(30, 1.0), algoPar("DONLP2"));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(0u, err->describe().find("Error: DONLP2 failed: ")) << err->describe();
  EXPECT_FALSE(kestrumtest::fileExists("donlp2fails.res"));
  EXPECT_FALSE(kestrumtest::fileExists("donlp2fails.rep"));
}

// examples/latentclass.mod from a saturated start, W1 = 0.99 and W2 = 0.01
// with B_TIME_1 = 0.9 and B_TIME_2 = -0.9: the second class, nearly
// empty, explains the choices far better, and the log-likelihood's
// gradient along the class probabilities is about 1e5 there against the
// size 1.4 of W1 + W2 = 1. In single precision 0.99 + 0.01 misses the
// equality by 9.3e-9; the run starts from the nearest values that meet it,
// from which DONLP2 ends normally at the maximum that CFSQP reaches from
// the same start (from the start that misses it, its first steps leave the
// equality and it ends on "Unsuccessful linesearch").
TEST_F(EstimateTest, Donlp2ReachesTheMaximumFromASaturatedStart) {
  std::string model = drivertest::example("latentclass.mod");
  const char* const starts[][2] = {
      {"B_TIME_1      0       -1", "B_TIME_1      0.9     -1"},
      {"B_TIME_2      -0.05   -1", "B_TIME_2      -0.9    -1"},
      {"W1            0.5 ", "W1            0.99 "},
      {"W2            0.5 ", "W2            0.01 "}};
  for (const auto& start : starts) {
    model = drivertest::edited(model, start[0], start[1]);
  }
  const std::string data = drivertest::example("latentclass.dat");
  double reference = 0.0;
  for (const char* algo : {"CFSQP", "DONLP2"}) {
    SCOPED_TRACE(algo);
    if (std::string(algo) == "CFSQP" && !qelCfsqp::isAvailable()) GTEST_SKIP();
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, std::string("saturated") + algo, model, data,
        std::string(quietPar) + "gevAlgo = \"" + algo + "\"\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
    EXPECT_NEAR(1.0, estimate("W1") + estimate("W2"), 1e-6);
    if (reference == 0.0) {
      reference = k.estimationResult.loglikelihood;
      continue;
    }
    EXPECT_NEAR(reference, k.estimationResult.loglikelihood,
                1e-6 * std::fabs(reference));
    EXPECT_EQ("Convergence reached", k.estimationResult.diagnostic);
  }
}

// The maximum along ASC_B = 1 - ASC_A of the three alternatives chosen 20,
// 30 and 50 times, found by bisection on the line's slope.
double maximumOnTheLine() {
  auto slope = [](double a) {
    const double ea = std::exp(a), eb = std::exp(1.0 - a);
    return -10.0 - 100.0 * (ea - eb) / (ea + eb + 1.0);
  };
  double low = -5.0, high = 5.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    (slope(mid) > 0.0 ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// A failure code of an optimiser that gives its point with every result
// code, as CFSQP does, on three alternatives chosen 20, 30 and 50 times
// with ASC_A + ASC_B - 1 = 0, whose multiplier the run then finds by least
// squares: at an end that meets the constraint the reports are written,
// their diagnostic giving the optimiser's words and the point's verdict,
// and the failure is said once, as a warning. The optimiser is a scripted
// one that ends where it is told, and CFSQP itself, which refuses a
// stopping tolerance of 1e-16 (code 7) and stays at the start of the model
// file. At the maximum, where 20 - 100 P_A = 30 - 100 P_B (found here by
// bisection on ASC_A), the point (to the single precision of the model
// file) is a maximum, with its measure; at (0.5, 0.5) it is not: there
// P_A = P_B and the slope along ASC_B = 1 - ASC_A is -10, and the scale of
// each coefficient (its standard error with the other held) is
// 1 / sqrt(100 P (1 - P)), so the gradient projected on the line, per
// standard error, is 10 / sqrt(2) times that. At (0, 0.3), which misses
// the constraint, the failure is the run's error and no report is written,
// as after a normal end there.
TEST_F(EstimateTest, AFailureOfAnOptimiserThatGivesItsPointKeepsItsReports) {
  if (!qelCfsqp::isAvailable()) GTEST_SKIP();
  // The derivative of the log-likelihood along ASC_B = 1 - ASC_A.
  const double a = maximumOnTheLine();
  auto logLikelihood = [](double x) {
    return 20.0 * x + 30.0 * (1.0 - x) -
           100.0 * std::log(std::exp(x) + std::exp(1.0 - x) + 1.0);
  };
  const double half = std::exp(0.5) / (2.0 * std::exp(0.5) + 1.0);
  const double halfMeasure =
      10.0 / std::sqrt(2.0) / std::sqrt(100.0 * half * (1.0 - half));
  std::ostringstream dat;
  dat << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) dat << (i < 20 ? 1 : (i < 50 ? 2 : 3)) << " 1\n";
  const std::string basePar = "[GEV]\ngevScreenPrintLevel = 2\ngevAlgo = "
                              "\"CFSQP\"\n";
  std::ostringstream atMaximum;
  atMaximum.precision(9);
  atMaximum << a;
  const struct {
    const char* name;
    double startA, startB;
    std::string textA, textB;  // as the model file gives the start
    bool kept;
    bool maximum;
  } cases[] = {
      {"failmax", a, 1.0 - a, atMaximum.str(),
       [&] {
         std::ostringstream b;
         b.precision(9);
         b << 1.0 - a;
         return b.str();
       }(),
       true, true},
      {"failhalf", 0.5, 0.5, "0.5", "0.5", true, false},
      {"failoff", 0.0, 0.3, "0", "0.3", false, false}};
  for (const bool scripted : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name
                                      << (scripted ? ", scripted" : ", CFSQP"));
      qelKestrum::resetProcessState();
      screen.lines.clear();
      const std::string name = c.name;
      const std::string model =
          "[Choice]\nCHOICE\n\n[Beta]\nASC_A " +
          (scripted ? std::string("0") : c.textA) + " -10 10 0\nASC_B " +
          (scripted ? std::string("0") : c.textB) +
          " -10 10 0\n\n[Utilities]\n1 A ONE ASC_A * ONE\n"
          "2 B ONE ASC_B * ONE\n3 C ONE $NONE\n\n"
          "[NonLinearEqualityConstraints]\nASC_A + ASC_B - 1\n\n"
          "[Model]\n$MNL\n";
      // The optimiser's words and the error that it gives with them.
      const std::string words =
          scripted ? "Scripted failure"
                   : "CFSQP failed with code 7: Inconsistent input data. "
                     "CFSQP does not take cfsqpEps = 1e-16 in the section "
                     "[cfsqp] of " +
                         name +
                         ".par: it takes a stopping tolerance above its "
                         "machine precision, 4.44089e-16 (the default is "
                         "6.05545e-06)";
      const std::string failed =
          scripted ? "The scripted optimiser failed" : words;
      const std::string optimiser = scripted ? "Scripted" : "CFSQP";
      // A report already there would be kept, and the run's written
      // beside it under another name.
      for (const char* ext : {".rep", ".res", ".html", ".tex", ".F12"}) {
        std::remove((name + ext).c_str());
      }
      qelKestrum k;
      if (scripted) {
        load(k, name, model, dat.str(), basePar);
        ASSERT_EQ(nullptr, err) << err->describe();
        // The end in single precision, as a model file would give it.
        const trVector end = {
            static_cast<double>(static_cast<float>(c.startA)),
            static_cast<double>(static_cast<float>(c.startB))};
        drivertest::estimateWithScriptedEnd(k, end, true, err, false, true);
        if (HasFatalFailure()) return;
      } else {
        run(k, name, model, dat.str(),
            basePar + "[cfsqp]\ncfsqpEps = 1e-16\n");
      }
      if (!c.kept) {
        ASSERT_NE(nullptr, err);
        EXPECT_EQ("Error: " + failed, err->describe());
        EXPECT_FALSE(kestrumtest::fileExists(name + ".res"));
        EXPECT_FALSE(kestrumtest::fileExists(name + ".rep"));
        delete err;
        err = NULL;
        continue;
      }
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      const double reportedA = c.maximum ? a : 0.5;
      EXPECT_NEAR(reportedA, estimate("ASC_A"), 1e-6);
      EXPECT_NEAR(logLikelihood(reportedA), r.loglikelihood, 1e-6);
      EXPECT_TRUE(r.isVarCovarAvailable);
      EXPECT_EQ(!c.maximum, static_cast<bool>(r.isNotMaximum));
      if (c.maximum) {
        EXPECT_GE(r.optimalityMeasure, 0.0);
        EXPECT_LE(r.optimalityMeasure, 0.1);
      } else {
        EXPECT_NEAR(halfMeasure, r.optimalityMeasure, 1e-6 * halfMeasure);
      }
      std::ostringstream measure;
      measure << r.optimalityMeasure;
      const std::string diagnostic =
          words +
          (c.maximum ? ". The point meets the constraints and is a "
                       "maximum: its gradient is "
                     : ". The point is not a maximum: its gradient is " +
                           measure.str() + " per standard error");
      EXPECT_EQ(0u, r.reportedDiagnostic().find(diagnostic))
          << r.reportedDiagnostic();
      const std::string rep = kestrumtest::readFile(name + ".rep");
      EXPECT_NE(std::string::npos, rep.find("Diagnostic: " + diagnostic))
          << rep;
      for (const char* ext : {".res", ".html", ".tex", ".F12"}) {
        EXPECT_TRUE(kestrumtest::fileExists(name + ext)) << ext;
      }
      // The failure, said once, as a warning without "Error": the
      // optimiser's own words where the point is a maximum, its diagnostic
      // in the not-a-maximum warning where it is not.
      // CFSQP's own detailed text of its check is no error of the run.
      EXPECT_EQ(0, screen.count("Error:") -
                       screen.count("Error: Input parameters are not "
                                    "consistent."));
      EXPECT_EQ(c.maximum ? 1 : 0,
                screen.count(optimiser + " ended on a failure (\"" + failed +
                             "\") at a point that meets the constraints and "
                             "is a maximum"));
      EXPECT_EQ(c.maximum ? 0 : 1,
                screen.count("The optimiser " + optimiser + " ended (\"" +
                             words + "\") at a point that is not a maximum"));
      // The setting that CFSQP refused is named once.
      if (scripted) {
        EXPECT_EQ(c.maximum ? 1 : 0, screen.count(failed));
      } else {
        EXPECT_EQ(1, screen.count("does not take"));
      }
    }
  }
}

// CFSQP's code 8 ("Iterations are stucked": its new iterate is the last
// one to its precision, its stopping test not yet met) is a failure at its
// point, said in CFSQP's words and followed by the point's verdict, with
// every report written: on the three alternatives chosen 20, 30 and 50
// times with ASC_A + ASC_B - 1 = 0 and a stopping tolerance of 1e-14,
// CFSQP stalls so from (0.3, 0.7) and ends normally from (-2, 3), both at
// the maximum (20 - 100 P_A = 30 - 100 P_B on the line, found by
// bisection). Only the words of the end differ; the point and its verdict
// are one.
TEST_F(EstimateTest, CfsqpsStallIsSaidInItsWordsWithThePointsVerdict) {
  if (!qelCfsqp::isAvailable()) GTEST_SKIP();
  const double a = maximumOnTheLine();
  std::ostringstream dat;
  dat << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) dat << (i < 20 ? 1 : (i < 50 ? 2 : 3)) << " 1\n";
  const struct {
    const char* name;
    const char* startA;
    const char* startB;
    bool stalls;
  } cases[] = {{"stalla", "0.3", "0.7", true}, {"stallb", "-2", "3", false}};
  const std::string stuck = "CFSQP failed with code 8: Iterations are stucked";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    for (const char* ext : {".rep", ".res", ".html", ".tex", ".F12"}) {
      std::remove((std::string(c.name) + ext).c_str());
    }
    qelKestrum k;
    run(k, c.name,
        std::string("[Choice]\nCHOICE\n\n[Beta]\nASC_A ") + c.startA +
            " -10 10 0\nASC_B " + c.startB +
            " -10 10 0\n\n[Utilities]\n1 A ONE ASC_A * ONE\n"
            "2 B ONE ASC_B * ONE\n3 C ONE $NONE\n\n"
            "[NonLinearEqualityConstraints]\nASC_A + ASC_B - 1\n\n"
            "[Model]\n$MNL\n",
        dat.str(),
        "[GEV]\ngevScreenPrintLevel = 2\ngevAlgo = \"CFSQP\"\n"
        "[cfsqp]\ncfsqpEps = 1e-14\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(a, estimate("ASC_A"), 1e-8);
    EXPECT_FALSE(r.isNotMaximum);
    ASSERT_GE(r.optimalityMeasure, 0.0);
    EXPECT_LE(r.optimalityMeasure, 0.1);
    std::ostringstream measure;
    measure << r.optimalityMeasure;
    const std::string diagnostic =
        c.stalls ? stuck +
                       ". The point meets the constraints and is a maximum: "
                       "its gradient is " +
                       measure.str() + " per standard error"
                 : std::string("Normal termination. Obj: 1e-14 Const: 6.05545e-06");
    EXPECT_EQ(diagnostic, r.reportedDiagnostic());
    for (const char* ext : {".rep", ".html", ".tex"}) {
      EXPECT_NE(std::string::npos,
                kestrumtest::readFile(c.name + std::string(ext)).find(diagnostic))
          << ext;
    }
    for (const char* ext : {".res", ".F12"}) {
      EXPECT_TRUE(kestrumtest::fileExists(c.name + std::string(ext))) << ext;
    }
    // The failure is said once, as a warning, never as the run's error;
    // CFSQP's own detailed text of its stall is no error of the run.
    EXPECT_EQ(c.stalls ? 1 : 0,
              screen.count("CFSQP ended on a failure (\"" + stuck +
                           "\") at a point that meets the constraints and is "
                           "a maximum"));
    EXPECT_EQ(0, screen.count("Error:") -
                     screen.count("Error: The new iterate is numerically "
                                  "equivalent"));
  }
}

// CFSQP's check of its input refuses a stopping tolerance that does not
// exceed its machine precision (2^-51), a mode that is not three digits of
// 1 or 2, 0 or 1 and 0 or 1, and a print level outside 0 to 3, with its
// code 7, at its start: the run goes on from there, with CFSQP's own text
// for each test, and writes its reports at the start, where every
// coefficient of logit.mod is 0 and the 300 rows, each with its three
// alternatives, give 300 log(1/3), which is not a maximum. The failure's
// words name each refused setting once, with its value, what CFSQP takes
// and its default. The defaults and the smallest tolerance it takes run to
// the maximum.
TEST_F(EstimateTest, ASettingThatCfsqpRefusesIsNamedOnceAndTheRunGoesOn) {
  if (!qelCfsqp::isAvailable()) GTEST_SKIP();
  const double machine = std::ldexp(1.0, -51);
  std::ostringstream above;
  above.precision(9);
  above << std::nextafter(static_cast<float>(machine), 1.0f);
  const std::string takesEps =
      ": it takes a stopping tolerance above its machine precision, "
      "4.44089e-16 (the default is 6.05545e-06)";
  const std::string takesMode =
      ": it takes three digits, 1 or 2, then 0 or 1, then 0 or 1 (100, 101, "
      "110, 111, 200, 201, 210 or 211; the default is 100)";
  const std::string takesIprint = ": it takes 0, 1, 2 or 3 (the default is 2)";
  const struct {
    const char* name;
    std::string settings;
    std::string named;  // empty: CFSQP takes the settings
    std::vector<std::string> own;  // CFSQP's own texts
  } cases[] = {
      {"negative", "cfsqpEps = -1.0\n",
       "cfsqpEps = -1 in the section [cfsqp] of negative.par" + takesEps,
       {"eps should be bigger than epsmac!"}},
      {"tiny", "cfsqpEps = 1e-16\n",
       "cfsqpEps = 1e-16 in the section [cfsqp] of tiny.par" + takesEps,
       {"eps should be bigger than epsmac!"}},
      {"mode", "cfsqpMode = 5\n",
       "cfsqpMode = 5 in the section [cfsqp] of mode.par" + takesMode,
       {"mode is not properly specified!"}},
      {"iprint", "cfsqpIprint = 7\n",
       "cfsqpIprint = 7 in the section [cfsqp] of iprint.par" + takesIprint,
       {"iprint mod 10 should be 0,1,2 or 3!"}},
      {"both", "cfsqpMode = 999\ncfsqpIprint = 7\n",
       "cfsqpMode = 999 in the section [cfsqp] of both.par" + takesMode +
           "; nor cfsqpIprint = 7 in the section [cfsqp] of both.par" +
           takesIprint,
       {"iprint mod 10 should be 0,1,2 or 3!",
        "mode is not properly specified!"}},
      {"modes", "cfsqpMode = 211\ncfsqpIprint = 0\n", "", {}},
      {"smallest", "cfsqpEps = " + above.str() + "\n", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = c.name;
    for (const char* ext : {".rep", ".res", ".html", ".tex", ".F12"}) {
      std::remove((name + ext).c_str());
    }
    qelKestrum k;
    run(k, name, drivertest::example("logit.mod"),
        kestrumtest::firstRows(drivertest::example("logit.dat"), 300),
        "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n[cfsqp]\n" +
            c.settings);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    for (const char* ext : {".rep", ".res", ".html", ".tex", ".F12"}) {
      EXPECT_TRUE(kestrumtest::fileExists(name + ext)) << ext;
    }
    EXPECT_EQ(0, screen.count("Error:"));
    if (c.named.empty()) {
      EXPECT_FALSE(r.isNotMaximum);
      EXPECT_EQ(0, screen.count("does not take"));
      continue;
    }
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_NEAR(300.0 * std::log(1.0 / 3.0), r.loglikelihood, 1e-9);
    for (const char* beta : {"ASC_BUS", "ASC_TRAIN", "B_TIME", "B_COST"}) {
      EXPECT_EQ(0.0, estimate(beta)) << beta;
    }
    const std::string words =
        "CFSQP failed with code 7: Inconsistent input data. CFSQP does not "
        "take " + c.named;
    EXPECT_EQ(0u, r.reportedDiagnostic().find(
                      words + ". The point is not a maximum: its gradient is "))
        << r.reportedDiagnostic();
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".rep").find("Diagnostic: " + words))
        << name;
    EXPECT_EQ(1, screen.count("does not take"));
    EXPECT_EQ(1, screen.count("The optimiser CFSQP ended (\"" + words +
                              "\") at a point that is not a maximum"));
    for (const std::string& own : c.own) EXPECT_EQ(1, screen.count(own)) << own;
  }
}

// SolvOpt takes no problem of one variable: it ends at its start with a
// failure code. At a start that is no maximum (equal shares, where the
// data choose the first alternative 30 times in 100) the failure is the
// run's error and no report is written; at the maximum, ln(3/7), the
// reports are written with SolvOpt's words and the measure.
TEST_F(EstimateTest, ASolvOptFailureKeepsItsReportsAtAMaximumOnly) {
  const std::string words =
      "SolvOpt failed with code -1: Argument X has to be a vector of "
      "dimension > 1.";
  std::ostringstream maximum;
  maximum.precision(9);
  maximum << std::log(3.0 / 7.0);
  const struct {
    const char* name;
    std::string start;
    bool kept;
  } cases[] = {{"solvoptzero", "0", false},
               {"solvoptmax", maximum.str(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    std::string model = binaryModel();
    model.replace(model.find("ASC 0 "), 6, "ASC " + c.start + " ");
    const std::string name = c.name;
    qelKestrum k;
    run(k, name, model, binaryData(30, 1.0), algoPar("SOLVOPT"));
    const bool written = kestrumtest::fileExists(name + ".rep") &&
                         kestrumtest::fileExists(name + ".res");
    EXPECT_EQ(c.kept, written);
    if (!c.kept) {
      ASSERT_NE(nullptr, err);
      EXPECT_EQ("Error: " + words, err->describe());
      delete err;
      err = NULL;
      continue;
    }
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_NEAR(std::log(3.0 / 7.0), estimate("ASC"), 1e-7);
    EXPECT_EQ(0u, k.estimationResult.diagnostic.find(
                      words + " The point meets the constraints and is a "
                              "maximum: its gradient is "))
        << k.estimationResult.diagnostic;
  }
}

// ASC_A + ASC_B = 1 written with coefficients of 1e-30 as a linear
// constraint: DONLP2 and SolvOpt stop where their tolerances, absolute, no
// longer see the constraint, at the unconstrained maximum, 7.3 standard
// errors of ASC_A + ASC_B from it. The run is no success then: its error
// names the constraint, says what the standard errors make of the miss and
// by how much to multiply the constraint, and no report is written.
// Written with coefficients of 1, solved by CFSQP, which keeps linear
// constraints exactly, or written as a nonlinear constraint, which the
// optimisers get well scaled, the constraint is met. CFSQP's point lies
// 8.3 below the start, which misses the constraint by 0.7 of its size
// however small its value of 7e-31 looks: the reports give CFSQP's point.
TEST_F(EstimateTest, AFinalPointThatViolatesAConstraintIsNoSuccess) {
  const std::string linear =
      "[LinearConstraints]\nK * ASC_A + K * ASC_B = K\n";
  const std::string nonLinear =
      "[NonLinearEqualityConstraints]\nK * ( ASC_A + ASC_B - 1 )\n";
  std::ostringstream dat;
  dat << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) dat << (i < 20 ? 1 : (i < 50 ? 2 : 3)) << " 1\n";
  const struct {
    const char* algo;
    const std::string* section;
    const char* k;
    bool met;
  } cases[] = {{"DONLP2", &linear, "1e-30", false},
               {"SOLVOPT", &linear, "1e-30", false},
               {"DONLP2", &nonLinear, "1e-30", true},
               {"SOLVOPT", &nonLinear, "1e-30", true},
               {"DONLP2", &linear, "1", true},
               {"SOLVOPT", &linear, "1", true},
               {"DONLP2", &nonLinear, "1", true},
               {"CFSQP", &linear, "1e-30", true}};
  for (const auto& c : cases) {
    if (std::string(c.algo) == "CFSQP" && !qelCfsqp::isAvailable()) continue;
    const bool isLinear = c.section == &linear;
    SCOPED_TRACE(std::string(c.algo) + " " + c.k +
                 (isLinear ? " linear" : " nonlinear"));
    qelKestrum::resetProcessState();
    std::string model =
        "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nASC_B 0.3 -10 10 0\n\n"
        "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
        "3 C ONE $NONE\n\n" +
        *c.section + "\n[Model]\n$MNL\n";
    replaceAll(&model, "K", c.k);
    const std::string name = std::string("c") + c.algo +
                             (c.met ? "met" : "not") + (isLinear ? "L" : "N");
    qelKestrum k;
    run(k, name, model, dat.str(), algoPar(c.algo));
    // The estimates the run ended with, against the constraint measured
    // here: |a + b - 1| relative to the largest of |1| + |1|, |a| + |b|, 1.
    const double a = estimate("ASC_A");
    const double b = estimate("ASC_B");
    const double violation =
        std::fabs(a + b - 1) / std::max(2.0, std::fabs(a) + std::fabs(b));
    if (c.met) {
      EXPECT_EQ(nullptr, err) << err->describe();
      EXPECT_LT(violation, 1e-5);
      EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
      delete err;
      err = NULL;
      continue;
    }
    ASSERT_NE(nullptr, err);
    EXPECT_GT(violation, 1e-5);
    const std::string text = err->describe();
    EXPECT_EQ(0u, text.find("Error: The optimiser ")) << text;
    EXPECT_NE(std::string::npos,
              text.find("at a point that does not meet the constraint "
                        "1e-30*ASC_A + 1e-30*ASC_B = 1e-30 ["))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("]: it misses it by 7.3")) << text;
    EXPECT_NE(std::string::npos,
              text.find(" standard errors of the estimates, which buys about "
                        "26.7"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find(" of log-likelihood, more than the 0.005 that a point "
                        "meeting a constraint may gain"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("multiply the constraint by about 3.0")) << text;
    EXPECT_FALSE(kestrumtest::fileExists(name + ".rep"));
    delete err;
    err = NULL;
  }
}

// The simple-bounds optimiser keeps a bound at which the optimum lies;
// with a bound active no robust matrix is computed.
TEST_F(EstimateTest, ActiveBoundGivesNoRobustMatrix) {
  std::string mod = binaryModel();
  mod.replace(mod.find("ASC 0 -10 10 0"), 14, "ASC 0 -0.5 10 0");
  qelKestrum k;
  run(k, "bound", mod, binaryData(30, 1.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(-0.5, estimate("ASC"), 1e-6);
  EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);
}

}  // namespace

namespace {

// A code-generation run ends quietly once the source is written.
TEST_F(EstimateTest, CodeGenerationEndsAfterTheSource) {
  qelKestrum k;
  k.runMode = 1;
  run(k, "gen", binaryModel(), binaryData(30, 1.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_TRUE(kestrumtest::fileExists("gen.cc"));
  EXPECT_EQ(nullptr, k.bounds);
  EXPECT_EQ(-1, firstLine(screen, "KESTRUM Input files"));
}

// The list at the end of a simulation: the gnuplot line whenever the
// settings ask for a script, with the name that the registry gave, whether
// or not [Gnuplot] names an attribute; without one no script is written
// and nothing is said about it.
TEST_F(EstimateTest, SimulationWritesTheEnumerationAndItsList) {
  const std::string quietGnuplot =
      std::string(quietPar) + "gevGenerateGnuplotFile = 1\n";
  const struct {
    const char* what;
    std::string extra;
    std::string par;
    bool script;
    bool listed;
  } cases[] = {
      {"no script asked for", "", quietPar, false, false},
      {"a script of [Gnuplot]", "[Gnuplot]\nW 0 2\n", quietGnuplot, true,
       true},
      {"a script asked for and [Gnuplot] empty", "", quietGnuplot, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    std::filesystem::remove("sim.enu");
    qelKestrum k;
    load(k, "sim", binaryModel(c.extra), binaryData(30, 1.0), c.par);
    ASSERT_EQ(nullptr, err);
    k.sampleEnumeration(NULL, 0, 0, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_TRUE(kestrumtest::fileExists("sim.enu"));
    EXPECT_EQ(c.script, kestrumtest::fileExists("sim.gp"));
    std::filesystem::remove("sim.gp");
    std::vector<std::string> expected = {
        "KESSIM Input file", "=================",
        "Model specification:\tsim.mod", "KESSIM Output file",
        "==================", "Sample enumeration:\tsim.enu"};
    if (c.listed) expected.push_back("GNUPLOT file:\t\tsim.gp");
    const int start = firstLine(screen, "KESSIM Input file");
    ASSERT_NE(-1, start);
    ASSERT_EQ(start + expected.size(), screen.lines.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(" " + expected[i], screen.lines[start + i]);
    }
    EXPECT_EQ(0, screen.count("Warning"));
  }
}

// The nested and cross-nested fixtures (log-likelihoods at their starting
// values computed from the closed forms of their generating functions):
// the analytic gradient against finite differences, parameter by
// parameter; the check leaves the starting point in the specification.
TEST_F(EstimateTest, DerivativeCheckAgreesAndRestoresTheStart) {
  const std::string data =
      "ONE CHOICE T1 T2 T3 AV3 W\n1 1 10 12 15 1 2\n1 2 20 15 10 1 1\n"
      "1 3 5 8 30 1 1\n1 2 30 25 20 0 3\n";
  const struct {
    const char* type;
    const char* sections;
    const char* initLine;
  } cases[] = {
      {"$NL", "[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n",
       "Init loglike=-6.20368"},
      {"$CNL",
       "[CNLNests]\nN1 2.0 1 10 0\nN2 1.5 1 10 0\n"
       "[CNLAlpha]\nA N1 1 0 1 1\nB N1 0.5 0 1 0\nB N2 0.5 0 1 0\n"
       "C N2 1 0 1 1\n",
       "Init loglike=-7.37715"},
  };
  for (const auto& c : cases) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string mod =
        std::string("[Choice]\nCHOICE\n\n[Beta]\nASC_A 0.5 -10 10 0\n"
                    "ASC_B -0.2 -10 10 0\nB_T -0.1 -10 10 0\n\n"
                    "[Utilities]\n1 A ONE ASC_A * ONE + B_T * T1\n"
                    "2 B ONE ASC_B * ONE + B_T * T2\n3 C AV3 B_T * T3\n\n") +
        c.sections + "\n[Model]\n" + c.type + "\n";
    qelKestrum k;
    load(k, "check", mod, data,
         "[GEV]\ngevScreenPrintLevel = 1\ngevCheckDerivatives = 1\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_EQ(qelTRUE, k.initLikelihoodFunction(err));
    k.defineBounds(err);
    const qelVariables start =
        qelModelSpec::the()->getEstimatedCoefficients(err);
    k.computeLikelihoodOfTrivialModel(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_NE(-1, firstLine(screen, c.initLine)) << c.type;
    const int header =
        firstLine(screen, "Analytical\t\tFin. diff.\tError\t   Name");
    ASSERT_NE(-1, header);
    ASSERT_GT(k.dimension, 3u) << c.type;
    for (unsigned long i = 0; i < k.dimension; ++i) {
      const std::string& row = screen.lines[header + 1 + i];
      double analytic = 0, finDiff = 0, percent = 0;
      std::istringstream in(row.substr(row.find_first_of("+-")));
      in >> analytic >> finDiff >> percent;
      EXPECT_LT(std::fabs(percent), 1e-3) << c.type << ": " << row;
    }
    EXPECT_EQ(start, qelModelSpec::the()->getEstimatedCoefficients(err));
  }
}

namespace {

// Rows of a binary logit with utilities 0.3 - X1 + X2 and 0, drawn with a
// fixed seed; with `weighted`, a column W of weights in [0.5, 2].
std::string binaryLogitRows(unsigned seed, int rows, bool weighted) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream dat;
  dat << "CHOICE ONE X1 X2" << (weighted ? " W" : "") << "\n";
  for (int i = 0; i < rows; ++i) {
    const double x1 = u(gen), x2 = u(gen);
    const double p1 = 1 / (1 + std::exp(-(0.3 - x1 + x2)));
    dat << (u(gen) < p1 ? 1 : 2) << " 1 " << x1 << " " << x2;
    if (weighted) dat << " " << 0.5 + 1.5 * u(gen);
    dat << "\n";
  }
  return dat.str();
}

// The model of those rows, with `sections` before the model section.
std::string binaryLogitModel(const std::string& sections) {
  return "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nBX 0 -10 10 0\n\n"
         "[Utilities]\n1 A ONE ASC * ONE + BX * X1\n2 B ONE BX * X2\n\n" +
         sections + "[Model]\n$MNL\n";
}

}  // namespace

// Weighted observations: the standard errors from the analytic Hessian of
// the logit and from finite differences of its gradient agree.
// The finite-difference Hessian of the variance-covariance evaluates the
// objective at points shifted from the solution, and every evaluation
// writes its point into the specification: the reports must still read
// the solution itself, the last coefficient included.
TEST_F(EstimateTest, ReportsReadTheSolutionAfterTheFiniteDifferenceHessian) {
  const std::string dat = binaryLogitRows(11, 200, false);
  const std::string mod = binaryLogitModel("");
  qelKestrum k;
  run(k, "fdpoint", mod, dat,
      std::string(quietPar) +
          "[BasicTrustRegion]\nBTRForceExactHessianIfMnl = 0\n"
          "BTRExactHessian = 0\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.estimationResult.isVarCovarAvailable);
  const trVector solution = k.algorithm->getSolution(err);
  ASSERT_EQ(nullptr, err);
  const qelVariables reported =
      qelModelSpec::the()->getEstimatedCoefficients(err);
  ASSERT_EQ(nullptr, err);
  ASSERT_EQ(solution.size(), reported.size());
  for (std::size_t i = 0; i < solution.size(); ++i) {
    EXPECT_EQ(solution[i], reported[i]) << i;
  }
}

TEST_F(EstimateTest, WeightedStandardErrorsAgreeWithFiniteDifferences) {
  const std::string dat = binaryLogitRows(7, 400, true);
  const std::string mod = binaryLogitModel("[Weight]\nW\n\n");
  std::vector<double> se[2];
  for (int exact = 1; exact >= 0; --exact) {
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, exact ? "wexact" : "wfd", mod, dat,
        std::string(quietPar) +
            "[BasicTrustRegion]\nBTRForceExactHessianIfMnl = " +
            std::to_string(exact) + "\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    se[exact] = {stdErr(k, "ASC"), stdErr(k, "BX")};
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(se[1][i], se[0][i], 1e-5 * se[1][i]) << i;
  }
}

}  // namespace

namespace {

// "KESMC" on a mixture runs the simulation-based optimiser on the
// simulated form of the problem.
TEST_F(EstimateTest, SimulationBasedOptimiserRunsOnAMixture) {
  drivertest::writeExampleRun("mixkesmc", "mixed",
                              std::string(drivertest::verbosePar) +
                                  "gevAlgo = \"KESMC\"\n");
  qelKestrum k;
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NE(nullptr, k.simulatedProblem);
  EXPECT_NE(-1, firstLine(screen, "About to run algorithm: Sim. based Trust "
                                  "region algorithm with simple bounds"));
  EXPECT_TRUE(std::isfinite(k.estimationResult.loglikelihood));
}

TEST_F(EstimateTest, PanelModelsCannotBeSimulated) {
  drivertest::writeExampleRun("panelsim", "panel", quietPar);
  qelKestrum k;
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.sampleEnumeration(NULL, 0, 0, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Kessim is not able to simulate this model. Sorry.",
            err->describe());
}

}  // namespace

namespace {

// Automatic scaling of the attributes (here of the order of 100) changes
// neither the estimates nor their standard errors, once both are unscaled.
TEST_F(EstimateTest, AutomaticScalingLeavesTheResultsUnchanged) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream dat;
  dat << "CHOICE ONE X1 X2 X3\n";
  for (int i = 0; i < 500; ++i) {
    const double x[3] = {200 * u(gen), 200 * u(gen), 200 * u(gen)};
    double e[3], sum = 0;
    for (int j = 0; j < 3; ++j) {
      sum += (e[j] = std::exp((j == 0 ? 0.4 : 0.0) - 0.012 * x[j]));
    }
    const double r = u(gen) * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] ? 2 : 3);
    dat << choice << " 1 " << x[0] << " " << x[1] << " " << x[2] << "\n";
  }
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nBX 0 -10 10 0\n\n"
      "[Utilities]\n1 A ONE ASC_A * ONE + BX * X1\n2 B ONE BX * X2\n"
      "3 C ONE BX * X3\n\n[Model]\n$MNL\n";
  std::vector<double> results[2];
  for (int scaled = 0; scaled < 2; ++scaled) {
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, scaled ? "scaled" : "plain", mod, dat.str(),
        std::string(quietPar) + "gevAutomaticScalingOfLinearUtility = " +
            std::to_string(scaled) + "\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(scaled, qelModelSpec::the()->automaticScaling);
    for (const char* p : {"ASC_A", "BX"}) {
      results[scaled].push_back(estimate(p));
      results[scaled].push_back(stdErr(k, p));
    }
  }
  for (size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_NEAR(results[0][i], results[1][i], 1e-4 * std::fabs(results[0][i]))
        << i;
  }
}

}  // namespace

namespace {

const char* const gevData =
    "ONE CHOICE T1 T2 T3 AV3\n1 1 10 12 15 1\n1 2 20 15 10 1\n"
    "1 3 5 8 30 1\n1 2 30 25 20 0\n";

std::string gevModel(const std::string& sections, const std::string& type) {
  return "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0.5 -10 10 0\n"
         "ASC_B -0.2 -10 10 0\nB_T -0.1 -10 10 0\n\n"
         "[Utilities]\n1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n3 C AV3 B_T * T3\n\n" +
         sections + "\n[Model]\n" + type + "\n";
}

// Nest coefficients declared equal become x[i] - x[j] = 0; a fixed nested
// logit nest has no place in the estimation vector and is left out.
TEST_F(EstimateTest, NestConstraintsBecomeLinearEqualities) {
  const struct {
    const char* type;
    const char* sections;
    unsigned long equalities;
    const char* warning;
  } cases[] = {
      {"$NL",
       "[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n"
       "[ConstraintNestCoef]\nNAB == NC\n",
       0, "Parameter NC is fixed. Constraint NAB = NC ignored"},
      {"$CNL",
       "[CNLNests]\nN1 2.0 1 10 0\nN2 1.5 1 10 0\n"
       "[CNLAlpha]\nA N1 1 0 1 1\nB N1 0.5 0 1 0\nB N2 0.5 0 1 0\n"
       "C N2 1 0 1 1\n[ConstraintNestCoef]\nN1 == N2\n",
       1, NULL},
  };
  for (const auto& c : cases) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    load(k, "nests", gevModel(c.sections, c.type), gevData);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_EQ(qelTRUE, k.initLikelihoodFunction(err));
    k.defineBounds(err);
    k.computeLikelihoodOfTrivialModel(err);
    k.addConstraints(err);
    ASSERT_EQ(nullptr, err) << c.type << ": " << err->describe();
    ASSERT_EQ(c.equalities, k.problem->nLinearEq()) << c.type;
    if (c.warning != NULL) {
      EXPECT_NE(-1, firstLine(screen, c.warning)) << c.type;
    }
    if (c.equalities == 1) {
      qelBoolean found = qelFALSE;
      const unsigned long i =
          qelModelSpec::the()->getIndexFromName("N1", &found);
      const unsigned long j =
          qelModelSpec::the()->getIndexFromName("N2", &found);
      const std::pair<trVector, qelReal> eq = k.problem->getLinEquality(0, err);
      ASSERT_EQ(nullptr, err);
      trVector expected(k.dimension, 0.0);
      expected[i] = 1.0;
      expected[j] = -1.0;
      EXPECT_EQ(expected, eq.first);
      EXPECT_EQ(0.0, eq.second);
      // The simple-bounds optimiser refuses the constraint.
      k.initAlgorithm(err);
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos,
                err->describe().find("cannot be used in the presence"));
    }
  }
}

}  // namespace

namespace {

// Every example model runs from loading to its file list.
TEST_F(EstimateTest, EveryExampleEstimates) {
  for (const char* model :
       {"mnl", "nested", "crossnested", "networkgev", "panel", "mixed"}) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::writeExampleRun(std::string("ex") + model, model, quietPar);
    qelKestrum k;
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << model << ": " << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << model << ": " << err->describe();
    EXPECT_TRUE(std::isfinite(k.estimationResult.loglikelihood)) << model;
    EXPECT_GE(k.estimationResult.loglikelihood,
              k.estimationResult.initLoglikelihood - 1e-9)
        << model;
    // Panel data have no model of one observation: the list ends with
    // the debug files.
    const bool panel = std::string(model) == "panel";
    EXPECT_EQ(panel, firstLine(screen, "Model informations: ") == -1)
        << model;
    EXPECT_NE(-1, firstLine(screen, "Model spec. file debug:\t\t")) << model;
  }
}

}  // namespace

namespace {

// A scripting caller's results record is filled from the same estimation.
TEST_F(EstimateTest, ResultsRecordOfAScriptingCaller) {
  qelKestrum k;
  load(k, "record", binaryModel(), binaryData(30, 1.0));
  ASSERT_EQ(nullptr, err) << err->describe();
  qelPythonResults record;
  k.estimate(&record, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(30 * std::log(0.3) + 70 * std::log(0.7),
              record.finalLoglikelihood, 1e-6);
  ASSERT_EQ(1u, record.paramIndex.count("ASC"));
  const std::uint32_t i = record.paramIndex.at("ASC");
  ASSERT_LT(i, record.stdErr.size());
  EXPECT_NEAR(std::log(3.0 / 7.0), record.estimates[i], 1e-4);
  EXPECT_NEAR(1.0 / std::sqrt(21.0), record.stdErr[i], 1e-4);
}

}  // namespace

namespace {

// CFSQP takes the constraints that the simple-bounds optimisers refuse:
// with ASC_A = ASC_B the shares 20 and 30 pool into 2 e^a / (2 e^a + 1)
// = 0.5, so a = ln(1/2); the active equality leaves out the robust matrix.
TEST_F(EstimateTest, ConstrainedEstimationWithCfsqp) {
  if (!qelCfsqp::isAvailable()) GTEST_SKIP() << "no CFSQP in this build";
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_A 0 -10 10 0\nASC_B 0.3 -10 10 0\n\n"
      "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
      "3 C ONE $NONE\n\n[LinearConstraints]\nASC_A - ASC_B = 0\n\n"
      "[Model]\n$MNL\n";
  std::ostringstream dat;
  dat << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) dat << (i < 20 ? 1 : (i < 50 ? 2 : 3)) << " 1\n";
  qelKestrum k;
  run(k, "cfsqp", mod, dat.str(), algoPar("CFSQP"));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(std::log(0.5), estimate("ASC_A"), 1e-4);
  EXPECT_NEAR(std::log(0.5), estimate("ASC_B"), 1e-4);
  EXPECT_NEAR(50 * std::log(0.25) + 50 * std::log(0.5),
              k.estimationResult.loglikelihood, 1e-6);
  EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);
}

}  // namespace
