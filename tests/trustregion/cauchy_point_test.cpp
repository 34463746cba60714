// Generalized Cauchy point of a quadratic model inside the box and the
// infinity-norm trust region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "../foundation/recordingScreen.h"
#include "qelParameters.h"
#include "subproblem_support.h"
#include "trBoxGCP.h"

using subproblemtest::hessian;
using subproblemtest::model;
using subproblemtest::Rows;
using subproblemtest::takeError;

namespace {

trBounds box(const trVector& l, const trVector& u) {
  qelError* err = nullptr;
  trBounds b(l, u, err);
  EXPECT_EQ("", takeError(err));
  return b;
}

// The Cauchy point along minus the gradient, or the error text.
struct Outcome {
  trVector point;
  std::string error;
};
Outcome cauchy(const trBounds& b, double radius, const trVector& x,
               const trVector& g, const Rows& a) {
  trHessian h = hessian(a);
  const trVector d = -g;
  qelError* err = nullptr;
  trBoxGCP gcp(b, radius, x, d, g, h);
  Outcome out;
  out.point = gcp.computeGCP(err);
  out.error = takeError(err);
  return out;
}

const Rows I2 = {{1.0, 0.0}, {0.0, 1.0}};
const Rows minusI2 = {{-1.0, 0.0}, {0.0, -1.0}};

}  // namespace

TEST(CauchyPoint, WorkedCases) {
  struct Case {
    const char* name;
    trVector l, u, x, g;
    Rows a;
    double radius;
    trVector expected;
  };
  const Case cases[] = {
      // Break points 0.5 then 10: the minimiser lies on the second segment.
      {"bent path", {-0.5, -10}, {10, 10}, {0, 0}, {1, 1}, I2, 100, {-0.5, -1}},
      {"unconstrained minimiser", {-100, -100}, {100, 100}, {1, 2}, {0.5, -0.25}, I2, 50,
       {0.5, 2.25}},
      {"zero gradient", {-1, -1}, {1, 1}, {0.5, 0}, {0, 0}, I2, 1, {0.5, 0}},
      {"radius binds", {-10, -10}, {10, 10}, {0, 0}, {1, 1}, I2, 0.3, {-0.3, -0.3}},
      // No positive curvature: the end of the path, each variable on its
      // bound or at the radius.
      {"negative curvature", {-1, -0.2}, {1, 1}, {0, 0}, {1, 2}, minusI2, 0.5,
       {-0.5, -0.2}},
      // The minimiser exactly at the break point: the walk stops there.
      {"minimiser on a break point", {-1, -5}, {1, 5}, {0, 0}, {1, 0}, I2, 3, {-1, 0}},
      // Started on the bound it moves toward, a variable stays put.
      {"variable on its bound", {0, -5}, {1, 5}, {0, 1}, {1, 2}, I2, 10, {0, -1}},
  };
  for (const Case& k : cases) {
    const Outcome out = cauchy(box(k.l, k.u), k.radius, k.x, k.g, k.a);
    EXPECT_EQ("", out.error) << k.name;
    EXPECT_EQ(k.expected, out.point) << k.name;
  }
  // Along an ascent direction nothing moves.
  trBounds b = box({-1, -1}, {1, 1});
  trHessian h = hessian(I2);
  const trVector x{0.25, 0.5}, g{1, 1}, d{1, 1};
  qelError* err = nullptr;
  EXPECT_EQ(x, trBoxGCP(b, 1.0, x, d, g, h).computeGCP(err));
  EXPECT_EQ(nullptr, err);
}

