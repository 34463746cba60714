// The generated estimator end to end: `kestrum` estimates a weighted logit
// with two scale groups (one scale estimated, one fixed at 2) and a fixed
// coefficient of nine significant digits; the same model written in
// code-generation mode, compiled against the library and the console front
// end and run on 1, 2 and 3 threads, reaches the same final
// log-likelihood, estimates and robust standard errors; with automatic
// scaling set, both still estimate the same model. Every example of
// examples/ is either refused by the writer, without a source file left,
// or gives an estimator that reaches the results of `kestrum`. A compiled
// estimator, given an edit of each section of the model file, refuses one
// that changes what it computes, saying what differs, and runs the others
// to the figures of `kestrum`; it reports the threads compiled in. The
// writer refuses thread counts and settings that no estimator can run, a
// uniform random coefficient in [GeneralizedUtilities] and the sections it
// cannot write, and names the source to build.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelThreadCapacity.h"
#include "reportReader.h"
#include "testSupport.h"
#include "textEdits.h"

namespace {

const char* const model =
    "[ModelDescription]\n\"Weighted logit with two scale groups\"\n\n"
    "[Choice]\nCHOICE\n\n[Weight]\nW\n\n"
    "[Beta]\n"
    "ASC_A 0 -10 10 0\n"
    "ASC_B 0 -10 10 0\n"
    "B_T 0 -10 10 0\n"
    "B_C -0.123456789 -10 10 1\n\n"
    "[Utilities]\n"
    "1 A ONE ASC_A * ONE + B_T * T1 + B_C * C1\n"
    "2 B ONE ASC_B * ONE + B_T * T2 + B_C * C2\n"
    "3 C AV3 B_T * T3 + B_C * C3\n\n"
    "[Group]\nG\n\n"
    "[Scale]\n1 1 0.1 5 0\n2 2 0.1 5 1\n\n"
    "[Model]\n$MNL\n";

// 300 rows drawn from the model itself (scale 1 in group 1, 2 in group
// 2), with weights between 0.5 and 1.5 and the third alternative missing
// from about one row in five.
std::string sample() {
  std::mt19937 gen(20261227);
  // Raw 32-bit outputs are the same on every platform.
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  out << "ONE CHOICE T1 T2 T3 C1 C2 C3 AV3 G W\n";
  for (int n = 0; n < 300; ++n) {
    double t[3], c[3];
    for (double& v : t) v = 0.5 + 3.0 * u();
    for (double& v : c) v = 1.0 + 4.0 * u();
    const int av3 = u() > 0.2 ? 1 : 0;
    const int group = n % 3 == 0 ? 2 : 1;
    const double weight = 0.5 + u();
    const double scale = group == 2 ? 2.0 : 1.0;
    const double asc[3] = {0.4, -0.3, 0.0};
    double e[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      e[j] = std::exp(scale * (asc[j] - 0.8 * t[j] - 0.123456789 * c[j]));
      if (j == 2 && av3 == 0) e[j] = 0.0;
      sum += e[j];
    }
    const double r = u() * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] || av3 == 0 ? 2 : 3);
    out << "1 " << choice;
    for (double v : t) out << " " << v;
    for (double v : c) out << " " << v;
    out << " " << av3 << " " << group << " " << weight << "\n";
  }
  return out.str();
}

// Enough digits in the report for a comparison to 1e-6 relative; `more`
// is added to the section [GEV].
std::string parameters(int threads, const std::string& more = "") {
  return "[GEV]\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 15\n"
         "gevDecimalDigitsStats = 10\n" +
         more;
}

using kestrumtest::Report;
using kestrumtest::Reported;
using kestrumtest::runCommand;

// The parameters of the weighted logit's report.
const std::set<std::string> logitNames = {"ASC_A", "ASC_B",  "B_T",
                                          "B_C",   "Scale1", "Scale2"};

Report readReport(const std::string& file,
                  const std::set<std::string>& names = logitNames) {
  return kestrumtest::readReport(file, names);
}

void expectRelative(double expected, double actual, const std::string& what,
                    double tolerance = 1e-6) {
  EXPECT_TRUE(std::isfinite(actual)) << what;
  EXPECT_NEAR(expected, actual, tolerance * std::fabs(expected)) << what;
}

const std::vector<std::string> estimated = {"ASC_A", "ASC_B", "B_T",
                                            "Scale1"};

// A directory of its own for each run, made the current one, with the
// model, data and parameters files.
void prepare(const std::string& dir, const std::string& par,
             const std::string& modelText = model,
             const std::string& data = sample()) {
  const std::filesystem::path path = std::filesystem::current_path() / dir;
  std::filesystem::create_directory(path);
  std::filesystem::current_path(path);
  kestrumtest::writeFile("gen.mod", modelText);
  kestrumtest::writeFile("gen.dat", data);
  kestrumtest::writeFile("gen.par", par);
}

// The report of `kestrum` on the files of the current directory.
Report runKestrum(const std::set<std::string>& names = logitNames) {
  EXPECT_EQ(0, runCommand(std::string("\"") + KESTRUM_PROGRAM +
                   "\" gen gen.dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  return readReport("gen.rep", names);
}

// Code-generation mode in this process: the scripting object writes
// "gen.cc" from the model and the data header.
void generate(const std::string& name = "gen") {
  kestrumtest::writeGeneratedSource(name, name + ".dat");
}

// Compiles the source ("gen.cc") into "estimator", which must compile
// without a message, warnings on.
void compileGenerated(const std::string& source = "gen.cc") {
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      source, "estimator", "-Wall -Wextra -pthread", "compile.log", true))
      << kestrumtest::readFile("compile.log");
  EXPECT_EQ("", kestrumtest::readFile("compile.log"));
}

// The report of the compiled estimator on the files of the current
// directory, which it reads again; its standard output is "run.out".
Report runGenerated(const std::set<std::string>& names = logitNames) {
  EXPECT_EQ(0, runCommand("./estimator gen gen.dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  return readReport("gen.rep", names);
}

TEST(GeneratedEstimator, ReachesTheResultsOfKestrumOnOneTwoAndThreeThreads) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", parameters(1));
  const Report reference = runKestrum();
  std::filesystem::current_path(top);

  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  ASSERT_EQ(6u, reference.parameters.size());
  for (const std::string& name : estimated) {
    ASSERT_FALSE(reference.parameters.at(name).fixed) << name;
    ASSERT_GT(reference.parameters.at(name).robustStdErr, 0.0) << name;
  }
  // The fixed values after their pass through single precision.
  const double fixedCoefficient = static_cast<float>(-0.123456789);
  EXPECT_EQ(2.0, reference.parameters.at("Scale2").value);
  EXPECT_NEAR(fixedCoefficient, reference.parameters.at("B_C").value, 1e-14);

  // One thread and three under the sanitizers, where a source takes some
  // 6 s to compile and link.
  const std::vector<int> counts = kestrumtest::sanitizedBuild
                                      ? std::vector<int>{1, 3}
                                      : std::vector<int>{1, 2, 3};
  for (const int threads : counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    prepare("threads" + std::to_string(threads), parameters(threads));
    generate();
    const std::string source = kestrumtest::readFile("gen.cc");
    ASSERT_FALSE(source.empty());
    EXPECT_NE(std::string::npos,
              source.find("#define NUMTHREADS " + std::to_string(threads) +
                          "\n"));
    // The fixed coefficient with 17 significant digits.
    std::ostringstream literal;
    literal << std::setprecision(17) << fixedCoefficient;
    EXPECT_NE(std::string::npos, source.find(literal.str() + " ;"))
        << literal.str();
    compileGenerated();
    if (HasFatalFailure()) return;

    const Report r = runGenerated();
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile("run.out").find(
                  "---- Run complete with " + std::to_string(threads) +
                  " processors ----"));
    expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood,
                   "final log-likelihood");
    for (const std::string& name : estimated) {
      ASSERT_EQ(1u, r.parameters.count(name)) << name;
      const Reported& want = reference.parameters.at(name);
      const Reported& got = r.parameters.at(name);
      expectRelative(want.value, got.value, name);
      expectRelative(want.robustStdErr, got.robustStdErr,
                     name + " robust standard error");
    }
    for (const char* name : {"B_C", "Scale2"}) {
      ASSERT_EQ(1u, r.parameters.count(name)) << name;
      EXPECT_TRUE(r.parameters.at(name).fixed) << name;
      EXPECT_EQ(reference.parameters.at(name).value,
                r.parameters.at(name).value)
          << name;
    }
    std::filesystem::current_path(top);
  }
}

// The generated function reads the attributes as they are in the data and
// holds the fixed coefficient as written: the automatic scaling that
// `kestrum` applies is not applied to it, and both reach the same model.
// The two optimisers then take different paths, so the estimates agree to
// the convergence tolerance only.
TEST(GeneratedEstimator, AutomaticScalingLeavesTheGeneratedModelAsWritten) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string par =
      parameters(2, "gevAutomaticScalingOfLinearUtility = 1\n") +
      "[BasicTrustRegion]\nBTRTolerance = 1e-7\n";
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par);
  const Report reference = runKestrum();
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));

  prepare("generated", par);
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  const Report r = runGenerated();
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("run.out").find(
                "Warning:  Automatic scaling of the linear utility is not "
                "applied to a user-defined function"));
  expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood,
                 "final log-likelihood", 1e-9);
  for (const std::string& name : estimated) {
    ASSERT_EQ(1u, r.parameters.count(name)) << name;
    expectRelative(reference.parameters.at(name).value,
                   r.parameters.at(name).value, name, 1e-5);
    expectRelative(reference.parameters.at(name).robustStdErr,
                   r.parameters.at(name).robustStdErr,
                   name + " robust standard error", 1e-5);
  }
}

