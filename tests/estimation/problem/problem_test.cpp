// The constrained problem interface, the maximum-likelihood problem's
// constraint store and feasibility test, the Lagrange multipliers and the
// active constraint count.

#include <gtest/gtest.h>

#include <cmath>

#include "estimation_testHelpers.h"
#include "qelMaxLikeProblem.h"
#include "trBounds.h"

using esttest::Constraint;
using esttest::Dense;
using esttest::LogWatch;
using esttest::Quadratic;

namespace {

const Dense H = {{4.0, 1.0}, {1.0, 3.0}};

struct Fixture {
  Fixture(double l = -10.0, double u = 10.0, std::vector<double> c = {0, 0})
      : f(H, c, H), bounds(2), problem(&f, &bounds) {
    qelError* err = NULL;
    bounds.setBounds(0, l, u, err);
    bounds.setBounds(1, l, u, err);
  }
  Quadratic f;
  trBounds bounds;
  qelMaxLikeProblem problem;
};

}  // namespace

TEST(MaxLikeProblem, CountsIndicesAndNames) {
  Fixture t;
  Constraint h(
      2, [](const trVector& x) { return x[0]; },
      [](const trVector&) { return trVector{1.0, 0.0}; });
  EXPECT_EQ(4u, t.problem.nConstraints());
  EXPECT_EQ(0u, t.problem.nNonTrivialConstraints());
  EXPECT_EQ(0u, t.problem.addLinEq({1, 0}, 0));
  EXPECT_EQ(1u, t.problem.addLinEq({0, 1}, 0));
  EXPECT_EQ(0u, t.problem.addLinIneq({1, 1}, 1));
  EXPECT_EQ(0u, t.problem.addNonLinEq(&h));
  EXPECT_EQ(8u, t.problem.nConstraints());
  EXPECT_EQ(4u, t.problem.nNonTrivialConstraints());
  // 5n + 2p + 2q + e + r.
  EXPECT_EQ(15u, t.problem.getSizeOfVarCovar());
  qelError* err = NULL;
  EXPECT_EQ("x3", t.problem.getVariableName(3, err));
  EXPECT_EQ("nle12", t.problem.getNonLinEqConstrName(12, err));
  EXPECT_EQ("nli0", t.problem.getNonLinIneqConstrName(0, err));
  EXPECT_EQ("le1", t.problem.getLinEqConstrName(1, err));
  EXPECT_EQ("li7", t.problem.getLinIneqConstrName(7, err));
  EXPECT_EQ(NULL, t.problem.getNonLinInequality(0, err));
  EXPECT_EQ(NULL, err);
  // A stored constraint is a copy.
  std::pair<trVector, qelReal> c = t.problem.getLinEquality(1, err);
  c.first[0] = 5.0;
  EXPECT_EQ(0.0, t.problem.getLinEquality(1, err).first[0]);
  t.problem.getLinEquality(2, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos,
            err->describe().find("Value 2 out of range [0,1]"));
  delete err;
}

TEST(MaxLikeProblem, BoundsWithoutBoxAndObjective) {
  qelMaxLikeProblem empty(NULL, NULL);
  qelError* err = NULL;
  EXPECT_EQ(0u, empty.nVariables());
  EXPECT_TRUE(empty.getLowerBounds(err).empty());
  Fixture t;
  qelMaxLikeProblem noBox(&t.f, NULL);
  EXPECT_EQ(trVector(2, -qelMaxReal), noBox.getLowerBounds(err));
  EXPECT_EQ(trVector(2, qelMaxReal), noBox.getUpperBounds(err));
}

