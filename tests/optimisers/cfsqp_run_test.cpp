// Whole runs of the feasible SQP routines on small problems with known
// solutions, through the test driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cfsqp_driver.h"
#include "cfsqp_messages.h"
#include "mycfsqp.h"
#include "qelTypes.h"

namespace {

// Checks complete optimisation runs against small problems whose answers can be worked out by
// hand. Each test fills a CfsqpTestProblem, passes it to runCfsqp and judges the returned code,
// point, values, multipliers or phase count. stationarity() rebuilds the optimality condition from
// the analytic gradients, so wrong multipliers show even when the point is right. Tests of
// messages keep a MessageLog alive during the run and read its texts afterwards. The solver keeps
// state for the whole process, which the fixture resets after a test but not between several runs
// inside one test.
class CfsqpRun : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has left the test body early, so what a broken run leaves
  // behind does not reach the next test.
  void TearDown() override { resetCfsqpRunState(); }
};

// A problem with its solution and its analytic gradients.
struct Known {
  // Labels the failure messages, since several problems share one test body.
  const char* name;
  CfsqpTestProblem problem;
  // One entry per variable, in the order of the problem's x; expectSolved compares the sizes
  // before it indexes.
  std::vector<double> xstar;
  // A value of exactly 0 makes expectSolved switch from a relative to an absolute tolerance.
  double fstar;
};

// The default bounds of 1e10 either way lie so far out that they do not touch the solutions here.
// x0 must hold n values, since nothing here checks its length.
CfsqpTestProblem boxed(int n, std::vector<double> x0, double lo = -1e10,
                       double up = 1e10) {
  CfsqpTestProblem p;
  p.nparam = n;
  p.x0 = x0;
  p.lower.assign(n, lo);
  p.upper.assign(n, up);
  return p;
}

// HS 21: min 0.01 x1^2 + x2^2 - 100, 10 x1 - x2 >= 10, 2 <= x1 <= 50,
// |x2| <= 50.
Known hs21() {
  // The start (-1, -1) breaks both the lower bound x1 >= 2 and the inequality, whose value there
  // is 10 + 10 - 1 = 19. At the solution (2, 0) the inequality is slack at -10 and the bound on x1
  // is what holds the point: f = 0.04 - 100 = -99.96.
  CfsqpTestProblem p = boxed(2, {-1, -1});
  p.lower = {2, -50};
  p.upper = {50, 50};
  // With nineqn left at 0 this one inequality counts as linear.
  p.nineq = 1;
  p.f = [](int, const double* x) {
    return 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 0.02 * x[0];
    g[1] = 2 * x[1];
  };
  // The form 10 x1 - x2 >= 10 is turned round, because a constraint holds when its value is at
  // most 0.
  p.g = [](int, const double* x) { return 10 - 10 * x[0] + x[1]; };
  p.dg = [](int, const double*, double* g) {
    g[0] = -10;
    g[1] = 1;
  };
  return {"HS21", p, {2, 0}, -99.96};
}

// HS 35: a convex quadratic with one linear inequality and x >= 0.
Known hs35() {
  // The start gives 0.5 + 0.5 + 1 - 3 = -1, so it is feasible. At the solution the constraint is
  // active, 12/9 + 7/9 + 8/9 = 3, and the objective's gradient (-2/9, -2/9, -4/9) is cancelled by
  // a multiplier of 2/9.
  CfsqpTestProblem p = boxed(3, {0.5, 0.5, 0.5});
  p.lower = {0, 0, 0};
  p.nineq = 1;
  p.f = [](int, const double* x) {
    return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] +
           2 * x[1] * x[1] + x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
  };
  p.g = [](int, const double* x) { return x[0] + x[1] + 2 * x[2] - 3; };
  p.dg = [](int, const double*, double* g) {
    g[0] = 1;
    g[1] = 1;
    g[2] = 2;
  };
  return {"HS35", p, {4.0 / 3, 7.0 / 9, 4.0 / 9}, 1.0 / 9};
}

