// Whole runs of the DONLP2 adaptor: classical constrained problems with
// known solutions (Hock-Schittkowski numbering), a repeated run, failing
// evaluations, the stop file, and the errors that end a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelDonlp2.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

qelReal sq(qelReal v) { return v * v; }

struct Outcome {
  qelString text;
  qelError* err = nullptr;
  trVector x;
  qelReal f = 0.0;
  bool limitReached = false;
  ~Outcome() { delete err; }
  std::string error() const { return (err == nullptr) ? "" : err->describe(); }
};

void runOn(qelNonLinearProblem* p, const trVector& x0, Outcome& o) {
  qelDonlp2 algo(p);
  algo.defineStartingPoint(x0);
  o.text = algo.run(o.err);
  o.limitReached = algo.reachedIterationLimit();
  qelError* err = nullptr;
  o.x = algo.getSolution(err);
  EXPECT_EQ(nullptr, err);
  if (o.err == nullptr) {
    o.f = algo.getValueSolution(err);
    EXPECT_EQ(nullptr, err);
  }
  EXPECT_EQ(0ul, algo.nbrIter());
}

// HS 6: (1 - x1)^2 with 10 (x2 - x1^2) = 0, from (-1.2, 1).
std::unique_ptr<TestProblem> makeHs6() {
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  p->objective.reset(new TestFunction(
      2, [](const trVector& x) { return sq(1 - x[0]); },
      [](const trVector& x) { return trVector{-2 * (1 - x[0]), 0}; }));
  p->nonLinEq.emplace_back(new TestFunction(
      2, [](const trVector& x) { return 10 * (x[1] - x[0] * x[0]); },
      [](const trVector& x) { return trVector{-20 * x[0], 10}; }));
  return p;
}

// HS 7: ln(1 + x1^2) - x2 with (1 + x1^2)^2 + x2^2 - 4 = 0, from (2, 2).
std::unique_ptr<TestProblem> makeHs7() {
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  p->objective.reset(new TestFunction(
      2, [](const trVector& x) { return std::log(1 + x[0] * x[0]) - x[1]; },
      [](const trVector& x) { return trVector{2 * x[0] / (1 + x[0] * x[0]), -1}; }));
  p->nonLinEq.emplace_back(new TestFunction(
      2, [](const trVector& x) { return sq(1 + x[0] * x[0]) + x[1] * x[1] - 4; },
      [](const trVector& x) {
        return trVector{4 * x[0] * (1 + x[0] * x[0]), 2 * x[1]};
      }));
  return p;
}

// HS 26: (x1 - x2)^2 + (x2 - x3)^4 with (1 + x2^2) x1 + x3^4 - 3 = 0, from
// (-2.6, 2, 2).
std::unique_ptr<TestProblem> makeHs26() {
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->objective.reset(new TestFunction(
      3, [](const trVector& x) { return sq(x[0] - x[1]) + sq(sq(x[1] - x[2])); },
      [](const trVector& x) {
        const qelReal a = 2 * (x[0] - x[1]);
        const qelReal b = 4 * std::pow(x[1] - x[2], 3);
        return trVector{a, -a + b, -b};
      }));
  p->nonLinEq.emplace_back(new TestFunction(
      3, [](const trVector& x) { return (1 + x[1] * x[1]) * x[0] + sq(sq(x[2])) - 3; },
      [](const trVector& x) {
        return trVector{1 + x[1] * x[1], 2 * x[1] * x[0], 4 * std::pow(x[2], 3)};
      }));
  return p;
}

// HS 71: x1 x4 (x1 + x2 + x3) + x3 with x1 x2 x3 x4 >= 25 (written
// 25 - x1 x2 x3 x4 <= 0), x1^2 + x2^2 + x3^2 + x4^2 = 40 and 1 <= x <= 5,
// from (1, 5, 5, 1).
std::unique_ptr<TestProblem> makeHs71() {
  std::unique_ptr<TestProblem> p(new TestProblem(4));
  p->objective.reset(new TestFunction(
      4, [](const trVector& x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
      [](const trVector& x) {
        return trVector{x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1,
                        x[0] * (x[0] + x[1] + x[2])};
      }));
  p->nonLinIneq.emplace_back(new TestFunction(
      4, [](const trVector& x) { return 25 - x[0] * x[1] * x[2] * x[3]; },
      [](const trVector& x) {
        return trVector{-x[1] * x[2] * x[3], -x[0] * x[2] * x[3], -x[0] * x[1] * x[3],
                        -x[0] * x[1] * x[2]};
      }));
  p->nonLinEq.emplace_back(new TestFunction(
      4, [](const trVector& x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40; },
      [](const trVector& x) { return trVector{2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]}; }));
  p->lower = trVector(4, 1.0);
  p->upper = trVector(4, 5.0);
  return p;
}

qelReal valueOf(TestFunction& f, const trVector& x) {
  trVector y = x;
  qelBoolean success = qelTRUE;
  qelError* err = nullptr;
  const qelReal v = f.getFunction(&y, &success, err);
  delete err;
  return v;
}

