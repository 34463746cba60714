// The held model's step (qelHeldModelStep) against the solutions of its
// first-order conditions in closed form, and the point of the
// variance-covariance step where a variable is held: on quadratics whose
// maxima in the box are known, that maximum, never a point below the
// optimiser's end.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelEqualityMoves.h"
#include "qelHeldModelStep.h"
#include "qelHeldPointMoves.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::Quadratic;
using esttest::inverse2;

namespace {

qelMyMatrix matrixOf(const Dense& a) {
  qelMyMatrix m(a.size(), a.size());
  for (unsigned long i = 0; i < a.size(); ++i)
    for (unsigned long j = 0; j < a.size(); ++j) m.rowPtr[i][j] = a[i][j];
  return m;
}

const Dense H3 = {{4.0, 1.0, 0.5}, {1.0, 3.0, 0.2}, {0.5, 0.2, 2.0}};

// Over the free variables 0 and 1, with variable 2 held and moved by h:
// minimise dx' H_FF dx / 2 + dx' b, b = g_F + H_F2 h, subject to
// a_F' dx = -a_2 h when a is given. Its first-order conditions,
// H_FF dx + b + mu a_F = 0, give dx = -H_FF^-1 (b + mu a_F) with mu from
// the constraint.
std::vector<double> closedForm(const std::vector<double>& g, double h,
                               const std::vector<double>& a) {
  const Dense hff = {{H3[0][0], H3[0][1]}, {H3[1][0], H3[1][1]}};
  const Dense inv = inverse2(hff);
  const double b[2] = {g[0] + H3[0][2] * h, g[1] + H3[1][2] * h};
  double mu = 0.0;
  if (!a.empty()) {
    double aib = 0.0, aia = 0.0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        aib += a[i] * inv[i][j] * b[j];
        aia += a[i] * inv[i][j] * a[j];
      }
    mu = -(-a[2] * h + aib) / aia;
  }
  std::vector<double> dx(3, h);
  for (int i = 0; i < 2; ++i) {
    dx[i] = 0.0;
    for (int j = 0; j < 2; ++j) {
      dx[i] -= inv[i][j] * (b[j] + mu * (a.empty() ? 0.0 : a[j]));
    }
  }
  return dx;
}

struct StepCase {
  const char* name;
  std::vector<double> gradient;
  double move;
  std::vector<double> constraint;
};

}  // namespace

// The Newton step of the held model, the follow of a held variable's move
// (no gradient: the others keep the gradient where it was), and either
// under a linear constraint that the step keeps.
TEST(HeldModelStep, SolvesTheFirstOrderConditionsOfTheHeldModel) {
  const std::vector<StepCase> cases = {
      {"Newton step", {1.0, -2.0, 0.5}, 0.0, {}},
      {"follow", {0.0, 0.0, 0.0}, 0.3, {}},
      {"Newton step and follow", {1.0, -2.0, 0.5}, 0.3, {}},
      {"under a constraint", {1.0, -2.0, 0.5}, 0.3, {1.0, 1.0, 1.0}},
      {"follow under a constraint", {0.0, 0.0, 0.0}, -0.7, {2.0, -1.0, 0.5}},
  };
  const qelMyMatrix h = matrixOf(H3);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<trVector> constraints;
    if (!c.constraint.empty()) constraints.push_back(c.constraint);
    const qelHeldModelStep model(h, {0, 1}, constraints);
    const trVector dx = model.step(c.gradient, {0.0, 0.0, c.move});
    const std::vector<double> want = closedForm(c.gradient, c.move,
                                                c.constraint);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], dx[i], 1e-13) << i;
    if (!c.constraint.empty()) {
      double along = 0.0;
      for (int i = 0; i < 3; ++i) along += c.constraint[i] * dx[i];
      EXPECT_NEAR(0.0, along, 1e-13);
    }
  }
  // The rise that the Newton step promises: g' H^-1 g / 2 over the free.
  const qelHeldModelStep model(h, {0, 1}, {});
  const trVector g = {1.0, -2.0, 0.5};
  const Dense inv = inverse2({{4.0, 1.0}, {1.0, 3.0}});
  double rise = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) rise += 0.5 * g[i] * inv[i][j] * g[j];
  EXPECT_NEAR(rise, model.promisedRise(g, model.step(g, {0.0, 0.0, 0.0})),
              1e-14);
}

