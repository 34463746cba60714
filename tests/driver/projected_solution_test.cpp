// The final point moved onto its constraints and into its box
// (qelProjectedSolution), against projections computed by hand: the least
// change in sum ((y_i - x_i) / d_i)^2 is x - W A' (A W A')^-1 (A x - b),
// W = diag(d_i^2), over the coefficients that no bound holds; onto a
// nonlinear equality, the same with A its gradient and A x - b its value,
// to the second order of the miss.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qelProjectedSolution.h"

namespace {

typedef std::vector<double> Vector;

struct Form {
  Vector a;
  double b;
};

struct Case {
  const char* name;
  Vector x;
  Vector units;
  Vector lower;
  Vector upper;
  std::vector<Form> equalities;
  std::vector<Form> inequalities;
  std::vector<Vector> held;
  Vector expected;
};

double dot(const Vector& a, const Vector& x) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * x[i];
  return s;
}

qelProjectedSolution projectionOf(const Case& c) {
  qelProjectedSolution p(c.x, c.lower, c.upper);
  for (const Form& e : c.equalities) p.addEquality(e.a, e.b);
  for (const Form& e : c.inequalities) p.addInequality(e.a, e.b);
  for (const Vector& h : c.held) p.holdAlong(h);
  return p;
}

// Each point lands where the hand calculation puts it, to the rounding of
// its values, and meets its equalities to the rounding of their sums.
TEST(ProjectedSolution, MovesThePointOntoItsConstraintsAsComputedByHand) {
  const double r = 1e-8;
  const Case cases[] = {
      // Off a weight sum by 1e-8, in equal units: half of the miss each.
      {"weightSum", {0.7, 0.3 + r}, {1, 1}, {0, 0}, {1, 1},
       {{{1, 1}, 1.0}}, {}, {}, {0.7 - r / 2, 0.3 + r / 2}},
      // Units 2 and 1: the miss shared 4 to 1.
      {"weightSumInUnits", {0.7, 0.3 + r}, {2, 1}, {0, 0}, {1, 1},
       {{{1, 1}, 1.0}}, {}, {}, {0.7 - 0.8 * r, 0.3 + 0.8 * r}},
      // Off x1 + x2 + x3 = 1 and x1 = x2 by 1e-8 each: with the
      // orthogonal rows (1, 1, 1) and (1, -1, 0), the move is
      // -(r/3 (1, 1, 1) + r/2 (1, -1, 0)).
      {"twoEqualities", {0.3 + r, 0.3, 0.4}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
       {{{1, 1, 1}, 1.0}, {{1, -1, 0}, 0.0}}, {}, {},
       {0.3 + r / 6, 0.3 + r / 6, 0.4 - r / 3}},
      // W3 1e-12 below its bound, on the weight sum: W3 goes onto the bound
      // and W1 and W2 share the 1e-12 that it takes from the sum.
      {"boundBesideEquality", {0.6, 0.4 + 1e-12, -1e-12}, {1, 1, 1},
       {0, 0, 0}, {1, 1, 1}, {{{1, 1, 1}, 1.0}}, {}, {},
       {0.6 - 0.5e-12, 0.4 + 0.5e-12, 0.0}},
      // In its large unit W3 would take the whole miss and leave its box:
      // it is held at 0, and the others share the miss.
      {"heldAtTheBoundItWouldCross", {0.6, 0.4 + r, 1e-10}, {1, 1, 100},
       {0, 0, 0}, {1, 1, 1}, {{{1, 1, 1}, 1.0}}, {}, {},
       {0.6 - r / 2, 0.4 + r / 2, 0.0}},
      // An inequality crossed by 1e-9 is met as an equality.
      {"inequality", {0.5, 0.5 + 1e-9}, {1, 1}, {0, 0}, {1, 1}, {},
       {{{1, 1}, 1.0}}, {}, {0.5 - 0.5e-9, 0.5 + 0.5e-9}},
      // Units 1 and 2 share the miss 1 to 4; a nonlinear equality through
      // the point with gradient (1, -1) forbids a move along it: half
      // each.
      {"unitsAlone", {1.0, 1.0 + r}, {1, 2}, {-10, -10}, {10, 10},
       {{{1, 1}, 2.0}}, {}, {}, {1.0 - 0.2 * r, 1.0 + 0.2 * r}},
      {"nonlinearEqualityHeld", {1.0, 1.0 + r}, {1, 2}, {-10, -10}, {10, 10},
       {{{1, 1}, 2.0}}, {}, {{1, -1}}, {1.0 - 0.5 * r, 1.0 + 0.5 * r}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelProjectedSolution p = projectionOf(c);
    EXPECT_FALSE(p.misses().empty());
    ASSERT_TRUE(p.project(c.units));
    const Vector& y = p.getPoint();
    ASSERT_EQ(c.expected.size(), y.size());
    for (size_t i = 0; i < y.size(); ++i) {
      EXPECT_NEAR(c.expected[i], y[i], 4e-16) << i;
      EXPECT_GE(y[i], c.lower[i]) << i;
      EXPECT_LE(y[i], c.upper[i]) << i;
    }
    for (const Form& e : c.equalities) EXPECT_NEAR(e.b, dot(e.a, y), 1e-15);
    for (const Form& e : c.inequalities) EXPECT_LE(dot(e.a, y), e.b + 1e-15);
  }
}

// A point that meets its constraints, or misses one by the rounding of its
// own sum (0.1 + 0.2 is 0.30000000000000004), stays exactly as it is; so
// does one that no point near it can bring onto them (both coefficients
// of the sum held on their bounds).
TEST(ProjectedSolution, LeavesAPointThatItCannotOrNeedNotMove) {
  const Case cases[] = {
      {"meets", {0.75, 0.25}, {1, 1}, {0, 0}, {1, 1}, {{{1, 1}, 1.0}}, {},
       {}, {}},
      {"roundingOfItsSum", {0.1, 0.2}, {1, 1}, {0, 0}, {1, 1},
       {{{1, 1}, 0.3}}, {{{1, 1}, 0.3}}, {}, {}},
      {"onBound", {0.0, 1.0}, {1, 1}, {0, 0}, {1, 1}, {{{1, 1}, 1.0}}, {},
       {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelProjectedSolution p = projectionOf(c);
    EXPECT_TRUE(p.misses().empty());
    EXPECT_FALSE(p.project(c.units));
    EXPECT_EQ(c.x, p.getPoint());
  }
  const Case held = {"held", {1.0 + 1e-9, 0.0}, {1, 1}, {0, 0}, {1, 1},
                     {{{1, 1}, 0.9}}, {}, {}, {}};
  qelProjectedSolution p = projectionOf(held);
  EXPECT_EQ(2u, p.misses().size());
  EXPECT_FALSE(p.project(held.units));
  EXPECT_EQ(held.x, p.getPoint());
}

// What a point misses, and by how much: an equality off by 2e-9, an
// inequality crossed by 0.1, a lower bound missed by 2e-9 and an upper one
// by 3e-9; the equality that the point meets is no miss.
TEST(ProjectedSolution, ListsWhatThePointMisses) {
  const Vector x = {0.5, -2e-9, 1.0 + 3e-9};
  qelProjectedSolution p(x, {0, 0, 0}, {1, 1, 1});
  p.addEquality({0, 0, 1}, 1.0 + 3e-9);
  p.addEquality({1, 1, 0}, 0.5);
  p.addInequality({1, 0, 0}, 0.4);
  const std::vector<qelProjectedSolution::Miss> m = p.misses();
  ASSERT_EQ(4u, m.size());
  const struct {
    qelProjectedSolution::Kind kind;
    unsigned long index;
    double amount;
  } expected[] = {{qelProjectedSolution::EQUALITY, 1, 2e-9},
                  {qelProjectedSolution::INEQUALITY, 0, 0.1},
                  {qelProjectedSolution::LOWER_BOUND, 1, 2e-9},
                  {qelProjectedSolution::UPPER_BOUND, 2, 3e-9}};
  for (size_t k = 0; k < m.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(expected[k].kind, m[k].kind);
    EXPECT_EQ(expected[k].index, m[k].index);
    EXPECT_NEAR(expected[k].amount, m[k].amount, 1e-16);
  }
}

// A nonlinear equality of a test: its value and gradient, and where it
// can be evaluated.
struct Curve {
  std::function<double(const Vector&)> value;
  std::function<Vector(const Vector&)> gradient;
  std::function<bool(const Vector&)> defined = [](const Vector&) {
    return true;
  };
};

qelEqualityFunction equalityOf(const Curve& c) {
  return [c](const trVector& y, qelReal* value, trVector* gradient) {
    if (!c.defined(y)) return false;
    *value = c.value(y);
    if (gradient != nullptr) *gradient = c.gradient(y);
    return true;
  };
}

// The unit circle, and the parabola x0 = x1^2 / 2.
const Curve circle = {
    [](const Vector& x) { return x[0] * x[0] + x[1] * x[1] - 1.0; },
    [](const Vector& x) { return Vector{2.0 * x[0], 2.0 * x[1]}; }};
const Curve parabola = {
    [](const Vector& x) { return x[0] - 0.5 * x[1] * x[1]; },
    [](const Vector& x) {
      Vector g(x.size(), 0.0);
      g[0] = 1.0;
      g[1] = -x[1];
      return g;
    }};

// x - W A' (A W A')^-1 r for one or two rows a, b of A and their misses r.
Vector firstOrder(const Vector& x, const Vector& units,
                  const std::vector<Vector>& rows, const Vector& r) {
  const size_t n = x.size();
  auto product = [&](const Vector& a, const Vector& b) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += a[i] * units[i] * units[i] * b[i];
    return s;
  };
  Vector t(rows.size(), 0.0);
  if (rows.size() == 1) {
    t[0] = r[0] / product(rows[0], rows[0]);
  } else {
    const double a = product(rows[0], rows[0]);
    const double b = product(rows[0], rows[1]);
    const double d = product(rows[1], rows[1]);
    const double det = a * d - b * b;
    t[0] = (d * r[0] - b * r[1]) / det;
    t[1] = (a * r[1] - b * r[0]) / det;
  }
  Vector y = x;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < rows.size(); ++k) {
      y[i] -= units[i] * units[i] * rows[k][i] * t[k];
    }
  }
  return y;
}