// A panel mixed logit: each individual keeps its draws of the two normal
// coefficients over its choices. 80 individuals of 6 choices drawn from
// the model itself, the third alternative missing from about one choice
// in five.
const char* const panelModel =
    "[ModelDescription]\n\"Panel mixed logit\"\n\n"
    "[Choice]\nCHOICE\n\n"
    "[Beta]\n"
    "ASC_A 0 -10 10 0\n"
    "ASC_B 0 -10 10 0\n"
    "B_T -0.5 -10 10 0\n"
    "S_T 0.5 -10 10 0\n"
    "B_C -0.3 -10 10 0\n"
    "S_C 0.3 -10 10 0\n\n"
    "[Utilities]\n"
    "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1 + B_C [ S_C ] * C1\n"
    "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2 + B_C [ S_C ] * C2\n"
    "3 C AV3 B_T [ S_T ] * T3 + B_C [ S_C ] * C3\n\n"
    "[PanelData]\nID\nB_T_S_T\nB_C_S_C\n\n"
    "[Draws]\n50\n\n"
    "[Model]\n$MNL\n";

std::string panelSample(int individuals = 80, int choices = 6) {
  std::mt19937 gen(46);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  // A standard normal from two uniforms (Box-Muller).
  auto normal = [&u]() {
    return std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
  };
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  out << "ID ONE CHOICE T1 T2 T3 C1 C2 C3 AV3\n";
  for (int n = 1; n <= individuals; ++n) {
    const double bt = -0.8 + 0.6 * normal();
    const double bc = -0.4 + 0.3 * normal();
    for (int c = 0; c < choices; ++c) {
      double t[3], cost[3], e[3], sum = 0.0;
      for (double& v : t) v = 0.5 + 3.0 * u();
      for (double& v : cost) v = 1.0 + 4.0 * u();
      const int av3 = u() > 0.2 ? 1 : 0;
      const double asc[3] = {0.4, -0.3, 0.0};
      for (int j = 0; j < 3; ++j) {
        e[j] = (j == 2 && av3 == 0)
                   ? 0.0
                   : std::exp(asc[j] + bt * t[j] + bc * cost[j]);
        sum += e[j];
      }
      const double r = u() * sum;
      const int choice = r < e[0] ? 1 : (r < e[0] + e[1] || av3 == 0 ? 2 : 3);
      out << n << " 1 " << choice;
      for (double v : t) out << " " << v;
      for (double v : cost) out << " " << v;
      out << " " << av3 << "\n";
    }
  }
  return out.str();
}

const std::set<std::string> panelNames = {"ASC_A", "ASC_B", "B_T",
                                          "S_T",   "B_C",   "S_C"};

// The final log-likelihood and the estimates of the parameters `names`
// (those of the panel model unless told) of a generated estimator against
// those of `kestrum`.
void expectSameEstimates(const Report& reference, const Report& r,
                         const std::set<std::string>& names = panelNames,
                         double tolerance = 1e-6) {
  expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood,
                 "final log-likelihood");
  for (const std::string& name : names) {
    ASSERT_EQ(1u, r.parameters.count(name)) << name;
    expectRelative(reference.parameters.at(name).value,
                   r.parameters.at(name).value, name, tolerance);
  }
}

// The generated estimator of the panel mixed logit, on 1 and 3 threads,
// reaches the final log-likelihood and estimates of `kestrum` on the same
// Halton draws; its thread functions declare nothing in their loops over
// the individuals.
TEST(GeneratedEstimator, PanelMixedLogitReachesTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  auto par = [](int threads) {
    return parameters(threads, "gevRandomDistrib = \"HALTON\"\n");
  };
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par(1), panelModel, panelSample());
  const Report reference = runKestrum(panelNames);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  ASSERT_EQ(panelNames.size(), reference.parameters.size());

  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    prepare("panel" + std::to_string(threads), par(threads), panelModel,
            panelSample());
    generate();
    const std::string source = kestrumtest::readFile("gen.cc");
    ASSERT_FALSE(source.empty());
    // In each thread function, from the loop over the individuals to the
    // end of the function, no vector is declared.
    for (const char* function :
         {"void *computeFunction(void* fctPtr) {",
          "void *computeFunctionAndGradient(void* fctPtr) {"}) {
      const std::size_t begin = source.find(function);
      ASSERT_NE(std::string::npos, begin) << function;
      const std::size_t loop = source.find("// Loop on all individuals", begin);
      const std::size_t end = source.find("\n}\n", loop);
      ASSERT_NE(std::string::npos, end) << function;
      const std::string body = source.substr(loop, end - loop);
      EXPECT_EQ(std::string::npos, body.find("vector<")) << function;
      EXPECT_EQ(std::string::npos, body.find("trVector ")) << function;
      EXPECT_EQ(std::string::npos, body.find("qelVariables ")) << function;
    }
    compileGenerated();
    if (HasFatalFailure()) return;
    expectSameEstimates(reference, runGenerated(panelNames));
    std::filesystem::current_path(top);
  }
}

using kestrumtest::passesInLog;

// Iterations of the optimiser whose candidate was rejected, from the
// iteration lines of a run's standard output (their last mark "-").
int rejectedIterations(const std::string& file) {
  std::istringstream in(kestrumtest::readFile(file));
  int rejected = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.find_last_not_of(' ');
    if (end == std::string::npos || end < 2 || line[end] != '-' ||
        line[end - 1] != ' ' || line.find("e+") == std::string::npos) {
      continue;
    }
    ++rejected;
  }
  return rejected;
}

// The generated estimator makes the passes that `kestrum` makes, of the
// same kinds in the same order: every request of the optimiser is served
// alike, from a pass or from what the last evaluation kept. The panel
// model starts far from its maximum with a demanding acceptance ratio, so
// that the trust region rejects many candidates, one of them the Cauchy
// point whose value was just computed (kept by `kestrum`: a second pass
// there made the generated estimator one pass longer), and the run ends
// with the finite-difference Hessian. The 20 iterations stop before the
// log-likelihood changes so little that the rounding of the two passes
// could decide an acceptance.
TEST(GeneratedEstimator, MakesThePassesOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  std::string model = panelModel;
  for (const char* start : {"B_T -0.5 ", "S_T 0.5 ", "B_C -0.3 ", "S_C 0.3 "}) {
    const std::string from(start);
    const std::string name = from.substr(0, from.find(' '));
    const std::size_t at = model.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    model.replace(at, from.size(),
                  name + (name[0] == 'S' ? " 3 " : " 0 "));
  }
  const std::string par =
      parameters(1, "gevRandomDistrib = \"HALTON\"\ngevLogFilePrintLevel = 3\n") +
      "[BasicTrustRegion]\nBTREta1 = 0.9\nBTRMaxIter = 20\n";
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par, model, panelSample());
  const Report reference = runKestrum(panelNames);
  const std::vector<std::string> expected = passesInLog("gen.log");
  EXPECT_GE(rejectedIterations("run.out"), 8);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  ASSERT_GT(expected.size(), 40u);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "value"),
            expected.end());

  prepare("passes", par, model, panelSample());
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  expectSameEstimates(reference, runGenerated(panelNames));
  const std::vector<std::string> passes = passesInLog("gen.log");
  EXPECT_EQ(expected.size(), passes.size());
  EXPECT_EQ(expected, passes);
  std::filesystem::current_path(top);
}

// SOLVOPT, CFSQP and DONLP2 ask for gradients alone. On a logit with the
// analytic Hessian the generated estimator makes the passes of `kestrum`
// under each of them, from a start far from the maximum (gradients alone,
// the matrices summed at the end) and from the maximum (the gradients that
// may be the last sum them), and reaches the same estimates and standard
// errors, robust ones too. One estimator, compiled for two threads, runs
// every case.
TEST(GeneratedEstimator, MakesThePassesOfKestrumUnderGradientsAlone) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::set<std::string> names = {"ASC_A", "ASC_B", "B_T", "B_C"};
  // The logit of the sample without its weights and groups, started at
  // `start` (the names to their values, 0 for the others).
  auto logit = [](const std::map<std::string, double>& start) {
    std::ostringstream beta;
    beta << std::setprecision(17);
    for (const char* name : {"ASC_A", "ASC_B", "B_T", "B_C"}) {
      const auto it = start.find(name);
      beta << name << " " << (it == start.end() ? 0.0 : it->second)
           << " -10 10 0\n";
    }
    return "[Choice]\nCHOICE\n\n[Beta]\n" + beta.str() +
           "\n[Utilities]\n"
           "1 A ONE ASC_A * ONE + B_T * T1 + B_C * C1\n"
           "2 B ONE ASC_B * ONE + B_T * T2 + B_C * C2\n"
           "3 C AV3 B_T * T3 + B_C * C3\n\n[Model]\n$MNL\n";
  };
  auto par = [](int threads, const char* algo) {
    return parameters(threads, std::string("gevLogFilePrintLevel = 3\n"
                                           "gevAlgo = \"") +
                                   algo + "\"\n");
  };
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("written", par(2, "CFSQP"), logit({}));
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  const std::filesystem::path estimator =
      std::filesystem::current_path() / "estimator";
  std::filesystem::current_path(top);

  std::map<std::string, double> maximum;
  for (const char* algo : {"SOLVOPT", "CFSQP", "DONLP2"}) {
    for (const bool fromTheMaximum : {false, true}) {
      const std::string run =
          std::string(algo) + (fromTheMaximum ? "-maximum" : "-far");
      SCOPED_TRACE(run);
      const std::string mod =
          logit(fromTheMaximum ? maximum : std::map<std::string, double>());
      prepare(run, par(1, algo), mod);
      const Report reference = runKestrum(names);
      const std::vector<std::string> expected = passesInLog("gen.log");
      std::filesystem::current_path(top);
      ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
      if (maximum.empty()) {
        for (const std::string& name : names) {
          maximum[name] = reference.parameters.at(name).value;
        }
      }
      prepare(run + "-generated", par(2, algo), mod);
      EXPECT_EQ(0, runCommand("\"" + estimator.string() +
                              "\" gen gen.dat > run.out 2>&1"))
          << kestrumtest::readFile("run.out");
      const Report r = readReport("gen.rep", names);
      EXPECT_EQ(expected, passesInLog("gen.log"));
      // From the maximum, CFSQP and DONLP2 stay there and no gradient goes
      // alone; SOLVOPT steps away first.
      const bool alone = !fromTheMaximum || std::string(algo) == "SOLVOPT";
      EXPECT_EQ(alone, std::find(expected.begin(), expected.end(),
                                 "value and gradient alone") != expected.end());
      expectSameEstimates(reference, r, names);
      for (const std::string& name : names) {
        expectRelative(reference.parameters.at(name).stdErr,
                       r.parameters.at(name).stdErr, name + " standard error");
        expectRelative(reference.parameters.at(name).robustStdErr,
                       r.parameters.at(name).robustStdErr,
                       name + " robust standard error");
      }
      std::filesystem::current_path(top);
    }
  }
}

