// The verdicts that the observations' scores give, and the steps up a nearly
// flat combination that take their slope from them, in kestrum and in the
// generated estimator at one, two and four threads (each block of the
// sample fills a factor of its scores and sums its slopes; the factors
// are merged in block order):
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
// - beside an attribute far from 0 beside its spread, whose scores are
//   small sums of large terms: examples/mnl.mod with mu free and every
//   time shifted by 4000 minutes (an exact invariance): not identified in
//   every program, whose factors of the scores read the null against the
//   same rounding of the terms (before, the estimator took its scores' own
//   rounding and fell back to the Hessian's verdict).
// - tests/data/verdicts/near-copy-large-mean, an attribute of mean 1e6 and
//   its copy that differs from it by rounding, some ten spacings of the
//   doubles there: the scores leave the pair null within their rounding,
//   at the point and beside it, whatever the log-likelihood's values over
//   the reach show. No program calls it an invariance of the scores nor
//   reads a rise along it (the search holds it by B2); each withholds B1
//   and B2 and gives the others the figures of the model with one of them
//   fixed: BC's that of the model rewritten on X and Y - X with the
//   difference's coefficient fixed at 0, fitted by kestrum by itself, to
//   1e-3 (fixing it at the estimates' value moves it by 1e-4).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataTable.h"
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

// The rounding within which the screen says the scores' singular value
// lies ("within their rounding, 1.45808e-13,"), or none.
std::optional<double> roundingOnScreen(const std::string& screen) {
  const std::string marker = "within their rounding, ";
  const std::size_t at = screen.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(screen.substr(at + marker.size()));
}

TEST(GeneratedEstimatorNormalisation, IsNotIdentifiedBesideALargeMean) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  Case shifted{"m", kestrumtest::example("mnl.mod"),
               kestrumtest::example("mnl.dat")};
  for (const char* time : {"TRAIN_TT", "SM_TT", "CAR_TT"}) {
    const std::string t(time);
    shifted.model = edited(shifted.model, t + "_SCALED = " + t + " / 100",
                           t + "_SCALED = ( " + t + " + 4000 ) / 100");
  }
  shifted.model = edited(shifted.model, "[Model]",
                         "[Mu]\n1 0.001 10 0\n\n[Model]");
  const struct {
    Case c;
    const char* combination;
  } cases[] = {{shifted, "ASC_CAR, ASC_TRAIN, B_COST, B_TIME and Mu"}};
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{3}
                                       : std::vector<int>{1, 3};
  const std::filesystem::path top = std::filesystem::current_path();
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.combination);
    std::optional<double> kestrumRounding;
    double kestrumValue = 0.0;
    generatedruns::runEverywhere(
        top / ("case" + std::to_string(++n)), k.c, {"KES"}, "KES",
        [&](int status, const std::string& run) {
          SCOPED_TRACE(run);
          const std::string screen = readFile("run.out");
          ASSERT_EQ(0, status) << screen;
          EXPECT_NE(std::string::npos,
                    screen.find(std::string("no observation's scores move "
                                            "along the combination of ") +
                                k.combination))
              << screen;
          EXPECT_EQ(std::string::npos, screen.find("ot a maximum"));
          const std::optional<double> rounding = roundingOnScreen(screen);
          ASSERT_TRUE(rounding.has_value()) << screen;
          const double value =
              kestrumtest::readReport("m.rep", {}).finalLogLikelihood;
          if (!kestrumRounding) {
            kestrumRounding = rounding;
            kestrumValue = value;
            return;
          }
          // The rounding that the sizes of the terms give along the null,
          // printed to six digits.
          kestrumtest::expectRelative(*kestrumRounding, *rounding, 1e-5,
                                      "the scores' rounding");
          kestrumtest::expectRelative(kestrumValue, value, 1e-10,
                                      "log-likelihood");
        },
        threads);
  }
}

// The near copy rewritten as S * X + BD * D, S = B1 + B2, D = (Y - X) 1e9
// (the difference exact, X and Y within a factor 2 of each other) and BD =
// B2 / 1e9: the same model without the cancellation.
Case nearCopyOnItsDifference(const Case& c) {
  Case out = c;
  out.model = edited(
      edited(c.model, "B1       0      -1e30  1e30   0", "S  0 -100 100 0"),
      "B2       0      -1e30  1e30   0", "BD 0 -1e30 1e30 0");
  for (const char* j : {"1", "2", "3"}) {
    out.model = edited(out.model, std::string("B1 * X_") + j + " + B2 * Y_" + j,
                       std::string("S * X_") + j + " + BD * D_" + j);
  }
  kestrumtest::DataTable t = kestrumtest::DataTable::parsed(c.data);
  for (std::vector<double>& row : t.rows) {
    for (const char* j : {"1", "2", "3"}) {
      row.push_back((row[t.column(std::string("Y_") + j)] -
                     row[t.column(std::string("X_") + j)]) *
                    1e9);
    }
  }
  for (const char* j : {"1", "2", "3"}) {
    t.names.push_back(std::string("D_") + j);
  }
  out.data = t.text();
  return out;
}

TEST(GeneratedEstimatorNormalisation, ANearCopyBesideALargeMeanIsNoInvariance) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const Case copy{
      "m", readFile(kestrumtest::dataFile("verdicts/near-copy-large-mean.mod")),
      readFile(kestrumtest::dataFile("verdicts/near-copy-large-mean.dat"))};
  const std::filesystem::path top = std::filesystem::current_path();
  ASSERT_EQ(0, runKestrumIn(top / "rewritten", nearCopyOnItsDifference(copy)))
      << readFile("run.out");
  Case held = nearCopyOnItsDifference(copy);
  held.model = edited(held.model, "BD 0 -1e30 1e30 0", "BD 0 -1e30 1e30 1");
  ASSERT_EQ(0, runKestrumIn(top / "held", held)) << readFile("run.out");
  const double heldError =
      kestrumtest::readReport("m.rep", {"BC"}).parameters.at("BC").stdErr;
  ASSERT_GT(heldError, 0.0);
  std::filesystem::current_path(top);
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{3}
                                       : std::vector<int>{1, 3};
  generatedruns::runEverywhere(
      top / "copy", copy, optimisers, optimisers.front(),
      [&](int status, const std::string& run) {
        SCOPED_TRACE(run);
        const std::string screen = readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        EXPECT_EQ(std::string::npos, screen.find("no observation's scores move"))
            << screen;
        EXPECT_EQ(std::string::npos, screen.find("ot a maximum")) << screen;
        const kestrumtest::Report r =
            kestrumtest::readReport("m.rep", {"B1", "B2", "BC"});
        for (const char* member : {"B1", "B2"}) {
          ASSERT_EQ(1u, r.parameters.count(member)) << member;
          EXPECT_TRUE(std::isnan(r.parameters.at(member).stdErr)) << member;
        }
        kestrumtest::expectRelative(heldError, r.parameters.at("BC").stdErr,
                                    1e-3, "BC");
      },
      threads);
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
