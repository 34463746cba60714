// Whole runs of the CFSQP adaptor on small constrained problems with known
// solutions, its result codes, and the callbacks' handling of values that
// are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelCfsqp.h"
#include "qelCfsqpInterface.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

struct Outcome {
  qelString text;
  qelError* err = nullptr;
  trVector x;
  trVector lowerLambda, upperLambda;
  trVector nonLinEqLambda, linEqLambda, linIneqLambda;
  bool limitReached = false;
  ~Outcome() { delete err; }
};

// Runs the adaptor quietly from x0 and collects what it leaves.
void runOn(qelNonLinearProblem* p, const trVector& x0, Outcome& o) {
  ScreenConnection connection;
  qelParameters::the()->setcfsqpIprint(0);
  qelCfsqp algo(p);
  algo.defineStartingPoint(x0);
  o.text = algo.run(o.err);
  o.limitReached = algo.reachedIterationLimit();
  qelError* err = nullptr;
  o.x = algo.getSolution(err);
  EXPECT_EQ(nullptr, err);
  o.lowerLambda = algo.getLowerBoundsLambda();
  o.upperLambda = algo.getUpperBoundsLambda();
  o.nonLinEqLambda = algo.getNonLinEqLambda();
  o.linEqLambda = algo.getLinEqLambda();
  o.linIneqLambda = algo.getLinIneqLambda();
  qelParameters::the()->setcfsqpIprint(2);
}

void expectPoint(const trVector& expected, const trVector& x, double tol) {
  ASSERT_EQ(expected.size(), x.size());
  for (unsigned long i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(expected[i], x[i], tol) << "x" << i;
  }
}

qelReal sq(qelReal v) { return v * v; }

// min (x0 - 2)^2 + (x1 - 2)^2 with x0 x1 = 2 and x0 >= 0.1: by symmetry
// and along x1 = 2 / x0, the minimum is at r = sqrt(2) in both variables,
// where the gradient of the objective, 2 (r - 2) (1, 1), is -(2 r - 2)
// times that of the constraint, r (1, 1).
std::unique_ptr<TestProblem> makeHyperbola() {
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  p->objective.reset(new TestFunction(
      2, [](const trVector& x) { return sq(x[0] - 2) + sq(x[1] - 2); },
      [](const trVector& x) {
        return trVector{2 * (x[0] - 2), 2 * (x[1] - 2)};
      }));
  p->nonLinEq.emplace_back(new TestFunction(
      2, [](const trVector& x) { return x[0] * x[1] - 2.0; },
      [](const trVector& x) { return trVector{x[1], x[0]}; }));
  p->lower[0] = 0.1;
  return p;
}

TEST(CfsqpAdaptorRun, IsAvailable) {
  EXPECT_EQ(qelTRUE, qelCfsqp::isAvailable());
}

TEST(CfsqpAdaptorRun, LinearEquality) {
  std::unique_ptr<TestProblem> p = makeHs28();
  Outcome o;
  runOn(p.get(), {-4.0, 1.0, 1.0}, o);
  ASSERT_EQ(nullptr, o.err) << o.text;
  EXPECT_EQ(0u, o.text.find("Normal termination. Obj: ")) << o.text;
  expectPoint({0.5, -0.5, 0.5}, o.x, 1e-5);
  EXPECT_NEAR(0.0, o.x[0] + 2 * o.x[1] + 3 * o.x[2] - 1.0, 1e-10);
  ASSERT_EQ(1u, o.linEqLambda.size());
  EXPECT_NEAR(0.0, o.linEqLambda[0], 1e-5);
}

TEST(CfsqpAdaptorRun, LinearInequalityAndBounds) {
  std::unique_ptr<TestProblem> p = makeHs35();
  Outcome o;
  runOn(p.get(), {0.5, 0.5, 0.5}, o);
  ASSERT_EQ(nullptr, o.err) << o.text;
  expectPoint({4.0 / 3, 7.0 / 9, 4.0 / 9}, o.x, 1e-5);
  ASSERT_EQ(1u, o.linIneqLambda.size());
  EXPECT_NEAR(2.0 / 9, o.linIneqLambda[0], 1e-5);
  // No bound is active.
  EXPECT_EQ(trVector(3, 0.0), o.lowerLambda);
  EXPECT_EQ(trVector(3, 0.0), o.upperLambda);
}