// A weighted logit of two fixed scale groups whose utilities are written
// in [GeneralizedUtilities], linear in the coefficients (a fixed one
// among them): it is no simple logit, so `kestrum` takes secant steps and
// the Hessian from finite differences of the gradient, and so does the
// generated estimator, which makes the same passes and reaches the same
// estimates and standard errors.
TEST(GeneratedEstimator, GeneralizedUtilitiesLinearInTheirCoefficientsTakeNoAnalyticHessian) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // The weighted logit, its utilities written again and its first scale
  // fixed too.
  std::string generalized = model;
  const std::size_t from = generalized.find("[Utilities]");
  const std::size_t to = generalized.find("[Group]");
  ASSERT_NE(std::string::npos, from);
  ASSERT_NE(std::string::npos, to);
  generalized.replace(from, to - from,
                      "[Utilities]\n"
                      "1 A ONE ASC_A * ONE\n"
                      "2 B ONE $NONE\n"
                      "3 C AV3 $NONE\n\n"
                      "[GeneralizedUtilities]\n"
                      "1 B_T * T1 + C1 * B_C\n"
                      "2 ASC_B - B_T * ( - T2 ) + B_C * ( C2 / 1 )\n"
                      "3 B_T * T3 + B_C * C3\n\n");
  const std::string estimatedScale = "1 1 0.1 5 0\n";
  const std::size_t scale = generalized.find(estimatedScale);
  ASSERT_NE(std::string::npos, scale);
  generalized.replace(scale, estimatedScale.size(), "1 1 0.1 5 1\n");
  const std::set<std::string> names = {"ASC_A", "ASC_B", "B_T"};
  const std::string par = parameters(1, "gevLogFilePrintLevel = 3\n");
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par, generalized);
  const Report reference = runKestrum(names);
  const std::vector<std::string> expected = passesInLog("gen.log");
  const std::string referenceText = kestrumtest::readFile("gen.rep");
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  EXPECT_NE(std::string::npos,
            referenceText.find(
                "Variance-covariance: from finite difference hessian"))
      << referenceText;

  prepare("generated", par, generalized);
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  const Report generated = runGenerated(names);
  const std::string text = kestrumtest::readFile("gen.rep");
  EXPECT_NE(std::string::npos,
            text.find("Variance-covariance: from finite difference hessian"))
      << text;
  EXPECT_EQ(expected, passesInLog("gen.log"));
  expectRelative(reference.finalLogLikelihood, generated.finalLogLikelihood,
                 "final log-likelihood", 1e-9);
  for (const std::string& name : names) {
    const Reported& r = reference.parameters.at(name);
    const Reported& g = generated.parameters.at(name);
    expectRelative(r.value, g.value, name);
    expectRelative(r.stdErr, g.stdErr, name + " standard error");
    expectRelative(r.robustStdErr, g.robustStdErr,
                   name + " robust standard error");
  }
  std::filesystem::current_path(top);
}

// Individuals of 1,500 choices: the product of an individual's sums of
// exponentials at a draw (each between 1 and 3) exceeds the range of a
// double, so the generated estimator, which takes one logarithm per draw,
// must take it into the logarithms on the way, and still give the results
// of `kestrum`.
TEST(GeneratedEstimator, PanelIndividualsOfManyChoicesGiveTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // Two iterations from the same start are enough to compare the passes.
  const std::string par = parameters(
      1, "gevRandomDistrib = \"HALTON\"\n[BasicTrustRegion]\nBTRMaxIter = 2\n");
  const std::string sample = panelSample(12, 1500);
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par, panelModel, sample);
  const Report reference = runKestrum(panelNames);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));

  prepare("long", par, panelModel, sample);
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  expectSameEstimates(reference, runGenerated(panelNames));
  std::filesystem::current_path(top);
}

// A utility of minus infinity, the logarithm of a time of 0, for an
// alternative that the traveller did not choose: `kestrum` stops at the
// starting point, and so does the generated estimator, which would
// otherwise give that alternative the probability 0 and estimate on. The
// derivatives of that utility are finite: only the utility's own test can
// see it.
TEST(GeneratedEstimator, AUtilityThatIsNotFiniteStopsItAsItStopsKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const char* const logModel =
      "[ModelDescription]\n\"Logarithm of a time\"\n\n"
      "[Choice]\nCHOICE\n\n"
      "[Beta]\nASC 0 -10 10 0\nB 0.5 -10 10 0\n\n"
      "[Utilities]\n1 A ONE ASC * ONE\n2 B ONE $NONE\n\n"
      "[GeneralizedUtilities]\n2 B * T + log( T )\n\n"
      "[Model]\n$MNL\n";
  std::ostringstream data;
  data << "ONE CHOICE T\n";
  for (int n = 0; n < 40; ++n) {
    // Row 6 holds the time 0, with the first alternative chosen.
    data << "1 " << (n == 5 || n % 2 == 0 ? 1 : 2) << " "
         << (n == 5 ? 0.0 : 0.5 + 0.1 * n) << "\n";
  }
  prepare("kestrum", parameters(1), logModel, data.str());
  EXPECT_NE(0, runCommand(std::string("\"") + KESTRUM_PROGRAM +
                          "\" gen gen.dat > run.out 2>&1"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("run.out").find(
                "Numerical problem at the starting point for observation 6"));
  std::filesystem::current_path("..");

  prepare("generated", parameters(1), logModel, data.str());
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  EXPECT_NE(0, runCommand("./estimator gen gen.dat > run.out 2>&1"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("run.out").find(
                "Numerical problem at the starting point"))
      << kestrumtest::readFile("run.out");
  EXPECT_FALSE(kestrumtest::fileExists("gen.rep"));
}

// Every example of examples/ in code-generation mode: the writer either
// refuses it, with its message and without leaving a source file, or
// writes a source that compiles without a warning into an estimator that
// reaches the final log-likelihood and the estimates of `kestrum` on the
// example's own files.
struct ExampleCase {
  const char* name;
  // The writer's refusal, or NULL when it writes the source.
  const char* refusal;
};

void PrintTo(const ExampleCase& e, std::ostream* out) { *out << e.name; }

const char* const notLogit =
    "fastkestrum can only be used with MNL specifications. Sorry. Estimate "
    "this model with kestrum";

const ExampleCase exampleCases[] = {
    {"boxcox", NULL},
    {"crossnested", notLogit},
    {"latentclass",
     "Code generation not implemented for discrete parameters models"},
    {"logit", NULL},
    {"mixed", NULL},
    {"mnl", NULL},
    {"nested", notLogit},
    {"networkgev", notLogit},
    {"panel", NULL},
};

// The example's model, data and parameters files in a directory of their
// own, made the current one; the report gets the digits of a comparison
// to 1e-6 relative.
void prepareExample(const std::string& dir, const std::string& name) {
  const std::string source = std::string(KESTRUM_SOURCE_DIR) + "/examples/";
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  std::filesystem::copy_file(source + name + ".mod", name + ".mod");
  std::filesystem::copy_file(source + name + ".dat", name + ".dat");
  // An example without a parameters file runs on the defaults.
  std::string par = kestrumtest::fileExists(source + name + ".par")
                        ? kestrumtest::readFile(source + name + ".par")
                        : "[GEV]\ngevSignificantDigitsParameters = 3\n"
                          "gevDecimalDigitsStats = 3\n";
  for (const auto& setting :
       {std::make_pair(std::string("gevSignificantDigitsParameters = "),
                       std::string("15")),
        std::make_pair(std::string("gevDecimalDigitsStats = "),
                       std::string("10"))}) {
    const std::size_t at = par.find(setting.first);
    ASSERT_NE(std::string::npos, at) << name << ".par: " << setting.first;
    const std::size_t end = par.find('\n', at);
    par.replace(at, end - at, setting.first + setting.second);
  }
  kestrumtest::writeFile(name + ".par", par);
}

// The names of the estimated parameters: the rows of "<model>.F12" between
// "END" and "-1" (index, name, ...).
std::set<std::string> estimatedNames(const std::string& f12) {
  std::set<std::string> names;
  std::istringstream in(kestrumtest::readFile(f12));
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "-1") break;
    if (inTable) {
      std::istringstream row(line);
      std::string index, name;
      if (row >> index >> name) names.insert(name);
    }
    inTable = inTable || line == "END";
  }
  return names;
}

