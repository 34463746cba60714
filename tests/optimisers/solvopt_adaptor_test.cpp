// The SolvOpt adaptor on constrained test problems, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelErrNumerical.h"
#include "qelParameters.h"
#include "qelSolvOpt.h"

namespace {

// Owns err and deletes it at the end of the scope, so it is passed by reference: a copy would
// delete the same error twice.
struct Outcome {
  qelString text;
  qelError* err = nullptr;
  trVector solution;
  qelReal value = 0.0;
  std::string out;
  bool limitReached = false;
  ~Outcome() { delete err; }
};

// Builds a new qelSolvOpt for each call and copies out what the tests look at before it is
// destroyed. The local err belongs to the getters, so a failure there is told apart from an error
// of the run in o.err.
void runOn(qelNonLinearProblem* p, const trVector& x0, Outcome& o) {
  qelSolvOpt algo(p);
  algo.defineStartingPoint(x0);
  testing::internal::CaptureStdout();
  o.text = algo.run(o.err);
  o.out = testing::internal::GetCapturedStdout();
  o.limitReached = algo.reachedIterationLimit();
  qelError* err = nullptr;
  o.solution = algo.getSolution(err);
  EXPECT_EQ(nullptr, err);
  // After a failed run the value is not asked for: o.value stays 0.0, and the evaluation counts
  // checked by the failure tests hold no extra call from here.
  if (o.err == nullptr) {
    o.value = algo.getValueSolution(err);
    EXPECT_EQ(nullptr, err);
  }
}

// Counts the rows of the iteration table by their five leading blanks. The iteration number is
// right-aligned in ten columns, so numbers up to 99999 leave at least five; the header starts with
// a letter and is not counted.
int tableLines(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.compare(0, 5, "     ") == 0) ++n;
  }
  return n;
}

TEST(SolvOptAdaptor, HockSchittkowskiProblems) {
  struct Case {
    const char* name;
    std::unique_ptr<TestProblem> (*make)();
    trVector start;
    trVector solution;
    qelReal value;
  };
  const Case cases[] = {
      {"HS28", makeHs28, {-4.0, 1.0, 1.0}, {0.5, -0.5, 0.5}, 0.0},
      {"HS35", makeHs35, {0.5, 0.5, 0.5}, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0},
       1.0 / 9.0}};
  for (const Case& c : cases) {
    std::unique_ptr<TestProblem> p = c.make();
    Outcome o;
    runOn(p.get(), c.start, o);
    // The describe() call is streamed only when the assertion fails, which is just when err is not
    // null.
    ASSERT_EQ(nullptr, o.err) << c.name << ": " << o.err->describe();
    EXPECT_EQ("SolvOpt: Normal termination.", o.text) << c.name;
    // The value is held to a tighter tolerance than the point, because near a minimum an error in
    // x changes f much less than it changes x.
    EXPECT_NEAR(c.value, o.value, 1e-5) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.solution[i], o.solution[i], 1e-3) << c.name << " " << i;
    }
    // Every constraint holds to the tolerance of the multiplier step.
    for (const TestProblem::Linear& e : p->linEq) {
      // An entry is a row of coefficients and its right-hand side b, so starting at -b leaves r =
      // a.x - b after the loop.
      qelReal r = -e.second;
      for (int i = 0; i < 3; ++i) r += e.first[i] * o.solution[i];
      EXPECT_LE(std::fabs(r), 1.49e-8) << c.name;
    }
    for (const TestProblem::Linear& e : p->linIneq) {
      qelReal r = -e.second;
      for (int i = 0; i < 3; ++i) r += e.first[i] * o.solution[i];
      // An inequality means a.x <= b, so the check is one-sided: a negative r is slack and may be
      // of any size.
      EXPECT_LE(r, 1.49e-8) << c.name;
    }
    for (int i = 0; i < 3; ++i) EXPECT_GE(o.solution[i], p->lower[i] - 1.49e-8);
    EXPECT_NE(std::string::npos, o.out.find("\nSolvOpt: Normal termination."));
    EXPECT_NE(std::string::npos,
              o.out.find("Iteration # ..... Function Value ..... Step Value "
                         "..... Gradient Norm"));
  }
  // HS 35: the active inequality's multiplier, from grad f + lambda a = 0.
  std::unique_ptr<TestProblem> p = makeHs35();
  // The loop's problems are gone by now, so HS 35 is solved again. The multipliers are read from
  // the problem and not from the Outcome, which is why p has to be alive after the run.
  Outcome o;
  runOn(p.get(), {0.5, 0.5, 0.5}, o);
  // An ASSERT, because the next line indexes the vector and must not run if it is empty.
  ASSERT_EQ(1u, p->getLagrangeLinIneq().size());
  EXPECT_NEAR(2.0 / 9.0, p->getLagrangeLinIneq()[0], 1e-3);
}