// Each end lands where the hand calculation puts it and meets its
// nonlinear equality to the rounding of its value:
// - off the unit circle along the radius, in equal units: the Newton steps
//   stay on the radius and end on the circle, at x / |x|;
// - 1e-7 off the parabola and off a weight sum, in units 1, 2, 1 and 0.5:
//   where the first-order move of both puts it, to the square of the miss;
// - 1e-12 below the bound of x0 and 1e-7 off x0 + x1^2 = 0.25: x0 on its
//   bound, and x1 alone meets the equality, at 0.5.
TEST(ProjectedSolution, MeetsNonLinearEqualitiesByNewtonSteps) {
  {
    SCOPED_TRACE("circle");
    const double f = 1.0 + 1e-3;
    const Vector x = {0.6 * f, 0.8 * f};
    qelProjectedSolution p(x, {-2, -2}, {2, 2});
    p.addNonLinearEquality(equalityOf(circle));
    ASSERT_EQ(1u, p.misses().size());
    EXPECT_EQ(qelProjectedSolution::NONLINEAR_EQUALITY, p.misses()[0].kind);
    EXPECT_NEAR(circle.value(x), p.misses()[0].amount, 1e-16);
    ASSERT_TRUE(p.project({1, 1}));
    EXPECT_NEAR(0.6, p.getPoint()[0], 2e-16);
    EXPECT_NEAR(0.8, p.getPoint()[1], 2e-16);
    EXPECT_LE(std::fabs(circle.value(p.getPoint())), 4.5e-16);
  }
  {
    SCOPED_TRACE("parabola and weight sum");
    const double r = 1e-7;
    const Vector x = {0.125 + r, 0.5, 0.3, 0.7 + r};
    const Vector units = {1, 2, 1, 0.5};
    qelProjectedSolution p(x, {-1, -1, 0, 0}, {1, 1, 1, 1});
    p.addEquality({0, 0, 1, 1}, 1.0);
    p.addNonLinearEquality(equalityOf(parabola));
    EXPECT_EQ(2u, p.misses().size());
    ASSERT_TRUE(p.project(units));
    const Vector& y = p.getPoint();
    const Vector expected =
        firstOrder(x, units, {parabola.gradient(x), {0, 0, 1, 1}},
                   {parabola.value(x), 1e-7});
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], y[i], 1e-13) << i;
    EXPECT_LE(std::fabs(parabola.value(y)), 1e-16);
    EXPECT_NEAR(1.0, y[2] + y[3], 2e-16);
  }
  {
    SCOPED_TRACE("bound");
    const Curve square = {
        [](const Vector& x) { return x[0] + x[1] * x[1] - 0.25; },
        [](const Vector& x) { return Vector{1.0, 2.0 * x[1]}; }};
    const Vector x = {-1e-12, 0.5 + 1e-7};
    qelProjectedSolution p(x, {0, -1}, {1, 1});
    p.addNonLinearEquality(equalityOf(square));
    ASSERT_TRUE(p.project({1, 1}));
    EXPECT_EQ(0.0, p.getPoint()[0]);
    EXPECT_NEAR(0.5, p.getPoint()[1], 1e-16);
  }
}

