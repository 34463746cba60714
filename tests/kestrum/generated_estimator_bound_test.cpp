// Verdicts along a nearly flat pair in a box, in kestrum and in the
// generated estimator at one, two and four threads, on two logits of
// logit.dat (tests/data/verdicts):
// - pair-1e9-bound: B_Z * Z9, Z9 = TIME + 1e-9 of its spread times a
//   normal draw, B_TIME bounded by +-10. The log-likelihood rises along
//   the pair to B_TIME's upper bound, where the maximum over the box holds
//   it. Under DONLP2 and CFSQP every program reports B_TIME exactly at 10,
//   held there with the sentence that says so, and B_Z with the standard
//   error of the model with B_TIME fixed at 10, fitted by kestrum by
//   itself; none says the point is not a maximum or that the model is not
//   identified.
// - pair-1e8-box: B_Z * ZZ beside B_TIME * TIME, ZZ = TIME + 1e-8 of its
//   spread times a draw, both in [-10, 10] with B_Z <= 5, the maximum
//   along the pair at B_Z = 4.5 (make_pair_1e8_box.py). CFSQP stops near
//   B_Z = -0.02 in every program, from where the log-likelihood rises by
//   a few hundred units of the last place of its value to B_Z's bound.
//   Each program's values carry their own rounding (the threads sum the
//   sample in slices), and the verdict is the same wherever runs end at
//   one point: at CFSQP's end, some 300 times the last place of the
//   log-likelihood below the bound's, that the point is not a maximum, a
//   search from it rising at least as far as the bound along the pair.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "expectRelative.h"
#include "generatedEstimatorRuns.h"
#include "reportReader.h"
#include "testSupport.h"
#include "textEdits.h"

namespace {

using kestrumtest::readFile;
using kestrumtest::runCommand;

const std::set<std::string> estimated = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                         "B_COST", "B_Z"};
const std::vector<const char*> optimisers = {"DONLP2", "CFSQP"};

// The case `name` of tests/data/verdicts as pair.mod and pair.dat, B_TIME
// fixed at 10 where `fixed`.
generatedruns::Case pairCase(const std::string& name, bool fixed) {
  generatedruns::Case c;
  c.name = "pair";
  c.model = readFile(kestrumtest::dataFile("verdicts/" + name + ".mod"));
  if (fixed) {
    c.model = kestrumtest::edited(c.model,
                                  "B_TIME        0       -10     10      0",
                                  "B_TIME        10      -10     10      1");
  }
  c.data = readFile(kestrumtest::dataFile("verdicts/" + name + ".dat"));
  return c;
}

// Each run of the case `name`: kestrum under each optimiser, then the
// estimator written at each thread count and run under each optimiser.
// `finished` reads a run, in its folder, given its exit status and name.
void runEverywhere(
    const std::filesystem::path& top, const std::string& name,
    const std::function<void(int, const std::string&)>& finished) {
  generatedruns::runEverywhere(top, pairCase(name, false), optimisers,
                               "CFSQP", finished);
}

// The report and screen of a finished run, checked as pair-1e9-bound
// wants them.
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
  const generatedruns::Case fixed = pairCase("pair-1e9-bound", true);
  generatedruns::prepare(top / "fixed", fixed,
                         generatedruns::settings("CFSQP", 1));
  ASSERT_EQ(0, runCommand(generatedruns::kestrumCommand(fixed)))
      << readFile("run.out");
  const double bzError =
      kestrumtest::readReport("pair.rep", estimated).parameters.at("B_Z").stdErr;
  ASSERT_GT(bzError, 0.0);
  runEverywhere(top, "pair-1e9-bound", [&](int status, const std::string&) {
    expectHeldAtTen(status, bzError);
  });
}

// Where a run ended and what it said there: whether the report's
// diagnostic says that the point is not a maximum, and the rise that the
// search from the point found ("ends R higher at best").
struct Ending {
  std::string run;
  double bTime = NAN;
  double bz = NAN;
  std::string verdict;
  double rise = NAN;
};

Ending endingOf(int status, const std::string& run) {
  Ending e;
  e.run = run;
  const std::string screen = readFile("run.out");
  EXPECT_EQ(0, status) << screen;
  const kestrumtest::Report r = kestrumtest::readReport("pair.rep", estimated);
  if (r.parameters.count("B_Z") == 0) return e;
  e.bTime = r.parameters.at("B_TIME").value;
  e.bz = r.parameters.at("B_Z").value;
  e.verdict = readFile("pair.rep").find("The point is not a maximum") !=
                      std::string::npos
                  ? "not a maximum"
                  : "a maximum";
  const std::string search = "A search from the point (";
  const size_t line = screen.find(search);
  if (line != std::string::npos) {
    const std::string ends = ", ends ";
    const size_t at = screen.find(ends, line);
    const size_t higher = screen.find(" higher at best", line);
    if (at != std::string::npos && higher != std::string::npos &&
        higher < screen.find('\n', line)) {
      e.rise = std::strtod(screen.c_str() + at + ends.size(), nullptr);
    }
  }
  return e;
}

TEST(GeneratedEstimatorBound, GivesOneVerdictAtOnePointAtAnyThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // make_pair_1e8_box.py: from B_Z = -0.0198616, the others at their best,
  // the log-likelihood rises by 5.75587e-10 to B_Z = 5.
  const double whereCfsqpStops = -0.0198616;
  const double riseToBound = 5.75587e-10;
  std::vector<Ending> endings;
  runEverywhere(std::filesystem::current_path(), "pair-1e8-box",
                [&](int status, const std::string& run) {
                  endings.push_back(endingOf(status, run));
                });
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.run);
    if (e.run.find("CFSQP") == std::string::npos) continue;
    EXPECT_NEAR(whereCfsqpStops, e.bz, 1e-6);
    EXPECT_EQ("not a maximum", e.verdict);
    // The search rises at least as far as the bound along the pair, the
    // others re-estimated beside it.
    EXPECT_LE(0.99 * riseToBound, e.rise);
  }
  // Runs that end at one point (to 1e-9 in each coefficient of the pair,
  // its rounding between the programs' paths being 1e-10) give one verdict
  // there.
  for (size_t i = 0; i < endings.size(); ++i) {
    for (size_t j = i + 1; j < endings.size(); ++j) {
      const Ending& a = endings[i];
      const Ending& b = endings[j];
      if (!(std::fabs(a.bz - b.bz) <= 1e-9) ||
          !(std::fabs(a.bTime - b.bTime) <= 1e-9)) {
        continue;
      }
      EXPECT_EQ(a.verdict, b.verdict)
          << a.run << " and " << b.run << " end at B_Z " << a.bz;
    }
  }
}

}  // namespace