TEST(SolvOptAdaptor, NonlinearEqualityThroughTheProblem) {
  // x0 + x1 on the circle x0^2 + x1^2 = 2: minimum -2 at (-1, -1), where
  // (1, 1) + lambda (2 x0, 2 x1) = 0 gives lambda = 1/2.
  TestProblem p(2);
  p.objective = makeAffine({1.0, 1.0}, 0.0);
  p.nonLinEq.emplace_back(new TestFunction(
      2, [](const trVector& x) { return x[0] * x[0] + x[1] * x[1] - 2.0; },
      [](const trVector& x) { return trVector{2.0 * x[0], 2.0 * x[1]}; }));
  // With the default tolerances the run stops some 4e-3 away along the
  // circle, where f is flat to 2e-5; tighter ones bring the point close.
  qelParameters::the()->setsolvoptErrorArgument(1e-8f);
  qelParameters::the()->setsolvoptErrorFunction(1e-10f);
  Outcome o;
  runOn(&p, {0.5, -1.5}, o);
  // Put back before the first ASSERT: a failing ASSERT leaves the test at once, and the tests
  // after it would then run with the tight tolerances.
  qelParameters::the()->setsolvoptErrorArgument(1e-4f);
  qelParameters::the()->setsolvoptErrorFunction(1e-6f);
  ASSERT_EQ(nullptr, o.err) << o.err->describe();
  EXPECT_EQ("SolvOpt: Normal termination.", o.text);
  EXPECT_NEAR(-2.0, o.value, 1e-5);
  EXPECT_NEAR(-1.0, o.solution[0], 1e-3);
  EXPECT_NEAR(-1.0, o.solution[1], 1e-3);
  // The equality is recomputed from the returned point, so the check does not depend on a residual
  // reported by the adaptor.
  const qelReal h = o.solution[0] * o.solution[0] +
                    o.solution[1] * o.solution[1] - 2.0;
  EXPECT_LE(std::fabs(h), 1.49e-8);
  ASSERT_EQ(1u, p.getLagrangeNonLinEq().size());
  // Only the size is compared, so the test does not fix a sign convention for the multiplier of an
  // equality.
  EXPECT_NEAR(0.5, std::fabs(p.getLagrangeNonLinEq()[0]), 1e-3);
}

// Each run gets its own qelSolvOpt but both share the problem and the process, so static state
// left over by the first run would show as a difference in the second.
TEST(SolvOptAdaptor, SecondRunInOneProcessIsIdentical) {
  std::unique_ptr<TestProblem> p = makeHs35();
  Outcome first;
  Outcome second;
  runOn(p.get(), {0.5, 0.5, 0.5}, first);
  runOn(p.get(), {0.5, 0.5, 0.5}, second);
  ASSERT_EQ(nullptr, second.err);
  EXPECT_EQ(first.text, second.text);
  // Exact comparison on purpose: the same start must take the same path to the last bit, and a
  // tolerance would hide a small drift.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.solution[i], second.solution[i]);
  // Without this the next line would also pass if neither run had printed a table.
  EXPECT_GT(tableLines(first.out), 0);
  EXPECT_EQ(tableLines(first.out), tableLines(second.out));
}

