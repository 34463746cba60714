// The active set at a solution and the size of the gradient it leaves, in
// the variables measured in their standard errors, against projections
// worked out in closed form in two dimensions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelEqualityMoves.h"

namespace {

// Scales of the two variables: the scaled gradient is s = (0.5 g0, 2 g1).
const qelVariables d = {0.5, 2.0};

struct Bound {
  unsigned long variable;
  double lowerGap, upperGap;
};

// |s - (s.n) n| for the unit vector n along (a0 d0, a1 d1).
double offNormal(const std::vector<double>& s, const std::vector<double>& a) {
  const double n0 = a[0] * d[0], n1 = a[1] * d[1];
  const double len = std::sqrt(n0 * n0 + n1 * n1);
  const double along = (s[0] * n0 + s[1] * n1) / len;
  return std::sqrt(s[0] * s[0] + s[1] * s[1] - along * along);
}

TEST(ActiveSetAtSolution, BoundsAreHeldWhenTheGradientPushesAgainstThem) {
  const double far = 1e6;
  const struct {
    const char* name;
    trVector g;
    std::vector<Bound> bounds;
    std::vector<trVector> equalities;
    std::vector<std::pair<trVector, double> > inequalities;  // a, gap
    std::vector<unsigned long> held;
    bool inequalityActive;
    unsigned long active;
    double measure;
  } cases[] = {
      {"free", {2.0, -0.25}, {{0, far, far}, {1, far, far}}, {}, {}, {},
       false, 0, std::sqrt(1.0 + 0.25)},
      // s0 = -1.5 at the upper bound: the minimised function falls beyond.
      {"upper bound pushed", {-3.0, 0.1}, {{0, far, 0.0}}, {}, {}, {0}, false,
       1, 0.2},
      {"upper bound left", {3.0, 0.1}, {{0, far, 0.0}}, {}, {}, {}, false, 0,
       std::sqrt(1.5 * 1.5 + 0.04)},
      // 1e-3 from the bound is 2e-3 of its standard error.
      {"near the lower bound, pushed", {3.0, 0.1}, {{0, 1e-3, far}}, {}, {},
       {0}, false, 1, 0.2},
      // 0.1 is 0.2 standard errors: too far to be on the bound.
      {"away from the lower bound", {3.0, 0.1}, {{0, 0.1, far}}, {}, {}, {},
       false, 0, std::sqrt(1.5 * 1.5 + 0.04)},
      // s0 = 0.005: a push below the tolerance, the maximum touches it.
      {"lower bound touched", {0.01, 0.1}, {{0, 0.0, far}}, {}, {}, {}, false,
       0, std::sqrt(0.005 * 0.005 + 0.04)},
      {"equal bounds", {3.0, 0.1}, {{0, 0.0, 0.0}}, {}, {}, {0}, false, 1, 0.2},
      {"equality", {3.0, 0.1}, {}, {{1.0, 1.0}}, {}, {}, false, 1,
       offNormal({1.5, 0.2}, {1.0, 1.0})},
      // x0 - x1 = c and x0 <= u span the plane: the bound's multiplier,
      // 1.5 - 0.2 (0.5 / 2), decides.
      {"equality and bound pushed", {-3.0, 0.1}, {{0, far, 0.0}},
       {{1.0, -1.0}}, {}, {0}, false, 2, 0.0},
      {"equality and bound left", {3.0, 0.1}, {{0, far, 0.0}}, {{1.0, -1.0}},
       {}, {}, false, 1, offNormal({1.5, 0.2}, {1.0, -1.0})},
      // x0 + x1 <= b, on it, with s.n < 0: pushed.
      {"inequality pushed", {-3.0, -0.1}, {}, {}, {{{1.0, 1.0}, 0.0}}, {},
       true, 1, offNormal({-1.5, -0.2}, {1.0, 1.0})},
      {"inequality left", {3.0, 0.1}, {}, {}, {{{1.0, 1.0}, 0.0}}, {}, false,
       0, std::sqrt(1.5 * 1.5 + 0.04)},
      // x0 pushed against its upper bound, x1 away from its lower bound:
      // x1 is dropped, x0 held.
      {"one of two bounds", {-3.0, -0.1}, {{0, far, 0.0}, {1, 0.0, far}}, {},
       {}, {0}, false, 1, 0.2},
      // x1 is 0.05 from its lower bound, 0.025 standard errors but 5% of
      // its size: not on it, however hard the gradient pushes.
      {"near in standard errors, far in its size", {0.0, 0.3},
       {{1, 0.05, far}}, {}, {}, {}, false, 0, 0.6},
      {"on the bound in its size too", {0.0, 0.3}, {{1, 1e-4, far}}, {}, {},
       {1}, false, 1, 0.0},
      // The box of x1 spans 0.075 standard errors: any point of it is as
      // good as any other, x1 is not held and its gradient left out.
      {"whole box within the band", {3.0, 0.1}, {{1, 0.05, 0.1}}, {}, {}, {},
       false, 0, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelActiveSetAtSolution set(c.g, d);
    // The point at 0, its bounds at the gaps.
    for (const Bound& b : c.bounds) {
      set.addBounds(b.variable, 0.0, -b.lowerGap, b.upperGap);
    }
    for (const trVector& a : c.equalities) set.addEquality(a);
    for (const auto& i : c.inequalities) set.addInequality(i.first, i.second);
    set.decide();
    EXPECT_EQ(c.held, set.getHeld());
    EXPECT_EQ(c.inequalityActive, set.isInequalityActive(0));
    EXPECT_EQ(c.active, set.getActiveCount());
    EXPECT_NEAR(c.measure, set.getOptimalityMeasure(), 1e-12);
  }
}

// The measure does not depend on the units: a variable in units 1000
// times smaller has a gradient 1000 times smaller and a scale 1000 times
// larger; an equality written 1e20 times larger has the same normal; a
// repeated equality adds nothing.
TEST(ActiveSetAtSolution, UnitsAndRepeatedConstraintsChangeNothing) {
  qelActiveSetAtSolution reference({3.0, 0.1}, d);
  reference.addEquality({1.0, 1.0});
  reference.decide();
  qelActiveSetAtSolution other({3.0, 1e-4}, {0.5, 2000.0});
  other.addEquality({1e20, 1e17});
  other.addEquality({2.0, 2e-3});
  other.decide();
  EXPECT_NEAR(reference.getOptimalityMeasure(), other.getOptimalityMeasure(),
              1e-12);
  EXPECT_EQ(2u, other.getActiveCount());
}

// A bound that the held bounds' search holds is held on its side whatever
// its multiplier (here one that pulls the point into the box), beside an
// equality: the measure is what the two leave of the scaled gradient
// s = (0.5 * -2, 2 * 0.1, 1 * 0.3) = (-1, 0.2, 0.3), the part of it
// orthogonal to e0 and to the equality's normal (0, 1, 1) / sqrt 2.
TEST(ActiveSetAtSolution, ABoundHeldByTheSearchIsHeldWhateverItsPush) {
  qelActiveSetAtSolution set({-2.0, 0.1, 0.3}, {0.5, 2.0, 1.0});
  set.addEquality({0.0, 0.5, 1.0});
  set.holdAt(0, -1);
  set.decide();
  EXPECT_EQ(std::vector<unsigned long>({0}), set.getHeld());
  EXPECT_EQ(-1, set.getHeldSide(0));
  EXPECT_EQ(0, set.getHeldSide(1));
  EXPECT_EQ(2u, set.getActiveCount());
  // The equality's scaled normal is (0, 1, 1) / sqrt 2: the residual is
  // (0, -0.05, 0.05).
  EXPECT_NEAR(std::sqrt(2.0) * 0.05, set.getOptimalityMeasure(), 1e-12);
}

// x0 on its lower bound (a class probability beside 0) with the scaled
// gradient s0 = 0.5 g0: a bound held unless the point is pulled into the
// interior by more than the push tolerance 0.01, where another is held
// only when pushed by more than it. Held, s0 leaves the measure, which is
// then s1 = 0.2.
TEST(ActiveSetAtSolution, ABoundHeldUnlessPulledInHoldsAWeakPush) {
  const struct {
    const char* name;
    double g0;
    bool unlessPulledIn;
    std::vector<unsigned long> held;
    double measure;
  } cases[] = {
      {"touched", 0.01, false, {}, std::sqrt(0.005 * 0.005 + 0.04)},
      {"touched, unless pulled in", 0.01, true, {0}, 0.2},
      {"pulled in by 0.005", -0.01, true, {0}, 0.2},
      {"pulled in by 0.05", -0.1, true, {}, std::sqrt(0.05 * 0.05 + 0.04)},
      {"pushed", 3.0, true, {0}, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelActiveSetAtSolution set({c.g0, 0.1}, d);
    set.addBounds(0, 0.0, 0.0, 1e6);
    if (c.unlessPulledIn) set.holdUnlessPulledIn(0);
    set.decide();
    EXPECT_EQ(c.held, set.getHeld());
    EXPECT_NEAR(c.measure, set.getOptimalityMeasure(), 1e-12);
  }
}

}  // namespace

namespace {

// The test of the bounds that a point on the equalities reaches, as the
// finder gives it: from x, with `moves` and the box.
qelActiveSetAtSolution::Reach reachOf(const qelEqualityMoves& moves,
                                      const trVector& x, const trVector& lower,
                                      const trVector& upper) {
  return [&moves, x, lower, upper](
             const std::vector<std::pair<unsigned long, int>>& bounds) {
    std::vector<std::pair<unsigned long, qelReal>> at;
    for (const auto& b : bounds) {
      at.emplace_back(b.first, b.second > 0 ? upper[b.first] : lower[b.first]);
    }
    qelError* err = NULL;
    return moves.reaches(x, at, lower, upper, err) && err == NULL;
  };
}

}  // namespace

// Beside x0 + x1 = 0 at (-0.5, 0.5), x0 <= u0 and x1 >= 0.5, the scaled
// gradient (-1, 1) pushes against both bounds, whose normals and the
// equality's are dependent: least squares gives x0's bound, the first,
// the whole push and x1's none. With u0 = -0.4996 no point on the
// equality within the box has x0 there (x1 would be 0.4996): x1 is held.
// With u0 = -0.5 the two are one bound. Beside x0 + x1 + x2 = 1, x2 >=
// 0.0002, x0 and x1 each 0.0002 below their upper bound 0.5 can each be
// held, not both (x2 would be 0): the stronger push is held.
TEST(ActiveSetAtSolution, ABoundThatNoPointOnTheEqualitiesReachesIsNotHeld) {
  const qelVariables unit = {1.0, 1.0, 1.0};
  const struct {
    const char* name;
    trVector x, g, lower, upper;
    trVector equality;
    double rightSide;
    bool tested;
    std::vector<unsigned long> held;
  } cases[] = {
      {"untested: the first bound takes the push", {-0.5, 0.5, 0.0},
       {-1.0, 1.0, 0.0}, {-10.0, 0.5, -1.0}, {-0.4996, 10.0, 1.0},
       {1.0, 1.0, 0.0}, 0.0, false, {0}},
      {"x0's bound out of reach", {-0.5, 0.5, 0.0}, {-1.0, 1.0, 0.0},
       {-10.0, 0.5, -1.0}, {-0.4996, 10.0, 1.0}, {1.0, 1.0, 0.0}, 0.0, true,
       {1}},
      {"one bound", {-0.5, 0.5, 0.0}, {-1.0, 1.0, 0.0}, {-10.0, 0.5, -1.0},
       {-0.5, 10.0, 1.0}, {1.0, 1.0, 0.0}, 0.0, true, {0}},
      {"x0 pushed harder", {0.4998, 0.4998, 0.0004}, {-2.0, -1.0, 0.0},
       {0.0, 0.0, 0.0002}, {0.5, 0.5, 1.0}, {1.0, 1.0, 1.0}, 1.0, true, {0}},
      {"x1 pushed harder", {0.4998, 0.4998, 0.0004}, {-1.0, -2.0, 0.0},
       {0.0, 0.0, 0.0002}, {0.5, 0.5, 1.0}, {1.0, 1.0, 1.0}, 1.0, true, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelEqualityMoves moves;
    moves.addLinear(c.equality, c.rightSide);
    qelActiveSetAtSolution set(c.g, unit);
    set.addEquality(c.equality);
    for (unsigned long i = 0; i < 3; ++i) {
      set.addBounds(i, c.x[i], c.lower[i], c.upper[i]);
    }
    if (c.tested) set.reachOnly(reachOf(moves, c.x, c.lower, c.upper));
    set.decide();
    EXPECT_EQ(c.held, set.getHeld());
  }
}
