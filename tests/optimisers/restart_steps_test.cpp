// The restarts' quasi-Newton steps (qelRestartSteps) on quadratics whose
// minima within a box and on linear equalities are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelRestartSteps.h"

namespace {

typedef std::vector<std::vector<double> > Rows;

// f = 0.5 (x - c)' A (x - c), with its gradient A (x - c).
struct Quadratic {
  Rows a;
  std::vector<double> c;

  std::vector<double> gradient(const trVector& x) const {
    std::vector<double> g(c.size(), 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) {
      for (std::size_t j = 0; j < c.size(); ++j) {
        g[i] += a[i][j] * (x[j] - c[j]);
      }
    }
    return g;
  }
  double value(const trVector& x) const {
    const std::vector<double> g = gradient(x);
    double v = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) v += 0.5 * (x[i] - c[i]) * g[i];
    return v;
  }
};

Rows diagonal(const std::vector<double>& d) {
  Rows a(d.size(), std::vector<double>(d.size(), 0.0));
  for (std::size_t i = 0; i < d.size(); ++i) a[i][i] = d[i];
  return a;
}

qelMyMatrix matrixOf(const Rows& rows) {
  qelMyMatrix m(rows.size(), rows.size(), 0.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows.size(); ++j) m.rowPtr[i][j] = rows[i][j];
  }
  return m;
}

// The problem of minimising q over the box, every variable free, unit 1.
qelRestartSteps::Problem problemOf(const Quadratic& q, const trVector& lower,
                                   const trVector& upper) {
  qelRestartSteps::Problem p;
  p.lower = lower;
  p.upper = upper;
  for (unsigned long i = 0; i < q.c.size(); ++i) p.free.push_back(i);
  p.units.assign(q.c.size(), 1.0);
  p.evaluate = [q](const trVector& x, qelReal* f, trVector* g) {
    *f = q.value(x);
    if (g != nullptr) *g = q.gradient(x);
    return true;
  };
  return p;
}

trVector filled(std::size_t n, double v) { return trVector(n, v); }

}  // namespace

