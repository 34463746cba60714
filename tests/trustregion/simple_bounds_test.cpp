// The simple-bounds trust-region optimisers on problems with known minima:
// convergence with every kind of model matrix, bounds active at the
// solution with their multipliers, the ends (iteration limit, small radius,
// stop file), construction and its failures, and the mended faults (no
// placeholder candidate, failed evaluations rejected, the candidate clamped
// onto the box).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../foundation/recordingScreen.h"
#include "qelParameters.h"
#include "qelSingularTrustRegion.h"
#include "simple_bounds_support.h"
#include "testSupport.h"
#include "trBasicTrustRegionAlgo.h"
#include "trHessian.h"
#include "trIterationLog.h"
#include "trSimpleBoundsAlgo.h"

namespace {

using sbtest::BoxProblem;

enum Variant { KES, KESSG };

std::unique_ptr<trSimpleBoundsCore> make(Variant v, BoxProblem& p,
                                         const trVector& x0, qelError*& err,
                                         qelReal radius = 1.0) {
  if (v == KES) {
    return std::unique_ptr<trSimpleBoundsCore>(
        new trSimpleBoundsAlgo(&p.problem, x0, radius, err));
  }
  return std::unique_ptr<trSimpleBoundsCore>(
      new qelSingularTrustRegion(&p.problem, x0, radius, err));
}

// The text of a message shown in the full form "[time]file:line  text".
std::string textOf(const std::string& shown) {
  const std::size_t close = shown.find(']');
  if (close == std::string::npos) return shown;
  const std::size_t gap = shown.find("  ", close);
  return gap == std::string::npos ? shown : shown.substr(gap + 2);
}

// Number of messages whose text is exactly this one.
int countTexts(const RecordingScreen& screen, const std::string& text) {
  int n = 0;
  for (const std::string& shown : screen.lines) n += textOf(shown) == text;
  return n;
}

// Iteration lines: the level-3 texts that follow the header.
std::vector<std::string> iterationLines(const RecordingScreen& screen) {
  std::vector<std::string> out;
  bool started = false;
  for (const std::string& shown : screen.lines) {
    const std::string l = textOf(shown);
    if (l.find(trIterationLog::header()) != std::string::npos) {
      started = true;
      continue;
    }
    if (started && l.size() > 20 && (l[0] == '+' || l[0] == '-') &&
        l.find("e") == 5) {
      out.push_back(l);
    }
  }
  return out;
}

// The Hessian kinds, set before construction.
struct Kind {
  const char* name;
  long exact;
  long quasiNewton;
  long trueStart;
};

void apply(const Kind& k) {
  qelParameters* p = qelParameters::the();
  p->setBTRExactHessian(k.exact);
  p->setBTRQuasiNewtonUpdate(k.quasiNewton);
  p->setBTRInitQuasiNewtonWithTrueHessian(k.trueStart);
}

const Kind kinds[] = {{"BFGS", 0, 1, 0},
                      {"SR1", 0, 2, 0},
                      {"BFGS from the true Hessian", 0, 1, 1},
                      {"finite-difference Hessian", 1, 1, 0}};

}  // namespace