TEST(Donlp2Run, ClassicalProblemsReachTheirSolutions) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("hs");
  const struct {
    const char* name;
    std::unique_ptr<TestProblem> (*make)();
    trVector x0;
    trVector xStar;  // empty: not checked
    qelReal fStar;
  } cases[] = {
      {"HS 6", makeHs6, {-1.2, 1}, {1, 1}, 0.0},
      {"HS 7", makeHs7, {2, 2}, {0, std::sqrt(3.0)}, -std::sqrt(3.0)},
      {"HS 26", makeHs26, {-2.6, 2, 2}, {}, 0.0},
      {"HS 71", makeHs71, {1, 5, 5, 1}, {1, 4.7429994, 3.8211503, 1.3794082}, 17.0140173},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestProblem> p = c.make();
    Outcome o;
    runOn(p.get(), c.x0, o);
    ASSERT_EQ(nullptr, o.err) << o.error();
    EXPECT_EQ(std::string::npos, o.text.find("Maximum number of iterations")) << o.text;
    EXPECT_EQ(std::string::npos, o.text.find("interrupted")) << o.text;
    EXPECT_FALSE(o.limitReached);
    EXPECT_NEAR(c.fStar, o.f, 1e-6 * (1 + std::fabs(c.fStar))) << o.text;
    for (unsigned long i = 0; i < c.xStar.size(); ++i) {
      EXPECT_NEAR(c.xStar[i], o.x[i], 1e-4 * (1 + std::fabs(c.xStar[i]))) << "x" << i;
    }
    for (auto& h : p->nonLinEq) EXPECT_NEAR(0.0, valueOf(*h, o.x), 1e-8);
    for (auto& g : p->nonLinIneq) EXPECT_LE(valueOf(*g, o.x), 1e-8);
    for (unsigned long i = 0; i < o.x.size(); ++i) {
      EXPECT_GE(o.x[i], p->lower[i] - 1e-8);
      EXPECT_LE(o.x[i], p->upper[i] + 1e-8);
    }
  }
}

// Nothing of a run is left for the next one: HS 71 after HS 6 gives the
// bits of HS 71 run first.
TEST(Donlp2Run, ASecondRunRepeatsAFirst) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("repeat");
  std::unique_ptr<TestProblem> first = makeHs71();
  Outcome alone;
  runOn(first.get(), {1, 5, 5, 1}, alone);
  ASSERT_EQ(nullptr, alone.err) << alone.error();
  std::unique_ptr<TestProblem> hs6 = makeHs6();
  Outcome between;
  runOn(hs6.get(), {-1.2, 1}, between);
  std::unique_ptr<TestProblem> again = makeHs71();
  Outcome second;
  runOn(again.get(), {1, 5, 5, 1}, second);
  ASSERT_EQ(nullptr, second.err) << second.error();
  EXPECT_EQ(alone.text, second.text);
  ASSERT_EQ(alone.x.size(), second.x.size());
  for (unsigned long i = 0; i < alone.x.size(); ++i) EXPECT_EQ(alone.x[i], second.x[i]) << i;
  EXPECT_EQ(alone.f, second.f);
  EXPECT_EQ(first->objective->valuePoints.size(), again->objective->valuePoints.size());
}

// (x - 3)^2 on [-10, 10] whose evaluation fails for x > 3.5, or
// everywhere.
std::unique_ptr<TestProblem> makeFailing(bool everywhere) {
  std::unique_ptr<TestProblem> p(new TestProblem(1));
  p->objective.reset(new TestFunction(
      1, [](const trVector& x) { return sq(x[0] - 3); },
      [](const trVector& x) { return trVector{2 * (x[0] - 3)}; }));
  p->lower = trVector{-10};
  p->upper = trVector{10};
  TestFunction* f = p->objective.get();
  // A failure is a value that is not a number, which the adaptor takes as
  // a numerical failure of that point.
  f->value = [everywhere](const trVector& x) {
    return (everywhere || x[0] > 3.5) ? std::nan("") : sq(x[0] - 3);
  };
  return p;
}