// Along a direction whose curvature is 1e-12 of the other's, within what
// the Hessian determines, the step takes nothing: the Newton step of the
// other alone, g's part along (1, 1) over its curvature 2.
TEST(HeldModelStep, TakesNothingAlongADirectionTheHessianDoesNotDetermine) {
  const double c = 1.0 - 1e-12;
  const qelMyMatrix h = matrixOf({{1.0, c}, {c, 1.0}});
  const qelHeldModelStep model(h, {0, 1}, {});
  const trVector dx = model.step({1.0, 0.0}, {0.0, 0.0});
  EXPECT_NEAR(-0.25, dx[0], 1e-12);
  EXPECT_NEAR(-0.25, dx[1], 1e-12);
}

namespace {

struct Computed {
  qelBoolean result = qelFALSE;
  qelError* err = NULL;
  std::unique_ptr<qelMyMatrix> varCovar;
  ~Computed() { delete err; }
};

void computeAt(qelMaxLikeProblem& problem, trVector x, Computed* out) {
  const unsigned long n = problem.nVariables();
  out->varCovar.reset(new qelMyMatrix(n, n));
  qelSingularVectors directions;
  qelReal smallest = 0.0;
  out->result = problem.computeVarCovar(&x, out->varCovar.get(), NULL,
                                        &directions, &smallest, out->err);
}

trBounds boxOf(const std::vector<double>& lower,
               const std::vector<double>& upper) {
  trBounds b(lower.size());
  qelError* err = NULL;
  for (unsigned long i = 0; i < lower.size(); ++i) {
    b.setBounds(i, lower[i], upper[i], err);
  }
  return b;
}

}  // namespace