// The names of the source files in the current directory.
std::vector<std::string> sourceFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".cc") != std::string::npos) names.push_back(name);
  }
  return names;
}

class ExampleSource : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleSource, CompilesAndAgreesWithKestrumOrIsRefused) {
  const ExampleCase& e = GetParam();
  const std::string name = e.name;
  const std::filesystem::path top = std::filesystem::current_path();
  if (e.refusal != NULL) {
    // The scripting entry ends the process at the error: the run is made
    // in a child, which shares the directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    prepareExample("refused", name);
    if (HasFatalFailure()) return;
    EXPECT_EXIT(kestrumtest::writeGeneratedSource(name, name + ".dat"),
                ::testing::ExitedWithCode(255), "");
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".log").find(e.refusal))
        << kestrumtest::readFile(name + ".log");
    EXPECT_TRUE(sourceFiles().empty());
    std::filesystem::current_path(top);
    return;
  }
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  prepareExample("reference", name);
  if (HasFatalFailure()) return;
  ASSERT_EQ(0, runCommand(std::string("\"") + KESTRUM_PROGRAM + "\" " + name +
                          " " + name + ".dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  const std::set<std::string> names = estimatedNames(name + ".F12");
  ASSERT_FALSE(names.empty());
  const Report reference = readReport(name + ".rep", names);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  std::filesystem::current_path(top);

  prepareExample("generated", name);
  if (HasFatalFailure()) return;
  generate(name);
  ASSERT_EQ(std::vector<std::string>{name + ".cc"}, sourceFiles());
  compileGenerated(name + ".cc");
  if (HasFatalFailure()) return;
  ASSERT_EQ(0, runCommand("./estimator " + name + " " + name +
                          ".dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  expectSameEstimates(reference, readReport(name + ".rep", names), names);
  std::filesystem::current_path(top);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleSource,
                         ::testing::ValuesIn(exampleCases));

// A new example gets its row in the table above.
TEST(ExampleSource, EveryExampleModelIsInTheTable) {
  std::set<std::string> listed;
  for (const ExampleCase& e : exampleCases) listed.insert(e.name);
  std::set<std::string> models;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(KESTRUM_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() == ".mod") {
      models.insert(entry.path().stem().string());
    }
  }
  EXPECT_EQ(models, listed);
}

// A generalized utility of 2,000 terms of two coefficients: the terms of
// each coefficient are merged into one factor, which the rows keep, and
// the generated source reads it from the observation, so that the source
// does not grow with the sum (its text written as nested parentheses would
// be refused by a compiler); the compiled estimator reaches the results of
// `kestrum`. Under the sanitizers the utility has 400 terms: still deeper
// than the nesting that compilers accept (256) were it written as nested
// sums, while the compilation of the source and the estimation by
// `kestrum` take a fifth of the time.
const int longUtilityTerms = kestrumtest::sizeFor(2000, 400);

std::string longUtilityModel() {
  std::string chain = "B_T * T1 * 0.00390625";
  for (int k = 1; k < longUtilityTerms; ++k) {
    switch (k % 4) {
      case 0: chain += " + B_T * T1 * 0.00390625"; break;
      case 1: chain += " + B_C * C1 * 0.001953125"; break;
      case 2: chain += " - T1 * B_T * 0.001953125"; break;
      default: chain += " + ONE * B_C * C1 * 0.0009765625"; break;
    }
  }
  return "[ModelDescription]\n\"A utility of " +
         std::to_string(longUtilityTerms) + " terms\"\n\n"
         "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n"
         "B_T 0 -10 10 0\nB_C 0 -10 10 0\n\n"
         "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
         "3 C AV3 B_T * T3 + B_C * C3\n\n"
         "[GeneralizedUtilities]\n1 " +
         chain + "\n2 B_T * T2 + B_C * C2\n\n[Model]\n$MNL\n";
}

// The source but the entry of the generalized utility of alternative 1 in
// the description of the model it was written from, which writes the
// utility's numbers as the model file does.
std::string codeBesidesFirstUtility(std::string source) {
  const std::size_t entry =
      source.find("\"generalized utility of alternative 1:");
  if (entry == std::string::npos) return std::string();
  const std::size_t end = source.find('\n', entry);
  return source.erase(entry, end - entry);
}

// The deepest nesting of parentheses in a text.
int parenthesesDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  for (char c : text) {
    if (c == '(') deepest = std::max(deepest, ++depth);
    if (c == ')') --depth;
  }
  return deepest;
}

TEST(GeneratedEstimator, UtilityOfTwoThousandTermsReachesTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::set<std::string> names = {"ASC_A", "ASC_B", "B_T", "B_C"};
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", parameters(1), longUtilityModel());
  const Report reference = runKestrum(names);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  ASSERT_EQ(names.size(), reference.parameters.size());

  prepare("generated", parameters(2), longUtilityModel());
  generate();
  const std::string source = kestrumtest::readFile("gen.cc");
  ASSERT_FALSE(source.empty());
  // The terms stand in no C++ text of the source (but the written model's
  // description, which has the utility's text); the nesting of parentheses
  // stays far below the default limits of compilers (256).
  EXPECT_EQ(std::string::npos,
            codeBesidesFirstUtility(source).find("0.0009765625"));
  EXPECT_LT(parenthesesDepth(source), 64);
  compileGenerated();
  if (HasFatalFailure()) return;
  expectSameEstimates(reference, runGenerated(names), names);
  std::filesystem::current_path(top);
}

// The sum of 2,000 terms holds no parameter: the rows keep its value,
// which the source reads for the observation, so that the source does not
// grow with the sum; the compiled estimator reaches the results of
// `kestrum`.
TEST(GeneratedEstimator, APartKeptByTheRowsIsReadFromTheObservation) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // The model whose first generalized utility is B_T times a sum of
  // `terms` terms.
  auto modelOf = [](int terms) {
    std::string sum = "T1 * 0.00048828125";
    for (int k = 1; k < terms; ++k) {
      sum += (k % 2 == 0) ? " + T1 * 0.00048828125" : " + C1 * 0.00048828125";
    }
    return "[Choice]\nCHOICE\n\n"
           "[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n"
           "B_T 0 -10 10 0\nB_C 0 -10 10 0\n\n"
           "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
           "3 C AV3 B_T * T3 + B_C * C3\n\n"
           "[GeneralizedUtilities]\n1 B_T * ( " +
           sum + " )\n2 B_T * T2 + B_C * C2\n\n[Model]\n$MNL\n";
  };
  const std::string model = modelOf(2000);
  const std::set<std::string> names = {"ASC_A", "ASC_B", "B_T", "B_C"};
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", parameters(1), model);
  const Report reference = runKestrum(names);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));

  // The source but the description of the model it was written from,
  // whose entry of the generalized utility holds the whole sum.
  auto code = codeBesidesFirstUtility;
  prepare("two-terms", parameters(2), modelOf(2));
  generate();
  const std::string twoTerms = code(kestrumtest::readFile("gen.cc"));
  std::filesystem::current_path(top);
  ASSERT_FALSE(twoTerms.empty());
  prepare("generated", parameters(2), model);
  generate();
  const std::string source = kestrumtest::readFile("gen.cc");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(std::string::npos, code(source).find("0.00048828125"));
  // The code is that of the sum of two terms: the 1,998 more, written
  // out, would add some 40,000 characters.
  EXPECT_EQ(twoTerms.size(), code(source).size());
  compileGenerated();
  if (HasFatalFailure()) return;
  expectSameEstimates(reference, runGenerated(names), names);
  std::filesystem::current_path(top);
}

// A logit of `J` alternatives, enough for the generated source to write
// the per-alternative work as loops over tables of the terms: a constant
// per alternative (the first fixed at 0, the second at 0.25), a time
// coefficient that the first alternative also has on a second attribute,
// and a cost coefficient; rows of weight between 0.5 and 1.5 in two scale
// groups, each alternative but the chosen one unavailable with probability
// 0.2. On cross-section data the cost coefficient is fixed at -0.123456789
// and the second group's scale at 1.3, so that the variance-covariance
// matrix comes from the analytic Hessian. With `panel`, individuals of 3
// choices (of one weight), the constants all fixed, a panel random time
// coefficient, a cost coefficient drawn anew for each choice and the second
// scale estimated.
struct ManyAlternatives {
  std::string model;
  std::string data;
  std::set<std::string> estimated;
};