// HS 43: three nonlinear inequalities.
Known hs43() {
  // The origin is strictly feasible, with values -8, -10 and -5. At (0, 1, 2, -1) the first and
  // third constraints are 0 and the second is -1, so the multipliers that balance the gradient
  // (-5, -3, -13, 5) are 1, 0 and 2.
  CfsqpTestProblem p = boxed(4, {0, 0, 0, 0});
  p.nineqn = 3;
  // nineq counts the nonlinear inequalities too, so 3 and 3 means that there are no linear ones.
  p.nineq = 3;
  p.f = [](int, const double* x) {
    return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] -
           5 * x[0] - 5 * x[1] - 21 * x[2] + 7 * x[3];
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 2 * x[0] - 5;
    g[1] = 2 * x[1] - 5;
    g[2] = 4 * x[2] - 21;
    g[3] = 2 * x[3] + 7;
  };
  p.g = [](int j, const double* x) {
    if (j == 1) {
      return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[0] -
             x[1] + x[2] - x[3] - 8;
    }
    if (j == 2) {
      return x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] + 2 * x[3] * x[3] -
             x[0] - x[3] - 10;
    }
    return 2 * x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + 2 * x[0] - x[1] -
           x[3] - 5;
  };
  p.dg = [](int j, const double* x, double* g) {
    if (j == 1) {
      g[0] = 2 * x[0] + 1;
      g[1] = 2 * x[1] - 1;
      g[2] = 2 * x[2] + 1;
      g[3] = 2 * x[3] - 1;
    } else if (j == 2) {
      g[0] = 2 * x[0] - 1;
      g[1] = 4 * x[1];
      g[2] = 2 * x[2];
      g[3] = 4 * x[3] - 1;
    } else {
      g[0] = 4 * x[0] + 2;
      g[1] = 2 * x[1] - 1;
      g[2] = 2 * x[2];
      g[3] = -1;
    }
  };
  return {"HS43", p, {0, 1, 2, -1}, -44};
}

// HS 28: a linear equality.
Known hs28() {
  // The start already meets the equality: -4 + 2 + 3 - 1 = 0. Both squares vanish at the solution,
  // so the objective's gradient is zero there and the equality's multiplier is 0.
  CfsqpTestProblem p = boxed(3, {-4, 1, 1});
  p.neq = 1;
  p.f = [](int, const double* x) {
    return (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 2 * (x[0] + x[1]);
    g[1] = 2 * (x[0] + x[1]) + 2 * (x[1] + x[2]);
    g[2] = 2 * (x[1] + x[2]);
  };
  p.g = [](int, const double* x) { return x[0] + 2 * x[1] + 3 * x[2] - 1; };
  p.dg = [](int, const double*, double* g) {
    g[0] = 1;
    g[1] = 2;
    g[2] = 3;
  };
  return {"HS28", p, {0.5, -0.5, 0.5}, 0};
}

// HS 6: a nonlinear equality.
Known hs6() {
  // The start misses the equality by 10 * (1 - 1.44) = -4.4, so the run has to approach the curve
  // x2 = x1^2 as well as lower the objective.
  CfsqpTestProblem p = boxed(2, {-1.2, 1});
  p.neqn = 1;
  // neq includes the nonlinear equalities, as nineq does the nonlinear inequalities; both counts
  // must be raised together.
  p.neq = 1;
  p.f = [](int, const double* x) { return (1 - x[0]) * (1 - x[0]); };
  p.df = [](int, const double* x, double* g) {
    g[0] = -2 * (1 - x[0]);
    g[1] = 0;
  };
  p.g = [](int, const double* x) { return 10 * (x[1] - x[0] * x[0]); };
  p.dg = [](int, const double* x, double* g) {
    g[0] = -20 * x[0];
    g[1] = 10;
  };
  return {"HS6", p, {1, 1}, 0};
}

// The largest component of the gradient of the Lagrangian at the answer,
// from the analytic gradients and the multipliers of the run.
double stationarity(const CfsqpTestProblem& p, const CfsqpRunResult& r) {
  // Needs df and dg to be set, as calling an empty std::function throws; a problem run on finite
  // differences cannot be passed here.
  const int n = p.nparam;
  // The sum starts from the bound multipliers, which enter with their sign. In HS21 the slope 0.02
  // * 2 = 0.04 at the lower bound of x1 has to meet a multiplier of -0.04.
  std::vector<double> lag(r.boundMult);
  std::vector<double> g(n);
  for (int j = 1; j <= p.nf; ++j) {
    p.df(j, r.x.data(), g.data());
    // A single objective without absolute values has weight 1 by definition. Otherwise the weights
    // come from the run: for two objectives with slopes 2 and -2, a half each gives zero.
    const double mu = (p.nf == 1 && p.mode % 10 == 0) ? 1.0 : r.objMult[j - 1];
    for (int i = 0; i < n; ++i) lag[i] += mu * g[i];
  }
  // nineq + neq covers the whole constraint list, since each total already contains its nonlinear
  // part.
  for (int j = 1; j <= p.nineq + p.neq; ++j) {
    p.dg(j, r.x.data(), g.data());
    for (int i = 0; i < n; ++i) lag[i] += r.conMult[j - 1] * g[i];
  }
  double worst = 0.0;
  for (double v : lag) worst = std::max(worst, std::fabs(v));
  return worst;
}

// An ASSERT in here returns from this helper only, not from the calling test, so a caller has to
// check the result again before relying on it.
void expectSolved(const Known& k, const CfsqpRunResult& r, double xtol) {
  EXPECT_EQ(r.inform, 0) << k.name;
  ASSERT_EQ(r.x.size(), k.xstar.size()) << k.name;
  for (size_t i = 0; i < k.xstar.size(); ++i) {
    EXPECT_NEAR(r.x[i], k.xstar[i], xtol) << k.name << " x" << i;
  }
  ASSERT_FALSE(r.f.empty()) << k.name;
  // Relative to the solution, 1e-7 * 44 = 4.4e-6 for HS43. For a solution of 0 that product would
  // demand exact equality, hence the fixed 1e-8.
  const double ftol = (k.fstar == 0.0) ? 1e-8 : 1e-7 * std::fabs(k.fstar);
  EXPECT_NEAR(r.f[0], k.fstar, ftol) << k.name;
}

}  // namespace

