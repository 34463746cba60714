// The variance step of the generated estimator of a simple logit: it takes
// the analytic Hessian that `kestrum` takes for the same model, so that
// its standard errors, classical and robust, are those of `kestrum` to
// rounding, on 1, 2 and 4 threads; it makes the passes of `kestrum`, of the
// same kinds in the same order, takes no finite differences, and its
// report names that Hessian. With a time in units that the optimiser
// changes, it works in the units of `kestrum` and takes its path. A source
// written without the analytic Hessian takes finite differences of its
// gradient, and its report says so.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "reportReader.h"
#include "expectRelative.h"
#include "testSupport.h"

namespace {

using kestrumtest::Report;
using kestrumtest::readFile;
using kestrumtest::runCommand;
using kestrumtest::writeFile;

const std::set<std::string> estimated = {"ASC_BUS", "ASC_TRAIN", "B_COST",
                                         "B_TIME"};

std::string example(const std::string& file) {
  return readFile(std::string(KESTRUM_SOURCE_DIR) + "/examples/" + file);
}

enum Variant { PLAIN, WEIGHTED, TIME_IN_MILLIS, TIME_SHIFTED };

// examples/logit.mod; the same model with its rows weighted 0.5, 1 and
// 1.5 by ID; with its times multiplied by 1000, whose coefficient the
// optimiser then takes in other units; or with 1e6 added to every time, a
// shift common to every alternative that changes no probability, beside
// which each observation's terms of the Hessian are 1e12 where their sum
// is of the spread's size.
std::string logitModel(Variant variant = PLAIN) {
  std::string text = example("logit.mod");
  if (variant == WEIGHTED) {
    text.insert(text.find("[Model]"),
                "[Weight]\n0.5 + ( ID % 3 ) * 0.5\n\n");
  }
  if (variant == TIME_IN_MILLIS || variant == TIME_SHIFTED) {
    const std::string change =
        variant == TIME_IN_MILLIS ? " * 1000\n" : " + 1000000\n";
    for (const char* j : {"1", "2", "3"}) {
      const std::string column = std::string("TIME_") + j;
      text.replace(text.find(column + " "), column.size(),
                   std::string("T") + j);
      text.insert(text.find("[Expressions]\n") + 14,
                  std::string("T") + j + " = " + column + change);
    }
  }
  return text;
}

// Enough digits for a comparison to 1e-10 relative, every pass named in
// the log.
std::string settings(int threads, const std::string& more = "") {
  return "[GEV]\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 16\n"
         "gevDecimalDigitsStats = 15\n"
         "gevLogFilePrintLevel = 3\n" +
         more;
}

// A directory of its own, made the current one, with the three files.
void prepare(const std::filesystem::path& dir, const std::string& model,
             const std::string& par) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  writeFile("logit.mod", model);
  writeFile("logit.dat", example("logit.dat"));
  writeFile("logit.par", par);
}

struct Outcome {
  Report report;
  std::string output;
  std::string reportText;
  std::vector<std::string> passes;
};

Outcome finished(int status) {
  Outcome r;
  r.output = readFile("run.out");
  EXPECT_EQ(0, status) << r.output;
  r.report = kestrumtest::readReport("logit.rep", estimated);
  r.reportText = readFile("logit.rep");
  r.passes = kestrumtest::passesInLog("logit.log");
  return r;
}

Outcome runKestrum() {
  return finished(runCommand(std::string("\"") + KESTRUM_PROGRAM +
                             "\" logit logit.dat > run.out 2>&1"));
}

// Writes the estimator's source here, compiles and runs it.
Outcome runGenerated() {
  kestrumtest::writeGeneratedSource("logit", "logit.dat");
  EXPECT_TRUE(kestrumtest::compileAgainstLibrary(
      "logit.cc", "estimator", "-pthread", "compile.log", true))
      << readFile("compile.log");
  return finished(runCommand("./estimator logit logit.dat > run.out 2>&1"));
}

using kestrumtest::expectRelative;

const char* const analytical = "Variance-covariance: from analytical hessian";
const char* const differences = "Compute hessian by finite difference";