ManyAlternatives manyAlternatives(int J, bool panel, int rows = 600) {
  ManyAlternatives m;
  std::ostringstream model;
  model << "[ModelDescription]\n\"" << J << " alternatives\"\n\n"
        << "[Choice]\nCHOICE\n\n[Weight]\nW\n\n[Beta]\n";
  for (int j = 1; j <= J; ++j) {
    const bool fixed = panel || j <= 2;
    model << "ASC_" << j << " " << (j == 2 ? "0.25" : "0") << " -10 10 "
          << (fixed ? 1 : 0) << "\n";
    if (!fixed) m.estimated.insert("ASC_" + std::to_string(j));
  }
  model << "B_T 0 -10 10 0\n";
  m.estimated.insert("B_T");
  if (panel) {
    model << "S_T 0.3 -10 10 0\nB_C 0 -10 10 0\nS_C 0.2 -10 10 0\n";
    m.estimated.insert({"S_T", "B_C", "S_C"});
  } else {
    model << "B_C -0.123456789 -10 10 1\n";
  }
  const std::string time = panel ? "B_T [ S_T ]" : "B_T";
  const std::string cost = panel ? "B_C [ S_C ]" : "B_C";
  model << "\n[Utilities]\n";
  for (int j = 1; j <= J; ++j) {
    model << j << " A" << j << " AV" << j << " ASC_" << j << " * ONE + "
          << time << " * T" << j << " + " << cost << " * C" << j
          << (j == 1 ? " + B_T * TX" : "") << "\n";
  }
  model << "\n[Group]\nG\n\n[Scale]\n1 1 0.1 5 1\n";
  if (panel) {
    model << "2 1 0.1 5 0\n\n[PanelData]\nID\nB_T_S_T\n\n[Draws]\n20\n\n";
    m.estimated.insert("Scale2");
  } else {
    model << "2 1.3 0.1 5 1\n\n";
  }
  model << "[Model]\n$MNL\n";
  m.model = model.str();

  std::mt19937 gen(20261229);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::ostringstream data;
  data << std::fixed << std::setprecision(4);
  data << "ID ONE CHOICE W G TX";
  for (int j = 1; j <= J; ++j) data << " T" << j << " C" << j << " AV" << j;
  data << "\n";
  double weight = 1.0;
  for (int n = 0; n < rows; ++n) {
    const int id = panel ? n / 3 + 1 : n + 1;
    if (!panel || n % 3 == 0) weight = 0.5 + u();
    // A panel individual's choices are in one group.
    const int group = (panel ? id : n) % 4 == 0 ? 2 : 1;
    std::vector<double> t(J), c(J), e(J);
    std::vector<int> av(J);
    double sum = 0.0;
    const double tx = u();
    for (int j = 0; j < J; ++j) {
      t[j] = 0.5 + 3.0 * u();
      c[j] = 1.0 + 4.0 * u();
      av[j] = u() > 0.2 ? 1 : 0;
      const double v = 0.02 * (j % 7) - 0.8 * t[j] - 0.2 * c[j] -
                       (j == 0 ? 0.8 * tx : 0.0);
      e[j] = av[j] ? std::exp((group == 2 ? 1.3 : 1.0) * v) : 0.0;
      sum += e[j];
    }
    if (sum == 0.0) {
      av[0] = 1;
      e[0] = sum = 1.0;
    }
    double r = u() * sum;
    int choice = 0;
    while (choice + 1 < J && (e[choice] == 0.0 || r > e[choice])) {
      r -= e[choice];
      ++choice;
    }
    while (!av[choice]) --choice;
    data << id << " 1 " << choice + 1 << " " << weight << " " << group << " "
         << tx;
    for (int j = 0; j < J; ++j) {
      data << " " << t[j] << " " << c[j] << " " << av[j];
    }
    data << "\n";
  }
  m.data = data.str();
  return m;
}

// The same model run by `kestrum` and by the generated estimator on two
// threads, both to a tight stopping test: the same passes over the sample,
// of the same kinds in the same order, and the same final log-likelihood
// and estimates, with standard errors, robust ones too, on cross-section
// data. There the 39 coefficients and the analytic Hessian make both sum
// the BHHH matrix on request only: the variance step's extra pass at the
// solution shows it.
void expectManyAlternativesAgree(bool panel) {
  const ManyAlternatives m = manyAlternatives(40, panel);
  const std::string par =
      parameters(1, std::string(panel ? "gevRandomDistrib = \"HALTON\"\n"
                                      : "") +
                        "gevLogFilePrintLevel = 3\n") +
      "[BasicTrustRegion]\nBTRTolerance = 1e-9\n";
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", par, m.model, m.data);
  const Report reference = runKestrum(m.estimated);
  const std::vector<std::string> expected = passesInLog("gen.log");
  std::filesystem::current_path(top);
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));

  std::string threads = par;
  threads.replace(threads.find("gevNumberOfThreads = 1"), 22,
                  "gevNumberOfThreads = 2");
  prepare(panel ? "panel" : "logit", threads, m.model, m.data);
  generate();
  const std::string source = kestrumtest::readFile("gen.cc");
  ASSERT_FALSE(source.empty());
  // The tables of the terms, and no alternative written out one by one.
  EXPECT_NE(std::string::npos,
            source.find("static const unsigned long plainFirst[41]"));
  EXPECT_EQ(std::string::npos, source.find("utility[39]"));
  compileGenerated();
  if (::testing::Test::HasFatalFailure()) return;
  const Report r = runGenerated(m.estimated);
  EXPECT_EQ(expected, passesInLog("gen.log"));
  expectSameEstimates(reference, r, m.estimated);
  if (panel) return;
  for (const std::string& name : m.estimated) {
    expectRelative(reference.parameters.at(name).stdErr,
                   r.parameters.at(name).stdErr, name + " standard error");
    expectRelative(reference.parameters.at(name).robustStdErr,
                   r.parameters.at(name).robustStdErr,
                   name + " robust standard error");
  }
}

TEST(GeneratedEstimator, LogitOfManyAlternativesReachesTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  expectManyAlternativesAgree(false);
}

TEST(GeneratedEstimator,
     PanelMixedLogitOfManyAlternativesReachesTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  expectManyAlternativesAgree(true);
}

// The source of a logit grows as its terms: from 100 to 200 to 400
// alternatives (and as many constants), the second increase of its size is
// about twice the first, where a text of every alternative for every
// coefficient would grow four times as much.
TEST(GeneratedEstimator, SourceOfManyAlternativesGrowsAsItsTerms) {
  const std::filesystem::path top = std::filesystem::current_path();
  std::vector<double> sizes;
  for (int J : {100, 200, 400}) {
    const ManyAlternatives m = manyAlternatives(J, false, 5);
    prepare("source" + std::to_string(J), parameters(1), m.model, m.data);
    generate();
    sizes.push_back(static_cast<double>(kestrumtest::readFile("gen.cc").size()));
    std::filesystem::current_path(top);
  }
  ASSERT_GT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2] - sizes[1], 2.2 * (sizes[1] - sizes[0]))
      << sizes[0] << " " << sizes[1] << " " << sizes[2];
}

// ---------------------------------------------------------------------
// The model and the settings that a source is written from.

// `text` with `from` replaced by `to`, every time when `all`; the test
// fails when `from` is not there.
using kestrumtest::edited;

// Code-generation mode in a child (the writer ends the process when it
// refuses): the refusal is in the log, and no source file is left.
void expectWriterRefuses(const std::string& what) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(kestrumtest::writeGeneratedSource("gen", "gen.dat"),
              ::testing::ExitedWithCode(255), "");
  const std::string log = kestrumtest::readFile("gen.log");
  EXPECT_NE(std::string::npos, log.find(what)) << log;
  EXPECT_TRUE(sourceFiles().empty());
}

// A model file edited after the source was written, one edit of each
// section of the model file. The estimator runs the file and reaches the
// figures of `kestrum` on the same file, or refuses it with no report: with
// the words of what differs (`refusal`), or, where `kestrum` refuses the
// file too, with the same words.
struct EditedModel {
  const char* section;
  std::string modelText;
  std::vector<std::string> refusal;
  // Whether `kestrum` refuses the file too, in the same words.
  bool kestrumRefuses = false;
  // Added to the section [GEV] of the parameters of the run.
  std::string par = "";
};

// The weighted logit with a named expression in the utility of A.
std::string tableModel() {
  return edited(edited(model, "B_T * T1 ", "B_T * T1S "), "[Group]",
                "[Expressions]\nT1S = T1\n\n[Group]");
}

// `text` with `section` added before [Model].
std::string with(const std::string& text, const std::string& section) {
  return edited(text, "[Model]", section + "\n[Model]");
}

// The sections that the source cannot compute, added to a model, one
// model for each in the writer's refusals and in the edits that a compiled
// estimator refuses. Here every row is its own aggregate: the same model.
std::string withAggregates(const std::string& text) {
  return with(text, "[AggregateLast]\nONE\n[AggregateWeight]\n1\n");
}

// The SNP transform of B_T [ S_T ] in the panel mixed logit (or in its
// cross-section form), with its coefficient.
std::string withSnp(const std::string& text) {
  return with(edited(text, "S_C 0.3 -10 10 0\n",
                     "S_C 0.3 -10 10 0\nSNP_1 0 -1 1 0\n"),
              "[SNP]\nB_T_S_T 1 SNP_1\n");
}

// B_T of the weighted logit as two mass points whose probabilities sum to
// 1.
std::string withDiscreteB_T(const std::string& text) {
  return edited(with(text, "[DiscreteDistributions]\nB_T < B_T1 ( W1 ) B_T2 "
                           "( W2 ) >\n[LinearConstraints]\nW1 + W2 = 1\n"),
                "B_T 0 -10 10 0\n",
                "B_T1 -0.5 -10 10 0\nB_T2 -1 -10 10 0\nW1 0.5 0 1 0\n"
                "W2 0.5 0 1 0\n");
}

const char* const writtenFrom =
    "differs from the model that this estimator was written from";