TEST(SimpleBounds, ConvexQuadraticInABoxEveryModelAndVariant) {
  ScreenConnection connection;
  // Minimum at the projection of c: (1, 0.3, 2.5) with the second on its
  // upper bound and the first on its lower bound.
  const trVector c{-3.0, 4.0, 2.5};
  const trVector expected{1.0, 0.3, 2.5};
  for (Variant v : {KES, KESSG}) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + (v == KES ? " KES" : " KESSG"));
      apply(k);
      auto p = sbtest::quadratic(c, {1.0, 2.0, 0.5}, {1.0, -1.7, -5.0},
                                 {6.0, 0.3, 5.0});
      qelError* err = NULL;
      auto algo = make(v, *p, {4.0, -1.0, 0.0}, err);
      ASSERT_EQ(NULL, err);
      EXPECT_EQ("Convergence reached...", algo->run(err));
      ASSERT_EQ(NULL, err);
      EXPECT_EQ(2, algo->getTermStatus());
      trVector x = algo->getSolution(err);
      // Coefficients driven onto bounds sit exactly on them.
      EXPECT_EQ(1.0, x[0]);
      EXPECT_EQ(0.3, x[1]);
      EXPECT_NEAR(expected[2], x[2], 1e-5);
      // grad f - lambdaL + lambdaU = 0 at the solution.
      const trVector lower = p->problem.getLagrangeLowerBounds();
      const trVector upper = p->problem.getLagrangeUpperBounds();
      ASSERT_EQ(3u, lower.size());
      EXPECT_NEAR(2.0 * (1.0 + 3.0), lower[0], 1e-9);
      EXPECT_NEAR(-2.0 * 2.0 * (0.3 - 4.0), upper[1], 1e-9);
      EXPECT_GT(upper[1], 0.0);
      EXPECT_EQ(0.0, lower[1]);
      EXPECT_EQ(0.0, lower[2]);
      EXPECT_EQ(0.0, upper[2]);
      EXPECT_EQ(algo->getLowerBoundsLambda(), lower);
      // The signs of the problem's own multipliers at the point, which the
      // other optimisers store: both non-negative.
      p->problem.computeLagrangeMultipliers(x, err);
      ASSERT_EQ(NULL, err);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(p->problem.getLagrangeLowerBounds()[i], lower[i], 1e-9);
        EXPECT_NEAR(p->problem.getLagrangeUpperBounds()[i], upper[i], 1e-9);
      }
      EXPECT_NEAR(4.0 * 4.0 + 2.0 * 3.7 * 3.7,
                  algo->getValueSolution(err), 1e-8);
    }
  }
}

TEST(SimpleBounds, RosenbrockWithAndWithoutAnActiveBound) {
  ScreenConnection connection;
  struct Case {
    trVector lower, upper, start, solution;
  };
  // Free minimum (1, 1); with x <= 0.5 the minimum is (0.5, 0.25).
  const Case cases[] = {{{-2.0, -2.0}, {2.0, 2.0}, {-1.2, 1.0}, {1.0, 1.0}},
                        {{-2.0, -2.0}, {0.5, 2.0}, {-1.2, 1.0}, {0.5, 0.25}}};
  for (Variant v : {KES, KESSG}) {
    for (const Kind& k : kinds) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(k.name) + (v == KES ? " KES " : " KESSG ") +
                     std::to_string(c.upper[0]));
        apply(k);
        auto p = sbtest::rosenbrock(c.lower, c.upper);
        qelError* err = NULL;
        auto algo = make(v, *p, c.start, err);
        ASSERT_EQ(NULL, err);
        EXPECT_EQ("Convergence reached...", algo->run(err));
        ASSERT_EQ(NULL, err);
        trVector x = algo->getSolution(err);
        EXPECT_NEAR(c.solution[0], x[0], 1e-4);
        EXPECT_NEAR(c.solution[1], x[1], 1e-4);
        EXPECT_GT(algo->nbrIter(), 0u);
      }
    }
  }
}

TEST(SimpleBounds, LogShowsHeaderAndSpecifiedColumns) {
  ScreenConnection connection;
  auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {0.0, -1.0},
                             {5.0, 5.0});
  qelError* err = NULL;
  trSimpleBoundsAlgo algo(&p->problem, {2.0, 0.0}, 1.0, err);
  ASSERT_EQ(NULL, err);
  algo.run(err);
  EXPECT_EQ(1, connection.screen.count(trIterationLog::header()));
  const std::vector<std::string> lines = iterationLines(connection.screen);
  ASSERT_EQ(algo.nbrIter(), lines.size());
  // gmax, Iter, radius, f(x), then the Status column of a conjugate-
  // gradient step or the ratio of the Cauchy point.
  EXPECT_EQ("    1 1.00e+00 +4.1000000e+01 ", lines[0].substr(9, 30));
  for (const std::string& l : lines) {
    const bool accepted = l.find(" +") != std::string::npos;
    const bool rejected = l.find(" - ") != std::string::npos;
    EXPECT_TRUE(accepted != rejected) << l;
    EXPECT_EQ(std::string::npos, l.find("-1.00e+00")) << l;
  }
  EXPECT_EQ(1, connection.screen.count("Convergence reached..."));
}

