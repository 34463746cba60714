// The DONLP2 solver's view of a problem: values and gradients in the
// solver's constraint numbering and signs, the counters, the failure flags
// of numerical failures and the errors that end a run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelDonlp2Callbacks.h"
#include "qelDonlp2State.h"
#include "qelErrNumerical.h"

namespace {

// A problem of three variables with bounds, the linear inequality
// 2 x1 - x3 <= 4, the linear equality x1 + x2 = 1, the nonlinear equality
// x1 x2 - 2 = 0 and the nonlinear inequality x3^2 - 9 <= 0.
std::unique_ptr<TestProblem> makeMixed() {
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->objective.reset(new TestFunction(
      3, [](const trVector& x) { return x[0] + 2 * x[1] + 3 * x[2]; },
      [](const trVector&) { return trVector{1, 2, 3}; }));
  p->nonLinEq.emplace_back(new TestFunction(
      3, [](const trVector& x) { return x[0] * x[1] - 2; },
      [](const trVector& x) { return trVector{x[1], x[0], 0}; }));
  p->nonLinIneq.emplace_back(new TestFunction(
      3, [](const trVector& x) { return x[2] * x[2] - 9; },
      [](const trVector& x) { return trVector{0, 0, 2 * x[2]}; }));
  p->linEq.push_back(TestProblem::Linear(trVector{1, 1, 0}, 1));
  p->linIneq.push_back(TestProblem::Linear(trVector{2, 0, -1}, 4));
  p->lower = trVector{-1, -2, -3};
  p->upper = trVector{10, 20, 30};
  return p;
}

struct Fixture {
  std::unique_ptr<TestProblem> problem;
  std::unique_ptr<qelDonlp2State> state{new qelDonlp2State()};
  std::unique_ptr<qelDonlp2Callbacks> fn;
  explicit Fixture(std::unique_ptr<TestProblem> p) : problem(std::move(p)) {
    state->problem = problem.get();
    state->setup0();
    fn.reset(new qelDonlp2Callbacks(problem.get(), state.get()));
    state->user = fn.get();
  }
};

TEST(Donlp2Callbacks, ValuesAndGradientsFollowTheSolverNumbering) {
  Fixture t(makeMixed());
  ASSERT_EQ(2, t.state->nh);
  ASSERT_EQ(2 + 6, t.state->ng);
  double x[4] = {0, 1, 5, 1};
  double v = 0;
  t.fn->ef(x, &v);
  EXPECT_EQ(14.0, v);
  // Equalities: nonlinear c(x), then linear a.x - b.
  t.fn->eh(1, x, &v);
  EXPECT_EQ(3.0, v);
  t.fn->eh(2, x, &v);
  EXPECT_EQ(5.0, v);
  // Inequalities: -c(x) of the nonlinear one, b - a.x of the linear one,
  // then x - lower and upper - x.
  const struct {
    int i;
    double value;
  } ineq[] = {{1, 8.0}, {2, 3.0}, {3, 2.0}, {4, 7.0}, {5, 4.0},
              {6, 9.0}, {7, 15.0}, {8, 29.0}};
  for (const auto& c : ineq) {
    t.fn->eg(c.i, x, &v);
    EXPECT_EQ(c.value, v) << "inequality " << c.i;
  }
  double g[4] = {0, 7, 7, 7};
  t.fn->egradh(1, x, g);
  EXPECT_EQ((std::vector<double>{5, 1, 0}), std::vector<double>(g + 1, g + 4));
  t.fn->egradh(2, x, g);
  EXPECT_EQ((std::vector<double>{1, 1, 0}), std::vector<double>(g + 1, g + 4));
  t.fn->egradg(1, x, g);
  EXPECT_EQ((std::vector<double>{0, 0, -2}), std::vector<double>(g + 1, g + 4));
  t.fn->egradg(2, x, g);
  EXPECT_EQ((std::vector<double>{-2, 0, 1}), std::vector<double>(g + 1, g + 4));
  // A bound row's gradient is the solver's own: nothing written.
  double untouched[4] = {0, 7, 7, 7};
  t.fn->egradg(3, x, untouched);
  EXPECT_EQ((std::vector<double>{7, 7, 7}), std::vector<double>(untouched + 1, untouched + 4));
  t.fn->egradf(x, g);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), std::vector<double>(g + 1, g + 4));
  EXPECT_EQ(0, t.state->abortRun);
}

TEST(Donlp2Callbacks, CountersCountCallsButNotBoundRows) {
  Fixture t(makeMixed());
  double x[4] = {0, 1, 1, 1};
  double v = 0, g[4] = {0, 0, 0, 0};
  for (int k = 0; k < 3; ++k) t.fn->ef(x, &v);
  t.fn->egradf(x, g);
  t.fn->eh(2, x, &v);
  t.fn->eh(2, x, &v);
  t.fn->egradh(1, x, g);
  t.fn->eg(2, x, &v);   // linear inequality: number nh + 2 = 4
  t.fn->eg(5, x, &v);   // a bound: not counted
  t.fn->egradg(2, x, g);
  t.fn->egradg(5, x, g);
  EXPECT_EQ(3, t.state->icf);
  EXPECT_EQ(1, t.state->icgf);
  EXPECT_EQ(2, t.state->cres[2]);
  EXPECT_EQ(1, t.state->cgres[1]);
  EXPECT_EQ(1, t.state->cres[4]);
  EXPECT_EQ(0, t.state->cres[2 + 5]);
  EXPECT_EQ(1, t.state->cgres[4]);
  EXPECT_EQ(0, t.state->cgres[2 + 5]);
}

