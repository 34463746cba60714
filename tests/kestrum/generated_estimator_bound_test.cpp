// A bound met along a nearly flat direction, in kestrum and in the
// generated estimator at one thread and at four: the logit of logit.dat
// with B_Z * Z9, Z9 = TIME + 1e-9 of its spread times a normal draw
// (tests/data/verdicts/pair-1e9-bound), B_TIME bounded by +-10. The
// log-likelihood rises along the pair to B_TIME's upper bound, where the
// maximum over the box holds it. Under DONLP2 and CFSQP every program
// reports B_TIME exactly at 10, held there with the sentence that says so,
// and B_Z with the standard error of the model with B_TIME fixed at 10,
// fitted by kestrum by itself; none says the point is not a maximum or
// that the model is not identified.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "expectRelative.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

using kestrumtest::readFile;
using kestrumtest::runCommand;

const std::set<std::string> estimated = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                         "B_COST", "B_Z"};

std::string settings(const char* optimiser, int threads) {
  return std::string("[GEV]\ngevAlgo = \"") + optimiser +
         "\"\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 15\n"
         "gevDecimalDigitsStats = 12\n";
}

// The folder `dir`, made the current one, with the case's data, its model
// (B_TIME fixed at 10 where `fixed`) and the parameters.
void prepare(const std::filesystem::path& dir, bool fixed,
             const std::string& par) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::string model =
      readFile(kestrumtest::dataFile("verdicts/pair-1e9-bound.mod"));
  if (fixed) {
    const std::string free = "B_TIME        0       -10     10      0";
    const size_t at = model.find(free);
    ASSERT_NE(std::string::npos, at);
    model.replace(at, free.size(), "B_TIME        10      -10     10      1");
  }
  kestrumtest::writeFile("pair.mod", model);
  kestrumtest::writeFile(
      "pair.dat", readFile(kestrumtest::dataFile("verdicts/pair-1e9-bound.dat")));
  kestrumtest::writeFile("pair.par", par);
}

// The report and screen of a finished run, checked as the case wants them.
void expectHeldAtTen(int status, double wantBzError) {
  const std::string screen = readFile("run.out");
  ASSERT_EQ(0, status) << screen;
  const kestrumtest::Report r = kestrumtest::readReport("pair.rep", estimated);
  ASSERT_EQ(1u, r.parameters.count("B_TIME"));
  EXPECT_EQ(10.0, r.parameters.at("B_TIME").value);
  EXPECT_EQ(0.0, r.parameters.at("B_TIME").stdErr);
  kestrumtest::expectRelative(wantBzError, r.parameters.at("B_Z").stdErr,
                              1e-5, "B_Z standard error");
  EXPECT_NE(std::string::npos,
            screen.find("With B_TIME held at its bound 10, the reports give "
                        "the maximum of the model with it held"))
      << screen;
  EXPECT_EQ(std::string::npos, screen.find("not identified")) << screen;
  EXPECT_EQ(std::string::npos, screen.find("not a maximum")) << screen;
}

TEST(GeneratedEstimatorBound, HoldsTheBoundThatTheFlatPairRisesToAtAnyThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::filesystem::path top = std::filesystem::current_path();
  const std::string kestrum =
      std::string("\"") + KESTRUM_PROGRAM + "\" pair pair.dat > run.out 2>&1";
  prepare(top / "fixed", true, settings("CFSQP", 1));
  ASSERT_EQ(0, runCommand(kestrum)) << readFile("run.out");
  const double bzError =
      kestrumtest::readReport("pair.rep", estimated).parameters.at("B_Z").stdErr;
  ASSERT_GT(bzError, 0.0);
  const char* const optimisers[] = {"DONLP2", "CFSQP"};
  for (const char* optimiser : optimisers) {
    SCOPED_TRACE(optimiser);
    prepare(top / (std::string("kestrum-") + optimiser), false,
            settings(optimiser, 1));
    expectHeldAtTen(runCommand(kestrum), bzError);
  }
  const std::vector<int> counts = kestrumtest::sanitizedBuild
                                      ? std::vector<int>{4}
                                      : std::vector<int>{1, 4};
  for (const int threads : counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::filesystem::path dir =
        top / ("estimator" + std::to_string(threads));
    prepare(dir, false, settings("CFSQP", threads));
    kestrumtest::writeGeneratedSource("pair", "pair.dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        "pair.cc", "estimator", "-pthread", "compile.log", true))
        << readFile("compile.log");
    for (const char* optimiser : optimisers) {
      SCOPED_TRACE(optimiser);
      kestrumtest::writeFile("pair.par", settings(optimiser, threads));
      expectHeldAtTen(runCommand("./estimator pair pair.dat > run.out 2>&1"),
                      bzError);
    }
  }
  std::filesystem::current_path(top);
}

}  // namespace
