// The simulation-based simple-bounds optimiser ("KESMC") on a stand-in
// problem whose minimum moves with the number of draws in a known way:
// the draws schedule, convergence only with the user's draws, the log
// columns, the loop head (backup, then stop file), the user's draws in force
// after every end, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSimBasedOptimizationProblem.h"
#include "simple_bounds_support.h"
#include "testSupport.h"
#include "trIterationLog.h"
#include "trSimBasedSimpleBoundsAlgo.h"
#include "trSimpleBoundsAlgo.h"

namespace {

// A simulated problem that only records the counts it is given.
class StandInSim : public qelSimBasedOptimizationProblem {
 public:
  StandInSim(qelNonLinearProblem* p, unsigned long user)
      : qelSimBasedOptimizationProblem(p, user) {}
  void setAlgoNbrOfDraws(unsigned long n) override {
    algoNbrOfDraws = n;
    history.push_back(n);
  }
  std::vector<unsigned long> history;
};

// sum_i w_i (x_i - c_i - 1/n)^2 with n the draws in use: with n draws the
// minimum is c + 1/n, so a run that stopped below the user's R draws ends
// visibly away from c + 1/R.
struct DrawsQuadratic {
  DrawsQuadratic(unsigned long user,
                 const trVector& lower = {-10.0, -10.0, -10.0},
                 const trVector& upper = {10.0, 10.0, 10.0}) {
    auto shift = [this]() { return 1.0 / qelReal(sim->getAlgoNbrOfDraws()); };
    auto f = [this, shift](const trVector& x) {
      qelReal v = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const qelReal d = x[i] - c[i] - shift();
        v += w[i] * d * d;
      }
      return v;
    };
    auto g = [this, shift](const trVector& x) {
      trVector d(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) {
        d[i] = 2.0 * w[i] * (x[i] - c[i] - shift());
      }
      return d;
    };
    box.reset(new sbtest::BoxProblem(lower.size(), f, g, lower, upper));
    sim.reset(new StandInSim(&box->problem, user));
    box->function.onGradient = [this](unsigned long) {
      drawsAtGradient.push_back(sim->getAlgoNbrOfDraws());
    };
  }
  trVector c{0.5, -0.25, 0.0};
  trVector w{1.0, 10.0, 3.0};
  std::unique_ptr<sbtest::BoxProblem> box;
  std::unique_ptr<StandInSim> sim;
  std::vector<unsigned long> drawsAtGradient;
};

// The text of a message shown in the full form "[time]file:line  text".
std::string textOf(const std::string& shown) {
  const std::size_t close = shown.find(']');
  if (close == std::string::npos) return shown;
  const std::size_t gap = shown.find("  ", close);
  return gap == std::string::npos ? shown : shown.substr(gap + 2);
}

int countTexts(const RecordingScreen& screen, const std::string& text) {
  int n = 0;
  for (const std::string& shown : screen.lines) n += textOf(shown) == text;
  return n;
}

// The iteration lines: texts of the form "NNNNN/NNNNN ...".
std::vector<std::string> iterationLines(const RecordingScreen& screen) {
  std::vector<std::string> out;
  for (const std::string& shown : screen.lines) {
    const std::string l = textOf(shown);
    if (l.size() > 60 - 3 && l[5] == '/' && l[11] == ' ' && l[26] == '%') {
      out.push_back(l);
    }
  }
  return out;
}

unsigned long drawsOf(const std::string& line) {
  return std::stoul(line.substr(0, 5));
}

class SimBasedSimpleBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    qelParameters::the()->resetProcessState();
    std::remove("STOP");
  }
  void TearDown() override {
    std::remove("STOP");
    qelModelSpec::the()->setSpecFileWriter(qelModelSpec::qelSpecWriter());
    qelParameters::the()->resetProcessState();
  }
  ScreenConnection connection;
};

}  // namespace