// A numerical failure gives the failure value and the failure flag, which
// the next successful call clears; a failed gradient leaves its output.
TEST(Donlp2Callbacks, NumericalFailuresSetTheFlagsAndTheFailureValues) {
  ScreenConnection connection;
  Fixture t(makeMixed());
  double x[4] = {0, 1, 5, 1};
  double v = 0;
  t.problem->objective->numericalFailureAt = 1;
  t.fn->ef(x, &v);
  EXPECT_EQ(qelMaxReal, v);
  EXPECT_EQ(1, t.state->ffuerr);
  t.fn->ef(x, &v);
  EXPECT_EQ(14.0, v);
  EXPECT_EQ(0, t.state->ffuerr);

  t.problem->objective->numericalFailureAt = 1;  // the first gradient call
  double g[4] = {0, 7, 7, 7};
  t.fn->egradf(x, g);
  EXPECT_EQ((std::vector<double>{7, 7, 7}), std::vector<double>(g + 1, g + 4));
  EXPECT_EQ(1, t.state->ffuerr);
  EXPECT_EQ(1, connection.screen.count("Error in function computation"));

  t.problem->nonLinEq[0]->numericalFailureAt = 1;
  t.fn->eh(1, x, &v);
  EXPECT_EQ(qelMaxReal, v);
  EXPECT_EQ(1, t.state->cfuerr[1]);
  t.problem->nonLinIneq[0]->numericalFailureAt = 1;
  t.fn->eg(1, x, &v);
  EXPECT_EQ(-qelMaxReal, v);
  EXPECT_EQ(1, t.state->cfuerr[t.state->nh + 1]);
  t.fn->egradg(1, x, g);  // its first gradient fails too
  EXPECT_EQ((std::vector<double>{7, 7, 7}), std::vector<double>(g + 1, g + 4));
  EXPECT_EQ(1, t.state->cfuerr[t.state->nh + 1]);

  // A value that is not finite is a numerical failure as well.
  t.problem->objective->value = [](const trVector&) { return std::nan(""); };
  t.fn->ef(x, &v);
  EXPECT_EQ(qelMaxReal, v);
  EXPECT_EQ(1, t.state->ffuerr);
  EXPECT_EQ(0, t.state->abortRun);
  EXPECT_EQ(nullptr, t.fn->takeError());
}

// An error that is not a numerical failure is kept (the first one), sets
// abortRun and still gives the failure value.
TEST(Donlp2Callbacks, OtherErrorsAreKeptAndAbortTheRun) {
  ScreenConnection connection;
  const struct {
    const char* what;
    std::function<void(TestProblem&)> spoil;
    std::function<void(Fixture&, double*)> call;
    std::string error;
  } cases[] = {
      {"objective error", [](TestProblem& p) { p.objective->errorAt = 1; },
       [](Fixture& t, double* x) {
         double v = 0;
         t.fn->ef(x, &v);
         EXPECT_EQ(qelMaxReal, v);
         EXPECT_EQ(1, t.state->ffuerr);
       },
       "evaluation failed"},
      {"objective getter", [](TestProblem& p) { p.failObjective = true; },
       [](Fixture& t, double* x) {
         double g[4] = {0, 7, 7, 7};
         t.fn->egradf(x, g);
         EXPECT_EQ(7.0, g[1]);
       },
       "no objective"},
      {"bounds getter", [](TestProblem& p) { p.failUpperBounds = true; },
       [](Fixture& t, double* x) {
         double v = 0;
         t.fn->eg(8, x, &v);
         EXPECT_EQ(-qelMaxReal, v);
       },
       "no upper bounds"},
      {"linear coefficients",
       [](TestProblem& p) { p.linIneq[0].first.pop_back(); },
       [](Fixture& t, double* x) {
         double v = 0;
         t.fn->eg(2, x, &v);
         EXPECT_EQ(-qelMaxReal, v);
       },
       "Linear constraint with 2 coefficients for 3 variables"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TestProblem> p = makeMixed();
    c.spoil(*p);
    Fixture t(std::move(p));
    double x[4] = {0, 1, 5, 1};
    c.call(t, x);
    EXPECT_EQ(1, t.state->abortRun) << c.what;
    std::unique_ptr<qelError> e(t.fn->takeError());
    ASSERT_NE(nullptr, e) << c.what;
    EXPECT_NE(std::string::npos, e->describe().find(c.error)) << c.what << ": " << e->describe();
  }
}

}  // namespace