TEST(SimpleBounds, NoFreeVariableMakesTheCauchyPointTheCandidate) {
  ScreenConnection connection;
  // f = 3 x on [0, 1] from 1: the Cauchy point is the bound, nothing stays
  // free, and the Cauchy point is accepted with its exact ratio.
  TestFunction f(1, [](const trVector& x) { return 3.0 * x[0]; },
                 [](const trVector&) { return trVector{3.0}; });
  qelParameters::the()->setBTRExactHessian(1);
  qelError* err = NULL;
  trBounds box({0.0}, {1.0}, err);
  qelMaxLikeProblem problem(&f, &box);
  for (Variant v : {KES, KESSG}) {
    connection.screen.lines.clear();
    std::unique_ptr<trSimpleBoundsCore> algo;
    if (v == KES) {
      algo.reset(new trSimpleBoundsAlgo(&problem, {1.0}, 2.0, err));
    } else {
      algo.reset(new qelSingularTrustRegion(&problem, {1.0}, 2.0, err));
    }
    EXPECT_EQ("Convergence reached...", algo->run(err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(trVector{0.0}, algo->getSolution(err));
    EXPECT_EQ(1u, algo->nbrIter());
    const std::vector<std::string> lines = iterationLines(connection.screen);
    ASSERT_EQ(1u, lines.size());
    // gmax = |g| / f = 3 / 3 (the box's width does not cap it); the ratio
    // of a linear model is exact.
    EXPECT_EQ("+1.00e+00    1 2.00e+00 +3.0000000e+00 +1.00e+00 0  ++",
              lines[0]);
    EXPECT_EQ(trVector{3.0}, problem.getLagrangeLowerBounds());
  }
}

TEST(SimpleBounds, EndsOnIterationLimitAndSmallRadiusWithoutMultipliers) {
  ScreenConnection connection;
  struct Case {
    long maxIter;
    qelReal radius;
    const char* text;
    int status;
  };
  const Case cases[] = {
      {0, 1.0, "Maximum number of iterations reached", 1},
      {1, 1.0, "Maximum number of iterations reached", 1},
      {100, 1e-9, "Radius of the trust region is too small", 3}};
  for (Variant v : {KES, KESSG}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.maxIter);
      connection.screen.lines.clear();
      qelParameters::the()->setBTRMaxIter(c.maxIter);
      // The start lies on the lower bound of the first variable, pushed
      // outwards; these ends are not solutions, and leave the multipliers
      // at 0 and the problem's unset.
      auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {0.0, -1.0},
                                 {5.0, 5.0});
      qelError* err = NULL;
      auto algo = make(v, *p, {0.0, 0.0}, err, c.radius);
      EXPECT_EQ(c.text, algo->run(err));
      EXPECT_EQ(NULL, err);
      EXPECT_EQ(c.status, algo->getTermStatus());
      EXPECT_EQ(1, connection.screen.count(trIterationLog::header()));
      EXPECT_EQ(c.maxIter == 1 ? 1u : 0u,
                iterationLines(connection.screen).size());
      EXPECT_TRUE(p->problem.getLagrangeLowerBounds().empty());
      EXPECT_TRUE(p->problem.getLagrangeUpperBounds().empty());
      EXPECT_EQ(trVector(2, 0.0), algo->getLowerBoundsLambda());
      EXPECT_EQ(trVector(2, 0.0), algo->getUpperBoundsLambda());
    }
  }
}

namespace {

// Creates the stop file at the k-th gradient evaluation.
void stopAt(TestFunction& f, unsigned long k) {
  f.onGradient = [k](unsigned long call) {
    if (call == k) kestrumtest::writeFile("STOP", "");
  };
}

}  // namespace