TEST(SimBasedSimpleBoundsLog, LineFieldsByteForByte) {
  const std::string header = trIterationLog::drawsHeader();
  EXPECT_EQ(85u, header.size());
  EXPECT_EQ("Draws" + std::string(12, ' ') + "gmax ratio Iter" +
                std::string(3, ' ') + "radius" + std::string(8, ' ') +
                "f(x)" + std::string(5, ' ') + "Status" +
                std::string(11, ' ') + "rhok nFree",
            header);
  struct Case {
    unsigned long algo, user;
    qelReal gmax;
    unsigned int ratio;
    unsigned long iter;
    qelReal radius, f;
    const char* status;  // NULL: no conjugate-gradient step
    bool hasRatio;
    qelReal rho;
    unsigned long nFree;
    const char* marks;
    const char* line;
  };
  const Case cases[] = {
      {1000, 1000, 4.523e-3, 44, 7, 1.0, 2302.58509, "Converg ", true, 0.95,
       12, " ++",
       " 1000/ 1000 +4.52e-03   44%    7 1.00e+00 +2.3025851e+03 Converg  "
       "+9.50e-01 12  ++"},
      {10, 1000, 4.523e-3, 100, 1, 1.0, 2302.58509, NULL, false, 0.0, 0,
       " - ", "   10/ 1000 +4.52e-03  100%    1 1.00e+00 +2.3025851e+03  - "},
      // A short status name is filled with '*'; counts wider than 5 widen
      // the columns; a ratio of 0 is right-aligned.
      {123456, 1234567, 2.0, 0, 12, 0.5, -1.5, "NegCurv", true, -1.0, 0,
       " - ",
       "123456/1234567 +2.00e+00    0%   12 5.00e-01 -1.5000000e+00 *NegCurv "
       "-1.00e+00 0  - "},
  };
  for (const Case& c : cases) {
    std::ostringstream line;
    trIterationLog::writeDraws(line, c.algo, c.user, c.gmax, c.ratio);
    trIterationLog::writeIteration(line, c.iter, c.radius, c.f);
    if (c.status != NULL) trIterationLog::writeShortStatus(line, c.status);
    if (c.hasRatio) trIterationLog::writeRatio(line, c.rho, c.nFree);
    line << c.marks;
    EXPECT_EQ(c.line, line.str());
  }
  EXPECT_EQ(82u, std::string(cases[0].line).size());
  EXPECT_EQ(60u, std::string(cases[1].line).size());
}

TEST(SimBasedSimpleBoundsSchedule, NextCountAndRatioColumn) {
  // Whole sequences from 10 towards 1000 draws.
  struct Sequence {
    float factor;
    std::vector<unsigned long> counts;
  };
  const Sequence sequences[] = {
      {2.0f, {10, 20, 40, 80, 160, 320, 640, 1000}},
      {1.5f, {10, 15, 22, 33, 49, 73, 109, 163, 244, 366, 549, 823, 1000}},
  };
  for (const Sequence& s : sequences) {
    std::vector<unsigned long> got{10};
    while (got.back() < 1000) {
      got.push_back(
          trSimBasedSimpleBoundsAlgo::nextNbrOfDraws(got.back(), s.factor, 1000));
    }
    EXPECT_EQ(s.counts, got) << s.factor;
  }
  struct Step {
    unsigned long n;
    float factor;
    unsigned long user, next;
  };
  const Step steps[] = {
      {10, 1.05f, 1000, 11},        // trunc(10.5) = 10: one more at least
      {1, 1.5f, 1000, 2},           // trunc(1.5) = 1
      {640, 2.0f, 1000, 1000},      // capped at the user's count
      {4000000000ul, 1e30f, 5000000000ul, 5000000000ul},  // huge product
      {1000, 2.0f, 1000, 1000},     // at the user's count it stays there
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.next,
              trSimBasedSimpleBoundsAlgo::nextNbrOfDraws(s.n, s.factor, s.user))
        << s.n << " " << s.factor;
  }
  struct Ratio {
    qelReal gradientProgress, drawsProgress;
    unsigned int percent;
  };
  const qelReal inf = std::numeric_limits<qelReal>::infinity();
  const Ratio ratios[] = {
      {0.44, 1.0, 44},  {0.005, 0.01, 50}, {0.5, 0.01, 100},
      {inf, 0.01, 100}, {-0.5, 1.0, 0},    {std::nan(""), 1.0, 0},
      {0.0, 1.0, 0},    {0.999, 1.0, 99},
  };
  for (const Ratio& r : ratios) {
    EXPECT_EQ(r.percent, trSimBasedSimpleBoundsAlgo::ratioPercent(
                             r.gradientProgress, r.drawsProgress))
        << r.gradientProgress << " " << r.drawsProgress;
  }
}