TEST_F(CfsqpRun, HockSchittkowskiProblemsInBothSearchModes) {
  const Known cases[] = {hs21(), hs35(), hs43(), hs28(), hs6()};
  // The two modes differ in the tens digit only; the units digit 0 keeps the plain objective,
  // without absolute values.
  for (int mode : {100, 110}) {
    for (const Known& k : cases) {
      // Works on a copy, so the mode set here does not alter the table of cases.
      CfsqpTestProblem p = k.problem;
      p.mode = mode;
      const CfsqpRunResult r = runCfsqp(p);
      SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(mode));
      expectSolved(k, r, 1e-5);
      // A failed run has already been reported by expectSolved, and its multipliers need not
      // balance the gradients.
      if (r.inform == 0) {
        EXPECT_LT(stationarity(p, r), 1e-5);
      }
    }
  }
}

TEST_F(CfsqpRun, FiniteDifferenceGradients) {
  Known k = hs43();
  // An empty function makes the driver fall back to finite differences. The point is therefore
  // held to 1e-4 instead of 1e-5, and stationarity() is left out because it calls both gradients.
  k.problem.df = nullptr;
  k.problem.dg = nullptr;
  const CfsqpRunResult r = runCfsqp(k.problem);
  EXPECT_EQ(r.inform, 0);
  for (size_t i = 0; i < k.xstar.size(); ++i) {
    EXPECT_NEAR(r.x[i], k.xstar[i], 1e-4) << "x" << i;
  }
  ASSERT_FALSE(r.f.empty());
  EXPECT_NEAR(r.f[0], -44, 1e-6);
}

TEST_F(CfsqpRun, MinimaxProblems) {
  // max(x^2, (x - 2)^2) is smallest at x = 1, where both are 1.
  CfsqpTestProblem a = boxed(1, {3});
  // At x = 1 the two slopes are 2 and -2, so neither objective can fall without the other rising.
  // The largest value has a kink there, not a zero gradient.
  a.nf = 2;
  a.f = [](int j, const double* x) {
    return j == 1 ? x[0] * x[0] : (x[0] - 2) * (x[0] - 2);
  };
  a.df = [](int j, const double* x, double* g) {
    g[0] = j == 1 ? 2 * x[0] : 2 * (x[0] - 2);
  };
  // With mode 101 the largest absolute value: max(|x - 1|, |x + 1|) at 0.
  CfsqpTestProblem b = boxed(1, {3});
  b.nf = 2;
  // Without absolute values the maximum would be x + 1, which keeps falling as x decreases. The
  // units digit 1 is what puts the minimum at 0, where both magnitudes are 1.
  b.mode = 101;
  b.f = [](int j, const double* x) { return j == 1 ? x[0] - 1 : x[0] + 1; };
  b.df = [](int, const double*, double* g) { g[0] = 1; };
  // Adds the tens digit to both base modes, giving 100 and 110 for the first problem, 101 and 111
  // for the second.
  for (int tens : {0, 10}) {
    a.mode = 100 + tens;
    CfsqpRunResult r = runCfsqp(a);
    EXPECT_EQ(r.inform, 0) << a.mode;
    EXPECT_NEAR(r.x[0], 1.0, 1e-5) << a.mode;
    b.mode = 101 + tens;
    r = runCfsqp(b);
    EXPECT_EQ(r.inform, 0) << b.mode;
    EXPECT_NEAR(r.x[0], 0.0, 1e-5) << b.mode;
  }
}