TEST(CfsqpAdaptorRun, NonlinearEquality) {
  // The equality within 1e-8 needs tolerances tighter than the defaults.
  qelParameters::the()->setcfsqpEps(1e-9f);
  qelParameters::the()->setcfsqpEpsEqn(1e-9f);
  std::unique_ptr<TestProblem> p = makeHyperbola();
  for (const trVector& x0 : {trVector{3.0, 2.0}, trVector{0.5, 0.5}}) {
    Outcome o;
    runOn(p.get(), x0, o);
    ASSERT_EQ(nullptr, o.err) << o.text;
    const double r = std::sqrt(2.0);
    expectPoint({r, r}, o.x, 1e-5);
    EXPECT_NEAR(0.0, o.x[0] * o.x[1] - 2.0, 1e-8);
    // Stationarity of the Lagrangian, whichever side the start was on.
    ASSERT_EQ(1u, o.nonLinEqLambda.size());
    EXPECT_NEAR(2 * r - 2, o.nonLinEqLambda[0], 1e-6) << x0[0];
  }
  qelParameters::the()->setcfsqpEps(6.05545e-06f);
  qelParameters::the()->setcfsqpEpsEqn(6.05545e-06f);
}

TEST(CfsqpAdaptorRun, BoundsOnly) {
  // min (x0 - 2)^2 + (x1 + 1)^2 on [-1, 1] x [0, 5]: the answer (1, 0)
  // lies on the upper bound of x0 and the lower bound of x1, where the
  // objective's slopes are -2 and 2.
  TestProblem p(2);
  p.objective.reset(new TestFunction(
      2, [](const trVector& x) { return sq(x[0] - 2) + sq(x[1] + 1); },
      [](const trVector& x) {
        return trVector{2 * (x[0] - 2), 2 * (x[1] + 1)};
      }));
  p.lower = {-1.0, 0.0};
  p.upper = {1.0, 5.0};
  Outcome o;
  runOn(&p, {0.0, 3.0}, o);
  ASSERT_EQ(nullptr, o.err) << o.text;
  expectPoint({1.0, 0.0}, o.x, 1e-8);
  EXPECT_EQ(0.0, o.lowerLambda[0]);
  EXPECT_NEAR(2.0, std::fabs(o.upperLambda[0]), 1e-6);
  EXPECT_NEAR(2.0, std::fabs(o.lowerLambda[1]), 1e-6);
  EXPECT_EQ(0.0, o.upperLambda[1]);
}

TEST(CfsqpAdaptorRun, SecondRunRepeatsTheFirst) {
  std::unique_ptr<TestProblem> p = makeHyperbola();
  Outcome first, second;
  runOn(p.get(), {3.0, 2.0}, first);
  runOn(p.get(), {3.0, 2.0}, second);
  EXPECT_EQ(first.text, second.text);
  EXPECT_EQ(first.x, second.x);
  EXPECT_EQ(first.nonLinEqLambda, second.nonLinEqLambda);
}

TEST(CfsqpAdaptorRun, IterationLimitIsACompletedRun) {
  std::unique_ptr<TestProblem> p = makeRosenbrock();
  qelParameters::the()->setcfsqpMaxIter(2);
  Outcome o;
  runOn(p.get(), {-1.2, 1.0}, o);
  qelParameters::the()->setcfsqpMaxIter(1000);
  EXPECT_EQ(nullptr, o.err);
  EXPECT_EQ("Maximum number of iterations 2 reached", o.text);
  EXPECT_TRUE(o.limitReached);
  EXPECT_TRUE(std::isfinite(o.x[0]) && std::isfinite(o.x[1]));
  EXPECT_NE(trVector({-1.2, 1.0}), o.x);
  // The same adaptor type on a run that converges says no limit.
  Outcome converged;
  runOn(p.get(), {-1.2, 1.0}, converged);
  EXPECT_EQ(0u, converged.text.find("Normal termination")) << converged.text;
  EXPECT_FALSE(converged.limitReached);
}