// f = (x - c)' H (x - c) / 2 along a ridge, H = [[1, r], [r, 1]], r = 1 -
// 4e-5, whose minimum c = (100, -100.05) lies beyond the box [-10, 10]^2
// at both ends of the ridge. An optimiser stopped on the ridge at
// (-0.025, -0.025), where the gradient is 4e-5 of the ridge's distance:
// each bound lies within a tenth of its coefficient's free standard error
// (112), and the Newton step of the model without bounds crosses both. The
// maximum in the box holds x1 at -10 alone: x0 = c0 - r (-10 - c1), inside
// its bound, with the variance 1 / H_00 of the model with x1 held; the
// point reported is that maximum, which the held model's Newton steps
// reach from the end's follow (whose gradient is 4e-3 per standard
// error), to the rounding of the function's value.
TEST(HeldPoint, ARidgeLeavingTheBoxAtBothEndsHoldsTheBoundItCrossesFirst) {
  const double r = 1.0 - 4e-5;
  const Dense h = {{1.0, r}, {r, 1.0}};
  const double c[2] = {100.0, -100.05};
  Quadratic f(h, {c[0], c[1]}, h);
  trBounds bounds = boxOf({-10.0, -10.0}, {10.0, 10.0});
  qelMaxLikeProblem problem(&f, &bounds);
  const double end[2] = {-0.025, -0.025};
  Computed o;
  computeAt(problem, {end[0], end[1]}, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  ASSERT_TRUE(problem.getVarianceStep().isPointMovedOntoBounds());
  const trVector& x = problem.getVarianceStep().getPointAtSolution();
  EXPECT_EQ(-10.0, x[1]);
  const double held = c[0] - r * (-10.0 - c[1]);
  EXPECT_NEAR(held, x[0], 1e-6);
  EXPECT_NEAR(1.0, o.varCovar->rowPtr[0][0], 1e-9);
  EXPECT_EQ(0.0, o.varCovar->rowPtr[1][1]);
  EXPECT_EQ(qelHeldPointMoves::Stop::AtMaximum,
            problem.getVarianceStep().getHeldPointStop());
  // The value there is the held model's maximum, below the end's.
  const auto value = [&](double x0, double x1) {
    const double d0 = x0 - c[0], d1 = x1 - c[1];
    return 0.5 * (d0 * d0 + 2.0 * r * d0 * d1 + d1 * d1);
  };
  EXPECT_NEAR(value(held, -10.0), problem.getVarianceStep().getValueAtSolution(), 1e-12);
  EXPECT_LT(problem.getVarianceStep().getValueAtSolution(), value(end[0], end[1]));
}

// f = K (x - c)^2 / 2, K = 1e8 (a standard error of 1e-4), the end 0.03
// of it below c and the upper bound 0.06 above: within a tenth of a
// standard error of the end, with the gradient pushing toward it, the
// bound is a candidate, but the function on it is above its value at the
// end. The point reported is not on the bound and not below the end, and
// the variable keeps its variance 1 / K.
TEST(HeldPoint, ABoundWhosePointIsBelowTheEndIsNotHeld) {
  const double k = 1e8;
  const double c = 1.0;
  Quadratic f({{k}}, {c}, {{k}});
  const double upper = c + 6e-6;
  trBounds bounds = boxOf({-10.0}, {upper});
  qelMaxLikeProblem problem(&f, &bounds);
  const double end = c - 3e-6;
  Computed o;
  computeAt(problem, {end}, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  const double atTheEnd = 0.5 * k * (end - c) * (end - c);
  EXPECT_LE(problem.getVarianceStep().getValueAtSolution(), atTheEnd);
  EXPECT_LT(problem.getVarianceStep().getPointAtSolution()[0], upper);
  EXPECT_NEAR(1.0 / k, o.varCovar->rowPtr[0][0], 1e-12 / k);
}

// f = (x - c)' H (x - c) / 2 on a ridge of x0 and x1, H = [[1, r, a],
// [r, 1, a], [a, a, 1]], r = 1 - 4e-5, a = 0.2, c = (100, -100.05, 1),
// with upper bounds u0 = 5 and u1 = -5.1 on the ridge's two variables.
// Holding x0 alone puts x1's minimum beyond u1, holding x1 alone puts x0's
// beyond u0: the bounds block the ridge on both sides, and the minimum
// over the box holds both, x2 at c2 - a ((u0 - c0) + (u1 - c1)) with the
// variance 1 / H_22 of the model with both held. From an end on u0 with x1
// 0.02 inside u1, whose gradient with x0 held is within the tolerance: the
// held model's step from there meets u1.
TEST(HeldPoint, TwoBoundsThatBlockARidgeOnBothSidesAreHeldTogether) {
  const double r = 1.0 - 4e-5, a = 0.2;
  const Dense h = {{1.0, r, a}, {r, 1.0, a}, {a, a, 1.0}};
  const double c[3] = {100.0, -100.05, 1.0};
  const double u0 = 5.0, u1 = -5.1;
  const double x2 = c[2] - a * ((u0 - c[0]) + (u1 - c[1]));
  // The blocking that the case is about: each bound held alone leaves the
  // other variable's minimum (x2 following) beyond its bound.
  const auto beyondWithOneHeld = [&](int held, double at) {
    const int other = 1 - held;
    // Minimise over (x_other, x2) with x_held = at.
    const Dense sub = {{1.0, a}, {a, 1.0}};
    const Dense inv = inverse2(sub);
    const double dh = at - c[held];
    const double b[2] = {h[other][held] * dh, a * dh};
    return c[other] - (inv[0][0] * b[0] + inv[0][1] * b[1]);
  };
  ASSERT_GT(beyondWithOneHeld(0, u0), u1);
  ASSERT_GT(beyondWithOneHeld(1, u1), u0);
  Quadratic f(h, {c[0], c[1], c[2]}, h);
  trBounds bounds = boxOf({-10.0, -10.0, -10.0}, {u0, u1, 10.0});
  qelMaxLikeProblem problem(&f, &bounds);
  Computed o;
  computeAt(problem, {u0, u1 - 0.02, x2}, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  const trVector& x = problem.getVarianceStep().getPointAtSolution();
  ASSERT_EQ(3u, x.size());
  EXPECT_EQ(u0, x[0]);
  EXPECT_EQ(u1, x[1]);
  EXPECT_NEAR(x2, x[2], 1e-9);
  EXPECT_EQ(qelHeldPointMoves::Stop::AtMaximum,
            problem.getVarianceStep().getHeldPointStop());
  EXPECT_EQ(0.0, o.varCovar->rowPtr[0][0]);
  EXPECT_EQ(0.0, o.varCovar->rowPtr[1][1]);
  EXPECT_NEAR(1.0, o.varCovar->rowPtr[2][2], 1e-9);
}

// The same ridge in two variables, c = (100, -100.05), x1 bounded below at
// -5.1 and x0 above, a little beyond where x1's bound puts x0's minimum,
// c0 + r (c1 - l1). With x1 held there, x0 is free inside its bound; with
// both held, x0's pull points into the box (its gradient there is
// positive under an upper bound). The minimum over the box holds x1 alone,
// x0 with the variance 1 / H_00.
TEST(HeldPoint, ABoundThatPullsInwardWithTheOtherHeldIsNotHeld) {
  const double r = 1.0 - 4e-5;
  const Dense h = {{1.0, r}, {r, 1.0}};
  const double c[2] = {100.0, -100.05};
  const double l1 = -5.1;
  const double x0 = c[0] + r * (c[1] - l1);
  const double u0 = x0 + 0.0062;
  // Both held: x0's gradient pushes into the box; x1 alone held: its own
  // gradient pushes against its bound.
  ASSERT_GT((u0 - c[0]) + r * (l1 - c[1]), 0.0);
  ASSERT_GT(r * (x0 - c[0]) + (l1 - c[1]), -1e-12);
  Quadratic f(h, {c[0], c[1]}, h);
  trBounds bounds = boxOf({-10.0, l1}, {u0, 10.0});
  qelMaxLikeProblem problem(&f, &bounds);
  Computed o;
  computeAt(problem, {u0 - 0.01, l1 + 0.02}, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  const trVector& x = problem.getVarianceStep().getPointAtSolution();
  ASSERT_EQ(2u, x.size());
  EXPECT_EQ(l1, x[1]);
  EXPECT_NEAR(x0, x[0], 1e-6);
  EXPECT_LT(x[0], u0);
  EXPECT_EQ(qelHeldPointMoves::Stop::AtMaximum,
            problem.getVarianceStep().getHeldPointStop());
  EXPECT_NEAR(1.0, o.varCovar->rowPtr[0][0], 1e-9);
  EXPECT_EQ(0.0, o.varCovar->rowPtr[1][1]);
}

namespace {

// The quadratic, counting the Hessians that the variance step's rounds
// ask for: one a round.
class CountedQuadratic : public Quadratic {
 public:
  using Quadratic::Quadratic;
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    ++hessians;
    return Quadratic::computeHessian(x, h, success, err);
  }
  int hessians = 0;
};

}  // namespace

// f = (x - c)' H (x - c) / 2, H = [[4, 1], [1, 3]], c = (2, 0), x0 bounded
// above at 1: the maximum over the box holds x0 there, x1 at its minimum
// with x0 held, (2 - 1) / 3, with the variance 1 / H_11. The end lies
// 1e-12 inside the bound, x1 at that minimum: the held model's step only
// sets x0 on its bound, promising far less than the values can tell. The
// round at the bound reads the point reached, which is the held model's
// maximum: two rounds of derivatives, the end's and the bound's, and no
// third at the same point.
TEST(HeldPoint, AStepOnlyOntoTheBoundEndsTheRoundsAtTheBound) {
  const Dense h = {{4.0, 1.0}, {1.0, 3.0}};
  CountedQuadratic f(h, {2.0, 0.0}, h);
  const double u0 = 1.0;
  trBounds bounds = boxOf({-10.0, -10.0}, {u0, 10.0});
  qelMaxLikeProblem problem(&f, &bounds);
  const double x1 = (2.0 - u0) / 3.0;
  Computed o;
  computeAt(problem, {u0 - 1e-12, x1}, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  const qelVarianceStep& step = problem.getVarianceStep();
  const trVector& x = step.getPointAtSolution();
  ASSERT_EQ(2u, x.size());
  EXPECT_EQ(u0, x[0]);
  EXPECT_NEAR(x1, x[1], 1e-12);
  EXPECT_EQ(qelHeldPointMoves::Stop::AtMaximum, step.getHeldPointStop());
  EXPECT_EQ(0.0, o.varCovar->rowPtr[0][0]);
  EXPECT_NEAR(1.0 / 3.0, o.varCovar->rowPtr[1][1], 1e-12);
  EXPECT_EQ(2, f.hessians);
}

// f = (x - c)' H (x - c) / 2, H = [[1, r], [r, 1]], x0 bounded above at 1,
// the end at the held model's maximum, x1 = c1 - r (1 - c0): x0's
// multiplier per standard error with x1 held is (c0 - 1)(1 - r^2), within
// the push tolerance. Beside a nearly collinear partner (r = 1 - 1e-6, the
// profile's curvature 2e-6 of x0's own) its sign holds the bound and the
// values into the box are not read: one gradient, the round's. Beside an
// ordinary one (r = 0.5, c0 - 1 = 0.004) they are, and they fall.
TEST(HeldPoint, AWeakHoldBesideACollinearPartnerKeepsItsSign) {
  struct Case {
    double r;
    double c0;
    bool read;
  };
  for (const Case& c : {Case{1.0 - 1e-6, 2.0, false}, Case{0.5, 1.004, true}}) {
    const Dense h = {{1.0, c.r}, {c.r, 1.0}};
    Quadratic f(h, {c.c0, 0.0}, h);
    trBounds bounds = boxOf({-10.0, -10.0}, {1.0, 10.0});
    qelMaxLikeProblem problem(&f, &bounds);
    Computed o;
    computeAt(problem, {1.0, -c.r * (1.0 - c.c0)}, &o);
    ASSERT_EQ(NULL, o.err) << c.r;
    ASSERT_TRUE(o.result) << c.r;
    EXPECT_EQ(std::vector<unsigned long>({0}),
              problem.getVarianceStep().getHeldAtSolution())
        << c.r;
    EXPECT_EQ(0.0, o.varCovar->rowPtr[0][0]) << c.r;
    EXPECT_NEAR(1.0, o.varCovar->rowPtr[1][1], 1e-9) << c.r;
    EXPECT_EQ(c.read, f.gradientCalls > 1) << c.r << " " << f.gradientCalls;
  }
}

// W1 + W2 = 1, W1 held at its bound 1 from 0.99956 at an end that was no
// maximum, W2 (a class probability of 4.4e-4 whose curvature is 0) not
// among those that follow it: set on its bound, W1 would leave W2 at
// 4.4e-4 and the point off the equality (their sum 1.00044, whose
// likelihood every row inflates). The point moved to meets it: W2 = 0.
// Where W2's box stops at 2e-4, no point with W1 held meets the equality:
// the point is taken as the step left it, and the moves say that it is
// off the equalities (from which the run calls it no maximum).
TEST(HeldPoint, AHeldPointMeetsTheEqualitiesOrSaysItCannot) {
  struct Case {
    double lowerW2;
    bool off;
  };
  for (const Case& c : {Case{0.0, false}, Case{2e-4, true}}) {
    qelMyMatrix h(2, 2);
    h.rowPtr[0][0] = 5.0;
    qelEqualityMoves equalities;
    equalities.addLinear({1.0, 1.0}, 1.0);
    qelActiveSet active;
    active.held = {0};
    active.heldBounds = {1.0};
    active.gradients = {{1.0, 1.0}};
    active.lower = {0.0, c.lowerW2};
    active.upper = {1.0, 1.0};
    active.point = {0.99956, 4.4e-4};
    active.value = 100.0;
    active.hessian = &h;
    active.equalityMoves = &equalities;
    qelHeldPointMoves moves(nullptr, false);
    trVector point = active.point;
    qelError* err = NULL;
    EXPECT_EQ(qelHeldPointMoves::Outcome::Moved,
              moves.next(0, active, qelHeldPointMoves::Decision(), 100.0,
                         &point, err))
        << c.lowerW2;
    ASSERT_EQ(NULL, err) << c.lowerW2;
    EXPECT_EQ(1.0, point[0]) << c.lowerW2;
    EXPECT_EQ(c.off, moves.isOffEqualities()) << c.lowerW2;
    if (c.off) {
      EXPECT_GE(point[1], c.lowerW2) << "the point stays in the box";
      EXPECT_GT(point[0] + point[1] - 1.0, 1e-4) << "and misses the equality";
    } else {
      EXPECT_NEAR(0.0, point[1], 1e-15);
    }
  }
}