namespace {

// min x1 + x2 with x1^2 + x2^2 <= 2, from (2, 2), outside the disc.
CfsqpTestProblem disc() {
  // The start has the constraint value 4 + 4 - 2 = 6. At the solution (-1, -1) the gradients (1,
  // 1) and (-2, -2) balance with a multiplier of 0.5.
  CfsqpTestProblem p = boxed(2, {2, 2});
  p.nineqn = 1;
  p.nineq = 1;
  p.f = [](int, const double* x) { return x[0] + x[1]; };
  p.df = [](int, const double*, double* g) {
    g[0] = 1;
    g[1] = 1;
  };
  p.g = [](int, const double* x) { return x[0] * x[0] + x[1] * x[1] - 2; };
  p.dg = [](int, const double* x, double* g) {
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
  };
  return p;
}

}  // namespace

TEST_F(CfsqpRun, InfeasibleStartGoesThroughTheFirstPhase) {
  for (int mode : {100, 110}) {
    CfsqpTestProblem p = disc();
    p.mode = mode;
    const CfsqpRunResult r = runCfsqp(p);
    // One phase to find a feasible point and one to minimise the objective from there.
    EXPECT_EQ(r.phases, 2) << mode;
    EXPECT_EQ(r.inform, 0) << mode;
    EXPECT_NEAR(r.x[0], -1.0, 1e-5) << mode;
    EXPECT_NEAR(r.x[1], -1.0, 1e-5) << mode;
    EXPECT_NEAR(r.f[0], -2.0, 1e-7) << mode;
    EXPECT_LT(stationarity(p, r), 1e-5) << mode;
  }
}

TEST_F(CfsqpRun, FirstPhaseWithTwoViolatedInequalities) {
  // Two discs of radius sqrt(2), centred at 0 and at (0.5, 0), both
  // violated at the start: the first phase minimises their maximum.
  CfsqpTestProblem p = disc();
  // The values at (3, 3) are 9 + 9 - 2 = 16 and 6.25 + 9 - 2 = 13.25, so the first disc dominates
  // the maximum at the start although the second one decides the final answer.
  p.x0 = {3, 3};
  p.nineqn = 2;
  p.nineq = 2;
  p.g = [](int j, const double* x) {
    const double c = (j == 1) ? 0.0 : 0.5;
    return (x[0] - c) * (x[0] - c) + x[1] * x[1] - 2;
  };
  p.dg = [](int j, const double* x, double* g) {
    const double c = (j == 1) ? 0.0 : 0.5;
    g[0] = 2 * (x[0] - c);
    g[1] = 2 * x[1];
  };
  for (int mode : {100, 110}) {
    p.mode = mode;
    const CfsqpRunResult r = runCfsqp(p);
    EXPECT_EQ(r.phases, 2) << mode;
    EXPECT_EQ(r.inform, 0) << mode;
    ASSERT_EQ(r.g.size(), 2u);
    for (int j = 1; j <= 2; ++j) {
      // The reported values must belong to the reported point and stand in record order; values
      // left from the first phase or from a rejected trial point would differ.
      EXPECT_NEAR(r.g[j - 1], p.g(j, r.x.data()), 1e-12) << mode;
      EXPECT_LE(r.g[j - 1], 1e-8) << mode;
      // An inequality of the form g <= 0 can only push one way, so a negative multiplier would be
      // wrong even where the sum of gradients vanishes.
      EXPECT_GE(r.conMult[j - 1], 0.0) << mode;
    }
    EXPECT_LT(stationarity(p, r), 1e-5) << mode;
    // Only the second disc bounds the solution: x = (0.5 - 1, -1).
    EXPECT_NEAR(r.x[0], -0.5, 1e-5) << mode;
    // There the first disc has 0.25 + 1 - 2 = -0.75 and the second 1 + 1 - 2 = 0.
    EXPECT_NEAR(r.x[1], -1.0, 1e-5) << mode;
  }
}

