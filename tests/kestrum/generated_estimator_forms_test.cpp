// The generated estimator of generalized utilities that it writes in the
// linear form, estimated end to end against `kestrum` on the same files:
// a random time coefficient on a Box-Cox transform of the time, LAMBDA
// estimated (examples/mixed.dat), and a lognormal time coefficient held by
// each traveller of a panel (examples/panel.dat, two scale groups). Both
// programs take the same path in the same units, so that the final
// log-likelihood and the estimates agree to 1e-9 relative and the standard
// errors, from finite differences of the gradient on each side, to 1e-7.
// The test lies in the size of the examples' samples (on a few hundred
// rows the maxima are flat enough for the rounding of the two programs to
// move the final points by more than 1e-9): no sanitizer run
// (tests/CMakeLists.txt), where the memory of the written forms is checked
// by tests/estimation/estimatorwriter/estimator_code_test.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "reportReader.h"
#include "expectRelative.h"
#include "testSupport.h"

namespace {

using kestrumtest::readFile;
using kestrumtest::Report;
using kestrumtest::runCommand;
using kestrumtest::writeFile;

struct Case {
  const char* name;
  const char* data;
  const char* model;
  std::set<std::string> estimated;
};

const char* const boxCox =
    "[Choice]\nCHOICE\n"
    "[Beta]\n"
    "ASC_TRAIN     0       -10     10      0\n"
    "ASC_SM        0       -10     10      1\n"
    "ASC_CAR       0       -10     10      0\n"
    "B_TIME        0       -10     10      0\n"
    "B_TIME_S      0.01    -10     10      0\n"
    "B_COST        0       -10     10      0\n"
    "LAMBDA        1       -3      3       0\n"
    "[Utilities]\n"
    "1       Train   TRAIN_AV       ASC_TRAIN * one + B_COST * TRAIN_CO\n"
    "2       SM      SM_AV          ASC_SM * one + B_COST * SM_CO\n"
    "3       Car     CAR_AV         ASC_CAR * one + B_COST * CAR_CO\n"
    "[GeneralizedUtilities]\n"
    "1 B_TIME [ B_TIME_S ] * ( ( TRAIN_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA\n"
    "2 B_TIME [ B_TIME_S ] * ( ( SM_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA\n"
    "3 B_TIME [ B_TIME_S ] * ( ( CAR_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA\n"
    "[Expressions]\none = 1\n"
    "[Draws]\n30\n"
    "[Model]\n$MNL\n";

const char* const lognormalPanel =
    "[Choice]\nCHOICE\n"
    "[Beta]\n"
    "ASC_TRAIN     0       -10     10      0\n"
    "ASC_SM        0       -10     10      1\n"
    "ASC_CAR       0       -10     10      0\n"
    "B_TIME        -3      -10     10      0\n"
    "B_DUM         0       -10     10      1\n"
    "B_TIME_S      0.01    -10     10      0\n"
    "B_COST        0       -10     10      0\n"
    "[Utilities]\n"
    "1       Train   TRAIN_AV       ASC_TRAIN * one + B_DUM * one + B_COST * "
    "TRAIN_CO\n"
    "2       SM      SM_AV          ASC_SM * one + B_DUM * one + B_COST * "
    "SM_CO\n"
    "3       Car     CAR_AV         ASC_CAR * one + B_DUM * one + B_COST * "
    "CAR_CO\n"
    "[GeneralizedUtilities]\n"
    "1 - exp( B_TIME [ B_TIME_S ] ) * TRAIN_TT / 100\n"
    "2 - exp( B_TIME [ B_TIME_S ] ) * SM_TT / 100\n"
    "3 - exp( B_TIME [ B_TIME_S ] ) * CAR_TT / 100\n"
    "[Expressions]\none = 1\n"
    "[PanelData]\nID\nB_TIME_B_TIME_S\n"
    "[Group]\nGROUP\n"
    "[Scale]\n2 1 1 1 1\n3 1 0.5 2 0\n"
    "[Draws]\n30\n"
    "[Model]\n$MNL\n";

const Case cases[] = {
    {"Box-Cox", "mixed.dat", boxCox,
     {"ASC_TRAIN", "ASC_CAR", "B_TIME", "B_TIME_S", "B_COST", "LAMBDA"}},
    {"lognormal panel", "panel.dat", lognormalPanel,
     {"ASC_TRAIN", "ASC_CAR", "B_TIME", "B_TIME_S", "B_COST", "Scale3"}}};

// The example's settings, with the digits that the comparison needs and a
// stopping test at which both programs end at one maximum.
const char* const settings =
    "[GEV]\ngevNumberOfThreads = 1\n"
    "gevSeed = 9021967\n"
    "gevSignificantDigitsParameters = 16\n"
    "gevDecimalDigitsStats = 15\n"
    "[BasicTrustRegion]\nBTRTolerance = 1e-6\n";

void prepare(const std::filesystem::path& dir, const Case& c) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  writeFile("gu.mod", c.model);
  writeFile("gu.dat",
            readFile(std::string(KESTRUM_SOURCE_DIR) + "/examples/" + c.data));
  writeFile("gu.par", settings);
}

Report finished(int status, const Case& c) {
  EXPECT_EQ(0, status) << readFile("run.out");
  return kestrumtest::readReport("gu.rep", c.estimated);
}

using kestrumtest::expectRelative;

TEST(GeneratedEstimatorForms, BoxCoxAndLognormalPanelGiveTheResultsOfKestrum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(top / (std::string(c.name) + " kestrum"), c);
    const Report reference = finished(
        runCommand(std::string("\"") + KESTRUM_PROGRAM +
                   "\" gu gu.dat > run.out 2>&1"),
        c);
    prepare(top / (std::string(c.name) + " estimator"), c);
    kestrumtest::writeGeneratedSource("gu", "gu.dat");
    const std::string source = readFile("gu.cc");
    // The linear form, not the expressions' texts.
    EXPECT_NE(std::string::npos,
              source.find("// Code generated in qelLinearLogitCode"));
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        "gu.cc", "estimator", "-Wall -Wextra -pthread", "compile.log", true))
        << readFile("compile.log");
    EXPECT_EQ("", readFile("compile.log"));
    const Report r =
        finished(runCommand("./estimator gu gu.dat > run.out 2>&1"), c);
    expectRelative(reference.finalLogLikelihood, r.finalLogLikelihood, 1e-9,
                   "log-likelihood");
    for (const std::string& p : c.estimated) {
      ASSERT_EQ(1u, reference.parameters.count(p)) << p;
      ASSERT_EQ(1u, r.parameters.count(p)) << p;
      const kestrumtest::Reported& want = reference.parameters.at(p);
      const kestrumtest::Reported& got = r.parameters.at(p);
      expectRelative(want.value, got.value, 1e-9, p);
      expectRelative(want.stdErr, got.stdErr, 1e-7, p + " standard error");
      expectRelative(want.robustStdErr, got.robustStdErr, 1e-7,
                     p + " robust standard error");
    }
  }
  std::filesystem::current_path(top);
}

}  // namespace