// The minimum over the box and the equalities, in closed form: the end is
// there within what the gradient tolerance allows, on the equalities, each
// variable on a bound where the minimum has it, and the multiplier of each
// such bound of the sign that holds it (the gradient, less its part along
// the equalities' rows, pushes out of the box).
TEST(RestartSteps, ReachTheConstrainedMinimumInClosedForm) {
  struct Case {
    const char* name;
    Quadratic q;
    trVector lower, upper;
    // a.x = b, met at the start.
    std::vector<std::pair<trVector, qelReal> > equalities;
    trVector start;
    trVector minimum;
    // The variable on a bound at the minimum and the bound's side (-1
    // lower, 1 upper); -1 for none.
    long onBound;
    int side;
  };
  const Case cases[] = {
      // min 0.5 (x-c)'A(x-c) on sum x = 3, A = diag(1, 2, 4), c = (1, 2, 3):
      // x = c - A^-1 a l, l = (a'c - b) / (a'A^-1 a) = 3 / 1.75 = 12 / 7.
      {"interior, one equality",
       {diagonal({1.0, 2.0, 4.0}), {1.0, 2.0, 3.0}},
       filled(3, -10.0), filled(3, 10.0),
       {{{1.0, 1.0, 1.0}, 3.0}}, {1.0, 1.0, 1.0},
       {-5.0 / 7.0, 8.0 / 7.0, 18.0 / 7.0}, -1, 0},
      // A non-diagonal A and an equality with unequal weights:
      // A = [[4, 1], [1, 3]], c = (1, -1), x0 + 2 x1 = 2. On the line
      // x = (2 - 2t, t): 2 f'(t) = 30 t - 12, so t = 2/5 and x = (6/5, 2/5).
      {"interior, coupled",
       {{{4.0, 1.0}, {1.0, 3.0}}, {1.0, -1.0}},
       filled(2, -10.0), filled(2, 10.0),
       {{{1.0, 2.0}, 2.0}}, {0.0, 1.0},
       {1.2, 0.4}, -1, 0},
      // (x0 - 2)^2 + (x1 - 1)^2 over x0 <= 1: the upper bound holds x0.
      {"upper bound holds, no equality",
       {diagonal({1.0, 1.0}), {2.0, 1.0}},
       {-5.0, -5.0}, {1.0, 5.0}, {}, {-4.0, 4.0},
       {1.0, 1.0}, 0, 1},
      // c = (-3, 2, 2) on sum x = 3 would have x0 = -7/3; with x0 >= 0 the
      // bound holds it and x1 = x2 = 3/2.
      {"lower bound holds beside an equality",
       {diagonal({1.0, 1.0, 1.0}), {-3.0, 2.0, 2.0}},
       {0.0, -10.0, -10.0}, filled(3, 10.0),
       {{{1.0, 1.0, 1.0}, 3.0}}, {1.0, 1.0, 1.0},
       {0.0, 1.5, 1.5}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelRestartSteps::Problem p = problemOf(c.q, c.lower, c.upper);
    p.equalities = c.equalities;
    qelRestartSteps::Limits limits;
    limits.iterations = 100;
    limits.gradientTolerance = 1e-6;
    const qelRestartSteps::Result r = qelRestartSteps::run(p, c.start, limits);
    EXPECT_EQ(r.how, qelRestartSteps::How::Converged);
    ASSERT_EQ(r.point.size(), c.minimum.size());
    for (std::size_t i = 0; i < c.minimum.size(); ++i) {
      EXPECT_NEAR(r.point[i], c.minimum[i], 1e-5) << "variable " << i;
      EXPECT_GE(r.point[i], c.lower[i]);
      EXPECT_LE(r.point[i], c.upper[i]);
    }
    EXPECT_NEAR(r.value, c.q.value(c.minimum), 1e-9);
    for (const auto& e : c.equalities) {
      double ax = 0.0;
      for (std::size_t i = 0; i < e.first.size(); ++i) {
        ax += e.first[i] * r.point[i];
      }
      EXPECT_NEAR(ax, e.second, 1e-10);
    }
    if (c.onBound < 0) continue;
    const std::size_t b = static_cast<std::size_t>(c.onBound);
    EXPECT_EQ(r.point[b], c.side > 0 ? c.upper[b] : c.lower[b]);
    // g = sum l_k a_k + m e_b over the variables, l from those off the
    // bound (one equality at most here): m is the bound's multiplier.
    const std::vector<double> g = c.q.gradient(r.point);
    double l = 0.0;
    if (!c.equalities.empty()) {
      const trVector& a = c.equalities[0].first;
      const std::size_t other = b == 0 ? 1 : 0;
      l = g[other] / a[other];
    }
    const double m =
        g[b] - (c.equalities.empty() ? 0.0 : l * c.equalities[0].first[b]);
    // Minimising: a lower bound holds where m > 0, an upper one where m < 0.
    EXPECT_GT(-c.side * m, 0.1);
  }
}

// On a line x0 + x1 = 8 with x0 >= 0, f = 0.5 ((x0 + 1)^2 + (x1 - 5)^2) has
// its minimum at (1, 7), off the bound. From (0, 8) the gradient (1, 3)
// points out of the box in x0, but less than the line's own slope: moving
// x0 into the box along the line lowers f (multiplier 1 - 3 < 0), so the
// bound does not hold.
TEST(RestartSteps, LeaveABoundThatTheEqualitiesDoNotHold) {
  const Quadratic q{diagonal({1.0, 1.0}), {-1.0, 5.0}};
  qelRestartSteps::Problem p = problemOf(q, {0.0, -10.0}, {10.0, 10.0});
  p.equalities = {{{1.0, 1.0}, 8.0}};
  qelRestartSteps::Limits limits;
  limits.iterations = 50;
  limits.gradientTolerance = 1e-6;
  const qelRestartSteps::Result r = qelRestartSteps::run(p, {0.0, 8.0}, limits);
  ASSERT_EQ(r.point.size(), 2u);
  EXPECT_NEAR(r.point[0], 1.0, 1e-5);
  EXPECT_NEAR(r.point[1], 7.0, 1e-5);
  EXPECT_NEAR(r.value, 4.0, 1e-9);
}

// The first curvature is the given Hessian in the units, each eigenvalue
// by its size and raised to the floor, a hundredth of the units' own
// curvature: where that is the function's own Hessian, the first step is
// Newton's and lands on the minimum, whatever the signs given.
TEST(RestartSteps, FirstCurvatureMadePositiveGivesNewtonsStep) {
  struct Case {
    const char* name;
    Rows given;    // the Hessian given, any signs
    trVector units;
    Rows actual;   // the function's Hessian: |given| with the floor
    trVector start;
  };
  const Case cases[] = {
      // A saddle's Hessian, eigenvalues +2 and -2: by size, 2 I.
      {"saddle", {{0.0, 2.0}, {2.0, 0.0}}, {1.0, 1.0}, diagonal({2.0, 2.0}),
       {3.0, -2.0}},
      // diag(1, -4): by size diag(1, 4).
      {"negative eigenvalue", diagonal({1.0, -4.0}), {1.0, 1.0},
       diagonal({1.0, 4.0}), {2.0, 1.5}},
      // diag(100, 0): the zero raised to the floor 1e-2, whatever the
      // largest eigenvalue.
      {"flat direction", diagonal({100.0, 0.0}), {1.0, 1.0},
       diagonal({100.0, 1e-2}), {0.05, 4.0}},
      // Units (10, 0.1): in units diag(1, -4) is diag(100, -0.04); by
      // size diag(100, 0.04), above the floor: diag(1, 4) unscaled.
      {"in the units", diagonal({1.0, -4.0}), {10.0, 0.1},
       diagonal({1.0, 4.0}), {30.0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Quadratic q{c.actual, {0.0, 0.0}};
    qelRestartSteps::Problem p =
        problemOf(q, filled(2, -100.0), filled(2, 100.0));
    p.units = c.units;
    p.curvature = matrixOf(c.given);
    qelRestartSteps::Limits limits;
    limits.gradientTolerance = 1e-9;
    const qelRestartSteps::Result r = qelRestartSteps::run(p, c.start, limits);
    EXPECT_EQ(r.how, qelRestartSteps::How::Converged);
    EXPECT_EQ(r.iterations, 1u);
    ASSERT_EQ(r.point.size(), 2u);
    EXPECT_NEAR(r.point[0], 0.0, 1e-12);
    EXPECT_NEAR(r.point[1], 0.0, 1e-12);
  }
}

// A saddle's Hessian given as the first curvature, on a function that does
// not match it: the steps still go down to the minimum.
TEST(RestartSteps, IndefiniteFirstCurvatureStillDescends) {
  const Quadratic q{{{3.0, 1.0}, {1.0, 2.0}}, {1.0, -2.0}};
  qelRestartSteps::Problem p = problemOf(q, filled(2, -50.0), filled(2, 50.0));
  p.curvature = matrixOf({{-5.0, 0.5}, {0.5, 0.2}});
  qelRestartSteps::Limits limits;
  limits.iterations = 100;
  limits.gradientTolerance = 1e-7;
  const qelRestartSteps::Result r =
      qelRestartSteps::run(p, {-7.0, 6.0}, limits);
  EXPECT_EQ(r.how, qelRestartSteps::How::Converged);
  EXPECT_NEAR(r.point[0], 1.0, 1e-6);
  EXPECT_NEAR(r.point[1], -2.0, 1e-6);
  EXPECT_NEAR(r.value, 0.0, 1e-12);
}

// However high the start lies, the steps go on to the minimum: a start
// whose value is far above the minimum's (a drawn start of a search, 1e6
// above), and one on a long shallow valley, each converge there within
// the gradient tolerance, or stop at the iteration limit where it comes
// first.
TEST(RestartSteps, RunToTheirEndHoweverHighTheyStart) {
  // f = 0.5 (x0^2 + 1e-2 x1^2) + 1e-3 x0^4: the quartic term lifts the
  // start (300, 300) to about 8.1e6, and x1 has a curvature of 1e-2.
  const auto value = [](const trVector& x) {
    return 0.5 * (x[0] * x[0] + 1e-2 * x[1] * x[1]) +
           1e-3 * x[0] * x[0] * x[0] * x[0];
  };
  qelRestartSteps::Problem p;
  p.lower = filled(2, -1000.0);
  p.upper = filled(2, 1000.0);
  p.free = {0, 1};
  p.units = {1.0, 10.0};
  p.evaluate = [&value](const trVector& x, qelReal* f, trVector* g) {
    *f = value(x);
    if (g != nullptr) {
      *g = {x[0] + 4e-3 * x[0] * x[0] * x[0], 1e-2 * x[1]};
    }
    return true;
  };
  struct Case {
    unsigned long iterations;
    qelRestartSteps::How how;
  };
  for (const Case& c : {Case{200, qelRestartSteps::How::Converged},
                        Case{3, qelRestartSteps::How::Limit}}) {
    SCOPED_TRACE(c.iterations);
    qelRestartSteps::Limits limits;
    limits.iterations = c.iterations;
    limits.gradientTolerance = 1e-8;
    const qelRestartSteps::Result r =
        qelRestartSteps::run(p, {300.0, 300.0}, limits);
    EXPECT_EQ(r.how, c.how);
    EXPECT_LT(r.value, value({300.0, 300.0}));
    if (c.how == qelRestartSteps::How::Converged) {
      EXPECT_NEAR(r.point[0], 0.0, 1e-7);
      EXPECT_NEAR(r.point[1], 0.0, 1e-5);
      EXPECT_LT(r.value, 1e-12);
    } else {
      EXPECT_EQ(r.iterations, c.iterations);
    }
  }
}

// The caller's curvature at each point (its exact Hessian, the floor
// added) in place of the update: on a quadratic of five variables, coupled
// and of eigenvalues from 1 to 100, the steps converge in a few steps, in
// fewer than BFGS from the units' own curvature.
TEST(RestartSteps, CallersCurvatureConvergesInFewSteps) {
  // A = Q diag(1, 3, 10, 30, 100) Q', Q the rotations by 30 degrees in the
  // planes (0, 1), (2, 3) and (1, 4).
  const std::size_t n = 5;
  Rows a = diagonal({1.0, 3.0, 10.0, 30.0, 100.0});
  const auto rotate = [&a, n](std::size_t i, std::size_t j) {
    const double cs = std::cos(M_PI / 6.0);
    const double sn = std::sin(M_PI / 6.0);
    for (std::size_t k = 0; k < n; ++k) {  // rows
      const double u = a[i][k], v = a[j][k];
      a[i][k] = cs * u - sn * v;
      a[j][k] = sn * u + cs * v;
    }
    for (std::size_t k = 0; k < n; ++k) {  // columns
      const double u = a[k][i], v = a[k][j];
      a[k][i] = cs * u - sn * v;
      a[k][j] = sn * u + cs * v;
    }
  };
  rotate(0, 1);
  rotate(2, 3);
  rotate(1, 4);
  const Quadratic q{a, {1.0, -1.0, 2.0, 0.5, -0.5}};
  const trVector start(n, 0.0);
  // Each unit the standard error with the others held, 1 / sqrt(A_ii), as
  // the search gives them.
  trVector units(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) units[i] = 1.0 / std::sqrt(a[i][i]);

  qelRestartSteps::Problem p = problemOf(q, filled(n, -10.0), filled(n, 10.0));
  p.units = units;
  int asked = 0;
  p.evaluateWithCurvature = [&a, &asked, &q, n](const trVector& x, qelReal* f,
                                                trVector* g,
                                                std::vector<qelReal>* c) {
    ++asked;
    *f = q.value(x);
    *g = q.gradient(x);
    c->assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) (*c)[i * n + j] = a[i][j];
    }
    return true;
  };
  const qelRestartSteps::Limits limits;  // gradient tolerance 1e-3 per unit
  const qelRestartSteps::Result r = qelRestartSteps::run(p, start, limits);
  EXPECT_EQ(r.how, qelRestartSteps::How::Converged);
  const std::vector<double> g = q.gradient(r.point);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_LE(std::fabs(g[i] * units[i]), limits.gradientTolerance);
  }
  EXPECT_LT(r.value, 1e-6);
  EXPECT_LE(r.iterations, 5u);
  // The curvature's pass is asked for at the start and at the points whose
  // curvature a step takes, no more; every other point is read by a probe.
  EXPECT_GE(asked, 1);
  const unsigned long taken = qelRestartSteps::stepsWithCurvatureThere;
  EXPECT_LE(r.curvaturePasses, 1 + taken);
  EXPECT_EQ(static_cast<unsigned long>(asked), r.curvaturePasses);

  qelRestartSteps::Problem bfgs =
      problemOf(q, filled(n, -10.0), filled(n, 10.0));
  bfgs.units = units;
  const qelRestartSteps::Result b = qelRestartSteps::run(bfgs, start, limits);
  EXPECT_EQ(b.how, qelRestartSteps::How::Converged);
  EXPECT_LT(r.iterations, b.iterations);
}