const char* const writeAgain =
    "Write the estimator's source again from this model file (with a "
    "program that calls fastKestrum(NULL) before estimate) and compile the "
    "file that the writer says it has created (gen.cc, or a numbered name "
    "such as gen~1.cc when gen.cc exists), or run it on the model file it "
    "was written from";

// The refusal of one difference, with its words.
std::vector<std::string> differs(const std::string& what) {
  return {writtenFrom, what, writeAgain};
}

std::vector<EditedModel> editedLogits(const std::string& results) {
  const std::string base = tableModel();
  const std::string gu = with(base, "[GeneralizedUtilities]\n2 B_T * T2 * T2\n");
  return {
      {"unedited", base, {}},
      {"[ModelDescription]",
       edited(base, "\"Weighted logit with two scale groups\"",
              "\"Another description\""),
       {}},
      {"[Choice]: 1 and 2 swapped",
       edited(base, "[Choice]\nCHOICE\n",
              "[Choice]\n(CHOICE == 1) * 2 + (CHOICE == 2) + (CHOICE == 3) "
              "* 3\n"),
       {}},
      {"[Weight]", edited(base, "[Weight]\nW\n", "[Weight]\nW * W\n"), {}},
      {"[Weight] removed", edited(base, "[Weight]\nW\n", ""),
       differs("weighted sample: written \"yes\", the model file has \"no\"")},
      {"[Beta]: starting values and bounds",
       edited(edited(base, "ASC_A 0 -10 10 0", "ASC_A 0.3 -5 5 0"),
              "B_T 0 -10 10 0", "B_T -0.7 -20 20 0"),
       {}},
      {"[Beta]: the results copied over the model file", results, {}},
      {"[Beta]: a fixed value",
       edited(base, "B_C -0.123456789 -10 10 1", "B_C 0.2 -10 10 1"),
       differs("coefficient B_C: written \"fixed at -0.12345679\", the "
               "model file has \"fixed at 0.2\"")},
      {"[Beta]: a coefficient fixed, another estimated",
       edited(edited(base, "ASC_A 0 -10 10 0", "ASC_A 0 -10 10 1"),
              "B_C -0.123456789 -10 10 1", "B_C -0.123456789 -10 10 0"),
       differs("coefficient ASC_A: written \"estimated, at position 0\", the "
               "model file has \"fixed at 0\"")},
      {"[Beta]: a coefficient renamed", edited(base, "B_T ", "B_TIME ", true),
       differs("coefficient B_T: written \"estimated, at position 2\", the "
               "model file has none")},
      {"[Utilities]: a term removed",
       edited(base, "B_T * T3 + B_C * C3", "B_T * T3"),
       differs("utility of alternative 3: written \"C, availability AV3: B_T "
               "* T3 + B_C * C3\", the model file has \"C, availability AV3: "
               "B_T * T3\"")},
      {"[Utilities]: an attribute changed",
       edited(base, "B_T * T2 ", "B_T * T3 "),
       differs("utility of alternative 2: written \"B, availability ONE: "
               "ASC_B * ONE + B_T * T2 + B_C * C2\", the model file has \"B, "
               "availability ONE: ASC_B * ONE + B_T * T3 + B_C * C2\"")},
      {"[Utilities]: an availability changed",
       edited(base, "3 C AV3 ", "3 C ONE "),
       differs("utility of alternative 3: written \"C, availability AV3:")},
      {"[GeneralizedUtilities]", gu,
       differs("generalized utility of alternative 2: not in the source, the "
               "model file has")},
      {"[Derivatives]",
       with(gu, "[Derivatives]\n2 B_T T2 * T2\n"),
       {"When kestrum is not used in normal mode, please do not include "
        "user-defined derivatives. Please remove the section [Derivatives] "
        "and start again."}},
      {"[Expressions]", edited(base, "T1S = T1\n", "T1S = T1 * 1.25\n"), {}},
      {"[Exclude] on an attribute of the utilities",
       with(base, "[Exclude]\nT1S > 3.2\n"), {}},
      // The column joins the attributes that a row keeps, before those of
      // the utilities.
      {"[Exclude] on another column", with(base, "[Exclude]\nT1 > 3.2\n"),
       differs("attribute T1S: written \"entry 6\", the model file has "
               "\"entry 7\"")},
      {"[Group]: the groups swapped",
       edited(base, "[Group]\nG\n", "[Group]\n3 - G\n"), {}},
      {"[Scale]", edited(base, "2 2 0.1 5 1", "2 1.5 0.1 5 1"),
       differs("scale Scale2: written \"fixed at 2\", the model file has "
               "\"fixed at 1.5\"")},
      {"[Mu]", with(base, "[Mu]\n2 0 3 1\n"),
       differs("mu: written \"fixed at 1\", the model file has \"fixed at "
               "2\"")},
      {"[Model]",
       with(edited(base, "$MNL", "$NL"), "[NLNests]\nAB 1 1 10 1 1 2\nC 1 1 "
                                         "10 1 3\n"),
       differs("model type: written \"Multinomial Logit\", the model file has "
               "\"Nested Logit\"")},
      {"[NLNests] of a logit",
       with(base, "[NLNests]\nAB 1.5 1 10 0 1 2\nC 1 1 10 1 3\n"), {}},
      {"[CNLNests] and [CNLAlpha] of a logit",
       with(base, "[CNLNests]\nAB 1.5 1 10 0\n[CNLAlpha]\nA AB 1 0 1 1\n"),
       {}},
      {"[NetworkGEVNodes] and [NetworkGEVLinks] of a logit",
       with(base, "[NetworkGEVNodes]\nAB 1.5 1 10 0\n[NetworkGEVLinks]\n"
                  "__ROOT AB 1 1 1 1\nAB A 1 1 1 1\n"),
       {}},
      {"[ConstraintNestCoef] of a logit",
       with(base, "[NLNests]\nAB 1.5 1 10 0 1 2\nC 1.5 1 10 0 3\n"
                  "[ConstraintNestCoef]\nAB = C\n"),
       {}},
      {"[OrdinalLogit] of a logit",
       with(base, "[OrdinalLogit]\n1 $NONE\n2 ASC_B\n"), {}},
      {"[SelectionBias]", with(base, "[SelectionBias]\n1 ASC_A\n"),
       {"The correction for selection bias is captured by the constants for "
        "MNL"},
       true},
      {"[Draws] of a model without random coefficients",
       with(base, "[Draws]\n40\n"), {}},
      {"[PanelData]", with(base, "[PanelData]\nG\n"),
       differs("panel data: written \"no\", the model file has \"yes\"")},
      {"[AggregateLast] and [AggregateWeight]", withAggregates(base),
       differs("aggregate observations: written \"none\", the model file has "
               "\"[AggregateLast] ONE, [AggregateWeight] 1\"")},
      {"[DiscreteDistributions]", withDiscreteB_T(base),
       differs("discrete parameters: written \"none\", the model file has "
               "\"B_T < B_T1 ( W1 ) B_T2 ( W2 ) >\""),
       false,
       "gevAlgo = \"CFSQP\"\n"},
      {"[LinearConstraints]",
       with(base, "[LinearConstraints]\nASC_A + ASC_B = 0.1\n"),
       {},
       false,
       "gevAlgo = \"CFSQP\"\n"},
      {"[NonLinearEqualityConstraints]",
       with(base, "[NonLinearEqualityConstraints]\nASC_A * ASC_A - 0.04 = "
                  "0\n"),
       {},
       false,
       "gevAlgo = \"CFSQP\"\n"},
      {"[NonLinearInequalityConstraints]",
       with(base, "[NonLinearInequalityConstraints]\nASC_A * ASC_A - 1 < "
                  "0\n"),
       {"Sorry. No nonlinear inequality is allowed at this time"},
       true},
      {"[Ratios]", with(base, "[Ratios]\nB_T ASC_A RATIO\n"), {}},
      {"[LaTeX]", with(base, "[LaTeX]\nB_T \"$\\beta_T$\"\n"), {}},
      {"[SampleEnum]", with(base, "[SampleEnum]\n2\n"), {}},
      {"[Gnuplot]", with(base, "[Gnuplot]\nT1 0 4\n"), {}},
      {"[ZhengFosgerau]",
       with(base, "[ZhengFosgerau]\n$P{ A } 1 0 1 \"PA\"\n"), {}},
      {"[IIATest]", with(base, "[IIATest]\nAB 1 2\n"), {}},
      {"[GeneralizedExtremeValue]",
       with(edited(base, "B_T 0 -10 10 0\n", "B_T 0 -10 10 0\nB_GEV 0 -10 "
                                             "10 1\n"),
            "[GeneralizedExtremeValue]\nB_GEV\n"),
       differs("coefficient B_GEV: not in the source, the model file has "
               "\"fixed at 0\"")},
      {"[RegressionModels] and [DurationModelGamma]",
       with(edited(base, "B_T 0 -10 10 0\n",
                   "B_T 0 -10 10 0\nB_ACQ 0 -10 10 1\nSIGMA_ACQ 1 0 10 1\n"
                   "B_DURATION 1 0 10 1\n"),
            "[RegressionModels]\nT2\n$ACQ = B_ACQ * C2\n$SIGMA_ACQ = "
            "SIGMA_ACQ\n[DurationModelGamma]\nT3 B_DURATION\n"),
       differs("coefficient B_ACQ: not in the source, the model file has "
               "\"fixed at 0\"")},
      {"[DataFile]", with(base, "[DataFile]\n$COLUMNS = 11\n"), {}},
      {"[Box-Cox]", with(base, "[Box-Cox]\nB_T 1\n"), {"[Box-Cox]"}, true},
      {"[ConstantProduct]",
       with(base, "[ConstantProduct]\nASC_A ASC_B 1\n"),
       {"[ConstantProduct]"},
       true},
  };
}