TEST(SimpleBounds, StopFileEndsAtTheLastAcceptedPoint) {
  ScreenConnection connection;
  for (Variant v : {KES, KESSG}) {
    for (long exact : {0L, 1L}) {
      SCOPED_TRACE(exact);
      std::remove("STOP");
      connection.screen.lines.clear();
      qelParameters::the()->setBTRExactHessian(exact);
      auto p = sbtest::rosenbrock({-2.0, -2.0}, {2.0, 2.0});
      // Gradient 1 is the start's. With the secant matrix, 3 is the second
      // accepted candidate's. With the finite-difference Hessian (a base
      // gradient and one per variable), 5 is the first accepted
      // candidate's, and the Hessian that follows is interrupted.
      stopAt(p->function, exact ? 5 : 3);
      qelError* err = NULL;
      auto algo = make(v, *p, {-1.2, 1.0}, err);
      ASSERT_EQ(NULL, err);
      EXPECT_EQ("Iterations interrupted by the user", algo->run(err));
      EXPECT_EQ(NULL, err);
      EXPECT_EQ(0, algo->getTermStatus());
      EXPECT_TRUE(p->problem.getLagrangeLowerBounds().empty());
      EXPECT_EQ(exact ? 0 : 1,
                connection.screen.count(
                    "Iterations interrupted by the user with the file STOP"));
      EXPECT_EQ(1, countTexts(connection.screen,
                              "Iterations interrupted by the user"));
      const trVector x = algo->getSolution(err);
      // The last accepted point is where the optimiser last asked for a
      // gradient before the interruption, and not the start.
      const trVector accepted = exact ? p->function.gradientPoints[4]
                                      : p->function.gradientPoints.back();
      EXPECT_EQ(accepted, x);
      EXPECT_NE((trVector{-1.2, 1.0}), x);
      EXPECT_EQ(0, connection.screen.count("Numerical problem"));
    }
  }
  // Present before the run: no iteration at all.
  kestrumtest::writeFile("STOP", "");
  auto p = sbtest::rosenbrock({-2.0, -2.0}, {2.0, 2.0});
  qelError* err = NULL;
  trSimpleBoundsAlgo algo(&p->problem, {-1.2, 1.0}, 1.0, err);
  EXPECT_EQ("Iterations interrupted by the user", algo.run(err));
  EXPECT_EQ(0u, algo.nbrIter());
  EXPECT_EQ((trVector{-1.2, 1.0}), algo.getSolution(err));
  std::remove("STOP");
}

TEST(SimpleBounds, FailedEvaluationsAreRejectionsNotErrors) {
  ScreenConnection connection;
  struct Case {
    const char* name;
    unsigned long valueFailure;  // value call that fails (1 is the start)
    unsigned long gradientFailure;
    const char* note;
  };
  // Value call 2 is the first Cauchy point, 3 the first candidate;
  // gradient call 2 is the first candidate's.
  const Case cases[] = {
      {"Cauchy point", 2, 0, "Error in fct evaluation at the GCP"},
      {"candidate value", 3, 0, NULL},
      {"candidate gradient", 0, 2, "Error in grad eval at the candidate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection.screen.lines.clear();
    auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {-10.0, -10.0},
                               {10.0, 10.0});
    // Value and gradient calls are counted apart but share the failing
    // call number: it is moved so that only the chosen call fails.
    TestFunction& f = p->function;
    f.numericalFailureAt = c.valueFailure;
    const unsigned long gradientFailure = c.gradientFailure;
    f.onGradient = [&f, gradientFailure](unsigned long call) {
      if (gradientFailure != 0) {
        f.numericalFailureAt = call == gradientFailure ? call : 0;
      } else if (call >= 2) {
        f.numericalFailureAt = 0;
      }
    };
    qelError* err = NULL;
    trSimpleBoundsAlgo algo(&p->problem, {0.0, 0.0}, 1.0, err);
    EXPECT_EQ("Convergence reached...", algo.run(err));
    ASSERT_EQ(NULL, err);
    const std::vector<std::string> lines = iterationLines(connection.screen);
    ASSERT_GE(lines.size(), 2u);
    // The first iteration is rejected and the second starts with half the
    // radius it had.
    EXPECT_EQ(" - ", lines[0].substr(lines[0].size() - 3));
    EXPECT_NE(std::string::npos, lines[1].find(" 5.00e-01 ")) << lines[1];
    if (c.note != NULL) {
      EXPECT_EQ(1, connection.screen.count(c.note));
    }
    trVector x = algo.getSolution(err);
    EXPECT_NEAR(-3.0, x[0], 1e-5);
    EXPECT_NEAR(4.0, x[1], 1e-5);
  }
}

