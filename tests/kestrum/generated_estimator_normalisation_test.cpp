// The verdicts that the items' scores give, and the steps up a nearly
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
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expectRelative.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

using kestrumtest::readFile;
using kestrumtest::runCommand;

std::string settings(const char* optimiser, int threads) {
  return std::string("[GEV]\ngevAlgo = \"") + optimiser +
         "\"\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 15\n"
         "gevDecimalDigitsStats = 12\n";
}

std::vector<int> threadCounts() {
  return kestrumtest::sanitizedBuild ? std::vector<int>{4}
                                     : std::vector<int>{1, 2, 4};
}

std::string edited(std::string text, const std::string& from,
                   const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::string kestrum =
    std::string("\"") + KESTRUM_PROGRAM + "\" m m.dat > run.out 2>&1";

// The folder `dir`, made the current one, with the model, the data and
// the parameters as m.mod, m.dat and m.par.
void prepare(const std::filesystem::path& dir, const std::string& model,
             const std::string& data, const std::string& par) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  kestrumtest::writeFile("m.mod", model);
  kestrumtest::writeFile("m.dat", data);
  kestrumtest::writeFile("m.par", par);
}

// kestrum under each optimiser, then the estimator written at each thread
// count and run under each optimiser, each in a folder of its own;
// `finished` reads a run in its folder.
void runEverywhere(const std::filesystem::path& top, const std::string& model,
                   const std::string& data,
                   const std::vector<const char*>& optimisers,
                   const std::function<void(int, const std::string&)>& finished) {
  for (const char* optimiser : optimisers) {
    SCOPED_TRACE(optimiser);
    prepare(top / (std::string("kestrum-") + optimiser), model, data,
            settings(optimiser, 1));
    finished(runCommand(kestrum), std::string("kestrum ") + optimiser);
  }
  for (const int threads : threadCounts()) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::filesystem::path built =
        top / ("estimator" + std::to_string(threads));
    prepare(built, model, data, settings(optimisers.front(), threads));
    kestrumtest::writeGeneratedSource("m", "m.dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary("m.cc", "estimator",
                                                   "-pthread", "compile.log",
                                                   true))
        << readFile("compile.log");
    for (const char* optimiser : optimisers) {
      SCOPED_TRACE(optimiser);
      prepare(built / optimiser, model, data, settings(optimiser, threads));
      finished(runCommand("../estimator m m.dat > run.out 2>&1"),
               "estimator at " + std::to_string(threads) + " threads " +
                   optimiser);
    }
  }
  std::filesystem::current_path(top);
}

}  // namespace

TEST(GeneratedEstimatorNormalisation, IsNotIdentifiedAtAnyThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  std::string model = readFile(std::string(KESTRUM_SOURCE_DIR) +
                               "/examples/logit.mod");
  model = edited(model, "B_COST        0       -10     10      0",
                 "B_COST        -0.3    -10     10      0\n"
                 "K_COST        0.2     -10     10      0");
  std::string lines = "[GeneralizedUtilities]\n";
  for (const char* a : {"1", "2", "3"}) {
    model = edited(model, std::string(" + B_COST * COST_") + a, "");
    lines += std::string(a) + " B_COST * exp( K_COST ) * COST_" + a + "\n";
  }
  model = edited(model, "[Expressions]", lines + "\n[Expressions]");
  const std::string data = readFile(std::string(KESTRUM_SOURCE_DIR) +
                                    "/examples/logit.dat");
  const std::set<std::string> names = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                       "B_COST", "K_COST"};
  const std::filesystem::path top = std::filesystem::current_path();
  prepare(top / "fixed",
          edited(model, "K_COST        0.2     -10     10      0",
                 "K_COST        0.2     -10     10      1"),
          data, settings("CFSQP", 1));
  ASSERT_EQ(0, runCommand(kestrum)) << readFile("run.out");
  const kestrumtest::Report fixed = kestrumtest::readReport("m.rep", names);
  std::filesystem::current_path(top);
  runEverywhere(top, model, data, {"KES", "DONLP2"},
                [&](int status, const std::string& run) {
                  SCOPED_TRACE(run);
                  const std::string screen = readFile("run.out");
                  ASSERT_EQ(0, status) << screen;
                  EXPECT_NE(std::string::npos,
                            screen.find("the items' scores do not move along "
                                        "the combination of B_COST and "
                                        "K_COST"))
                      << screen;
                  EXPECT_EQ(std::string::npos, screen.find("not a maximum"));
                  const kestrumtest::Report r =
                      kestrumtest::readReport("m.rep", names);
                  EXPECT_NEAR(fixed.finalLogLikelihood, r.finalLogLikelihood,
                              2e-6);
                  for (const char* member : {"B_COST", "K_COST"}) {
                    EXPECT_TRUE(std::isnan(r.parameters.at(member).stdErr))
                        << member;
                  }
                  for (const char* other : {"ASC_BUS", "ASC_TRAIN", "B_TIME"}) {
                    kestrumtest::expectRelative(
                        fixed.parameters.at(other).stdErr,
                        r.parameters.at(other).stdErr, 1e-3, other);
                  }
                });
}

TEST(GeneratedEstimatorNormalisation, StepsUpAFlatPairReachTheMaximum) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string model =
      readFile(kestrumtest::dataFile("verdicts/pair-1e8-wide.mod"));
  const std::string data =
      readFile(kestrumtest::dataFile("verdicts/pair-1e8-wide.dat"));
  // The rewritten model, on Z and D = (ZZ - Z) 1e8 (the difference exact:
  // Z and ZZ lie within a factor 2 of each other).
  std::string rewritten =
      edited(edited(model, "B1      0  -1e+09 1e+09 0", "S       0  -10 10 0"),
             "B2      0  -1e+09 1e+09 0", "BD      0  -10 10 0");
  for (const char* j : {"1", "2", "3"}) {
    rewritten = edited(rewritten, std::string("B1 * Z") + j + " + B2 * ZZ" + j,
                       std::string("S * Z") + j + " + BD * D" + j);
  }
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  std::string withD = line + " D1 D2 D3\n";
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::vector<double> v;
    for (double x; cells >> x;) v.push_back(x);
    if (v.size() != 11) continue;
    std::ostringstream row;
    row.precision(17);
    // ID CHOICE T1 T2 T3 Z1 Z2 Z3 ZZ1 ZZ2 ZZ3
    row << line << ' ' << (v[8] - v[5]) * 1e8 << ' ' << (v[9] - v[6]) * 1e8
        << ' ' << (v[10] - v[7]) * 1e8;
    withD += row.str() + "\n";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  prepare(top / "free", rewritten, withD, settings("CFSQP", 1));
  ASSERT_EQ(0, runCommand(kestrum)) << readFile("run.out");
  const double maximum =
      kestrumtest::readReport("m.rep", {}).finalLogLikelihood;
  ASSERT_TRUE(std::isfinite(maximum));
  std::filesystem::current_path(top);
  runEverywhere(top, model, data, {"KES", "DONLP2"},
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