// Few draws first, more as the gradient gets small, and convergence only
// with the user's draws, at the minimum for those draws.
TEST_F(SimBasedSimpleBounds, DrawsGrowToTheUsersNumberBeforeConvergence) {
  struct Case {
    float factor;
    std::vector<unsigned long> counts;
  };
  const Case cases[] = {
      {2.0f, {10, 20, 40, 80, 160, 320, 640, 1000}},
      {1.5f, {10, 15, 22, 33, 49, 73, 109, 163, 244, 366, 549, 823, 1000}},
  };
  for (long exact : {0L, 1L}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(exact) + " " + std::to_string(c.factor));
      connection.screen.lines.clear();
      qelParameters::the()->setBTRExactHessian(exact);
      qelParameters::the()->setBTRIncreaseDraws(c.factor);
      DrawsQuadratic q(1000);
      qelError* err = NULL;
      trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0,
                                      err);
      ASSERT_EQ(NULL, err);
      EXPECT_EQ("Convergence reached...", algo.run(err));
      EXPECT_EQ(NULL, err);
      EXPECT_EQ(2, algo.getTermStatus());
      // Set to the user's count for the start, then the schedule; nothing
      // to put back at convergence.
      std::vector<unsigned long> expected{1000};
      expected.insert(expected.end(), c.counts.begin(), c.counts.end());
      expected.push_back(1000);
      EXPECT_EQ(expected, q.sim->history);
      EXPECT_EQ(1000u, q.sim->getAlgoNbrOfDraws());
      EXPECT_EQ(0, connection.screen.count("Iterations stopped with"));

      const trVector x = algo.getSolution(err);
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(q.c[i] + 1e-3, x[i], 1e-5) << i;
      }
      EXPECT_EQ(1, countTexts(connection.screen, trIterationLog::drawsHeader()));
      const std::vector<std::string> lines = iterationLines(connection.screen);
      ASSERT_EQ(algo.nbrIter(), lines.size());
      for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ("/ 1000 ", lines[k].substr(5, 7)) << lines[k];
        EXPECT_NE(c.counts.end(), std::find(c.counts.begin(), c.counts.end(),
                                            drawsOf(lines[k])))
            << lines[k];
        // The line of a growth shows the ratio at 100%, and its count.
        if (k + 1 < lines.size() && drawsOf(lines[k + 1]) != drawsOf(lines[k])) {
          EXPECT_LT(drawsOf(lines[k]), drawsOf(lines[k + 1]));
          EXPECT_EQ(" 100%", lines[k].substr(22, 5)) << lines[k];
        }
      }
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(10u, drawsOf(lines.front()));
      EXPECT_EQ(" 1000/ 1000", lines.back().substr(0, 11));
    }
  }
}

// Started at the user's count, the run is the KES run: same iterations,
// same point.
TEST_F(SimBasedSimpleBounds, StartAtTheUsersDrawsRepeatsKes) {
  for (long exact : {0L, 1L}) {
    SCOPED_TRACE(exact);
    connection.screen.lines.clear();
    qelParameters::the()->setBTRExactHessian(exact);
    qelParameters::the()->setBTRStartDraws(5000);
    DrawsQuadratic q(1000);
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
    EXPECT_EQ("Convergence reached...", algo.run(err));
    const std::vector<std::string> lines = iterationLines(connection.screen);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) {
      EXPECT_EQ(" 1000/ 1000", l.substr(0, 11));
    }

    DrawsQuadratic kesProblem(1000);
    trSimpleBoundsAlgo kes(&kesProblem.box->problem, {3.0, 2.0, -4.0}, 1.0,
                           err);
    EXPECT_EQ("Convergence reached...", kes.run(err));
    EXPECT_EQ(kes.nbrIter(), algo.nbrIter());
    EXPECT_EQ(kes.getSolution(err), algo.getSolution(err));
    EXPECT_EQ(kes.getLowerBoundsLambda(), algo.getLowerBoundsLambda());
    EXPECT_EQ(NULL, err);
  }
}

