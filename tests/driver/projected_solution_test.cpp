// The final point moved onto its linear constraints and into its box
// (qelProjectedSolution), against projections computed by hand: the least
// change in sum ((y_i - x_i) / d_i)^2 is x - W A' (A W A')^-1 (A x - b),
// W = diag(d_i^2), over the coefficients that no bound holds.

#include <gtest/gtest.h>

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

}  // namespace
