// The variance-covariance step of the generated estimator along a nearly
// flat direction: a logit whose two attributes are 1e-7 of their spread
// apart, read from values and gradients alone. On one thread and on four,
// the estimator makes the passes of `kestrum` in that step, of the same
// kinds in the same order, none of which sums a matrix, and reaches its
// log-likelihood, estimates and standard errors, classical and robust,
// those of the flat pair included.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reportReader.h"
#include "expectRelative.h"
#include "testSupport.h"
#include "varianceStepPasses.h"

namespace {

using kestrumtest::expectRelative;
using kestrumtest::readFile;
using kestrumtest::Report;
using kestrumtest::runCommand;
using kestrumtest::VarianceStepPasses;

const std::set<std::string> estimated = {"ASC2", "ASC3", "B1", "B2"};

// Enough digits for the comparisons, every pass named in the log.
std::string settings(int threads) {
  return "[GEV]\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 15\n"
         "gevDecimalDigitsStats = 12\n"
         "gevLogFilePrintLevel = 3\n";
}

// A directory of its own, made the current one, with the model and data
// of tests/data/flat/logit-tenth-millionth and the parameters file.
void prepare(const std::filesystem::path& dir, int threads) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  for (const char* extension : {".mod", ".dat"}) {
    kestrumtest::writeFile(
        std::string("flat") + extension,
        readFile(kestrumtest::dataFile(std::string("flat/logit-tenth-millionth") +
                                       extension)));
  }
  kestrumtest::writeFile("flat.par", settings(threads));
}

struct Outcome {
  Report report;
  VarianceStepPasses passes;
};

Outcome finished(int status) {
  Outcome r;
  EXPECT_EQ(0, status) << readFile("run.out");
  r.report = kestrumtest::readReport("flat.rep", estimated);
  std::vector<std::string> lines;
  std::istringstream log(readFile("flat.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  r.passes = kestrumtest::varianceStepPasses(lines);
  return r;
}

TEST(GeneratedEstimatorFlat, ReadsAFlatDirectionWithThePassesOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  prepare(top / "kestrum", 1);
  const Outcome reference = finished(runCommand(
      std::string("\"") + KESTRUM_PROGRAM + "\" flat flat.dat > run.out 2>&1"));
  // The reading takes values there (its analytic Hessian's rounding
  // hardly tilts the direction: no couplings); its slope from the scores
  // along it and the robust products come from the factor's pass, which
  // took the scores along it too, kept for both, and no matrix.
  ASSERT_EQ(1u, reference.passes.directions);
  ASSERT_GT(reference.passes.count(kestrumtest::valuePass), 0);
  ASSERT_EQ(1, reference.passes.count(kestrumtest::scoresFactorAlongOnePass));
  ASSERT_EQ(0, reference.passes.count(std::string(
                   kestrumtest::gradientAlonePass) +
                                      ", with scores along 1 direction"));
  ASSERT_EQ(0, reference.passes.count(kestrumtest::withMatricesPass));

  // Under the sanitizers one count, the one that splits the sample.
  const std::vector<int> counts = kestrumtest::sanitizedBuild
                                      ? std::vector<int>{4}
                                      : std::vector<int>{1, 4};
  for (const int threads : counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    prepare(top / ("estimator" + std::to_string(threads)), threads);
    kestrumtest::writeGeneratedSource("flat", "flat.dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        "flat.cc", "estimator", "-pthread", "compile.log", true))
        << readFile("compile.log");
    const Outcome r =
        finished(runCommand("./estimator flat flat.dat > run.out 2>&1"));
    EXPECT_EQ(reference.passes.kinds, r.passes.kinds);
    EXPECT_EQ(reference.passes.readValues, r.passes.readValues);
    EXPECT_EQ(reference.passes.readGradients, r.passes.readGradients);
    expectRelative(reference.report.finalLogLikelihood,
                   r.report.finalLogLikelihood, 1e-12, "log-likelihood");
    for (const std::string& p : estimated) {
      ASSERT_EQ(1u, r.report.parameters.count(p)) << p;
      const kestrumtest::Reported& want = reference.report.parameters.at(p);
      const kestrumtest::Reported& got = r.report.parameters.at(p);
      expectRelative(want.value, got.value, 1e-9, p);
      // The flat pair's from the values along their direction, whose
      // rounding is that of the sums of the two programs' passes.
      expectRelative(want.stdErr, got.stdErr, 1e-6, p + " standard error");
      // The robust ones from the scores along the direction, whatever the
      // order in which the threads sum them.
      expectRelative(want.robustStdErr, got.robustStdErr, 1e-6,
                     p + " robust standard error");
    }
  }
  std::filesystem::current_path(top);
}

}  // namespace
