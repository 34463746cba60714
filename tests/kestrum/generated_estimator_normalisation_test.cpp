// The verdicts that the observations' scores give, and the steps up a nearly
// flat combination that take their slope from them, in kestrum and in the
// generated estimator at one, two and four threads (each thread fills a
// factor of its scores and sums its slopes; the factors are merged in
// thread order):
// - examples/logit.mod with its cost coefficient written B_COST * exp(
//   K_COST ): not identified along that combination in every program, both
//   members withheld, and the other coefficients with the standard errors
//   of the model with K_COST fixed, fitted by kestrum by itself.
// - tests/data/verdicts/pair-1e8-wide: a pair 1e-8 of its spread apart in
//   a box of +-1e9, where the optimisers stop far below the maximum along
//   the pair; every program's steps end within 1e-6 of the free maximum,
//   that of the model rewritten on Z and the difference ZZ - Z, fitted by
//   kestrum by itself (before, the estimator's stopped up to 8.4e-3 short,
//   where depending on the thread count).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "expectRelative.h"
#include "generatedEstimatorRuns.h"
#include "pairOnItsDifference.h"
#include "reportReader.h"
#include "testSupport.h"
#include "textEdits.h"

namespace {

using generatedruns::Case;
using kestrumtest::edited;
using kestrumtest::readFile;
using kestrumtest::runCommand;

const std::vector<const char*> optimisers = {"KES", "DONLP2"};

// kestrum under CFSQP on the case, in the folder `dir`, left the current
// one with its report and screen; its exit status.
int runKestrumIn(const std::filesystem::path& dir, const Case& c) {
  generatedruns::prepare(dir, c, generatedruns::settings("CFSQP", 1));
  return runCommand(generatedruns::kestrumCommand(c));
}

}  // namespace

TEST(GeneratedEstimatorNormalisation, IsNotIdentifiedAtAnyThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  Case c{"m", kestrumtest::example("logit.mod"),
         kestrumtest::example("logit.dat")};
  c.model = edited(c.model, "B_COST        0       -10     10      0",
                   "B_COST        -0.3    -10     10      0\n"
                   "K_COST        0.2     -10     10      0");
  std::string lines = "[GeneralizedUtilities]\n";
  for (const char* a : {"1", "2", "3"}) {
    c.model = edited(c.model, std::string(" + B_COST * COST_") + a, "");
    lines += std::string(a) + " B_COST * exp( K_COST ) * COST_" + a + "\n";
  }
  c.model = edited(c.model, "[Expressions]", lines + "\n[Expressions]");
  const std::set<std::string> names = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                       "B_COST", "K_COST"};
  const std::filesystem::path top = std::filesystem::current_path();
  Case fixedCase = c;
  fixedCase.model = edited(c.model, "K_COST        0.2     -10     10      0",
                           "K_COST        0.2     -10     10      1");
  ASSERT_EQ(0, runKestrumIn(top / "fixed", fixedCase)) << readFile("run.out");
  const kestrumtest::Report fixed = kestrumtest::readReport("m.rep", names);
  std::filesystem::current_path(top);
  generatedruns::runEverywhere(
      top, c, optimisers, optimisers.front(),
      [&](int status, const std::string& run) {
        SCOPED_TRACE(run);
        const std::string screen = readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        EXPECT_NE(std::string::npos,
                  screen.find("no observation's scores move along the "
                              "combination of B_COST and K_COST"))
            << screen;
        EXPECT_EQ(std::string::npos, screen.find("not a maximum"));
        const kestrumtest::Report r = kestrumtest::readReport("m.rep", names);
        EXPECT_NEAR(fixed.finalLogLikelihood, r.finalLogLikelihood, 2e-6);
        for (const char* member : {"B_COST", "K_COST"}) {
          EXPECT_TRUE(std::isnan(r.parameters.at(member).stdErr)) << member;
        }
        for (const char* other : {"ASC_BUS", "ASC_TRAIN", "B_TIME"}) {
          kestrumtest::expectRelative(fixed.parameters.at(other).stdErr,
                                      r.parameters.at(other).stdErr, 1e-3,
                                      other);
        }
      });
}

TEST(GeneratedEstimatorNormalisation, StepsUpAFlatPairReachTheMaximum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const Case c{"m",
               readFile(kestrumtest::dataFile("verdicts/pair-1e8-wide.mod")),
               readFile(kestrumtest::dataFile("verdicts/pair-1e8-wide.dat"))};
  const kestrumtest::PairOnItsDifference rewritten =
      kestrumtest::pairOnItsDifference(c.model, c.data);
  const std::filesystem::path top = std::filesystem::current_path();
  ASSERT_EQ(0, runKestrumIn(top / "free",
                            Case{"m", rewritten.model, rewritten.data}))
      << readFile("run.out");
  const double maximum =
      kestrumtest::readReport("m.rep", {}).finalLogLikelihood;
  ASSERT_TRUE(std::isfinite(maximum));
  std::filesystem::current_path(top);
  generatedruns::runEverywhere(
      top, c, optimisers, optimisers.front(),
      [&](int status, const std::string& run) {
        SCOPED_TRACE(run);
        const std::string screen = readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        const double reached =
            kestrumtest::readReport("m.rep", {}).finalLogLikelihood;
        EXPECT_NEAR(maximum, reached, 1e-6) << screen;
        EXPECT_EQ(std::string::npos, screen.find("not a maximum"));
      });
}