TEST(SolvOptAdaptor, FailuresAreErrorsAndLimitsAreCompletedRuns) {
  {
    TestProblem p(1);
    p.objective.reset(new TestFunction(
        1, [](const trVector& x) { return x[0] * x[0]; },
        [](const trVector& x) { return trVector{2.0 * x[0]}; }));
    Outcome o;
    runOn(&p, {3.0}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_EQ(
        "Error: SolvOpt failed with code -1: Argument X has to be a vector of "
        "dimension > 1.",
        o.err->describe());
    // On failure run() returns the same text as the error describes, so a caller may show either
    // one.
    EXPECT_EQ(o.err->describe(), o.text);
    // A run refused at the start stores no multipliers in the problem: the vector is still empty,
    // not filled with zeros.
    EXPECT_EQ(0u, p.getLagrangeLowerBounds().size());
  }
  {
    qelParameters::the()->setsolvoptMaxIter(2);
    std::unique_ptr<TestProblem> p = makeRosenbrock();
    Outcome o;
    runOn(p.get(), {-1.2, 1.0}, o);
    // Reaching the limit leaves err null; the text and reachedIterationLimit() tell it from
    // convergence. The checks here are EXPECTs, so a failure still lets the block reach the line
    // that restores the limit.
    EXPECT_EQ(nullptr, o.err);
    EXPECT_EQ("Iterations limit exceeded.", o.text);
    EXPECT_TRUE(o.limitReached);
    EXPECT_NE(std::string::npos, o.out.find("\nIterations limit exceeded."));
    qelParameters::the()->setsolvoptMaxIter(1000);
    Outcome converged;
    runOn(p.get(), {-1.2, 1.0}, converged);
    EXPECT_EQ("SolvOpt: Normal termination.", converged.text);
    EXPECT_FALSE(converged.limitReached);
  }
  {
    // A numerical failure at the start: no finite value to begin with.
    std::unique_ptr<TestProblem> p = makeRosenbrock();
    // Evaluations are counted from 1, so this fails the very first one, at the starting point. It
    // is a numerical failure and ends in SolvOpt's code -3, unlike errorAt, whose own error is
    // passed on.
    p->objective->numericalFailureAt = 1;
    Outcome o;
    runOn(p.get(), {-1.2, 1.0}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_EQ(
        "Error: SolvOpt failed with code -3: Function equals infinity at the "
        "point.",
        o.err->describe());
  }
}

// Code -6 has two causes: the run's error carries the one that happened.
// Both runs start at 0, where the equality is missed by 1: the circle
// x0^2 + x1^2 = 1 has the gradient (2 x0, 2 x1) = 0 there, the line
// 1e110 x0 + x1 = 1 the gradient (1e110, 1), infinite to the minimiser.
qelReal circle(const trVector& x) { return x[0] * x[0] + x[1] * x[1] - 1.0; }
trVector circleGradient(const trVector& x) {
  return trVector{2.0 * x[0], 2.0 * x[1]};
}
// 1e110 is still a finite double and the value at the origin is an ordinary -1, so the size of the
// gradient alone sets off the failure.
qelReal steepLine(const trVector& x) { return 1e110 * x[0] + x[1] - 1.0; }
trVector steepLineGradient(const trVector&) { return trVector{1e110, 1.0}; }

TEST(SolvOptAdaptor, CodeSixCarriesTheCauseThatHappened) {
  // The expected error is put together from two parts: the reason is the minimiser's own text,
  // which it also prints, and the hint follows it in the error only. The hint counts equalities
  // from 1.
  const struct {
    qelReal (*h)(const trVector&);
    trVector (*gradient)(const trVector&);
    const char* reason;
    const char* hint;
  } cases[] = {
      {circle, circleGradient,
       "<gradc> returns zero vector at an infeasible point.",
       " The constraint that the point misses most, nonlinear equality 1 of "
       "the model file, has a gradient of 0 there: start from values of its "
       "parameters where its gradient is not 0, or use another optimiser "
       "(gevAlgo = \"CFSQP\" or \"DONLP2\")"},
      {steepLine, steepLineGradient,
       "<gradc> returns infinite vector at the point.",
       " The constraint that the point misses most, nonlinear equality 1 of "
       "the model file, has a gradient too large to follow there: start from "
       "values of its parameters where it is of moderate size, or use another "
       "optimiser (gevAlgo = \"CFSQP\" or \"DONLP2\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TestProblem p(2);
    p.objective = makeAffine({1.0, 1.0}, 0.0);
    p.nonLinEq.emplace_back(new TestFunction(2, c.h, c.gradient));
    Outcome o;
    runOn(&p, {0.0, 0.0}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_EQ(std::string("Error: SolvOpt failed with code -6: ") + c.reason +
                  c.hint,
              o.err->describe());
    // The minimiser's own message ends its line.
    EXPECT_NE(std::string::npos,
              o.out.find(std::string("\n") + c.reason + "\n"));
  }
}

TEST(SolvOptAdaptor, ErrorOfAnEvaluationEndsTheRun) {
  std::unique_ptr<TestProblem> p = makeRosenbrock();
  p->objective->errorAt = 5;
  ScreenConnection connection;
  Outcome o;
  runOn(p.get(), {-1.2, 1.0}, o);
  ASSERT_NE(nullptr, o.err);
  // The error of the evaluation itself comes back, not a "SolvOpt failed with code" text built
  // from the way the minimiser happened to stop.
  EXPECT_EQ("Error: evaluation failed", o.err->describe());
  // Once the error is kept the objective is not asked again.
  EXPECT_EQ(5u, p->objective->valuePoints.size());

  // An error at the first trial point, before any step succeeded: the
  // search cannot cut its way out, and still the run ends with the error.
  std::unique_ptr<TestProblem> q = makeRosenbrock();
  q->objective->errorAt = 2;
  Outcome early;
  // The second coordinate starts at 0, which the minimiser never counts as unchanged, so the
  // cutting of the step can end only once the step itself has vanished.
  runOn(q.get(), {-1.2, 0.0}, early);
  ASSERT_NE(nullptr, early.err);
  EXPECT_EQ("Error: evaluation failed", early.err->describe());
  EXPECT_EQ(2u, q->objective->valuePoints.size());
}

TEST(SolvOptAdaptor, UnsafeInputIsRefusedBeforeTheCall) {
  std::unique_ptr<TestProblem> p = makeHs35();
  Outcome o;
  // Two values for a problem of three variables: the run must stop before the objective is
  // evaluated, as the empty valuePoints below shows.
  runOn(p.get(), {0.5, 0.5}, o);
  ASSERT_NE(nullptr, o.err);
  EXPECT_NE(std::string::npos, o.err->describe().find("2 values for 3"));
  EXPECT_EQ(0u, p->objective->valuePoints.size());

  // solvopt() takes the dimension as an unsigned short, whose largest value is 65535 with 16 bits.
  // Unchecked, 70000 would wrap to 70000 - 65536 = 4464 variables.
  TestProblem big(70000);
  Outcome b;
  runOn(&big, trVector(70000, 0.0), b);
  ASSERT_NE(nullptr, b.err);
  EXPECT_NE(std::string::npos, b.err->describe().find("65535"));

  ScreenConnection connection;
  // The constructor already reports the missing problem on the screen, so the connection has to be
  // in place before it.
  qelSolvOpt none(nullptr);
  EXPECT_EQ(1, connection.screen.count("No problem specified"));
  qelError* err = nullptr;
  none.run(err);
  ASSERT_NE(nullptr, err);
  // The caller owns the error. It is deleted and the pointer cleared so that the next check sees
  // an error set by getValueSolution() and not the one of run().
  delete err;
  err = nullptr;
  EXPECT_EQ(0.0, none.getValueSolution(err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("qelNonLinearProblem"));
  delete err;
}

TEST(SolvOptAdaptor, AccessorsAndSilentDisplay) {
  std::unique_ptr<TestProblem> p = makeHs35();
  ScreenConnection connection;
  qelSolvOpt algo(p.get());
  EXPECT_EQ("SolvOpt", algo.getName());
  EXPECT_EQ(0u, algo.nbrIter());
  qelError* err = nullptr;
  // Before a starting point is defined the solution is a zero vector with one entry for each
  // variable.
  EXPECT_EQ(trVector(3, 0.0), algo.getSolution(err));
  EXPECT_EQ(0u, algo.getLowerBoundsLambda().size());
  EXPECT_EQ(0u, algo.getUpperBoundsLambda().size());
  // One message for each of the two calls above, lower and upper.
  EXPECT_EQ(2, connection.screen.count("Dual variables unavailable"));
  EXPECT_DOUBLE_EQ(9.0, algo.getValueSolution(err));  // f at the zero vector
  EXPECT_EQ(nullptr, err);

  // -1 silences the minimiser completely, including the closing message; the shared setting goes
  // back to 1 at the end of the test.
  qelParameters::the()->setsolvoptDisplay(-1);
  algo.defineStartingPoint({0.5, 0.5, 0.5});
  testing::internal::CaptureStdout();
  EXPECT_EQ("SolvOpt: Normal termination.", algo.run(err));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0u, algo.nbrIter());
  EXPECT_NEAR(4.0 / 3.0, algo.getSolution(err)[0], 1e-3);
  qelParameters::the()->setsolvoptDisplay(1);
}

// The largest residual and the gradient of the constraint that attains it.
class MaxResidualTest : public testing::Test {
 protected:
  MaxResidualTest() : problem(4) {}
  // The release hands over any error that the callbacks kept, and the caller deletes it. It also
  // uninstalls the problem, so no callback is left pointing at this fixture's member; deleting a
  // null result does nothing.
  ~MaxResidualTest() override { delete solvoptReleaseProblem(); }
  // Installs the problem and keeps the point, since gradient() asks for the same point afterwards.
  // Call residual() first: until then point is empty and nothing is installed.
  double residual(trVector x) {
    solvoptInstallProblem(&problem);
    point = x;
    return MaxResidual(point.data());
  }
  trVector gradient() {
    // Filled with 7 so that an entry the callback fails to write, zeros included, shows up in the
    // comparison.
    trVector g(4, 7.0);
    GradMaxResConstr(point.data(), g.data());
    return g;
  }
  TestProblem problem;
  trVector point;
};

TEST_F(MaxResidualTest, ViolatedEqualityAndBounds) {
  problem.nonLinEq.push_back(makeAffine({1.0, 1.0, 0.0, 0.0}, -1.0));
  // x0 + x1 - 1 is -0.5 here and the residual its absolute value, so the gradient of the residual
  // is minus that of the function. At (0.75, 0.75) the value is +0.5 and the sign stays.
  EXPECT_DOUBLE_EQ(0.5, residual({0.25, 0.25, 0.0, 0.0}));
  EXPECT_EQ(trVector({-1.0, -1.0, 0.0, 0.0}), gradient());
  EXPECT_DOUBLE_EQ(0.5, residual({0.75, 0.75, 0.0, 0.0}));
  EXPECT_EQ(trVector({1.0, 1.0, 0.0, 0.0}), gradient());

  // The equality is removed so that the bounds on x3 alone set the maximum: 3 - 1 = 2 above the
  // upper one, then -1 - (-3) = 2 below the lower one, where the gradient points down.
  problem.nonLinEq.clear();
  problem.upper[3] = 1.0;
  problem.lower[3] = -1.0;
  EXPECT_DOUBLE_EQ(2.0, residual({0.0, 0.0, 0.0, 3.0}));
  EXPECT_EQ(trVector({0.0, 0.0, 0.0, 1.0}), gradient());
  EXPECT_DOUBLE_EQ(2.0, residual({0.0, 0.0, 0.0, -3.0}));
  EXPECT_EQ(trVector({0.0, 0.0, 0.0, -1.0}), gradient());

  // Feasible, and exactly on a constraint: 0 and a zero gradient.
  problem.linIneq.push_back({{1.0, 0.0, 0.0, 0.0}, 1.0});
  EXPECT_EQ(0.0, residual({1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(trVector(4, 0.0), gradient());
}

TEST_F(MaxResidualTest, TiesGoToTheEarlierKindAndIndex) {
  struct Case {
    const char* name;
    // Fills a fresh problem with two constraints that x misses by exactly 1 each, so the gradient
    // tells which of them was chosen.
    std::function<void(TestProblem&)> build;
    trVector x;
    trVector gradient;
  };
  const Case cases[] = {
      {"nonlinear equality before linear inequality",
       [](TestProblem& p) {
         p.nonLinEq.push_back(makeAffine({0.0, 1.0, 0.0, 0.0}, -1.0));
         p.linIneq.push_back({{1.0, 0.0, 0.0, 0.0}, 1.0});
       },
       {2.0, 2.0, 0.0, 0.0},
       {0.0, 1.0, 0.0, 0.0}},
      {"linear inequality before linear equality",
       [](TestProblem& p) {
         // The equality is added first and the inequality still wins, so the order of insertion is
         // not what decides.
         p.linEq.push_back({{0.0, 1.0, 0.0, 0.0}, 1.0});
         p.linIneq.push_back({{1.0, 0.0, 0.0, 0.0}, 1.0});
       },
       {2.0, 2.0, 0.0, 0.0},
       {1.0, 0.0, 0.0, 0.0}},
      {"constraint before bound",
       [](TestProblem& p) {
         p.linEq.push_back({{0.0, 1.0, 0.0, 0.0}, 1.0});
         p.upper[2] = 0.0;
       },
       {0.0, 2.0, 1.0, 0.0},
       {0.0, 1.0, 0.0, 0.0}},
      {"lower variable index first",
       [](TestProblem& p) {
         p.upper[1] = 0.0;
         p.upper[2] = 0.0;
       },
       {0.0, 1.0, 1.0, 0.0},
       {0.0, 1.0, 0.0, 0.0}},
      {"upper bound before lower bound",
       [](TestProblem& p) {
         // The bounds cross on purpose: at x0 = 1 the upper bound 0 and the lower bound 2 are both
         // missed by 1, which no valid range would allow.
         p.upper[0] = 0.0;
         p.lower[0] = 2.0;
       },
       {1.0, 0.0, 0.0, 0.0},
       {1.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    TestProblem fresh(4);
    c.build(fresh);
    solvoptInstallProblem(&fresh);
    trVector x = c.x;
    EXPECT_DOUBLE_EQ(1.0, MaxResidual(x.data())) << c.name;
    trVector g(4, 7.0);
    GradMaxResConstr(x.data(), g.data());
    EXPECT_EQ(c.gradient, g) << c.name;
    // Released inside the loop, while fresh still exists; null shows that no callback met an error
    // on the way.
    EXPECT_EQ(nullptr, solvoptReleaseProblem()) << c.name;
  }
}

TEST_F(MaxResidualTest, FailuresBecomeValues) {
  ScreenConnection connection;
  // A numerical failure of the objective: qelMaxReal, g untouched, and no
  // error that would end the run.
  problem.objective.reset(new TestFunction(
      4, [](const trVector&) { return std::numeric_limits<double>::quiet_NaN(); },
      [](const trVector&) {
        return trVector(4, std::numeric_limits<double>::infinity());
      }));
  solvoptInstallProblem(&problem);
  trVector x(4, 0.0);
  trVector g(4, 7.0);
  EXPECT_EQ(qelMaxReal, ObjectFunctionValue(x.data()));
  ObjectFunctionGradient(x.data(), g.data());
  EXPECT_EQ(trVector(4, 7.0), g);
  EXPECT_EQ(nullptr, solvoptReleaseProblem());

  // An out-of-range getter is kept: every later call answers qelMaxReal.
  problem.linEq.push_back({{1.0, 0.0, 0.0, 0.0}, 5.0});
  // The null entry makes the lookup of the equality fail. The linear equality added before it is
  // missed by 5 at the origin, so an answer of 5 would mean that the failure went unnoticed.
  problem.nonLinEq.push_back(nullptr);
  solvoptInstallProblem(&problem);
  EXPECT_EQ(qelMaxReal, MaxResidual(x.data()));
  // The problem is sound again, yet the answer stays qelMaxReal: the kept error decides until it
  // is released.
  problem.nonLinEq.clear();
  EXPECT_EQ(qelMaxReal, MaxResidual(x.data()));
  qelError* kept = solvoptReleaseProblem();
  ASSERT_NE(nullptr, kept);
  EXPECT_NE(std::string::npos, kept->describe().find("trFunction"));
  delete kept;

  // No problem installed at all.
  EXPECT_EQ(qelMaxReal, ObjectFunctionValue(x.data()));
  kept = solvoptReleaseProblem();
  ASSERT_NE(nullptr, kept);
  EXPECT_NE(std::string::npos, kept->describe().find("qelNonLinearProblem"));
  delete kept;
}

}  // namespace
