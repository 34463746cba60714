// A random coefficient with a probability mass at zero is the same model
// whether the terms that name it stand in [Utilities] or in
// [GeneralizedUtilities]: the same log-likelihood and gradient at a fixed
// point, the same estimates from `kestrum`, and the same estimates from
// the compiled generated estimator of each form.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "reportReader.h"
#include "testSupport.h"
#include "trFunction.h"

namespace {

const char* const kHead =
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "ASC_1 0 -10 10 0\nASC_2 0 -10 10 0\n"
    "B_TIME -1 -10 10 0\nB_TIME_S 0.5 -10 10 0\n\n";
const char* const kTail =
    "[MassAtZero]\nB_TIME_B_TIME_S 0.3\n\n[Draws]\n50\n\n[Model]\n$MNL\n";

std::string linearModel() {
  return std::string(kHead) +
         "[Utilities]\n"
         "1 A ONE ASC_1 * ONE + B_TIME [ B_TIME_S ] * TIME1\n"
         "2 B ONE ASC_2 * ONE + B_TIME [ B_TIME_S ] * TIME2\n"
         "3 C ONE B_TIME [ B_TIME_S ] * TIME3\n\n" +
         kTail;
}

std::string generalizedModel() {
  return std::string(kHead) +
         "[Utilities]\n"
         "1 A ONE ASC_1 * ONE\n2 B ONE ASC_2 * ONE\n3 C ONE $NONE\n\n"
         "[GeneralizedUtilities]\n"
         "1 B_TIME [ B_TIME_S ] * TIME1\n"
         "2 B_TIME [ B_TIME_S ] * TIME2\n"
         "3 B_TIME [ B_TIME_S ] * TIME3\n\n" +
         kTail;
}

// 500 rows from a logit whose time coefficient is 0 for 30% of the rows
// and normal (-1.5, 0.5) for the others.
std::string sample() {
  std::mt19937 gen(20261227);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::ostringstream out;
  out << std::fixed << std::setprecision(6);
  out << "CHOICE ONE TIME1 TIME2 TIME3\n";
  for (int n = 0; n < 500; ++n) {
    double t[3];
    for (double& v : t) v = 0.5 + 2.5 * u();
    // Box-Muller from two uniforms.
    const double z = std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
    const double b = u() < 0.3 ? 0.0 : -1.5 + 0.5 * z;
    const double v[3] = {0.4 + b * t[0], -0.3 + b * t[1], b * t[2]};
    double e[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += (e[j] = std::exp(v[j]));
    const double r = u() * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] ? 2 : 3);
    out << choice << " 1 " << t[0] << " " << t[1] << " " << t[2] << "\n";
  }
  return out.str();
}

// The settings of every run. No check reads the standard errors: under
// the sanitizers the variance-covariance matrix comes from the BHHH
// matrix, where the finite-difference Hessian takes half of an estimation.
const std::string kParameters =
    std::string("[GEV]\ngevScreenPrintLevel = 1\n"
                "gevSignificantDigitsParameters = 15\n"
                "gevDecimalDigitsStats = 10\n") +
    (kestrumtest::sanitizedBuild ? "gevVarCovarFromBHHH = 1\n" : "");

const std::vector<std::string> kNames = {"ASC_1", "ASC_2", "B_TIME",
                                         "B_TIME_S"};

// The model `name` of the current directory on "m.dat".
void writeRun(const std::string& name, const std::string& model) {
  kestrumtest::writeFile(name + ".mod", model);
  kestrumtest::writeFile(name + ".par", kParameters);
  kestrumtest::writeFile("m.dat", sample());
}

struct Evaluation {
  double value = NAN;
  std::vector<double> gradient;  // by name, in the order of kNames
};