TEST_F(CfsqpRun, IterationCountDoesNotDependOnThePrintLevel) {
  CfsqpTestProblem p = disc();
  const CfsqpRunResult silent = runCfsqp(p);
  p.iprint = 1;
  // Created after the silent run, so that it takes the messages of the second run only.
  MessageLog log;
  const CfsqpRunResult shown = runCfsqp(p);
  EXPECT_EQ(silent.iterations, shown.iterations);
  // Compared exactly, not within a tolerance: printing must not change a single operation of the
  // search.
  EXPECT_EQ(silent.x, shown.x);
}

namespace {

// The whole text has to match, so a changed blank or line break counts as a missing message.
bool contains(const std::vector<std::string>& texts, const std::string& s) {
  return std::find(texts.begin(), texts.end(), s) != texts.end();
}

// The solver sends these lines as one message; the line breaks at both ends are part of what
// contains() compares.
const char* const kMaxIterations =
    "\nWarning: Maximum iterations have been reached before\n"
    "obtaining a solution !!\n\n";

// min (x - 2)^2 on [-10, 10] from 0.
CfsqpTestProblem parabola() {
  // The value at the start is 4 and the slope -4. The minimum at 2 lies well inside the box, so no
  // bound is active there.
  CfsqpTestProblem p = boxed(1, {0}, -10, 10);
  p.f = [](int, const double* x) { return (x[0] - 2) * (x[0] - 2); };
  p.df = [](int, const double* x, double* g) { g[0] = 2 * (x[0] - 2); };
  return p;
}

}  // namespace

TEST_F(CfsqpRun, IterationLimitEndsTheRun) {
  Known k = hs43();
  k.problem.miter = 1;
  k.problem.iprint = 1;
  // The log shows nothing below warning level, so finding the text also shows that it was sent
  // with at least that importance.
  MessageLog log(qelImportance::qelWARNING);
  const CfsqpRunResult r = runCfsqp(k.problem);
  EXPECT_EQ(r.inform, 3);
  EXPECT_TRUE(contains(log.texts(), kMaxIterations));
}

TEST_F(CfsqpRun, IterationLimitOfZeroAtPrintLevelTwo) {
  CfsqpTestProblem p = parabola();
  // No iteration is allowed at all, yet the run must still report code 3.
  p.miter = 0;
  p.iprint = 2;
  MessageLog log;
  const CfsqpRunResult r = runCfsqp(p);
  EXPECT_EQ(r.inform, 3);
  EXPECT_TRUE(contains(log.texts(),
                       " inform              " + std::string(25, ' ') + "3"));
  // The first display stops at its iteration line: no final summary.
  EXPECT_FALSE(contains(log.texts(), kMaxIterations));
}

namespace {

// Wraps the objective so that its evaluation number `at` creates the stop
// file.
void stopAtEvaluation(CfsqpTestProblem& p, int at) {
  // A copy is needed, since the new p.f calls the old one; reaching it through p would make the
  // function call itself.
  auto f = p.f;
  // Copies of a std::function copy what it captured. The shared counter keeps one count across the
  // copies, including the one made when the problem is passed on.
  auto count = std::make_shared<int>(0);
  p.f = [f, count, at](int j, const double* x) {
    // Equality, not >=, so the file is created once and a later evaluation does not bring it back.
    if (++*count == at) {
      std::FILE* stop = std::fopen("STOP", "w");
      if (stop != nullptr) std::fclose(stop);
    }
    // The value is passed on unchanged, so the file is the only thing that can alter the course of
    // the run.
    return f(j, x);
  };
}

}  // namespace