// A point on the circle to the rounding of its value is no miss, and stays
// exactly as it is. An equality that no point meets (x0^2 + 1 = 0), one
// that cannot be evaluated at the point (its miss is then infinite), and
// one that the Newton steps leave the domain of (x0^2 = 0.5 defined for
// x0 >= 1 only, from x0 = 1) leave the point as it is, and the projection
// fails.
TEST(ProjectedSolution, LeavesAPointOffANonLinearEqualityThatItCannotMove) {
  {
    qelProjectedSolution p({0.6, 0.8}, {-2, -2}, {2, 2});
    p.addNonLinearEquality(equalityOf(circle));
    EXPECT_TRUE(p.misses().empty());
    EXPECT_FALSE(p.project({1, 1}));
    EXPECT_EQ(Vector({0.6, 0.8}), p.getPoint());
  }
  const double infinity = std::numeric_limits<double>::infinity();
  const Curve nowhere = {
      [](const Vector& x) { return x[0] * x[0] + 1.0; },
      [](const Vector& x) { return Vector{2.0 * x[0], 0.0}; }};
  Curve undefined = circle;
  undefined.defined = [](const Vector&) { return false; };
  Curve halfLine = {[](const Vector& x) { return x[0] * x[0] - 0.5; },
                    [](const Vector& x) { return Vector{2.0 * x[0], 0.0}; }};
  halfLine.defined = [](const Vector& x) { return x[0] >= 1.0; };
  const struct {
    const char* name;
    Curve curve;
    Vector x;
    double amount;
  } cases[] = {{"nowhere", nowhere, {0.5, 0.5}, 1.25},
               {"undefined", undefined, {0.5, 0.5}, infinity},
               {"leavesItsDomain", halfLine, {1.0, 0.5}, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelProjectedSolution p(c.x, {-2, -2}, {2, 2});
    p.addNonLinearEquality(equalityOf(c.curve));
    ASSERT_EQ(1u, p.misses().size());
    EXPECT_EQ(qelProjectedSolution::NONLINEAR_EQUALITY, p.misses()[0].kind);
    EXPECT_EQ(c.amount, p.misses()[0].amount);
    EXPECT_FALSE(p.project({1, 1}));
    EXPECT_EQ(c.x, p.getPoint());
  }
}

}  // namespace