// No iteration: the start is evaluated with the user's draws, again with
// the start count, and the user's count is back in force at the end.
TEST_F(SimBasedSimpleBounds, NoIterationPutsTheUsersDrawsBack) {
  qelParameters::the()->setBTRMaxIter(0);
  DrawsQuadratic q(1000);
  qelError* err = NULL;
  trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
  EXPECT_EQ("Maximum number of iterations reached", algo.run(err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(1, algo.getTermStatus());
  EXPECT_EQ(0u, algo.nbrIter());
  EXPECT_EQ(1, countTexts(connection.screen, trIterationLog::drawsHeader()));
  EXPECT_TRUE(iterationLines(connection.screen).empty());
  EXPECT_EQ((std::vector<unsigned long>{1000, 10}), q.drawsAtGradient);
  EXPECT_EQ(1, countTexts(connection.screen,
                          "Iterations stopped with 10 draws instead of 1000"));
  EXPECT_EQ(1000u, q.sim->getAlgoNbrOfDraws());
  // The value of the solution is then the one with the user's draws.
  const qelReal d0 = 3.0 - 0.5 - 1e-3, d1 = 2.0 + 0.25 - 1e-3,
                d2 = -4.0 - 1e-3;
  EXPECT_NEAR(d0 * d0 + 10.0 * d1 * d1 + 3.0 * d2 * d2,
              algo.getValueSolution(err), 1e-9);
}

// The stop file, created during the run, ends it at the next loop head,
// after that pass's backup: no multipliers, termStatus 0, the user's draws
// in force; a second run in the process repeats the first.
TEST_F(SimBasedSimpleBounds, StopFileAfterTheBackup) {
  qelParameters::the()->setgevSaveIntermediateResults(1);
  int backups = 0;
  qelModelSpec::the()->setSpecFileWriter(
      [&backups](const qelString&, qelError*&) { ++backups; });
  std::vector<std::string> firstLines;
  trVector firstSolution;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::remove("STOP");
    connection.screen.lines.clear();
    backups = 0;
    DrawsQuadratic q(1000);
    // Gradient 1 and 2 are the start's (user's draws, then 10).
    q.box->function.onGradient = [&q](unsigned long call) {
      q.drawsAtGradient.push_back(q.sim->getAlgoNbrOfDraws());
      if (call == 4) kestrumtest::writeFile("STOP", "");
    };
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    EXPECT_EQ("Iterations interrupted by the user", algo.run(err));
    std::cout.rdbuf(old);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(0, algo.getTermStatus());
    // The warning naming the file is the run's only word on it: no end
    // text, and no line end on standard output.
    EXPECT_EQ(1, countTexts(connection.screen,
                            "Iterations interrupted by the user with the "
                            "file STOP"));
    EXPECT_EQ(0, countTexts(connection.screen,
                            "Iterations interrupted by the user"));
    EXPECT_EQ("", out.str());
    EXPECT_TRUE(q.box->problem.getLagrangeLowerBounds().empty());
    EXPECT_EQ(trVector(3, 0.0), algo.getLowerBoundsLambda());
    EXPECT_EQ(trVector(3, 0.0), algo.getUpperBoundsLambda());
    EXPECT_EQ(1000u, q.sim->getAlgoNbrOfDraws());
    EXPECT_EQ(1000u, q.sim->history.back());
    EXPECT_EQ(1, connection.screen.count("Iterations stopped with"));
    const std::vector<std::string> lines = iterationLines(connection.screen);
    EXPECT_GE(lines.size(), 1u);
    EXPECT_EQ(algo.nbrIter(), lines.size());
    // One backup per completed pass and one for the interrupted pass.
    EXPECT_EQ(int(lines.size()) + 1, backups);
    EXPECT_EQ(0, countTexts(connection.screen, "Convergence reached..."));
    if (round == 0) {
      firstLines = lines;
      firstSolution = algo.getSolution(err);
    } else {
      EXPECT_EQ(firstLines, lines);
      EXPECT_EQ(firstSolution, algo.getSolution(err));
    }
  }
  // Present before the run: the start-up and one backup, no pass.
  kestrumtest::writeFile("STOP", "");
  backups = 0;
  DrawsQuadratic q(1000);
  qelError* err = NULL;
  trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
  EXPECT_EQ("Iterations interrupted by the user", algo.run(err));
  EXPECT_EQ(0u, algo.nbrIter());
  EXPECT_EQ(1, backups);
  EXPECT_EQ((trVector{3.0, 2.0, -4.0}), algo.getSolution(err));
  EXPECT_EQ(1000u, q.sim->getAlgoNbrOfDraws());
}

TEST_F(SimBasedSimpleBounds, ConstructionSettingsAndStartFailures) {
  // An infeasible start is projected onto the box.
  {
    connection.screen.lines.clear();
    DrawsQuadratic q(1000, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {-1.0, 0.5, 3.0}, 1.0, err);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(1, countTexts(connection.screen,
                            "Initial solution not feasible. Its projection "
                            "onto the feasible set is sued instead."));
    EXPECT_EQ((trVector{0.0, 0.5, 1.0}), algo.getSolution(err));
    EXPECT_EQ(0, algo.getTermStatus());
    EXPECT_EQ("Sim. based Trust region algorithm with simple bounds (KRW2000)",
              algo.getName());
  }
  // No simulated problem: one report, and a run refused.
  {
    connection.screen.lines.clear();
    const std::string text =
        "Error: Pointer to qelSimBasedOptimizationProblem is NULL. ";
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(NULL, {0.0}, 1.0, err);
    ASSERT_NE(nullptr, err);
    EXPECT_EQ(text, err->describe());
    EXPECT_EQ(1, connection.screen.count(text));
    EXPECT_EQ(text, algo.run(err));
    delete err;
  }
  // Settings refused at the start of the run, and starts that fail with
  // the user's draws or with the start count: each puts the user's count
  // back.
  struct Case {
    const char* name;
    long startDraws;
    float increase;
    unsigned long failingGradient;  // 0: none
    const char* text;
    const char* drawsWarning;
  };
  const Case cases[] = {
      {"start draws", 0, 2.0f, 0, "Error: BTRStartDraws must be at least 1",
       NULL},
      {"increase", 10, 1.0f, 0, "Error: BTRIncreaseDraws must be greater than 1",
       NULL},
      {"start at R", 10, 2.0f, 1,
       "Error: Numerical problem in function and gradient evaluation at the "
       "starting point",
       NULL},
      {"start at 10", 10, 2.0f, 2,
       "Error: Numerical problem in function and gradient evaluation at the "
       "starting point",
       "Iterations stopped with 10 draws instead of 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection.screen.lines.clear();
    qelParameters::the()->setBTRStartDraws(c.startDraws);
    qelParameters::the()->setBTRIncreaseDraws(c.increase);
    DrawsQuadratic q(1000);
    q.box->function.numericalFailureAt = c.failingGradient;
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(c.text, algo.run(err));
    ASSERT_NE(nullptr, err);
    EXPECT_EQ(c.text, err->describe());
    delete err;
    EXPECT_EQ(0u, algo.nbrIter());
    EXPECT_EQ(c.drawsWarning != NULL ? 1 : 0,
              connection.screen.count("Iterations stopped with"));
    if (c.drawsWarning != NULL) {
      EXPECT_EQ(1, countTexts(connection.screen, c.drawsWarning));
    }
    EXPECT_EQ(1000u, q.sim->getAlgoNbrOfDraws());
  }
}

namespace {

// The fields of a KESMC iteration line separated by blanks: 0 and 1 the
// draws, 5 the radius, 6 f(x).
std::vector<std::string> fieldsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

}  // namespace

// A ratio that is not a number neither accepts nor rejects: no mark, the
// point and the radius stay. A rejected step of no length (conjugate
// gradients that stop at the zero step, a candidate that fails) keeps the
// radius too.
TEST_F(SimBasedSimpleBounds, NaNRatioAndRejectedZeroStepKeepTheRadius) {
  for (bool zeroStep : {false, true}) {
    SCOPED_TRACE(zeroStep ? "zero step" : "NaN ratio");
    connection.screen.lines.clear();
    // All the draws from the start: no growth re-evaluates the start.
    qelParameters::the()->setBTRStartDraws(5000);
    DrawsQuadratic q(1000);
    sbtest::spoilFirstCandidate(q.box->function, zeroStep);
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
    EXPECT_EQ("Maximum number of iterations reached", algo.run(err));
    ASSERT_EQ(NULL, err);
    const std::vector<std::string> lines = iterationLines(connection.screen);
    ASSERT_EQ(2u, lines.size());
    const std::vector<std::string> first = fieldsOf(lines[0]);
    const std::vector<std::string> second = fieldsOf(lines[1]);
    ASSERT_GE(first.size(), 7u);
    ASSERT_GE(second.size(), 7u);
    EXPECT_EQ("1.00e+00", first[5]);
    EXPECT_EQ("1.00e+00", second[5]);
    EXPECT_EQ(first[6], second[6]);
    if (zeroStep) {
      EXPECT_EQ(" - ", lines[0].substr(lines[0].size() - 3)) << lines[0];
    } else {
      EXPECT_EQ("nan 3 ", lines[0].substr(lines[0].size() - 6)) << lines[0];
      EXPECT_NE((trVector{3.0, 2.0, -4.0}), algo.getSolution(err));
    }
  }
}

// A preconditioned step whose model value vanishes is rated like any other:
// BTRUsePreconditioner stays on and the zero step is accepted with its
// exact ratio.
TEST_F(SimBasedSimpleBounds, VanishingModelValueLeavesThePreconditionerOn) {
  qelParameters* s = qelParameters::the();
  s->setBTRUsePreconditioner(1);
  s->setBTRStartDraws(5000);
  s->setBTRMaxIter(3);
  s->setBTRExactHessian(1);
  // Conjugate gradients that accept the zero step at once.
  s->setTSFractionGradientRequired(2.0f);
  s->setTSExpTheta(0.0f);
  DrawsQuadratic q(1000);
  std::vector<long> settingAtGradient;
  q.box->function.onGradient = [&settingAtGradient, s](unsigned long) {
    settingAtGradient.push_back(s->getBTRUsePreconditioner());
  };
  qelError* err = NULL;
  trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {3.0, 2.0, -4.0}, 1.0, err);
  EXPECT_EQ("Maximum number of iterations reached", algo.run(err));
  ASSERT_EQ(NULL, err);
  const std::vector<std::string> lines = iterationLines(connection.screen);
  ASSERT_EQ(3u, lines.size());
  for (const std::string& l : lines) {
    EXPECT_EQ("+1.00e+00 3  ++ P", l.substr(l.size() - 17)) << l;
  }
  ASSERT_FALSE(settingAtGradient.empty());
  for (long v : settingAtGradient) EXPECT_EQ(1, v);
  EXPECT_EQ(1, s->getBTRUsePreconditioner());
}

// A minimum on a vertex of the box: the Cauchy point that puts the last
// variables on their bounds is the candidate and is accepted, the run
// converges there with the multipliers of the problem's own computation
// (both non-negative). The iteration limit, short of it, stores none.
TEST_F(SimBasedSimpleBounds, MinimumOnAVertexConvergesWithItsMultipliers) {
  // Minimum for 1000 draws at c + 0.001 = (0.501, -0.249, 0.001),
  // outside the box on every axis.
  const trVector lower{-1.0, 0.0, 0.5};
  const trVector upper{0.2, 1.0, 2.0};
  const trVector vertex{0.2, 0.0, 0.5};
  for (long maxIter : {1000L, 1L}) {
    SCOPED_TRACE(maxIter);
    qelParameters::the()->setBTRMaxIter(maxIter);
    DrawsQuadratic q(1000, lower, upper);
    qelError* err = NULL;
    trSimBasedSimpleBoundsAlgo algo(q.sim.get(), {-0.5, 0.9, 1.8}, 1.0, err);
    const qelString end = algo.run(err);
    ASSERT_EQ(NULL, err);
    trVector x = algo.getSolution(err);
    if (maxIter == 1) {
      EXPECT_EQ("Maximum number of iterations reached", end);
      EXPECT_EQ(1, algo.getTermStatus());
      EXPECT_TRUE(q.box->problem.getLagrangeLowerBounds().empty());
      EXPECT_EQ(trVector(3, 0.0), algo.getLowerBoundsLambda());
      EXPECT_EQ(trVector(3, 0.0), algo.getUpperBoundsLambda());
      continue;
    }
    EXPECT_EQ("Convergence reached...", end);
    EXPECT_EQ(2, algo.getTermStatus());
    EXPECT_EQ(vertex, x);
    const trVector lambdaL = q.box->problem.getLagrangeLowerBounds();
    const trVector lambdaU = q.box->problem.getLagrangeUpperBounds();
    EXPECT_EQ(lambdaL, algo.getLowerBoundsLambda());
    EXPECT_EQ(lambdaU, algo.getUpperBoundsLambda());
    q.box->problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(3u, lambdaL.size());
    ASSERT_EQ(3u, lambdaU.size());
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(q.box->problem.getLagrangeLowerBounds()[i], lambdaL[i], 1e-9);
      EXPECT_NEAR(q.box->problem.getLagrangeUpperBounds()[i], lambdaU[i], 1e-9);
      EXPECT_GE(lambdaL[i], 0.0);
      EXPECT_GE(lambdaU[i], 0.0);
    }
    // 2 w (x - c - 1/1000) at the bound, by hand.
    EXPECT_NEAR(-2.0 * 1.0 * (0.2 - 0.501), lambdaU[0], 1e-9);
    EXPECT_NEAR(2.0 * 10.0 * (0.0 + 0.249), lambdaL[1], 1e-9);
    EXPECT_NEAR(2.0 * 3.0 * (0.5 - 0.001), lambdaL[2], 1e-9);
  }
}