TEST_F(CfsqpRun, StopFileInterruptsTheRun) {
  const std::string interrupted =
      "Iterations interrupted by the user with the file STOP";
  {
    // Present at the start: the first report ends the run.
    std::FILE* stop = std::fopen("STOP", "w");
    // Without the file the run would simply converge and the checks below would mislead.
    ASSERT_NE(stop, nullptr);
    std::fclose(stop);
    Known k = hs43();
    k.problem.iprint = 1;
    MessageLog log(qelImportance::qelWARNING);
    const CfsqpRunResult r = runCfsqp(k.problem);
    // Removed before the checks, because an ASSERT that fails would otherwise leave the file for
    // later runs in the same directory.
    std::remove("STOP");
    EXPECT_EQ(r.inform, 3);
    ASSERT_FALSE(log.shown.empty());
    EXPECT_EQ(log.texts()[0], interrupted);
    // rfind with position 0 tests for a prefix. It looks at the raw message, since texts() strips
    // the level.
    EXPECT_EQ(log.shown[0].rfind("Warning: ", 0), 0u);
  }
  {
    // Created during the run: the last accepted point, then the text of
    // the iteration limit.
    Known k = hs43();
    k.problem.iprint = 1;
    // The fourth evaluation comes after the run has got going, which the check on more than one
    // iteration confirms.
    stopAtEvaluation(k.problem, 4);
    MessageLog log(qelImportance::qelWARNING);
    const CfsqpRunResult r = runCfsqp(k.problem);
    std::remove("STOP");
    EXPECT_EQ(r.inform, 3);
    // Two messages exactly: the interruption and the iteration limit, in that order.
    ASSERT_EQ(log.shown.size(), 2u);
    EXPECT_EQ(log.texts()[0], interrupted);
    EXPECT_EQ(log.shown[0].rfind("Warning: ", 0), 0u);
    EXPECT_EQ(log.texts()[1], kMaxIterations);
    EXPECT_GT(r.iterations, 1);
  }
  {
    // Created by the line search that ends the run: its code stays.
    CfsqpTestProblem p = parabola();
    // With the sign reversed the search moves away from 2 and its steps raise the objective, so
    // the line search itself fails.
    p.df = [](int, const double* x, double* g) { g[0] = -2 * (x[0] - 2); };
    stopAtEvaluation(p, 3);
    const CfsqpRunResult r = runCfsqp(p);
    std::remove("STOP");
    // Code 4 from the failed search must not be overwritten by the 3 of an interruption.
    EXPECT_EQ(r.inform, 4);
  }
}

TEST_F(CfsqpRun, FailuresEndWithTheirCodes) {
  {
    // 0 <= x <= 1 cannot meet x1 + x2 >= 3.
    CfsqpTestProblem p = boxed(2, {0.5, 0.5}, 0, 1);
    // A linear inequality: even at the best corner (1, 1) its value is 3 - 2 = 1, still above 0.
    p.nineq = 1;
    p.iprint = 1;
    p.f = [](int, const double* x) { return x[0] * x[0] + x[1] * x[1]; };
    p.g = [](int, const double* x) { return 3 - x[0] - x[1]; };
    MessageLog log;
    EXPECT_EQ(runCfsqp(p).inform, 1);
    EXPECT_TRUE(contains(log.texts(),
                         "\n Error: No feasible point is found for the\n "
                         "linear constraints."));
  }
  {
    // A gradient of the wrong sign: no step decreases the objective.
    CfsqpTestProblem p = parabola();
    // At 0 the true slope is -4 but +4 is reported, so the search goes left, where for instance
    // f(-1) = 9 exceeds f(0) = 4.
    p.df = [](int, const double* x, double* g) { g[0] = -2 * (x[0] - 2); };
    p.iprint = 1;
    MessageLog log(qelImportance::qelWARNING);
    const CfsqpRunResult r = runCfsqp(p);
    EXPECT_EQ(r.inform, 4);
    EXPECT_TRUE(contains(log.texts(),
                         "\nError : Step size has been smaller than the "
                         "computed\nmachine precision !!\n"));
    // Exact, because with no step accepted the start must come back untouched.
    EXPECT_EQ(r.x[0], 0.0);
  }
  {
    CfsqpTestProblem p = parabola();
    // The vectors are emptied along with the count, so the problem is consistent and code 7 comes
    // from the missing variables alone.
    p.nparam = 0;
    p.x0.clear();
    p.lower.clear();
    p.upper.clear();
    EXPECT_EQ(runCfsqp(p).inform, 7);
  }
}