std::vector<EditedModel> editedPanels() {
  const std::string base = panelModel;
  return {
      {"unedited", base, {}},
      {"[Draws]", edited(base, "[Draws]\n50\n", "[Draws]\n60\n"),
       differs("draws: written \"50\", the model file has \"60\"")},
      {"[PanelData]: the individuals",
       edited(base, "[PanelData]\nID\n", "[PanelData]\nID + 1 - ID % 2\n"),
       {}},
      {"[PanelData]: a coefficient drawn for each choice",
       edited(base, "B_T_S_T\nB_C_S_C\n", "B_T_S_T\n"),
       differs("random coefficient B_C_S_C: written \"normal, draw 0, one "
               "per individual\", the model file has \"normal, draw 0, one "
               "per observation\"")},
      {"[MassAtZero]", with(base, "[MassAtZero]\nB_C_S_C 0.2\n"),
       differs("random coefficient B_C_S_C: written \"normal, draw 0, one "
               "per individual\", the model file has \"normal, draw 0, one "
               "per individual, mass at zero 0.2\"")},
      {"[SNP]", withSnp(base),
       differs("SNP terms: written \"none\", the model file has \"B_T_S_T: "
               "1 SNP_1\"")},
      {"[ParameterCovariances]",
       with(base, "[ParameterCovariances]\nB_T_S_T B_C_S_C 0 -1 1 0\n"),
       differs("terms of random coefficient B_T [ S_T ]: written \"B_T + S_T "
               "* draw 1\", the model file has \"B_T + S_T * draw 1 + "
               "B_T_S_T_B_C_S_C * draw 0\"")},
  };
}

// Runs one compiled estimator on each edited model file, against `kestrum`
// on the same files in a folder of its own.
void expectEditsRunOrAreRefused(
    const std::string& name, const std::vector<EditedModel>& edits,
    const std::function<std::string(const std::string&)>& parameters,
    const std::string& data, const std::set<std::string>& names) {
  const std::filesystem::path top = std::filesystem::current_path();
  prepare(name, parameters(""), edits.front().modelText, data);
  generate();
  compileGenerated();
  if (::testing::Test::HasFatalFailure()) return;
  const std::filesystem::path estimator = std::filesystem::current_path();
  int k = 0;
  for (const EditedModel& e : edits) {
    SCOPED_TRACE(e.section);
    const std::string runPar = parameters(e.par);
    // kestrum on the same files, where its figures or its words are
    // compared.
    int kestrumStatus = 0;
    std::string kestrumOut;
    Report reference;
    if (e.refusal.empty() || e.kestrumRefuses) {
      std::filesystem::current_path(top);
      prepare(name + "-kestrum" + std::to_string(k++), runPar, e.modelText,
              data);
      kestrumStatus = runCommand(std::string("\"") + KESTRUM_PROGRAM +
                                 "\" gen gen.dat > run.out 2>&1");
      kestrumOut = kestrumtest::readFile("run.out");
      if (kestrumStatus == 0) reference = readReport("gen.rep", names);
    }
    std::filesystem::current_path(estimator);
    kestrumtest::writeFile("gen.mod", e.modelText);
    kestrumtest::writeFile("gen.par", runPar);
    std::filesystem::remove("gen.rep");
    const int status = runCommand("./estimator gen gen.dat > run.out 2>&1");
    const std::string out = kestrumtest::readFile("run.out");
    if (e.refusal.empty()) {
      ASSERT_EQ(0, kestrumStatus) << kestrumOut;
      EXPECT_EQ(0, status) << out;
      const Report r = readReport("gen.rep", names);
      expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood,
                     "final log-likelihood", 1e-9);
      for (const auto& p : reference.parameters) {
        ASSERT_EQ(1u, r.parameters.count(p.first)) << p.first;
        expectRelative(p.second.value, r.parameters.at(p.first).value,
                       p.first, 1e-6);
      }
      continue;
    }
    if (e.kestrumRefuses) {
      EXPECT_NE(0, kestrumStatus) << kestrumOut;
    }
    EXPECT_NE(0, status) << out;
    for (const std::string& text : e.refusal) {
      EXPECT_NE(std::string::npos, out.find(text)) << text << "\n" << out;
      if (e.kestrumRefuses) {
        EXPECT_NE(std::string::npos, kestrumOut.find(text)) << kestrumOut;
      }
    }
    EXPECT_EQ(std::string::npos, out.find("Final log-likelihood")) << out;
    EXPECT_FALSE(kestrumtest::fileExists("gen.rep"));
  }
  std::filesystem::current_path(top);
}

// A tight stopping test, so that runs from other starting points reach
// the same estimates; `more` is added to the section [GEV].
std::string tableParameters(const std::string& more) {
  return parameters(2, more) + "[BasicTrustRegion]\nBTRTolerance = 1e-10\n";
}

// One estimator of two threads written from the weighted logit runs each
// model file of its table, and one written from the panel mixed logit
// each of its own: together they edit every section of the model file
// once. Under the sanitizers, on fewer rows: each edit still reads, checks
// and (when it runs) estimates its model.
TEST(GeneratedEstimator, RunsOrRefusesAnEditOfEachSectionOfALogit) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("reference", tableParameters(""), tableModel());
  const Report reference = runKestrum();
  const std::string results = kestrumtest::readFile("gen.res");
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));
  ASSERT_NE(std::string::npos, results.find("[Beta]"));
  expectEditsRunOrAreRefused(
      "logit", editedLogits(results), tableParameters,
      kestrumtest::firstRows(sample(), kestrumtest::sizeFor(300, 100)),
      logitNames);
}

TEST(GeneratedEstimator, RunsOrRefusesAnEditOfEachSectionOfAPanelMixedLogit) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  auto par = [](const std::string& more) {
    return tableParameters("gevRandomDistrib = \"HALTON\"\n" + more);
  };
  expectEditsRunOrAreRefused("panel", editedPanels(), par,
                             panelSample(kestrumtest::sizeFor(40, 20), 4),
                             panelNames);
}

// The writer refuses a model whose sections its source cannot compute,
// naming them, and leaves no source: aggregate observations, the SNP
// transform of a random coefficient drawn for each choice or for each
// individual, discrete parameters, and a panel model of one draw (without
// random coefficients, or with one draw of them), which is said once,
// before the sample is read, with what to do.
TEST(GeneratedEstimator, WriterRefusesTheSectionsItCannotWrite) {
  const std::string crossSection =
      edited(panelModel, "[PanelData]\nID\nB_T_S_T\nB_C_S_C\n\n", "");
  const std::string fixedPanel = edited(
      edited(edited(edited(panelModel, "B_T [ S_T ] * T1", "B_T * T1"),
                    "B_T [ S_T ] * T2", "B_T * T2"),
             "B_T [ S_T ] * T3", "B_T * T3"),
      "[PanelData]\nID\nB_T_S_T\nB_C_S_C\n", "[PanelData]\nID\nB_C_S_C\n");
  const std::string withoutRandom = edited(
      edited(edited(edited(edited(fixedPanel, "B_C [ S_C ] * C1", "B_C * C1"),
                           "B_C [ S_C ] * C2", "B_C * C2"),
                    "B_C [ S_C ] * C3", "B_C * C3"),
             "[PanelData]\nID\nB_C_S_C\n", "[PanelData]\nID\n"),
      "S_T 0.5 -10 10 0\n", "S_T 0.5 -10 10 1\n");
  const std::string noRandom =
      edited(withoutRandom, "S_C 0.3 -10 10 0\n", "S_C 0.3 -10 10 1\n");
  const std::string oneDraw = edited(panelModel, "[Draws]\n50\n", "[Draws]\n1\n");
  const struct {
    const char* what;
    std::string model;
    std::string data;
    std::string refusal;
  } cases[] = {
      {"aggregate observations", withAggregates(tableModel()), sample(),
       "Not yet implemented: the generated estimator does not compute "
       "aggregate observations ([AggregateLast] and [AggregateWeight] of "
       "gen.mod). Estimate this model with kestrum"},
      {"SNP of a coefficient drawn for each choice", withSnp(crossSection),
       panelSample(10, 2),
       "Not yet implemented: the generated estimator does not compute the "
       "SNP transform of B_T_S_T ([SNP] of gen.mod). Estimate this model "
       "with kestrum"},
      {"SNP of a coefficient drawn for each individual", withSnp(panelModel),
       panelSample(10, 2),
       "Not yet implemented: the generated estimator does not compute the "
       "SNP transform of B_T_S_T ([SNP] of gen.mod). Estimate this model "
       "with kestrum"},
      {"discrete parameters", withDiscreteB_T(tableModel()), sample(),
       "Code generation not implemented for discrete parameters models: the "
       "generated estimator does not compute the mixture over the mass "
       "points of [DiscreteDistributions] of gen.mod. Estimate this model "
       "with kestrum"},
      {"a panel without random coefficients", noRandom, panelSample(10, 2),
       "The number of draws is 1. It should be greater than 1: the generated "
       "estimator writes a panel model ([PanelData] of gen.mod) as the mean "
       "over the draws of its random coefficients of each person's product "
       "of probabilities, and this model has no random coefficient. "
       "Estimate it with kestrum, or write the estimator from the model "
       "without [PanelData]"},
      {"a panel of one draw", oneDraw, panelSample(10, 2),
       "The number of draws is 1. It should be greater than 1: the generated "
       "estimator writes a panel model ([PanelData] of gen.mod) as the mean "
       "over the draws of its random coefficients of each person's product "
       "of probabilities, and this one has 1 draw. Set the number of draws "
       "in [Draws] of gen.mod above 1"},
  };
  const std::filesystem::path top = std::filesystem::current_path();
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare("unwritten" + std::to_string(k++), parameters(1), c.model,
            c.data);
    expectWriterRefuses(c.refusal);
    const std::string log = kestrumtest::readFile("gen.log");
    EXPECT_EQ(std::string::npos, log.find("Error: Not yet implemented\n"));
    if (c.refusal.compare(0, 22, "The number of draws is") == 0) {
      // Once, and before any pass over the sample.
      EXPECT_EQ(log.find(c.refusal), log.rfind(c.refusal)) << log;
      EXPECT_EQ(std::string::npos, log.find("Total obs.")) << log;
    }
    std::filesystem::current_path(top);
  }
}