// Minus the log-likelihood and its gradient at one point, through the run
// driver.
Evaluation evaluateAtFixedPoint(const std::string& name,
                                const std::string& model) {
  qelKestrum::resetProcessState();
  writeRun(name, model);
  qelFileNames::the()->setModelName(name);
  qelFileNames::the()->addSamFile("m.dat");
  Evaluation e;
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  EXPECT_EQ(nullptr, err) << err->describe();
  if (err != NULL || !k.initLikelihoodFunction(err)) return e;
  const double point[] = {0.5, -0.2, -1.3, 0.7};
  trVector x(4, 0.0);
  std::vector<unsigned long> index;
  for (std::size_t j = 0; j < kNames.size(); ++j) {
    qelBoolean found = qelFALSE;
    index.push_back(qelModelSpec::the()->getIndexFromName(kNames[j], &found));
    EXPECT_TRUE(found) << kNames[j];
    x[index.back()] = point[j];
  }
  trVector g(4, 0.0);
  qelBoolean success = qelTRUE;
  e.value = k.minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(success);
  for (unsigned long i : index) e.gradient.push_back(g[i]);
  return e;
}

using kestrumtest::Report;
using kestrumtest::runCommand;

Report readReport(const std::string& file) {
  return kestrumtest::readReport(
      file, std::set<std::string>(kNames.begin(), kNames.end()));
}

// `kestrum` on the model of its own directory.
Report estimateIn(const std::string& dir, const std::string& model) {
  const std::filesystem::path top = std::filesystem::current_path();
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  writeRun("m", model);
  EXPECT_EQ(0, runCommand(std::string("\"") + KESTRUM_PROGRAM +
                   "\" m m.dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  Report r = readReport("m.rep");
  std::filesystem::current_path(top);
  return r;
}

void expectSameEstimates(const Report& want, const Report& got,
                         double tolerance) {
  EXPECT_NEAR(want.finalLogLikelihood, got.finalLogLikelihood,
              tolerance * std::fabs(want.finalLogLikelihood));
  for (const std::string& n : kNames) {
    ASSERT_EQ(1u, want.parameters.count(n)) << n;
    ASSERT_EQ(1u, got.parameters.count(n)) << n;
    EXPECT_NEAR(want.parameters.at(n).value, got.parameters.at(n).value,
                tolerance)
        << n;
  }
}

TEST(MassAtZero, GeneralizedUtilitiesGiveTheLinearLikelihoodAndGradient) {
  const Evaluation linear = evaluateAtFixedPoint("lin", linearModel());
  const Evaluation general = evaluateAtFixedPoint("gen", generalizedModel());
  ASSERT_TRUE(std::isfinite(linear.value));
  EXPECT_NEAR(linear.value, general.value, 1e-10);
  ASSERT_EQ(4u, linear.gradient.size());
  ASSERT_EQ(4u, general.gradient.size());
  for (std::size_t j = 0; j < kNames.size(); ++j) {
    EXPECT_NEAR(linear.gradient[j], general.gradient[j], 1e-10) << kNames[j];
  }
  // The mass at zero makes a difference: the spread's gradient is not
  // that of a continuous mixture only by chance.
  EXPECT_NE(0.0, linear.gradient[3]);
}

TEST(MassAtZero, KestrumAndTheGeneratedEstimatorReachTheSameEstimates) {
  const Report linear = estimateIn("linear", linearModel());
  const Report general = estimateIn("general", generalizedModel());
  ASSERT_TRUE(std::isfinite(linear.finalLogLikelihood));
  expectSameEstimates(linear, general, 1e-8);

  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  // The estimator of each form: both test the flag of the coefficient's
  // draw.
  for (const bool generalized : {true, false}) {
    const std::string dir = generalized ? "generated" : "generatedLinear";
    SCOPED_TRACE(dir);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    writeRun("m", generalized ? generalizedModel() : linearModel());
    kestrumtest::writeGeneratedSource("m", "m.dat");
    const std::string source = kestrumtest::readFile("m.cc");
    ASSERT_FALSE(source.empty());
    EXPECT_NE(std::string::npos, source.find("isDrawAtZero"));
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary("m.cc", "estimator",
                                                   "-pthread", "compile.log",
                                                   true))
        << kestrumtest::readFile("compile.log");
    EXPECT_EQ(0, runCommand("./estimator m m.dat > run.out 2>&1"))
        << kestrumtest::readFile("run.out");
    const Report generated = readReport("m.rep");
    std::filesystem::current_path(top);
    expectSameEstimates(generalized ? general : linear, generated, 1e-6);
  }
}

}  // namespace