// Without an evaluation at the start (by a probe, or by the pass that
// keeps a curvature, which fails there too), or with a problem of other
// sizes, there is nothing to step from and no end; at the limit of steps
// the end says so.
TEST(RestartSteps, FailedAndLimitEnds) {
  const Quadratic q{diagonal({1.0, 100.0}), {1.0, 1.0}};
  qelRestartSteps::Limits limits;
  for (const bool withCurvature : {false, true}) {
    SCOPED_TRACE(withCurvature);
    qelRestartSteps::Problem p = problemOf(q, filled(2, -5.0), filled(2, 5.0));
    p.evaluate = [](const trVector&, qelReal*, trVector*) { return false; };
    if (withCurvature) {
      p.evaluateWithCurvature = [](const trVector&, qelReal*, trVector*,
                                   std::vector<qelReal>*) { return false; };
    }
    const qelRestartSteps::Result r =
        qelRestartSteps::run(p, {0.0, 0.0}, limits);
    EXPECT_EQ(r.how, qelRestartSteps::How::Failed);
    EXPECT_TRUE(r.point.empty());
  }
  {
    qelRestartSteps::Problem p = problemOf(q, filled(3, -5.0), filled(3, 5.0));
    EXPECT_EQ(qelRestartSteps::run(p, {0.0, 0.0}, limits).how,
              qelRestartSteps::How::Failed);
  }
  {
    qelRestartSteps::Problem p = problemOf(q, filled(2, -5.0), filled(2, 5.0));
    limits.iterations = 1;
    limits.gradientTolerance = 1e-12;
    const qelRestartSteps::Result r =
        qelRestartSteps::run(p, {-4.0, 4.0}, limits);
    EXPECT_EQ(r.how, qelRestartSteps::How::Limit);
    EXPECT_EQ(r.iterations, 1u);
    EXPECT_LT(r.value, q.value({-4.0, 4.0}));
  }
}

