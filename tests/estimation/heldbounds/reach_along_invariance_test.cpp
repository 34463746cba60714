// The bounds that the held bounds' search holds, read along the reach of
// a curved invariance of the held model: a function of a = x0 (in
// [0, 1]), c = x1 and x3 through u = c + log(a + 0.5) alone while m = x2
// stays on its bound 0, whose slope into the box s(a) changes along the
// line u = u0. The largest rise into the box at a point read is that of a
// quadratic in m, x3 re-estimated beside it, worked out in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelMyMatrix.h"
#include "qelReachAlongInvariance.h"

using esttest::FunctionBase;

namespace {

const double u0 = 0.4, k = 3.0, r = 2.0, e = 0.5, q = 1.5;

// f(a, c, m, x3) = k (u - u0)^2 / 2 + r (x3 - u)^2 / 2 + e m (x3 - u)
//                  - m s(a) + q m^2 / 2, u = c + log(a + 0.5), minimised.
// At m = 0 it depends on (a, c) through u alone; moved into the box by m
// at a point of the line u = u0, x3 = u0 re-estimated, it falls by
// s(a)^2 / (2 (q - e^2 / r)) at m = s(a) / (q - e^2 / r).
class CurvedInvariance : public FunctionBase {
 public:
  explicit CurvedInvariance(std::function<double(double)> s,
                            std::function<double(double)> ds)
      : FunctionBase(4), s(std::move(s)), ds(std::move(ds)) {}
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    const double a = (*x)[0], m = (*x)[2], x3 = (*x)[3];
    const double u = (*x)[1] + std::log(a + 0.5);
    *success = qelTRUE;
    return 0.5 * k * (u - u0) * (u - u0) + 0.5 * r * (x3 - u) * (x3 - u) +
           e * m * (x3 - u) - m * s(a) + 0.5 * q * m * m;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    const double a = (*x)[0], m = (*x)[2], x3 = (*x)[3];
    const double u = (*x)[1] + std::log(a + 0.5);
    const double du = k * (u - u0) - r * (x3 - u) - e * m;
    g->assign(4, 0.0);
    (*g)[0] = du / (a + 0.5) - m * ds(a);
    (*g)[1] = du;
    (*g)[2] = e * (x3 - u) - s(a) + q * m;
    (*g)[3] = r * (x3 - u) + e * m;
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector*, trHessian& h, qelBoolean* success,
                            qelError*&) override {
    *success = qelFALSE;
    return &h;
  }
  std::function<double(double)> s, ds;
};

// The Hessian at x by central differences of the exact gradient.
qelMyMatrix hessianAt(CurvedInvariance& f, const trVector& x) {
  qelMyMatrix h(4, 4);
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
  for (unsigned long j = 0; j < 4; ++j) {
    const double step = 1e-5;
    trVector up = x, down = x, gu, gd;
    up[j] += step;
    down[j] -= step;
    f.getGradient(&up, &gu, &success, err);
    f.getGradient(&down, &gd, &success, err);
    for (unsigned long i = 0; i < 4; ++i) {
      h.rowPtr[i][j] = (gu[i] - gd[i]) / (2.0 * step);
    }
  }
  return h;
}

struct Reading {
  qelReachAlongInvariance::Found found;
  bool ok = false;
};

// The reading from the point of the line at a = a0, m on its bound 0.
Reading readFrom(CurvedInvariance& f, double a0) {
  const trVector x = {a0, u0 - std::log(a0 + 0.5), 0.0, u0};
  const trVector lower = {0.0, -10.0, 0.0, -10.0};
  const trVector upper = {1.0, 10.0, 10.0, 10.0};
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
  trVector at = x, g;
  f.getGradient(&at, &g, &success, err);
  const qelMyMatrix h = hessianAt(f, x);
  qelVariables units(4, 1.0);
  for (unsigned long i = 0; i < 4; ++i) {
    units[i] = 1.0 / std::sqrt(std::fabs(h.rowPtr[i][i]));
  }
  // The line's tangent at the point: da = 1, dc = -1 / (a + 0.5).
  qelVariables d = {1.0, -1.0 / (a0 + 0.5), 0.0, 0.0};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  for (double& v : d) v /= length;
  const std::vector<unsigned long> free = {0, 1, 3};
  const std::vector<unsigned long> held = {2};
  const std::vector<int> sides = {-1};
  const std::vector<unsigned long> members = {0, 1};
  qelReachAlongInvariance::Model m;
  m.objective = &f;
  m.x = &x;
  m.value = f.getFunction(&at, &success, err);
  m.gradient = &g;
  m.hessian = &h;
  m.lower = &lower;
  m.upper = &upper;
  m.units = &units;
  m.free = &free;
  m.held = &held;
  m.sides = &sides;
  Reading reading;
  reading.ok = qelReachAlongInvariance::read(m, {&d, 0, &members},
                                             &reading.found, err);
  EXPECT_EQ(nullptr, err);
  delete err;
  return reading;
}

double profileCurvature() { return q - e * e / r; }

}  // namespace

TEST(ReachAlongInvariance, ARiseIntoTheBoxAtAPointOfTheLineIsFoundWithItsClosedForm) {
  // s(a) = a - 0.5: the bound pushes at a = 0.3 and pulls at a > 0.5,
  // most at the end of the pivot's box; s(a) = 0.2 - 4 (a - 0.65)^2 pulls
  // only inside the reach, most at 0.65, a point read from 0.3.
  const struct {
    const char* name;
    std::function<double(double)> s, ds;
    double at;
  } cases[] = {
      {"rising to the end of the box", [](double a) { return a - 0.5; },
       [](double) { return 1.0; }, 1.0},
      {"rising inside the reach",
       [](double a) { return 0.2 - 4.0 * (a - 0.65) * (a - 0.65); },
       [](double a) { return -8.0 * (a - 0.65); }, 0.65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurvedInvariance f(c.s, c.ds);
    const Reading reading = readFrom(f, 0.3);
    ASSERT_TRUE(reading.ok);
    ASSERT_TRUE(reading.found.risen);
    const qelProbeAlongVariable::Rise& rise = reading.found.rise;
    const double s = c.s(c.at);
    EXPECT_EQ(2u, rise.variable);
    EXPECT_TRUE(rise.intoBox);
    EXPECT_EQ(0.0, rise.bound);
    EXPECT_NEAR(s * s / (2.0 * profileCurvature()), rise.rise, 1e-9);
    EXPECT_NEAR(s / profileCurvature(), rise.at, 1e-6);
    // Named at its point of the line.
    ASSERT_EQ((std::vector<unsigned long>{0, 1}), rise.along);
    ASSERT_EQ(2u, rise.alongAt.size());
    EXPECT_NEAR(c.at, rise.alongAt[0], 1e-9);
    EXPECT_NEAR(u0 - std::log(c.at + 0.5), rise.alongAt[1], 1e-6);
  }
}

TEST(ReachAlongInvariance, ABoundThatPushesAlongTheWholeLineHoldsNothingBack) {
  // s(a) = -(a + 0.1): the values fall into the box at every point.
  CurvedInvariance f([](double a) { return -(a + 0.1); },
                     [](double) { return -1.0; });
  const Reading reading = readFrom(f, 0.3);
  ASSERT_TRUE(reading.ok);
  EXPECT_FALSE(reading.found.risen);
  // Four points a side, each at most a pass and its Newton steps.
  EXPECT_LE(reading.found.passes,
            2u * qelReachAlongInvariance::points *
                (1u + qelReachAlongInvariance::steps));
}
