// The log-likelihood's values along a direction that the scores call an
// invariance, over the reach that their rounding leaves open, the others
// re-estimated by a Newton step: a straight invariance settles at one value
// a side; a straight line that leaves the valley by a tilt of the
// direction is brought back onto it; a curvature that the scores' rounding
// may hide drops by what it gives over the reach; a point short of the
// maximum rises on the side toward it, whatever the other side drops; a
// curved valley tells nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelInvarianceValues.h"

namespace {

const double big = 1e30;

// The minimised function 900 + 5 (x0 - c x1 - 1)^2 + x2^2 / 2 + a (x1 -
// m)^2 / 2: the others x0 and x2 at their best at x0 = 1 + c x1, x2 = 0,
// a straight valley along (c, 1, 0) on which it is 900 + a (x1 - m)^2 / 2.
// Holding x1, the Newton step on the others is exact: its Hessian there is
// diag(10, 1).
struct Straight {
  double a = 0.0;
  double c = 0.5;
  double m = 0.0;
  double value(const trVector& x) const {
    const double r = x[0] - c * x[1] - 1.0;
    return 900.0 + 5.0 * r * r + 0.5 * x[2] * x[2] +
           0.5 * a * (x[1] - m) * (x[1] - m);
  }
  trVector gradient(const trVector& x) const {
    const double r = x[0] - c * x[1] - 1.0;
    return {10.0 * r, -10.0 * c * r + a * (x[1] - m), x[2]};
  }
  trVector newton(const trVector& g, qelReal* gain) const {
    *gain = 0.5 * (g[0] * g[0] / 10.0 + g[2] * g[2]);
    return {-g[0] / 10.0, 0.0, -g[2]};
  }
};

// The minimised function 900 + (x0 x1 - 1)^2 + x2^2 / 2, invariant along
// the curve x0 x1 = 1, read at (1, 1, 0) along its tangent (1, -1, 0) /
// sqrt(2). The Newton step on x0 and x2, x1 held, from the Hessian at the
// point, diag(2, 1).
struct Curved {
  double value(const trVector& x) const {
    const double r = x[0] * x[1] - 1.0;
    return 900.0 + r * r + 0.5 * x[2] * x[2];
  }
  trVector gradient(const trVector& x) const {
    const double r = x[0] * x[1] - 1.0;
    return {2.0 * r * x[1], 2.0 * r * x[0], x[2]};
  }
  trVector newton(const trVector& g, qelReal* gain) const {
    *gain = 0.5 * (g[0] * g[0] / 2.0 + g[2] * g[2]);
    return {-g[0] / 2.0, 0.0, -g[2]};
  }
};

template <class F>
qelInvarianceValues::Reading readingOf(const F& f, const trVector& x,
                                       const qelVariables& d, double open,
                                       const trVector& lower,
                                       unsigned long* atPoint = nullptr) {
  const trVector upper(3, big);
  const trVector g = f.gradient(x);
  qelInvarianceValues values(
      [f](trVector& p, qelReal* v, qelError*&) {
        *v = f.value(p);
        return true;
      },
      [f](trVector& p, qelReal* v, trVector* gp, qelError*&) {
        *v = f.value(p);
        *gp = f.gradient(p);
        return true;
      },
      [f](const trVector& gp, qelReal* gain) { return f.newton(gp, gain); },
      x, f.value(x), lower, upper, &g);
  qelInvarianceValues::Reading reading;
  qelError* err = nullptr;
  EXPECT_TRUE(values.read(d, open, &reading, err));
  EXPECT_EQ(nullptr, err);
  if (atPoint != nullptr) *atPoint = values.valuesAtPoint();
  return reading;
}

// The direction (c + tilt, 1, 0) of length 1.
qelVariables along(double c, double tilt) {
  const double n = std::sqrt((c + tilt) * (c + tilt) + 1.0);
  return {(c + tilt) / n, 1.0 / n, 0.0};
}

const trVector noBox(3, -big);

}  // namespace

TEST(InvarianceValues, AStraightInvarianceTakesOneValueASide) {
  Straight f;
  const trVector x = {1.0, 0.0, 0.0};
  unsigned long atPoint = 0;
  const qelInvarianceValues::Reading r =
      readingOf(f, x, along(f.c, 0.0), 1e-3, noBox, &atPoint);
  EXPECT_FALSE(r.moves());
  EXPECT_EQ(2u, r.values);
  EXPECT_EQ(0u, atPoint);
  EXPECT_DOUBLE_EQ(1e3, r.reach[0]);
  EXPECT_DOUBLE_EQ(1e3, r.reach[1]);
}

