// The generated estimator end to end: `kestrum` estimates a weighted logit
// with two scale groups (one scale estimated, one fixed at 2) and a fixed
// coefficient of nine significant digits; the same model written in
// code-generation mode, compiled against the library and the console front
// end and run on 1, 2 and 3 threads, reaches the same final
// log-likelihood, estimates and robust standard errors; with automatic
// scaling set, both still estimate the same model.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reportReader.h"
#include "testSupport.h"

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
void generate() { kestrumtest::writeGeneratedSource("gen", "gen.dat"); }

// Compiles "gen.cc" into "estimator", which must compile without a
// message, warnings on.
void compileGenerated() {
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      "gen.cc", "estimator", "-Wall -Wextra -pthread", "compile.log", true))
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

  for (int threads = 1; threads <= 3; ++threads) {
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
    EXPECT_NE(std::string::npos, source.find(literal.str() + " * "))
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
                         const std::set<std::string>& names = panelNames) {
  expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood,
                 "final log-likelihood");
  for (const std::string& name : names) {
    ASSERT_EQ(1u, r.parameters.count(name)) << name;
    expectRelative(reference.parameters.at(name).value,
                   r.parameters.at(name).value, name);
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

// A generalized utility of 2,000 terms, written in the generated source as
// one flat sum (no parentheses nested as deep as the sum is long, which a
// compiler refuses): the compiled estimator reaches the results of
// `kestrum`.
std::string longUtilityModel() {
  std::string chain = "B_T * T1 * 0.00390625";
  for (int k = 1; k < 2000; ++k) {
    switch (k % 4) {
      case 0: chain += " + B_T * T1 * 0.00390625"; break;
      case 1: chain += " + B_C * C1 * 0.001953125"; break;
      case 2: chain += " - T1 * B_T * 0.001953125"; break;
      default: chain += " + ONE * B_C * C1 * 0.0009765625"; break;
    }
  }
  return "[ModelDescription]\n\"A utility of 2,000 terms\"\n\n"
         "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n"
         "B_T 0 -10 10 0\nB_C 0 -10 10 0\n\n"
         "[Utilities]\n1 A ONE ASC_A * ONE\n2 B ONE ASC_B * ONE\n"
         "3 C AV3 B_T * T3 + B_C * C3\n\n"
         "[GeneralizedUtilities]\n1 " +
         chain + "\n2 B_T * T2 + B_C * C2\n\n[Model]\n$MNL\n";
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
  // The sum, with its 2,000 terms, stands in the source; the nesting of
  // parentheses stays far below the default limits of compilers (256).
  EXPECT_NE(std::string::npos, source.find("0.0009765625"));
  EXPECT_LT(parenthesesDepth(source), 64);
  compileGenerated();
  if (HasFatalFailure()) return;
  expectSameEstimates(reference, runGenerated(names), names);
  std::filesystem::current_path(top);
}

}  // namespace