TEST_F(CfsqpRun, FailedEvaluationsAreNeverAccepted) {
  // Beyond x = 1.5 the objective cannot be computed: NaN, or the largest
  // real that stands for a failed evaluation.
  for (double failed : {std::nan(""), qelMaxReal}) {
    // The minimum at 2 lies in the region that fails, so no run can truly converge. The analytic
    // gradient stays, which keeps difference steps out of that region.
    CfsqpTestProblem p = parabola();
    p.f = [failed](int, const double* x) {
      return x[0] > 1.5 ? failed : (x[0] - 2) * (x[0] - 2);
    };
    const CfsqpRunResult r = runCfsqp(p);
    // Ending near 1.5 is no solution, as the slope there is still -1, so code 0 would be a false
    // success.
    EXPECT_NE(r.inform, 0);
    EXPECT_TRUE(std::isfinite(r.x[0]));
    EXPECT_LE(r.x[0], 1.5);
    ASSERT_FALSE(r.f.empty());
    EXPECT_TRUE(std::isfinite(r.f[0]));
  }
  // The same through a nonlinear constraint x - 3 <= 0 that cannot be
  // computed beyond 1.5.
  for (double failed : {std::nan(""), qelMaxReal}) {
    CfsqpTestProblem p = parabola();
    p.nineqn = 1;
    p.nineq = 1;
    // Where it can be computed the constraint is slack, up to -1.5 at x = 1.5, and it would hold
    // at the minimum too; only the failed values stand in the way.
    p.g = [failed](int, const double* x) {
      return x[0] > 1.5 ? failed : x[0] - 3;
    };
    p.dg = [](int, const double*, double* g) { g[0] = 1; };
    for (int mode : {100, 110}) {
      p.mode = mode;
      const CfsqpRunResult r = runCfsqp(p);
      EXPECT_NE(r.inform, 0) << mode;
      EXPECT_TRUE(std::isfinite(r.x[0])) << mode;
      EXPECT_LE(r.x[0], 1.5) << mode;
      ASSERT_EQ(r.g.size(), 1u);
      EXPECT_TRUE(std::isfinite(r.g[0])) << mode;
    }
  }
}

TEST_F(CfsqpRun, SecondRunGivesTheMessagesOfTheFirst) {
  Known k = hs35();
  k.problem.iprint = 3;
  std::vector<std::string> first, second;
  {
    // Each log lives in its own block, so the first is disconnected before the second connects.
    // The state is deliberately not reset between the runs.
    MessageLog log(qelImportance::qelDEBUG);
    runCfsqp(k.problem);
    first = log.texts();
  }
  {
    MessageLog log(qelImportance::qelDEBUG);
    runCfsqp(k.problem);
    second = log.texts();
  }
  // Two empty lists would also be equal, so this keeps the comparison from passing on nothing.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST_F(CfsqpRun, FinalValuesStandInTheirOwnRecords) {
  // A linear inequality (record 1) stands after the nonlinear equality
  // (record 2) in the constraint list: min (x1 - 2)^2 + (x2 - 2)^2 with
  // x1 <= 5 and x2 = x1^2.
  CfsqpTestProblem p = boxed(2, {0.5, 0.5});
  // With nineqn = 0 the linear inequality takes record 1, and the nonlinear equality follows as
  // record 2.
  p.nineq = 1;
  p.neqn = 1;
  p.neq = 1;
  p.f = [](int, const double* x) {
    return (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2);
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 2 * (x[0] - 2);
    g[1] = 2 * (x[1] - 2);
  };
  p.g = [](int j, const double* x) {
    return j == 1 ? x[0] - 5 : x[1] - x[0] * x[0];
  };
  p.dg = [](int j, const double* x, double* g) {
    g[0] = j == 1 ? 1 : -2 * x[0];
    g[1] = j == 1 ? 0 : 1;
  };
  const CfsqpRunResult r = runCfsqp(p);
  EXPECT_EQ(r.inform, 0);
  // The stationary point on the parabola: 2 t^3 - 3 t - 2 = 0.
  const double t = r.x[0];
  // Putting x2 = t^2 into the objective and setting its derivative 2(t - 2) + 4t(t^2 - 2) to zero
  // gives this cubic. It has one real root, near 1.476.
  EXPECT_NEAR(2 * t * t * t - 3 * t - 2, 0.0, 1e-6);
  ASSERT_EQ(r.g.size(), 2u);
  // About -3.52 here and 0 in the next record, so exchanged records could not pass.
  EXPECT_NEAR(r.g[0], t - 5, 1e-12);
  EXPECT_NEAR(r.g[1], 0.0, 1e-7);
  EXPECT_LT(stationarity(p, r), 1e-5);
}

TEST_F(CfsqpRun, MoreNonlinearEqualitiesThanVariables) {
  // Three consistent equalities in one variable: k (x - 1) = 0.
  CfsqpTestProblem p = boxed(1, {-2});
  // The gradients 1, 2 and 3 are multiples of each other in one variable, so the multipliers are
  // not unique; the test checks the point and the value only.
  p.neqn = 3;
  p.neq = 3;
  p.f = [](int, const double* x) { return (x[0] - 3) * (x[0] - 3); };
  p.df = [](int, const double* x, double* g) { g[0] = 2 * (x[0] - 3); };
  p.g = [](int j, const double* x) { return j * (x[0] - 1); };
  p.dg = [](int j, const double*, double* g) { g[0] = j; };
  const CfsqpRunResult r = runCfsqp(p);
  EXPECT_EQ(r.inform, 0);
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
  // The objective's slope at 1 is -4, so an error of 1e-6 in x moves the value by about 4e-6,
  // within this tolerance.
  EXPECT_NEAR(r.f[0], 4.0, 1e-5);
}