// A ratio that is not a number neither accepts nor rejects: no mark, and
// the point and the radius stay. A rejected step of no length (conjugate
// gradients that stop at the zero step, a candidate that fails) keeps the
// radius too. The next iteration then starts from the same point with the
// same radius.
TEST(SimpleBounds, NaNRatioAndRejectedZeroStepKeepTheRadius) {
  ScreenConnection connection;
  struct Case {
    const char* name;
    bool zeroStep;  // a value failure at the zero step, else a NaN value
  };
  for (const Case& c : {Case{"NaN ratio", false}, Case{"zero step", true}}) {
    for (Variant v : {KES, KESSG}) {
      SCOPED_TRACE(std::string(c.name) + (v == KES ? " KES" : " KESSG"));
      connection.screen.lines.clear();
      auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {-10.0, -10.0},
                                 {10.0, 10.0});
      sbtest::spoilFirstCandidate(p->function, c.zeroStep);
      qelError* err = NULL;
      auto algo = make(v, *p, {0.0, 0.0}, err);
      EXPECT_EQ("Maximum number of iterations reached", algo->run(err));
      ASSERT_EQ(NULL, err);
      const std::vector<std::string> lines = iterationLines(connection.screen);
      ASSERT_EQ(2u, lines.size());
      const std::string head = " 1.00e+00 +2.5000000e+01 ";
      EXPECT_NE(std::string::npos, lines[0].find(head)) << lines[0];
      EXPECT_NE(std::string::npos, lines[1].find(head)) << lines[1];
      if (c.zeroStep) {
        // The zero step is rejected once, then accepted with its exact
        // ratio (the secant update skips it: "% ").
        EXPECT_EQ(" - ", lines[0].substr(lines[0].size() - 3)) << lines[0];
        EXPECT_EQ("+1.00e+00 2  +% +", lines[1].substr(lines[1].size() - 17))
            << lines[1];
      } else {
        EXPECT_EQ("nan 2 ", lines[0].substr(lines[0].size() - 6)) << lines[0];
        EXPECT_NE((trVector{0.0, 0.0}), algo->getSolution(err));
      }
    }
  }
}

TEST(SimpleBounds, ConstructionChecksAndHessianChoice) {
  ScreenConnection connection;
  auto p = sbtest::quadratic({1.0, 2.0}, {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0});
  {
    // Outside the box: projected, one warning.
    qelError* err = NULL;
    trSimpleBoundsAlgo algo(&p->problem, {-1.0, 3.0}, 1.0, err);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ((trVector{0.0, 1.0}), algo.getSolution(err));
    EXPECT_EQ(1, connection.screen.count(
                     "Initial solution not feasible. Its projection onto "
                     "the feasible set is sued instead."));
    EXPECT_EQ(0, algo.getTermStatus());
    EXPECT_EQ(0u, algo.nbrIter());
    EXPECT_TRUE(algo.getLowerBoundsLambda().empty());
    EXPECT_EQ("Trust region algorithm with simple bounds (KRW2000)",
              algo.getName());
  }
  {
    qelError* err = NULL;
    qelSingularTrustRegion algo(&p->problem, {0.5, 1.0}, 1.0, err);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(
        "Trust region algorithm with simple bounds for singular problems "
        "(Orvane)",
        algo.getName());
  }
  {
    qelError* err = NULL;
    trSimpleBoundsAlgo algo(NULL, {0.5}, 1.0, err);
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, err->describe().find("qelNonLinearProblem"));
    EXPECT_EQ(1, connection.screen.count("No problem specified"));
    // A failed construction leaves an object that can be queried and
    // released; run refuses the pending error.
    EXPECT_EQ(err->describe(), algo.run(err));
    delete err;
  }
  {
    // A start of the wrong length.
    qelError* err = NULL;
    std::unique_ptr<trSimpleBoundsAlgo> algo(
        new trSimpleBoundsAlgo(&p->problem, {0.5}, 1.0, err));
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, err->describe().find("x is of size 1"));
    delete err;
  }
  {
    // The numerical failure at the start is an error of the run.
    p->function.numericalFailureAt = 1;
    qelError* err = NULL;
    trSimpleBoundsAlgo algo(&p->problem, {0.5, 0.5}, 1.0, err);
    EXPECT_EQ(
        "Error: Numerical problem in function and gradient evaluation at "
        "the starting point",
        algo.run(err));
    ASSERT_NE(nullptr, err);
    delete err;
    p->function.numericalFailureAt = 0;
  }
  {
    // A start set outside the box by defineStartingPoint is projected by
    // run, with the constructor's warning.
    connection.screen.lines.clear();
    qelError* err = NULL;
    trSimpleBoundsAlgo algo(&p->problem, {0.5, 0.5}, 1.0, err);
    algo.defineStartingPoint({2.0, -1.0});
    EXPECT_EQ("Convergence reached...", algo.run(err));
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(1, connection.screen.count("Initial solution not feasible."));
    EXPECT_EQ((trVector{1.0, 1.0}), algo.getSolution(err));
  }
  {
    // A start that does not match the objective's dimension after
    // defineStartingPoint is refused by run before any evaluation, in both
    // variants, and never reaches the stop test.
    for (Variant v : {KES, KESSG}) {
      qelError* err = NULL;
      auto algo = make(v, *p, {0.5, 0.5}, err);
      algo->defineStartingPoint({0.5, 0.5, 0.5});
      const qelString text = algo->run(err);
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos, text.find("3 components"));
      EXPECT_EQ(0, algo->getTermStatus());
      delete err;
    }
  }
}