// Along a curved valley whose whole fall is far below the values' rounding
// (100 (x1 - x0^2)^2 + 1e-12 (1 - x0)^2 from (-1, 1), at most 4e-12 to
// gain), the steps crawl: with the rounding as their stall tolerance they
// end, converged as far as the values tell, once ten of them together gain
// no more than it; without, they run to their limit.
TEST(RestartSteps, EndWhereTenStepsGainNoMoreThanTheRounding) {
  const auto valley = [](const trVector& x, qelReal* f, trVector* g) {
    const double ridge = x[1] - x[0] * x[0];
    *f = 100.0 * ridge * ridge + 1e-12 * (1.0 - x[0]) * (1.0 - x[0]);
    if (g != nullptr) {
      *g = {-400.0 * ridge * x[0] - 2e-12 * (1.0 - x[0]), 200.0 * ridge};
    }
    return true;
  };
  for (const double stall : {0.0, 1e-10}) {
    SCOPED_TRACE(stall);
    qelRestartSteps::Problem p;
    p.lower = filled(2, -5.0);
    p.upper = filled(2, 5.0);
    p.free = {0, 1};
    p.units = filled(2, 1.0);
    p.evaluate = valley;
    qelRestartSteps::Limits limits;
    limits.iterations = 200;
    limits.gradientTolerance = 0.0;
    limits.stallTolerance = stall;
    const qelRestartSteps::Result r =
        qelRestartSteps::run(p, {-1.0, 1.0}, limits);
    if (stall > 0.0) {
      EXPECT_EQ(r.how, qelRestartSteps::How::Converged);
      EXPECT_EQ(r.iterations, qelRestartSteps::stallSteps);
    } else {
      EXPECT_EQ(r.how, qelRestartSteps::How::Limit);
      EXPECT_EQ(r.iterations, 200u);
    }
    // Never above the start: the steps only descend.
    EXPECT_LE(r.value, 4e-12);
  }
}