TEST(Donlp2Run, FailedTrialPointsAreCutAndAFailedStartIsAnError) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("failing");
  {
    std::unique_ptr<TestProblem> p = makeFailing(false);
    Outcome o;
    runOn(p.get(), {0}, o);
    ASSERT_EQ(nullptr, o.err) << o.error();
    EXPECT_NEAR(3.0, o.x[0], 1e-4 * 4);
    // Gradients are taken at accepted points only: none failed.
    ASSERT_FALSE(p->objective->gradientPoints.empty());
    for (const trVector& x : p->objective->gradientPoints) EXPECT_LE(x[0], 3.5);
    EXPECT_NE(std::string::npos, kestrumtest::readFile("failing.mes")
                                     .find("reduce stepsize due to error-indicator set"));
  }
  {
    std::unique_ptr<TestProblem> p = makeFailing(true);
    Outcome o;
    runOn(p.get(), {0}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_NE(std::string::npos,
              o.error().find("DONLP2 failed: Objective evaluation returns error with current point"))
        << o.error();
    // The protocol files of a failed run are complete.
    EXPECT_TRUE(kestrumtest::fileExists("failing~1.pro"));
  }
  {
    std::unique_ptr<TestProblem> p = makeHs6();
    p->nonLinEq[0]->value = [](const trVector&) { return std::nan(""); };
    Outcome o;
    runOn(p.get(), {-1.2, 1}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_NE(std::string::npos,
              o.error().find("DONLP2 failed: Constraint evaluation returns error with current point"))
        << o.error();
  }
  {
    // A constraint whose evaluation stores a numerical error: the end text
    // carries that error's own text, which names the constraint.
    std::unique_ptr<TestProblem> p = makeHs6();
    p->nonLinEq[0]->numericalErrorAt = 1;
    p->nonLinEq[0]->numericalErrorText = "Divide by zero error in the constraint C";
    Outcome o;
    runOn(p.get(), {-1.2, 1}, o);
    ASSERT_NE(nullptr, o.err);
    EXPECT_NE(std::string::npos,
              o.error().find("DONLP2 failed: Constraint evaluation returns error with current "
                             "point (Divide by zero error in the constraint C)"))
        << o.error();
  }
}

// x^2 on [-10, 10] from 2 with a gradient of the wrong sign: every step
// along the direction it gives raises the objective, with the scaled unit
// matrix too, so the search fails at the starting point, where the
// objective is 4 (log-likelihood -4) and the gradient and the gradient of
// the Lagrangian (no constraint active) have the norm 4.
TEST(Donlp2Run, AFailedRunSaysWhereItStoppedAndWhatToTry) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("uphill");
  std::unique_ptr<TestProblem> p(new TestProblem(1));
  p->objective.reset(new TestFunction(
      1, [](const trVector& x) { return sq(x[0]); },
      [](const trVector& x) { return trVector{-2 * x[0]}; }));
  p->lower = trVector{-10};
  p->upper = trVector{10};
  Outcome o;
  runOn(p.get(), {2}, o);
  ASSERT_NE(nullptr, o.err);
  EXPECT_EQ("Error: DONLP2 failed: Unsuccessful linesearch. It stopped after 1 iteration at "
            "log-likelihood -4, where the gradient's norm is 4 and that of the Lagrangian 4 "
            "(the convergence test with donlp2Epsx = 1e-05 asks at most 5e-05). Try another "
            "optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\") or another starting point.",
            o.error());
  EXPECT_EQ(2.0, o.x[0]);
}

TEST(Donlp2Run, AnEvaluationErrorEndsTheRunWithThatError) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("evalerror");
  std::unique_ptr<TestProblem> p = makeHs71();
  p->objective->errorAt = 4;
  Outcome o;
  runOn(p.get(), {1, 5, 5, 1}, o);
  ASSERT_NE(nullptr, o.err);
  EXPECT_NE(std::string::npos, o.error().find("evaluation failed")) << o.error();
  // The run ended at once: no evaluation after the failing one.
  EXPECT_EQ(4u, p->objective->valuePoints.size());
}

// A problem whose multiplier computation fails.
class NoMultipliers : public TestProblem {
 public:
  NoMultipliers() : TestProblem(2) {}
  void computeLagrangeMultipliers(trVector&, qelError*& err) override {
    err = new qelErrMiscError("no multipliers here");
  }
};

TEST(Donlp2Run, AFailedMultiplierComputationEndsTheRun) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("nomult");
  NoMultipliers p;
  std::unique_ptr<TestProblem> hs6 = makeHs6();
  p.objective = std::move(hs6->objective);
  p.nonLinEq = std::move(hs6->nonLinEq);
  Outcome o;
  runOn(&p, {-1.2, 1}, o);
  ASSERT_NE(nullptr, o.err);
  EXPECT_NE(std::string::npos, o.error().find("no multipliers here"));
  EXPECT_NEAR(1.0, o.x[0], 1e-3);
}

TEST(Donlp2Run, TheStopFileEndsTheRunAtItsLastPoint) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("stopped");
  const std::string stop = qelParameters::the()->getgevStopFileName();
  std::unique_ptr<TestProblem> p = makeHs71();
  // The user asks to stop while the third point is evaluated.
  p->objective->onGradient = [stop](unsigned long call) {
    if (call == 3) kestrumtest::writeFile(stop, "");
  };
  Outcome o;
  runOn(p.get(), {1, 5, 5, 1}, o);
  std::remove(stop.c_str());
  ASSERT_EQ(nullptr, o.err) << o.error();
  EXPECT_EQ("Iterations interrupted by the user with the file " + stop, o.text);
  // The solver's code is that of its iteration limit; the adaptor tells
  // them apart.
  EXPECT_FALSE(o.limitReached);
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("stopped.pro").find("more than MAXIT iteration steps"));
  EXPECT_EQ(1, connection.screen.count("Iterations interrupted by the user"));
}

}  // namespace