// The first local minimiser of the model along the projected path, found
// by sampling the path finely, against the walk over the break points.
TEST(CauchyPoint, MatchesASampledProjectedPath) {
  const Rows a = {{2.0, 0.5, 0.0}, {0.5, 1.0, 0.3}, {0.0, 0.3, 1.5}};
  const trVector l{-1.0, -0.3, 0.0}, u{1.0, 1.0, 0.6};
  const trVector x{0.2, -0.1, 0.5}, g{1.5, 0.8, -2.0};
  const double radius = 0.8;
  const Outcome out = cauchy(box(l, u), radius, x, g, a);
  ASSERT_EQ("", out.error);

  auto pathStep = [&](double t) {
    trVector s(3);
    for (int i = 0; i < 3; ++i) {
      const double lo = std::max(l[i], x[i] - radius);
      const double hi = std::min(u[i], x[i] + radius);
      s[i] = std::min(hi, std::max(lo, x[i] - t * g[i])) - x[i];
    }
    return s;
  };
  const double h = 1e-6;
  double t = 0.0;
  while (model(a, g, pathStep(t + h)) < model(a, g, pathStep(t))) t += h;
  const trVector sampled = pathStep(t);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i] + sampled[i], out.point[i], 1e-5) << i;
    EXPECT_GE(out.point[i], std::max(l[i], x[i] - radius));
    EXPECT_LE(out.point[i], std::min(u[i], x[i] + radius));
  }
  trVector step(3);
  for (int i = 0; i < 3; ++i) step[i] = out.point[i] - x[i];
  EXPECT_LT(model(a, g, step), 0.0);
  // The walk passed the break point of variable 2 (t = 0.05) and the one
  // of variable 1 (t = 0.25): both sit exactly on their faces.
  EXPECT_EQ(0.6, out.point[2]);
  EXPECT_EQ(-0.3, out.point[1]);
}

// A variable moved onto its lower bound is put there exactly: x + (l - x)
// would round below l here.
TEST(CauchyPoint, VariableStoppedOnABoundLiesExactlyOnIt) {
  const double l = 0.02396047846454261, x0 = 0.2717798743533615;
  EXPECT_LT(x0 + (l - x0), l);
  const trBounds b = box({l}, {1.0});
  const Outcome out = cauchy(b, 10.0, {x0}, {1.0}, {{0.0}});
  ASSERT_EQ("", out.error);
  ASSERT_EQ(1u, out.point.size());
  EXPECT_EQ(l, out.point[0]);
  trVector point = out.point;
  qelError* err = nullptr;
  EXPECT_EQ(std::vector<trBounds::qelActivityStatus>{trBounds::qelLOWER},
            b.getActivity(point, err));
  EXPECT_EQ(nullptr, err);
}

TEST(CauchyPoint, PassLimitReturnsThePointReachedWithAWarning) {
  ScreenConnection c;
  qelParameters::the()->setBTRMaxGcpIter(0);
  const Outcome out = cauchy(box({-0.5, -10}, {10, 10}), 100, {0, 0}, {1, 1}, I2);
  EXPECT_EQ("", out.error);
  EXPECT_EQ((trVector{-0.5, -0.5}), out.point);
  EXPECT_EQ(1, c.screen.count("BTRMaxGcpIter"));
}

TEST(CauchyPoint, Failures) {
  ScreenConnection c;
  const trBounds b = box({-1, -1}, {1, 1});
  struct Case {
    const char* name;
    double radius;
    trVector x, g;
    Rows a;
    std::string error;
  };
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"radius", 0.0, {0, 0}, {1, 1}, I2, "Value 0 out of range [0,1.79769e+308] "},
      {"infeasible x", 1.0, {2, 0}, {1, 1}, I2, "Error: Unfeasible point"},
      {"gradient size", 1.0, {0, 0}, {1, 1, 1}, I2, "Error: g is of size 3 and should be 2"},
      {"matrix size", 1.0, {0, 0}, {1, 1}, {{1.0}}, "Error: Incompatible sizes"},
      {"NaN model", 1.0, {0, 0}, {1, 1}, {{NaN, 0.0}, {0.0, 1.0}},
       "Error: Slope or curvature of the model along the projected path is not a number"},
  };
  for (const Case& k : cases) {
    testing::internal::CaptureStdout();
    trHessian h = hessian(k.a);
    const trVector d = -trVector{1, 1};
    qelError* err = nullptr;
    trBoxGCP gcp(b, k.radius, k.x, d, k.g, h);
    EXPECT_TRUE(gcp.computeGCP(err).empty()) << k.name;
    EXPECT_EQ(k.error, takeError(err)) << k.name;
    testing::internal::GetCapturedStdout();
  }
}