TEST(SimpleBounds, HessianFailureIsAnError) {
  ScreenConnection connection;
  for (Variant v : {KES, KESSG}) {
    for (long trueStart : {0L, 1L}) {
      SCOPED_TRACE(trueStart);
      qelParameters::the()->setBTRExactHessian(1 - trueStart);
      qelParameters::the()->setBTRInitQuasiNewtonWithTrueHessian(trueStart);
      auto p = sbtest::quadratic({1.0, 2.0}, {1.0, 1.0}, {-5.0, -5.0},
                                 {5.0, 5.0});
      // The finite-difference Hessian's first gradient fails.
      p->function.onGradient = [&p](unsigned long call) {
        p->function.numericalFailureAt = call == 2 ? 2 : 0;
      };
      qelError* err = NULL;
      auto algo = make(v, *p, {0.0, 0.0}, err);
      ASSERT_EQ(NULL, err);
      EXPECT_EQ("Error: Numerical problem in hessian computation",
                algo->run(err));
      ASSERT_NE(nullptr, err);
      delete err;
    }
  }
}

TEST(SimpleBounds, OptimalityTestAndRatio) {
  // checkOpt through a run that stops at once: BTRMaxIter 0 and the
  // measure printed nowhere, so the probe reads it back.
  struct Probe : trSimpleBoundsAlgo {
    Probe(qelNonLinearProblem* p, qelError*& err)
        : trSimpleBoundsAlgo(p, {0.0, 0.0}, 1.0, err) {}
    void setValue(qelReal f) { functionValue = f; }
  };
  struct SingularProbe : qelSingularTrustRegion {
    SingularProbe(qelNonLinearProblem* p, qelError*& err)
        : qelSingularTrustRegion(p, {0.0, 0.0}, 1.0, err) {}
    void setValue(qelReal f) { functionValue = f; }
  };
  auto p = sbtest::quadratic({1.0, 2.0}, {1.0, 1.0}, {-5.0, -5.0}, {5.0, 5.0});
  qelError* err = NULL;
  Probe kes(&p->problem, err);
  SingularProbe kessg(&p->problem, err);
  qelParameters* s = qelParameters::the();
  const qelReal nan = std::nan("");
  struct Case {
    trVector x, g;
    qelReal f, typf;
    qelReal gmaxKes, gmaxKessg;
    bool optimal;
  };
  const Case cases[] = {
      {{10.0, 0.5}, {0.1, -0.2}, 100.0, 1.0, 0.01, 0.01, false},
      {{-3.0}, {1e-6}, 0.5, 1.0, 3e-6, 3e-6, true},
      // A negative typical value (the start's log-likelihood of a run)
      // leaves |f| alone in both; a positive one bounds it from below.
      {{0.0}, {1.0}, 0.5, -50.0, 2.0, 2.0, false},
      {{0.0}, {1.0}, 0.5, 50.0, 0.02, 0.02, false},
      {{}, {}, 1.0, 1.0, 0.0, 0.0, true},
  };
  for (const Case& c : cases) {
    s->setBTRTypf(float(c.typf));
    kes.setValue(c.f);
    kessg.setValue(c.f);
    qelReal gmax = -1.0;
    EXPECT_EQ(c.optimal, kes.checkOpt(c.x, c.g, gmax, err) == qelTRUE);
    EXPECT_NEAR(c.gmaxKes, gmax, 1e-12);
    kessg.checkOpt(c.x, c.g, gmax, err);
    EXPECT_NEAR(c.gmaxKessg, gmax, 1e-12);
  }
  // A term that is not a number makes the test fail, wherever it stands.
  s->setBTRTypf(1.0f);
  qelReal gmax = 0.0;
  EXPECT_FALSE(kes.checkOpt({0.0, 0.0}, {nan, 0.0}, gmax, err));
  EXPECT_TRUE(std::isnan(gmax));
  // gmax equal to the tolerance is not optimal.
  s->setBTRTolerance(0.5f);
  kes.setValue(1.0);
  EXPECT_FALSE(kes.checkOpt({0.0}, {0.5}, gmax, err));
  EXPECT_EQ(NULL, err);

  const qelReal u = 10.0 * qelEPSILON;
  EXPECT_EQ(1.0, trSimpleBoundsCore::computeRhoK(5.0, 5.0, 0.0));
  EXPECT_EQ(1.0, trSimpleBoundsCore::computeRhoK(0.0, 1.2 * u, 1.9 * u));
  EXPECT_DOUBLE_EQ((-2.0 - 10.0 * u) / (-4.0 - 10.0 * u),
                   trSimpleBoundsCore::computeRhoK(10.0, 8.0, -4.0));
  EXPECT_NEAR(0.5, trSimpleBoundsCore::computeRhoK(100.0, 95.0, -10.0), 1e-12);
  EXPECT_TRUE(std::isnan(trSimpleBoundsCore::computeRhoK(1.0, nan, -1.0)));
}