TEST(MaxLikeProblem, MultiplierSettersCheckTheirSizes) {
  Fixture t;
  qelError* err = NULL;
  EXPECT_TRUE(t.problem.getLagrangeLowerBounds().empty());
  t.problem.setLagrangeLowerBounds({1.0, 2.0}, err);
  EXPECT_EQ(NULL, err);
  t.problem.setLagrangeUpperBounds({1.0, 2.0, 3.0}, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Nbr of variables is 2 and not 3", err->describe());
  delete err;
  err = NULL;
  EXPECT_TRUE(t.problem.getLagrangeUpperBounds().empty());
  t.problem.setLagrangeLinIneq({1.0}, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Nbr of linear inequality constraints is 0 and not 1",
            err->describe());
  delete err;
  err = NULL;
  t.problem.setLagrangeNonLinIneq({}, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(trVector({1.0, 2.0}), t.problem.getLagrangeLowerBounds());
}

TEST(MaxLikeProblem, FeasibilityReportsEveryViolation) {
  Fixture t;
  Constraint h(
      2, [](const trVector& x) { return x[0] * x[1] - 1.0; },
      [](const trVector& x) { return trVector{x[1], x[0]}; });
  t.problem.addLinEq({1.0, -1.0}, 0.0);
  t.problem.addNonLinEq(&h);
  qelError* err = NULL;
  trVector inside = {1.0, 1.0};
  EXPECT_TRUE(t.problem.isFeasible(inside, err));
  LogWatch log;
  trVector outside = {-11.0, 2.0};
  EXPECT_FALSE(t.problem.isFeasible(outside, err));
  EXPECT_EQ(NULL, err);
  EXPECT_TRUE(log.has("Bounds constraints are not verified"));
  EXPECT_TRUE(log.has("Lin. equality 0 not verified. Lhs = -13, rhs = 0"));
  EXPECT_TRUE(log.has("Non linear eq. 0 not verifed [-23]"));
  // A point on its bound is inside.
  trVector onBound = {-10.0, -10.0};
  qelMaxLikeProblem plain(&t.f, &t.bounds);
  EXPECT_TRUE(plain.isFeasible(onBound, err));
}

// The start's check tests a nonlinear equality as written, against 2^-52,
// and its warning gives that value, not the one the optimisers get
// multiplied by its scale: 1e30 (x0^2 - 0.09) at 0 (scaled from its value
// -9e28 by 2^-98) is missed; 1e-20 (x0 - 0.3) (scaled from its gradient by
// 2^67, to -0.44) is -3e-21 as written, and met; 1e20 (x0 + 1e-35) is
// 1e-15 as written, and missed (scaled by 2^-66, to 1.4e-35).
TEST(MaxLikeProblem, TheStartCheckTakesTheValueAsWritten) {
  const struct {
    const char* name;
    Constraint::Value value;
    Constraint::Gradient gradient;
    const char* warning;
  } cases[] = {
      {"large", [](const trVector& x) { return 1e30 * (x[0] * x[0] - 0.09); },
       [](const trVector& x) { return trVector{2e30 * x[0], 0.0}; },
       "Non linear eq. 0 not verifed [-9e+28]"},
      {"small", [](const trVector& x) { return 1e-20 * (x[0] - 0.3); },
       [](const trVector&) { return trVector{1e-20, 0.0}; }, NULL},
      {"tiny once scaled",
       [](const trVector& x) { return 1e20 * (x[0] + 1e-35); },
       [](const trVector&) { return trVector{1e20, 0.0}; },
       "Non linear eq. 0 not verifed [1e-15]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Constraint h(2, c.value, c.gradient);
    Fixture t;
    trVector start = {0.0, 0.0};
    t.problem.addScaledNonLinEq(&h, start);
    ASSERT_NE(1.0, t.problem.getNonLinEqScale(0));
    LogWatch log;
    qelError* err = NULL;
    EXPECT_EQ(c.warning == NULL, t.problem.isFeasible(start, err) != qelFALSE);
    EXPECT_EQ(nullptr, err);
    if (c.warning != NULL) {
      EXPECT_TRUE(log.has(c.warning)) << log.text();
    } else {
      EXPECT_FALSE(log.has("not verifed")) << log.text();
    }
  }
}

// A nonlinear equality reaches the optimisers multiplied by a power of two
// that brings the size of its gradient at the start into [1, 2), unless
// that size already lies within [1/16, 16]; where the gradient vanishes,
// the power of two that brings its value into [1/4, 1/2); where both
// vanish, its scale is unknown. The factors below are worked out by hand.
TEST(MaxLikeProblem, NonLinearEqualitiesAreScaledForTheOptimisers) {
  const struct {
    const char* name;
    Constraint::Value value;
    Constraint::Gradient gradient;
    double factor;
    bool known;
  } cases[] = {
      // |g| = 1.41e20 = 1.92 * 2^66.
      {"1e20 (x0 - x1)", [](const trVector& x) { return 1e20 * (x[0] - x[1]); },
       [](const trVector&) { return trVector{1e20, -1e20}; },
       std::ldexp(1.0, -66), true},
      // |g| = 1.41e-4 = 1.16 * 2^-13.
      {"1e-4 (x0 - x1)", [](const trVector& x) { return 1e-4 * (x[0] - x[1]); },
       [](const trVector&) { return trVector{1e-4, -1e-4}; },
       std::ldexp(1.0, 13), true},
      {"x0 - x1", [](const trVector& x) { return x[0] - x[1]; },
       [](const trVector&) { return trVector{1.0, -1.0}; }, 1.0, true},
      {"16 x0", [](const trVector& x) { return 16.0 * x[0]; },
       [](const trVector&) { return trVector{16.0, 0.0}; }, 1.0, true},
      // |g| = 17 = 1.06 * 2^4.
      {"17 x0", [](const trVector& x) { return 17.0 * x[0]; },
       [](const trVector&) { return trVector{17.0, 0.0}; }, 1.0 / 16.0, true},
      // No gradient at the start (0, 0): |h| = 2.4e18 = 0.260 * 2^63.
      {"1e20 (x0 x1 - 0.024)",
       [](const trVector& x) { return 1e20 * (x[0] * x[1] - 0.024); },
       [](const trVector& x) { return trVector{1e20 * x[1], 1e20 * x[0]}; },
       std::ldexp(1.0, -63), true},
      // |h| = 0.024 = 0.384 * 2^-4: a value within [1/16, 16] is scaled too.
      {"x0 x1 - 0.024", [](const trVector& x) { return x[0] * x[1] - 0.024; },
       [](const trVector& x) { return trVector{x[1], x[0]}; }, 16.0, true},
      // |h| = 0.81 = 0.405 * 2.
      {"x0 x0 - 0.81", [](const trVector& x) { return x[0] * x[0] - 0.81; },
       [](const trVector& x) { return trVector{2.0 * x[0], 0.0}; }, 0.5, true},
      // A gradient that is not finite gives way to the value: 1 = 0.25 * 4.
      {"inf gradient", [](const trVector&) { return 1.0; },
       [](const trVector&) { return trVector{HUGE_VAL, 0.0}; }, 0.25, true},
      // Neither gradient nor value at the start.
      {"1e20 x0 x1", [](const trVector& x) { return 1e20 * x[0] * x[1]; },
       [](const trVector& x) { return trVector{1e20 * x[1], 1e20 * x[0]}; },
       1.0, false},
      {"nan value", [](const trVector&) { return std::nan(""); },
       [](const trVector&) { return trVector{0.0, 0.0}; }, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    qelMaxLikeProblem& problem = fixture.problem;
    Constraint h(2, c.value, c.gradient);
    trVector start = {0.0, 0.0};
    const unsigned long i = problem.addScaledNonLinEq(&h, start);
    EXPECT_EQ(c.factor, problem.getNonLinEqScale(i));
    EXPECT_EQ(c.known, static_cast<bool>(problem.isNonLinEqScaleKnown(i)));
    if (!std::isfinite(c.value(start)) || !std::isfinite(c.gradient(start)[0])) {
      continue;
    }
    // Value and gradient elsewhere, multiplied by the factor.
    qelError* err = NULL;
    trFunction* scaled = problem.getNonLinEquality(i, err);
    ASSERT_NE(nullptr, scaled);
    trVector x = {0.3, -0.2};
    qelBoolean success = qelFALSE;
    EXPECT_DOUBLE_EQ(c.factor * c.value(x), scaled->getFunction(&x, &success, err));
    trVector g(2, 0.0);
    scaled->getGradient(&x, &g, &success, err);
    for (unsigned long k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(c.factor * c.gradient(x)[k], g[k]);
    }
    EXPECT_EQ(nullptr, err);
    EXPECT_TRUE(success);
  }
}

TEST(LagrangeMultipliers, SignsOfBoundsAndEqualities) {
  // The objective's gradient is H (x - c), c chosen for each case.
  // x0 on its lower bound 0 with df/dx0 = 4 > 0: lambdaL = 4.
  {
    Fixture t(0.0, 1.0, {-1.0, 0.5});
    trVector x = {0.0, 0.5};
    qelError* err = NULL;
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    EXPECT_NEAR(4.0, t.problem.getLagrangeLowerBounds()[0], 1e-12);
    EXPECT_EQ(0.0, t.problem.getLagrangeUpperBounds()[0]);
  }
  // x1 on its upper bound 1 with df/dx1 = -3: lambdaU = 3.
  {
    Fixture t(0.0, 1.0, {0.5, 2.0});
    trVector x = {0.5, 1.0};
    qelError* err = NULL;
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    EXPECT_NEAR(3.0, t.problem.getLagrangeUpperBounds()[1], 1e-12);
  }
  // One linear equality (1, 1) with grad f = (1, 3): lambda = -(1 + 3) / 2.
  {
    Dense identity = {{1.0, 0.0}, {0.0, 1.0}};
    Quadratic f(identity, {-1.0, -3.0}, identity);
    trBounds bounds(2);
    qelMaxLikeProblem problem(&f, &bounds);
    problem.addLinEq({1.0, 1.0}, 0.0);
    trVector x = {0.0, 0.0};
    qelError* err = NULL;
    problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    EXPECT_NEAR(-2.0, problem.getLagrangeLinEq()[0], 1e-12);
  }
}

// At an optimiser's end, whose BHHH matrix and Hessian the
// variance-covariance step reads next, the multipliers take the objective's
// gradient from its value-and-gradient evaluation, which keeps them: x0 on
// its lower bound 0 with df/dx0 = 4 (grad f = H (x - c), c = (-1, 0.5)).
TEST(LagrangeMultipliers, TakeTheObjectivesValueAndGradient) {
  struct Counting : Quadratic {
    using Quadratic::Quadratic;
    qelReal getFunctionAndGradient(trVector* x, trVector* g,
                                   qelBoolean* success,
                                   qelError*& err) override {
      ++valueAndGradients;
      return Quadratic::getFunctionAndGradient(x, g, success, err);
    }
    unsigned long valueAndGradients = 0;
  };
  Counting f(H, {-1.0, 0.5}, H);
  trBounds bounds(2);
  qelError* err = NULL;
  bounds.setBounds(0, 0.0, 1.0, err);
  bounds.setBounds(1, 0.0, 1.0, err);
  qelMaxLikeProblem problem(&f, &bounds);
  trVector x = {0.0, 0.5};
  problem.computeLagrangeMultipliers(x, err);
  ASSERT_EQ(NULL, err);
  EXPECT_NEAR(4.0, problem.getLagrangeLowerBounds()[0], 1e-12);
  EXPECT_EQ(1u, f.valueAndGradients);
  EXPECT_EQ(1, f.gradientCalls);
}

TEST(LagrangeMultipliers, NonLinearEqualityTakesItsGradient) {
  // h(x) = x0^2 - 1 at x = (1, 0): grad h = (2, 0), grad f = H x = (4, 1);
  // least squares of 2 lambda = -4. At (1.1, 0), which misses it, the
  // multiplier is found all the same: 2.2 lambda = -4.4.
  Fixture t;
  Constraint h(
      2, [](const trVector& x) { return x[0] * x[0] - 1.0; },
      [](const trVector& x) { return trVector{2.0 * x[0], 0.0}; });
  t.problem.addNonLinEq(&h);
  for (const double x0 : {1.0, 1.1}) {
    trVector x = {x0, 0.0};
    qelError* err = NULL;
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    EXPECT_NEAR(-2.0, t.problem.getLagrangeNonLinEq()[0], 1e-12);
  }
}

TEST(LagrangeMultipliers, EqualBoundsCountOnceAndPointsBeyondABoundAreErrors) {
  {
    Fixture t(-10.0, 10.0, {0.0, 0.0});
    qelError* err = NULL;
    t.bounds.setBounds(0, 1.0, 1.0, err);
    trVector x = {1.0, 0.0};
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    // grad f = (4, 1): only the lower bound is active.
    EXPECT_NEAR(4.0, t.problem.getLagrangeLowerBounds()[0], 1e-12);
    EXPECT_EQ(0.0, t.problem.getLagrangeUpperBounds()[0]);
  }
  // x0 <= 1 at x0 = 1 + e: active from e = -1.49e-8 (qelSQRT_EPSILON) on,
  // a miss included, with the least-squares multiplier -df/dx0 = -4 x0.
  const struct {
    double excess;
    bool active;
  } cases[] = {{1e-9, true}, {2e-5, true}, {-1e-9, true}, {-1e-7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excess);
    Fixture t;
    t.problem.addLinIneq({1.0, 0.0}, 1.0);
    trVector x = {1.0 + c.excess, 0.0};
    qelError* err = NULL;
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_EQ(NULL, err);
    EXPECT_NEAR(c.active ? -4.0 * x[0] : 0.0,
                t.problem.getLagrangeLinIneq()[0], 1e-12);
  }
  {
    Fixture t;
    trVector x = {-11.0, 0.0};
    qelError* err = NULL;
    t.problem.computeLagrangeMultipliers(x, err);
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: Lower bound 0 not verified", err->describe());
    delete err;
  }
}

// The adaptors of the optimisers store multipliers only at a point that
// misses no constraint by more than 1e-5 of its size (unmetConstraint),
// whatever the units it is written in: K (x0 + x1) = K misses by |d| / 2
// at (0.5 + d, 0.5) (its size is 2K), K (x0^2 - 0.25) = 0 by
// d (1 + d) / (1 + 2d) at (0.5 + d, 0) (on its linearisation there, of
// size K (1 + 2d)). The least-squares multiplier is found at either kind
// of point, for the run driver to judge it: of the equality a alone,
// -(a . g) / (a . a), g = H x the objective's gradient.
TEST(LagrangeMultipliers, UnmetConstraintsAreMeasuredRelativeToTheirSize) {
  const double misses[] = {1.5e-8, 2e-6, 2e-5, 1e-3};
  for (const double K : {1.0, 1e-30, 1e30}) {
    for (const double miss : misses) {
      const bool met = miss <= 1e-5;
      SCOPED_TRACE(testing::Message() << "K " << K << ", miss " << miss);
      {
        Fixture t;
        t.problem.addLinEq({K, K}, K);
        trVector x = {0.5 + 2.0 * miss, 0.5};
        qelError* err = NULL;
        EXPECT_EQ(met ? "" : "Linear equality constraint le0 not verified",
                  t.problem.unmetConstraint(x, err));
        t.problem.computeLagrangeMultipliers(x, err);
        ASSERT_EQ(nullptr, err) << err->describe();
        const double g0 = H[0][0] * x[0] + H[0][1] * x[1];
        const double g1 = H[1][0] * x[0] + H[1][1] * x[1];
        // (The normal equations of K = 1e-30 lie below the pivot threshold
        // of the decomposition: no multiplier is stored.)
        if (K >= 1.0) {
          EXPECT_NEAR(-(g0 + g1) / (2.0 * K), t.problem.getLagrangeLinEq()[0],
                      1e-12 / K);
        }
      }
      {
        Fixture t;
        Constraint h(
            2, [K](const trVector& x) { return K * (x[0] * x[0] - 0.25); },
            [K](const trVector& x) { return trVector{2.0 * K * x[0], 0.0}; });
        t.problem.addNonLinEq(&h);
        trVector x = {0.5 + miss, 0.0};
        qelError* err = NULL;
        EXPECT_EQ(met ? "" : "Nonlinear equality constraint nle0 not verified",
                  t.problem.unmetConstraint(x, err));
        EXPECT_EQ(nullptr, err);
      }
    }
  }
}

TEST(LagrangeMultipliers, DependentGradientsStoreNothing) {
  Fixture t;
  t.problem.addLinEq({0.0, 0.0}, 0.0);
  trVector x = {0.0, 0.0};
  qelError* err = NULL;
  LogWatch log;
  t.problem.computeLagrangeMultipliers(x, err);
  EXPECT_EQ(NULL, err);
  EXPECT_TRUE(log.has("The constraint qualification condition is not verified"));
  EXPECT_EQ(0.0, t.problem.getLagrangeLinEq()[0]);
}

TEST(ActiveConstraints, CountsWithinTheTolerance) {
  const struct {
    double x0;
    double l0, u0;
    unsigned long expected;
  } cases[] = {
      {0.0, 0.0, 1.0, 1},   {1e-9, 0.0, 1.0, 1}, {1e-7, 0.0, 1.0, 0},
      {1.0, 0.0, 1.0, 1},   {2.0, 2.0, 2.0, 1},  {0.5, 0.0, 1.0, 0},
  };
  for (const auto& c : cases) {
    Fixture t;
    qelError* err = NULL;
    t.bounds.setBounds(0, c.l0, c.u0, err);
    trVector x = {c.x0, 0.0};
    EXPECT_EQ(c.expected, t.problem.getNumberOfActiveConstraints(x, err))
        << c.x0;
    EXPECT_EQ(NULL, err);
  }
  Fixture t;
  Constraint h(
      2, [](const trVector& x) { return x[0]; },
      [](const trVector&) { return trVector{1.0, 0.0}; });
  t.problem.addLinEq({1.0, 0.0}, 5.0);
  t.problem.addNonLinEq(&h);
  t.problem.addLinIneq({1.0, 1.0}, 1.0);
  qelError* err = NULL;
  // Equalities count without evaluation; the inequality is active.
  trVector x = {0.5, 0.5};
  EXPECT_EQ(3u, t.problem.getNumberOfActiveConstraints(x, err));
  trVector wrong = {0.0, 0.0, 0.0};
  EXPECT_EQ(9999u, t.problem.getNumberOfActiveConstraints(wrong, err));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Incompatible sizes: 3 and 2", err->describe());
  delete err;
}

#include "qelModelSpec.h"
#include "qelSimBasedMaxLikeOptimization.h"

TEST(SimBasedProblem, NumberOfDrawsGoesToTheSpecification) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->setNumberOfDraws(1000);
  Fixture t;
  qelSimBasedMaxLikeOptimization sim(&t.problem, 1000);
  EXPECT_EQ(&t.problem, sim.problem);
  EXPECT_EQ(1000u, sim.getUserNbrOfDraws());
  EXPECT_EQ(1000u, sim.getAlgoNbrOfDraws());
  sim.setAlgoNbrOfDraws(50);
  EXPECT_EQ(50u, sim.getAlgoNbrOfDraws());
  EXPECT_EQ(1000u, sim.getUserNbrOfDraws());
  EXPECT_EQ(50u, spec->getAlgoNumberOfDraws());
  sim.setAlgoNbrOfDraws(2000);
  EXPECT_EQ(2000u, sim.getAlgoNbrOfDraws());
  EXPECT_EQ(1000u, spec->getAlgoNumberOfDraws());
}

TEST(MaxLikeProblem, NameAfterTheModelFamily) {
  Fixture t;
  EXPECT_EQ("Max. likelihood for ", t.problem.getProblemName());
}