TEST(GeneratedEstimatorHessian, StandardErrorsAreThoseOfKestrumOnEveryThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  const char* const names[] = {"logit", "weighted", "milliseconds",
                               "shifted"};
  Report plain;
  for (const Variant variant :
       {PLAIN, WEIGHTED, TIME_IN_MILLIS, TIME_SHIFTED}) {
    const std::string name = names[variant];
    SCOPED_TRACE(name);
    const std::string model = logitModel(variant);
    prepare(top / (name + "-kestrum"), model, settings(1));
    const Outcome reference = runKestrum();
    ASSERT_NE(std::string::npos, reference.reportText.find(analytical));
    ASSERT_EQ(std::string::npos, reference.output.find(differences));
    ASSERT_FALSE(reference.passes.empty());
    if (variant == PLAIN) plain = reference.report;
    // The shift leaves the standard errors as they are, to what its
    // rounding of the times (1.2e-10) and of the utilities moves them.
    for (const std::string& p : estimated) {
      if (variant != TIME_SHIFTED) break;
      expectRelative(plain.parameters.at(p).stdErr,
                     reference.report.parameters.at(p).stdErr, 1e-8,
                     p + " standard error beside the shift");
    }
    // Under the sanitizers each model runs on one of the counts, which
    // keeps the test within the CPU a sanitized test takes (a source takes
    // some 6 s to compile and link there); the times in milliseconds, an
    // expression of each time as the shifted times are, give the code of
    // the shifted model other numbers, and only kestrum reads them there.
    const std::vector<int> sanitizedCounts[] = {{4}, {2}, {}, {1}};
    const std::vector<int> counts = kestrumtest::sanitizedBuild
                                        ? sanitizedCounts[variant]
                                        : std::vector<int>{1, 2, 4};
    for (const int threads : counts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      prepare(top / (name + std::to_string(threads)), model,
              settings(threads));
      const Outcome r = runGenerated();
      if (HasFatalFailure()) return;
      EXPECT_EQ(std::string::npos, r.output.find(differences));
      EXPECT_NE(std::string::npos, r.reportText.find(analytical));
      EXPECT_EQ(reference.passes, r.passes);
      expectRelative(reference.report.finalLogLikelihood,
                     r.report.finalLogLikelihood, 1e-12, "log-likelihood");
      for (const std::string& p : estimated) {
        ASSERT_EQ(1u, r.report.parameters.count(p)) << p;
        const kestrumtest::Reported& want = reference.report.parameters.at(p);
        const kestrumtest::Reported& got = r.report.parameters.at(p);
        expectRelative(want.value, got.value, 1e-10, p);
        expectRelative(want.stdErr, got.stdErr, 1e-10, p + " standard error");
        expectRelative(want.robustStdErr, got.robustStdErr, 1e-10,
                       p + " robust standard error");
      }
    }
  }
  std::filesystem::current_path(top);
}

// Written with BTRExactHessian = 0 and BTRForceExactHessianIfMnl = 0, the
// source sums no Hessian: run with the defaults, which ask for the
// analytic Hessian of a simple logit, the estimator takes finite
// differences of its gradient, says so, and its report names them; its
// standard errors are those of `kestrum` run with the settings of the
// source, to the precision of the differences.
TEST(GeneratedEstimatorHessian, ASourceWithoutTheAnalyticHessianSaysItTakesDifferences) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string without =
      settings(1, "[BasicTrustRegion]\nBTRExactHessian = 0\n"
                  "BTRForceExactHessianIfMnl = 0\n");
  const std::filesystem::path top = std::filesystem::current_path();
  prepare(top / "kestrum", logitModel(), without);
  const Outcome reference = runKestrum();
  ASSERT_NE(std::string::npos,
            reference.reportText.find(
                "Variance-covariance: from finite difference hessian"));

  prepare(top / "generated", logitModel(), without);
  kestrumtest::writeGeneratedSource("logit", "logit.dat");
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      "logit.cc", "estimator", "-pthread", "compile.log", true))
      << readFile("compile.log");
  writeFile("logit.par", settings(1));
  const Outcome r =
      finished(runCommand("./estimator logit logit.dat > run.out 2>&1"));
  EXPECT_NE(std::string::npos, r.output.find("has no analytic Hessian"));
  EXPECT_NE(std::string::npos, r.output.find(differences));
  EXPECT_NE(std::string::npos,
            r.reportText.find(
                "Variance-covariance: from finite difference hessian"));
  for (const std::string& p : estimated) {
    expectRelative(reference.report.parameters.at(p).stdErr,
                   r.report.parameters.at(p).stdErr, 1e-4,
                   p + " standard error");
  }
  std::filesystem::current_path(top);
}

}  // namespace