namespace {

// Rosenbrock's function, whose gradient sums no matrix, as the estimation's
// objective's does with its analytic Hessian: a Hessian or a BHHH matrix
// asked for at a point whose last request was not a value and gradient
// there costs a pass of its own, counted. The Hessian is exact, the cheap
// one the Gauss-Newton matrix of its residuals (10 (y - x^2), 1 - x).
class MatricesOnRequest : public TestFunction {
 public:
  MatricesOnRequest()
      : TestFunction(
            2,
            [](const trVector& v) {
              const qelReal a = v[1] - v[0] * v[0];
              return 100.0 * a * a + (1.0 - v[0]) * (1.0 - v[0]);
            },
            [](const trVector& v) {
              const qelReal a = v[1] - v[0] * v[0];
              return trVector{-400.0 * a * v[0] - 2.0 * (1.0 - v[0]),
                              200.0 * a};
            }) {}
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override {
    kept = false;
    return TestFunction::getGradient(x, grad, success, err);
  }
  qelReal getFunctionAndGradient(trVector* x, trVector* grad,
                                 qelBoolean* success, qelError*& err) override {
    ++valueAndGradients;
    TestFunction::getGradient(x, grad, success, err);
    kept = (err == NULL && *success);
    keptAt = *x;
    return kept ? value(*x) : qelMaxReal;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    const qelReal a = (*x)[0], b = (*x)[1];
    return matrix(*x,
                  {1200.0 * a * a - 400.0 * b + 2.0, -400.0 * a, 200.0}, h,
                  success, err);
  }
  trHessian* getCheapHessian(trVector* x, trHessian& h, qelBoolean* success,
                             qelError*& err) override {
    const qelReal a = (*x)[0];
    return matrix(*x, {800.0 * a * a + 2.0, -400.0 * a, 200.0}, h, success,
                  err);
  }
  qelBoolean isCheapHessianAvailable() override { return qelTRUE; }

  unsigned long matrixPasses = 0;
  unsigned long valueAndGradients = 0;