TEST_F(CfsqpRun, DebugTablesOfEveryStep) {
  // At print level 3 each step shows its tables; the run is the same.
  const auto startsWith = [](const std::vector<std::string>& texts,
                             const std::string& head) {
    // Only the start of a text is compared, as the numbers after it depend on the run.
    for (const std::string& t : texts) {
      if (t.rfind(head, 0) == 0) return true;
    }
    return false;
  };
  // Taken by value, because the mode and print level are changed inside the loop.
  for (Known k : {hs43(), hs6()}) {
    for (int mode : {100, 110}) {
      k.problem.mode = mode;
      const CfsqpRunResult quiet = runCfsqp(k.problem);
      k.problem.iprint = 3;
      MessageLog log(qelImportance::qelDEBUG);
      const CfsqpRunResult traced = runCfsqp(k.problem);
      // Put back, so that the quiet run of the next mode is quiet again.
      k.problem.iprint = 0;
      SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(mode));
      EXPECT_EQ(quiet.x, traced.x);
      EXPECT_EQ(quiet.iterations, traced.iterations);
      const std::vector<std::string> texts = log.texts();
      EXPECT_TRUE(startsWith(texts, "\t\t\t d0                  "));
      EXPECT_TRUE(startsWith(texts, "\t\t\thess (j,"));
      EXPECT_TRUE(startsWith(texts, "\t\t\tdirectional deriv   "));
      EXPECT_TRUE(startsWith(texts, "\t\t\t trial number            "));
      EXPECT_TRUE(startsWith(texts, "\t\t\t trial objectives   1 \t "));
      EXPECT_TRUE(startsWith(texts, "\t\t\t multipliers for x   "));
    }
  }
}

TEST_F(CfsqpRun, NoPointMeetsTheNonlinearInequalities) {
  // x^2 + 1 <= 0 has no solution: the first phase ends at its minimum
  // with code 2 and the run ends there.
  CfsqpTestProblem p = boxed(1, {2});
  p.nineqn = 1;
  p.nineq = 1;
  // Left to itself this objective would run to the lower bound; ending near 0 shows that the
  // constraint was minimised instead.
  p.f = [](int, const double* x) { return x[0]; };
  p.df = [](int, const double*, double* g) { g[0] = 1; };
  p.g = [](int, const double* x) { return x[0] * x[0] + 1; };
  p.dg = [](int, const double* x, double* g) { g[0] = 2 * x[0]; };
  p.iprint = 1;
  MessageLog log(qelImportance::qelWARNING);
  const CfsqpRunResult r = runCfsqp(p);
  EXPECT_EQ(r.inform, 2);
  EXPECT_EQ(r.phases, 1);
  EXPECT_NEAR(r.x[0], 0.0, 1e-6);
  // Code 2 is reported through the result alone: no message of warning level or above goes with
  // it.
  EXPECT_TRUE(log.shown.empty());
}

TEST_F(CfsqpRun, IterationLimitOfTheFirstPhaseIsNoFeasiblePoint) {
  // (x - 5)^2 <= 1 from x = 0: one iteration does not reach the interval,
  // so the run ends at a point that violates the constraint.
  CfsqpTestProblem p = boxed(1, {0});
  p.nineqn = 1;
  p.nineq = 1;
  // The constraint starts at 25 - 1 = 24 and holds only for x from 4 to 6. The limit is hit in the
  // first phase, so the code is 2 and not the 3 of an ordinary iteration limit.
  p.miter = 1;
  p.f = [](int, const double* x) { return x[0] * x[0]; };
  p.df = [](int, const double* x, double* g) { g[0] = 2 * x[0]; };
  p.g = [](int, const double* x) { return (x[0] - 5) * (x[0] - 5) - 1; };
  p.dg = [](int, const double* x, double* g) { g[0] = 2 * (x[0] - 5); };
  const CfsqpRunResult r = runCfsqp(p);
  EXPECT_EQ(r.inform, 2);
  EXPECT_EQ(r.phases, 1);
  // Evaluated afresh at the returned point, so the check does not rely on the values that the run
  // reports.
  EXPECT_GT(p.g(1, r.x.data()), 0.0);
}
