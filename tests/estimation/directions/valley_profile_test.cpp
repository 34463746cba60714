// The function along a direction with the other directions taken to their
// best by a Newton step: a valley that curves reads flat, a straight one
// reads as along its line, a step that would lose is not taken, and a step
// is shortened to stay in the box.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelValleyProfile.h"

namespace {

// f(x, y) = a (y - c x^2)^2 + b x^2: its valley y = c x^2 curves (c = 1)
// or is the line y = 0 itself (c = 0), and along it f is b x^2 (flat with
// b = 0). The Newton step on y at (x, y), with the Hessian along y, 2a,
// is -(2a (y - c x^2)) / (2a): onto the valley's floor at once, f being
// quadratic in y.
struct Curved {
  double a = 50.0;
  double b = 0.0;
  double c = 1.0;
  double value(const trVector& p) const {
    const double r = p[1] - c * p[0] * p[0];
    return a * r * r + b * p[0] * p[0];
  }
  void gradient(const trVector& p, trVector* g) const {
    const double r = p[1] - c * p[0] * p[0];
    g->assign(2, 0.0);
    (*g)[0] = -4.0 * a * c * r * p[0] + 2.0 * b * p[0];
    (*g)[1] = 2.0 * a * r;
  }
};

qelValleyProfile profileOf(const Curved& f, double newtonScale,
                           const trVector& lower, const trVector& upper) {
  return qelValleyProfile(
      [f](trVector& p, qelReal* v, qelError*&) {
        *v = f.value(p);
        return true;
      },
      [f](trVector& p, qelReal* v, trVector* g, qelError*&) {
        *v = f.value(p);
        f.gradient(p, g);
        return true;
      },
      // The Newton step on y alone from the Hessian at the origin, times
      // newtonScale (1: the step; 3: three times too long).
      [f, newtonScale](const trVector& g) {
        trVector y(2, 0.0);
        y[1] = -newtonScale * g[1] / (2.0 * f.a);
        return y;
      },
      lower, upper);
}

}  // namespace

TEST(ValleyProfile, ReadsTheValleyFloorWhereTheLineLeavesIt) {
  const double inf = std::numeric_limits<double>::infinity();
  const trVector open[2] = {trVector(2, -inf), trVector(2, inf)};
  const struct {
    const char* name;
    double curve;
    double b;
    double scale;
    double x;
    double upperY;
    double want;
  } cases[] = {
      // The line y = 0 drops by a x^4 = 50 at x = 1; the valley by nothing.
      {"curved and flat", 1.0, 0.0, 1.0, 1.0, inf, 0.0},
      // Along the valley, what the data determine: b x^2.
      {"curved, determined along it", 1.0, 2.0, 1.0, 0.5, inf, 2.0 * 0.25},
      // A straight valley (the line is its floor): as along the line.
      {"straight", 0.0, 2.0, 1.0, 1.0, inf, 2.0},
      // A step three times too long (the Hessian in hand no longer holds
      // so far out) loses: the value at the line's point stands.
      {"a step that loses", 1.0, 0.0, 3.0, 1.0, inf, 50.0},
      // A box that stops y at 0.5: half the step, a quarter of the drop.
      {"shortened by the box", 1.0, 0.0, 1.0, 1.0, 0.5, 50.0 * 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Curved f;
    f.b = c.b;
    f.c = c.curve;
    const trVector upper = {inf, c.upperY};
    qelValleyProfile profile = profileOf(f, c.scale, open[0], upper);
    trVector p = {c.x, 0.0};
    qelReal v = -1.0;
    qelError* err = NULL;
    ASSERT_TRUE(profile.valueAt(p, &v, err));
    EXPECT_EQ(NULL, err);
    EXPECT_NEAR(c.want, v, 1e-12 * (1.0 + c.want));
    EXPECT_EQ(1u, profile.gradients());
    // The point read stays the caller's.
    EXPECT_EQ(c.x, p[0]);
    EXPECT_EQ(0.0, p[1]);
  }
}

TEST(ValleyProfile, AStepStaysInTheBox) {
  const trVector p = {0.0, 0.0};
  const trVector lower = {-1.0, -1.0};
  const trVector upper = {1.0, 0.25};
  EXPECT_DOUBLE_EQ(1.0, qelValleyProfile::withinBox(p, {0.5, 0.1}, lower, upper));
  EXPECT_DOUBLE_EQ(0.5, qelValleyProfile::withinBox(p, {0.0, 0.5}, lower, upper));
  EXPECT_DOUBLE_EQ(0.25, qelValleyProfile::withinBox(p, {-4.0, 0.0}, lower, upper));
  // On a bound, no room toward it.
  EXPECT_DOUBLE_EQ(0.0, qelValleyProfile::withinBox({1.0, 0.0}, {1.0, 0.0},
                                                    lower, upper));
}