TEST(CfsqpAdaptorRun, StopFileEndsACompletedRunWithoutMultipliers) {
  const std::string stop = "cfsqp-adaptor-stop";
  qelParameters::the()->setgevStopFileName(stop);
  kestrumtest::writeFile(stop, "");
  std::unique_ptr<TestProblem> p = makeHs35();
  p->lower[0] = 1.5;  // active at the answer: a multiplier would be kept
  Outcome o;
  runOn(p.get(), {1.5, 0.5, 0.5}, o);
  std::remove(stop.c_str());
  qelParameters::the()->setgevStopFileName("STOP");
  EXPECT_EQ(nullptr, o.err);
  EXPECT_EQ("Iterations interrupted by the user", o.text);
  EXPECT_FALSE(o.limitReached);
  EXPECT_EQ(trVector(3, 0.0), o.lowerLambda);
  EXPECT_EQ(trVector(1, 0.0), o.linIneqLambda);
}

TEST(CfsqpAdaptorRun, OtherResultCodesAreFailures) {
  // x0^2 + 1 <= 0 holds nowhere: no feasible point can be found.
  TestProblem p(2);
  p.objective = makeAffine({1.0, 1.0}, 0.0);
  p.nonLinIneq.emplace_back(new TestFunction(
      2, [](const trVector& x) { return x[0] * x[0] + 1.0; },
      [](const trVector& x) { return trVector{2 * x[0], 0.0}; }));
  p.lower = {-10.0, -10.0};
  p.upper = {10.0, 10.0};
  Outcome o;
  runOn(&p, {1.0, 1.0}, o);
  ASSERT_NE(nullptr, o.err);
  const std::string text = o.err->describe();
  EXPECT_NE(std::string::npos, text.find("CFSQP failed with code ")) << text;
  EXPECT_EQ(std::string::npos, text.find("code 0:")) << text;
  EXPECT_EQ(std::string::npos, text.find("code 3:")) << text;
  EXPECT_EQ(trVector(2, 0.0), o.lowerLambda);
  EXPECT_EQ(trVector(2, 0.0), o.upperLambda);
}

TEST(CfsqpAdaptorRun, NonFiniteValuesNeverLookBetter) {
  // The objective's values are NaN beyond x0 = 1.5, its minimum being at
  // x0 = 2: the run never ends at such a point.
  TestProblem p(1);
  p.objective.reset(new TestFunction(
      1,
      [](const trVector& x) {
        return x[0] > 1.5 ? std::numeric_limits<double>::quiet_NaN()
                          : sq(x[0] - 2);
      },
      [](const trVector& x) { return trVector{2 * (x[0] - 2)}; }));
  p.lower = {-5.0};
  p.upper = {5.0};
  double x[1] = {1.6};
  double value = 0.0;
  obj(1, 1, x, &value, &p);
  EXPECT_EQ(qelMaxReal, value);
  p.nonLinIneq.push_back(makeAffine({1.0}, -4.0));
  p.nonLinIneq.emplace_back(new TestFunction(
      1, [](const trVector&) { return std::numeric_limits<double>::infinity(); }));
  constr(1, 2, x, &value, &p);
  EXPECT_EQ(qelMaxReal, value);
  p.nonLinIneq.pop_back();

  Outcome o;
  runOn(&p, {0.0}, o);
  EXPECT_TRUE(std::isfinite(o.x[0]));
  EXPECT_LE(o.x[0], 1.5);
}

}  // namespace

namespace {

TEST(CfsqpAdaptorRun, DefaultPrintLevelReportsWithoutChangingTheRun) {
  std::unique_ptr<TestProblem> p = makeHs35();
  Outcome quiet;
  runOn(p.get(), {0.5, 0.5, 0.5}, quiet);
  ScreenConnection connection;
  qelCfsqp algo(p.get());
  algo.defineStartingPoint({0.5, 0.5, 0.5});
  qelError* err = nullptr;
  EXPECT_EQ(quiet.text, algo.run(err));
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(quiet.x, algo.getSolution(err));
  EXPECT_FALSE(connection.screen.lines.empty());
}

}  // namespace