 private:
  // The upper triangle (h00, h01, h11) into h, counting a pass where x's
  // evaluation did not keep its matrices.
  trHessian* matrix(const trVector& x, const std::vector<qelReal>& upper,
                    trHessian& h, qelBoolean* success, qelError*& err) {
    if (!kept || !(keptAt == x)) ++matrixPasses;
    h.setElement(0, 0, upper[0], err);
    h.setElement(0, 1, upper[1], err);
    h.setElement(1, 1, upper[2], err);
    *success = qelTRUE;
    return &h;
  }
  bool kept = false;
  trVector keptAt;
};

}  // namespace

// KES, KESSG and BTRA read the Hessian or the BHHH matrix of each point
// they accept: they ask for its value and gradient, which keeps them, so
// that no matrix takes a pass of its own; with a secant update they read
// the gradient alone, and only the start's value and gradient where the
// true Hessian starts the update.
TEST(SimpleBounds, TheMatricesOfAnAcceptedPointAreThoseOfItsEvaluation) {
  ScreenConnection connection;
  qelParameters* s = qelParameters::the();
  const long exact = s->getBTRExactHessian();
  const long cheap = s->getBTRCheapHessian();
  const long update = s->getBTRQuasiNewtonUpdate();
  const long trueStart = s->getBTRInitQuasiNewtonWithTrueHessian();
  enum Optimiser { SIMPLE_BOUNDS, SINGULAR, BASIC };
  const struct {
    const char* name;
    Optimiser optimiser;
    long exact, cheap, trueStart;
    bool matrixRead;
    unsigned long startValueAndGradients;
  } cases[] = {
      {"KES, exact Hessian", SIMPLE_BOUNDS, 1, 0, 0, true, 1},
      {"KES, BHHH matrix", SIMPLE_BOUNDS, 0, 1, 0, true, 1},
      {"KES, BFGS", SIMPLE_BOUNDS, 0, 0, 0, false, 1},
      {"KESSG, exact Hessian", SINGULAR, 1, 0, 0, true, 1},
      {"BTRA, exact Hessian", BASIC, 1, 0, 0, true, 1},
      {"BTRA, BFGS from the true Hessian", BASIC, 0, 0, 1, false, 1},
      {"BTRA, BFGS", BASIC, 0, 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->setBTRExactHessian(c.exact);
    s->setBTRCheapHessian(c.cheap);
    s->setBTRQuasiNewtonUpdate(1);
    s->setBTRInitQuasiNewtonWithTrueHessian(c.trueStart);
    MatricesOnRequest f;
    qelError* err = NULL;
    trBounds bounds({-5.0, -5.0}, {5.0, 5.0}, err);
    qelMaxLikeProblem problem(&f, &bounds);
    const trVector x0{-1.2, 1.0};
    std::unique_ptr<trNonLinearAlgo> algo;
    if (c.optimiser == SIMPLE_BOUNDS) {
      algo.reset(new trSimpleBoundsAlgo(&problem, x0, 1.0, err));
    } else if (c.optimiser == SINGULAR) {
      algo.reset(new qelSingularTrustRegion(&problem, x0, 1.0, err));
    } else {
      algo.reset(new trBasicTrustRegionAlgo(&f, x0, 1.0, err));
    }
    ASSERT_EQ(NULL, err);
    algo->run(err);
    ASSERT_EQ(NULL, err) << err->describe();
    const trVector x = algo->getSolution(err);
    EXPECT_NEAR(1.0, x[0], 1e-4);
    EXPECT_NEAR(1.0, x[1], 1e-4);
    // Accepted points beyond the start: their gradients after the start's.
    ASSERT_GT(f.gradientPoints.size(), 2u);
    EXPECT_EQ(0u, f.matrixPasses);
    const unsigned long accepted =
        c.matrixRead ? f.gradientPoints.size() - 1 : 0;
    EXPECT_EQ(c.startValueAndGradients + accepted, f.valueAndGradients);
  }
  s->setBTRExactHessian(exact);
  s->setBTRCheapHessian(cheap);
  s->setBTRQuasiNewtonUpdate(update);
  s->setBTRInitQuasiNewtonWithTrueHessian(trueStart);
}