// Whatever the .par says at run time, the end of a run gives the threads
// compiled in, and gevStoreDataOnFile = 1 there is refused once. The
// estimator's code records no argument of exp: the end of its run gives
// no figure of the library's model, which no pass of it evaluated.
TEST(GeneratedEstimator, RunsOnTheThreadsCompiledIn) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("threads", parameters(2));
  generate();
  compileGenerated();
  if (HasFatalFailure()) return;
  kestrumtest::writeFile("gen.par", parameters(8));
  EXPECT_EQ(0, runCommand("./estimator gen gen.dat > run.out 2>&1"));
  const std::string completed = kestrumtest::readFile("run.out");
  EXPECT_NE(std::string::npos,
            completed.find("---- Run complete with 2 processors ----"))
      << completed;
  EXPECT_NE(std::string::npos,
            completed.find("The minimum argument of exp is not recorded by "
                           "the generated estimator"))
      << completed;
  EXPECT_EQ(std::string::npos,
            completed.find("The minimum argument of exp was"))
      << completed;
  kestrumtest::writeFile("gen.par", parameters(2, "gevStoreDataOnFile = 1\n"));
  std::filesystem::remove("gen.rep");
  EXPECT_NE(0, runCommand("./estimator gen gen.dat > run.out 2>&1"));
  const std::string out = kestrumtest::readFile("run.out");
  const std::string refusal =
      "gevStoreDataOnFile = 1 in gen.par: the generated estimator reads the "
      "sample from memory only. Set gevStoreDataOnFile = 0";
  const std::size_t at = out.find(refusal);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find(refusal, at + 1)) << out;
  EXPECT_EQ(std::string::npos, out.find("Feature not yet implemented"));
  EXPECT_FALSE(kestrumtest::fileExists("gen.rep"));
  std::filesystem::current_path(top);
}

// A source written where one of the model already is takes a numbered
// name, and the writer says that it is the file to build; a file under the
// temporary name of the next source is the user's: the writer names it in
// its refusal, leaves it as it is and writes no source.
TEST(GeneratedEstimator, WriterNamesTheSourceToBuild) {
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("numbered", parameters(1));
  {
    ScreenConnection connection;
    generate();
    EXPECT_EQ(1, connection.screen.count("File gen.cc has been created"));
    EXPECT_EQ(0, connection.screen.count("The estimator is built from"));
  }
  const std::string first = kestrumtest::readFile("gen.cc");
  {
    ScreenConnection connection;
    generate();
    EXPECT_EQ(1, connection.screen.count("File gen~1.cc has been created"));
    EXPECT_EQ(1, connection.screen.count(
                     "The estimator is built from gen~1.cc: gen.cc exists "
                     "and is kept as it was"));
  }
  EXPECT_EQ(first, kestrumtest::readFile("gen.cc"));
  EXPECT_TRUE(kestrumtest::fileExists("gen~1.cc"));

  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        kestrumtest::writeFile(
            "gen~2.cc." + std::to_string(static_cast<long>(getpid())) +
                ".tmp",
            "the user's\n");
        kestrumtest::writeGeneratedSource("gen", "gen.dat");
      },
      ::testing::ExitedWithCode(255), "");
  // The refusal is in the log of that run, the last one written.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
      const std::string text = kestrumtest::readFile(name);
      if (text.find("gen~2.cc") != std::string::npos) log = text;
    }
  }
  EXPECT_NE(std::string::npos, log.find("Cannot open file gen~2.cc.")) << log;
  EXPECT_NE(std::string::npos,
            log.find(".tmp: the name is taken. The estimator's source is "
                     "written under that name until it is complete, then "
                     "takes its own, gen~2.cc. Move or remove gen~2.cc."))
      << log;
  EXPECT_FALSE(kestrumtest::fileExists("gen~2.cc"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) {
      left.push_back(name);
      EXPECT_EQ("the user's\n", kestrumtest::readFile(name));
    }
  }
  EXPECT_EQ(1u, left.size());
  std::filesystem::current_path(top);
}

// The writer refuses a thread count that no estimator can run (below 1,
// or beyond the limits of the system: 10,000,000 is more than any of them
// allows here) and a sample kept on file, naming the setting, its value
// and the .par file, and leaves no source.
TEST(GeneratedEstimator, WriterRefusesThreadCountsAndSettingsTheEstimatorCannotRun) {
  struct Case {
    std::string more;
    std::vector<std::string> refusal;
  };
  const std::string range = "Set gevNumberOfThreads to a count from 1 to ";
  const Case cases[] = {
      {"gevNumberOfThreads = 0\n",
       {"gevNumberOfThreads = 0 in gen.par: the generated estimator runs on "
        "at least one thread",
        range}},
      {"gevNumberOfThreads = -1\n",
       {"gevNumberOfThreads = -1 in gen.par", range}},
      {"gevNumberOfThreads = 10000000\n",
       {"gevNumberOfThreads = 10000000 in gen.par: this system lets a "
        "process run at most ",
        range}},
      {"gevStoreDataOnFile = 1\n",
       {"gevStoreDataOnFile = 1 in gen.par: the generated estimator reads "
        "the sample from memory only. Set gevStoreDataOnFile = 0"}},
  };
  // Beyond the limits, the count is refused without a thread started.
  const long limit = qelThreadCapacity::systemLimit();
  const std::filesystem::path top = std::filesystem::current_path();
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    if (c.more.find("10000000") != std::string::npos &&
        (limit <= 0 || limit >= 10000000)) {
      continue;
    }
    // The count of threads comes after the one that parameters() sets.
    prepare("refused" + std::to_string(k++), parameters(1, c.more));
    for (const std::string& text : c.refusal) expectWriterRefuses(text);
    std::filesystem::current_path(top);
  }
}

// A uniform random coefficient: in [GeneralizedUtilities] the writer
// refuses it, naming the coefficient as written, its alternative and the
// entry's line, and saying that [Utilities] takes it; in [Utilities] the
// source compiles and its estimator of one thread reaches the results of
// `kestrum` (and says it ran on one thread, whatever the .par says).
TEST(GeneratedEstimator, UniformRandomCoefficientsAreWrittenFromUtilitiesOnly) {
  const std::string uniform = edited(
      edited(panelModel, "[PanelData]\nID\nB_T_S_T\nB_C_S_C\n\n", ""),
      "B_T [ S_T ]", "B_T { S_T }", true);
  std::string generalized =
      edited(uniform, "+ B_T { S_T } * T2 ", "");
  generalized = edited(generalized, "[Draws]",
                       "[GeneralizedUtilities]\n2 B_T { S_T } * T2\n\n[Draws]");
  const std::filesystem::path top = std::filesystem::current_path();
  prepare("generalized", parameters(1), generalized, panelSample(40, 3));
  const std::string line = [&generalized] {
    const std::size_t at = generalized.find("2 B_T { S_T } * T2");
    return std::to_string(
        std::count(generalized.begin(), generalized.begin() + at, '\n') + 1);
  }();
  expectWriterRefuses(
      "The generated estimator does not write the uniform random coefficient "
      "B_T { S_T } of the generalized utility of alternative 2 of file "
      "[gen.mod] at line " +
      line +
      ": it takes uniform random coefficients in [Utilities] only. Write the "
      "term in the [Utilities] entry of alternative 2");
  EXPECT_EQ(std::string::npos,
            kestrumtest::readFile("gen.log").find("Not yet implemented"));
  std::filesystem::current_path(top);
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }

  const std::string par = parameters(1, "gevRandomDistrib = \"HALTON\"\n");
  prepare("reference", par, uniform, panelSample(40, 3));
  const Report reference = runKestrum(panelNames);
  std::filesystem::current_path(top);
  ASSERT_TRUE(std::isfinite(reference.finalLogLikelihood));

  prepare("utilities", par, uniform, panelSample(40, 3));
  generate();
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("gen.cc").find(
                "\"random coefficient B_T_S_T: uniform, draw"));
  compileGenerated();
  if (HasFatalFailure()) return;
  std::string runPar = edited(par, "gevNumberOfThreads = 1",
                              "gevNumberOfThreads = -1");
  kestrumtest::writeFile("gen.par", runPar);
  expectSameEstimates(reference, runGenerated(panelNames));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("run.out").find(
                "---- Run complete with 1 processors ----"));
  std::filesystem::current_path(top);
}

}  // namespace