TEST(InvarianceValues, ATiltedDirectionIsReadOnTheValleyFloor) {
  // Tilted by 1e-3, the straight line at 100 leaves the valley by 0.1 in
  // x0, 0.05 in f; the Newton step takes it back to 900.
  Straight f;
  const trVector x = {1.0, 0.0, 0.0};
  const qelInvarianceValues::Reading r =
      readingOf(f, x, along(f.c, 1e-3), 1e-2, noBox);
  EXPECT_FALSE(r.moves());
  EXPECT_NEAR(0.0, r.change[0], 1e-9);
  EXPECT_NEAR(0.0, r.change[1], 1e-9);
}

TEST(InvarianceValues, ACurvatureThatTheScoresMayHideDrops) {
  // The curvature along d is a / (1 + c^2); with open its square root,
  // the reach 1 / open drops by 1/2, tilted or not.
  for (const double tilt : {0.0, 1e-3}) {
    SCOPED_TRACE(tilt);
    Straight f;
    f.a = 1e-6 * (1.0 + f.c * f.c);
    const trVector x = {1.0, 0.0, 0.0};
    const qelInvarianceValues::Reading r =
        readingOf(f, x, along(f.c, tilt), 1e-3, noBox);
    EXPECT_TRUE(r.dropped);
    EXPECT_FALSE(r.risen);
    const int k = r.change[0] != 0.0 ? 0 : 1;
    EXPECT_NEAR(-0.5, r.change[k], 1e-3);
  }
}

TEST(InvarianceValues, APointShortOfTheMaximumRisesTowardIt) {
  // The maximum lies at x1 = m = 0.75 of the reach's x1, s: a rise of
  // a (m^2 - (s - m)^2) / 2 = a s^2 / 4 = 0.2 there. With x1 bounded below
  // at the point only +d is read; without the box, the side toward which
  // the values fall at the point (-d) is read first and drops by
  // a ((s + m)^2 - m^2) / 2 = 1, within what the slope and a curvature
  // that the scores may hide give: the direction is no invariance, and +d
  // is read all the same.
  Straight f;
  const qelVariables d = along(f.c, 0.0);
  const double open = 1e-3;
  const double s = d[1] / open;
  f.a = 0.8 / (s * s);
  f.m = 0.75 * s;
  const trVector x = {1.0, 0.0, 0.0};
  const trVector fromPoint = {-big, 0.0, -big};
  const struct {
    const char* name;
    const trVector* lower;
    bool dropped;
    double other;
  } boxes[] = {{"x1 bounded at the point", &fromPoint, false, 0.0},
               {"no box", &noBox, true, -1.0}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    const qelInvarianceValues::Reading r = readingOf(f, x, d, open, *b.lower);
    EXPECT_TRUE(r.risen);
    EXPECT_EQ(b.dropped, r.dropped);
    EXPECT_NEAR(0.2, r.change[0], 1e-6);
    EXPECT_NEAR(b.other, r.change[1], 1e-6);
    EXPECT_NEAR(0.2, r.rise(), 1e-6);
  }
  EXPECT_EQ(0.0, readingOf(f, x, d, open, fromPoint).reach[1]);
}

TEST(InvarianceValues, TheRiseIsReadWhereTheFallingSideTellsNothing) {
  // As above without the box, the direction tilted off the valley so that
  // the straight line at the reach leaves it by 5.2: toward -d the drop,
  // 1 + 5.2, passes what the slope, 0.6, and a curvature that the scores
  // may hide, 5, give, and tells nothing; toward +d the line drops by 5.2
  // less the rise, within that, and the Newton step on the others finds
  // the rise of 0.2.
  Straight f;
  const double open = 1e-3;
  const double r = 1.0 / open;
  const double n = std::sqrt(f.c * f.c + 1.0);
  const double tilt = std::sqrt(5.2 / 5.0) * n / r;
  const qelVariables d = along(f.c, tilt);
  const double s = d[1] * r;
  f.a = 0.8 / (s * s);
  f.m = 0.75 * s;
  const double off = (d[0] - f.c * d[1]) * r;
  ASSERT_NEAR(5.2, 5.0 * off * off, 1e-2);
  const trVector x = {1.0, 0.0, 0.0};
  const qelInvarianceValues::Reading r1 = readingOf(f, x, d, open, noBox);
  EXPECT_TRUE(r1.risen);
  EXPECT_NEAR(0.2, r1.change[0], 1e-6);
  EXPECT_NEAR(-(1.0 + 5.0 * off * off), r1.change[1], 1e-6);
}

TEST(InvarianceValues, ACurvedValleyTellsNothingAgainstTheScores) {
  const Curved f;
  const trVector x = {1.0, 1.0, 0.0};
  const double h = 1.0 / std::sqrt(2.0);
  for (const double open : {1e-3, 1e-1, 0.0}) {
    SCOPED_TRACE(open);
    const qelInvarianceValues::Reading r =
        readingOf(f, x, {h, -h, 0.0}, open, noBox);
    EXPECT_FALSE(r.moves());
  }
}
