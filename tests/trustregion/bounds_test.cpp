// The box of the trust-region library: bounds, feasibility, projection,
// activity, the step box of the free variables, the largest step along a
// direction, the break points of the projected path and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "subproblem_support.h"
#include "trBounds.h"

using subproblemtest::takeError;

namespace {

typedef trBounds::qelActivityStatus Status;
const Status F = trBounds::qelFREE;
const Status L = trBounds::qelLOWER;
const Status U = trBounds::qelUPPER;
const double NaN = std::numeric_limits<double>::quiet_NaN();

trBounds box(const trVector& l, const trVector& u) {
  qelError* err = nullptr;
  trBounds b(l, u, err);
  EXPECT_EQ("", takeError(err));
  return b;
}

// The pairs of a queue in the order it hands them out.
std::vector<trBreakPoint> drain(trBreakPointQueue q) {
  std::vector<trBreakPoint> out;
  while (!q.empty()) {
    out.push_back(q.top());
    q.pop();
  }
  return out;
}

}  // namespace

TEST(Bounds, SetReadAndProject) {
  ScreenConnection c;
  qelError* err = nullptr;
  trBounds b(3);
  EXPECT_EQ(3u, b.getDimension());
  EXPECT_EQ(-qelMaxReal, b.getLower(2, err));
  EXPECT_EQ(qelMaxReal, b.getUpper(0, err));

  b.setBounds(0, -1.0, 2.0, err);
  b.setBounds(1, 0.5, 0.5, err);  // equal bounds are a fixed variable
  EXPECT_EQ("", takeError(err));
  b.setBounds(3, 0.0, 1.0, err);
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  b.setBounds(2, 2.0, 1.0, err);
  EXPECT_EQ("Error: Lower bound 2 is larger than upper bound 1", takeError(err));
  EXPECT_EQ(-qelMaxReal, b.getLower(2, err));
  EXPECT_EQ(0.0, b.getUpper(7, err));
  EXPECT_EQ("Value 7 out of range [0,2] ", takeError(err));
  EXPECT_EQ(3, c.screen.count("Error") + c.screen.count("out of range"));

  // Feasibility is exact: a bound is inside, the next double beyond it not.
  EXPECT_EQ(qelTRUE, b.isFeasible({-1.0, 0.5, 0.0}, err));
  EXPECT_EQ(qelFALSE, b.isFeasible({std::nextafter(2.0, 3.0), 0.5, 0.0}, err));
  EXPECT_EQ(qelFALSE, b.isFeasible({0.0, std::nextafter(0.5, 0.0), 0.0}, err));
  EXPECT_EQ(qelTRUE, b.isFeasible({NaN, 0.5, 0.0}, err));
  EXPECT_EQ("", takeError(err));
  EXPECT_EQ(qelFALSE, b.isFeasible({0.0, 0.5}, err));
  EXPECT_EQ("Error: x is of size 2 and should be 3", takeError(err));

  EXPECT_EQ((trVector{-1.0, 0.5, 7.0}), b.getProjection({-4.0, 9.0, 7.0}, err));
  const int before = static_cast<int>(c.screen.lines.size());
  EXPECT_TRUE(b.getProjection({0.0}, err).empty());
  EXPECT_EQ("Error: x is of size 1 and should be 3", takeError(err));
  EXPECT_EQ(before, static_cast<int>(c.screen.lines.size()));  // left to caller

  trBounds mismatched({0.0, 0.0}, {1.0}, err);
  EXPECT_EQ("Error: Lower bounds are of size 2 and upper bounds of size 1",
            takeError(err));
  EXPECT_EQ(0u, mismatched.getDimension());
}

// The projected gradient keeps each component, whatever the distance to
// the bounds, and drops it only on a bound that the descent direction -g
// leaves; P(x - g) - x would give at most that distance.
TEST(Bounds, ProjectedGradientDropsOnlyTheComponentsPushedOutOfTheBox) {
  const double eps = std::ldexp(1.0, -52);
  struct Case {
    double l, u, x, g, d;
  };
  const Case cases[] = {
      {-0.01, 0.01, 0.0, 500.0, 500.0},   // free in a narrow box
      {-0.01, 0.01, -0.01, 500.0, 0.0},   // on the lower bound, pushed out
      {-0.01, 0.01, -0.01, -500.0, -500.0},  // on it, pulled in
      {-0.01, 0.01, 0.01, -3.0, 0.0},     // on the upper bound, pushed out
      {-0.01, 0.01, 0.01, 3.0, 3.0},      // on it, pulled in
      {1.0, 10.0, 1.0 + eps, 2.0, 0.0},   // within the activity tolerance
      {1.0, 10.0, 1.0 + 2 * eps, 2.0, 2.0},
      {3.0, 3.0, 3.0, -1.0, 0.0},         // both bounds: held either way
      {3.0, 3.0, 3.0, 1.0, 0.0},
      {-qelMaxReal, qelMaxReal, 0.0, -7.0, -7.0},
  };
  for (const Case& k : cases) {
    trBounds b = box({k.l}, {k.u});
    qelError* err = nullptr;
    EXPECT_EQ(trVector{k.d}, b.getProjectedGradient({k.x}, {k.g}, err))
        << k.l << " " << k.x << " " << k.g;
    EXPECT_EQ("", takeError(err));
  }
  trBounds b = box({0.0, 0.0}, {1.0, 1.0});
  qelError* err = nullptr;
  const trVector nan = b.getProjectedGradient({0.5, 0.0}, {NaN, 1.0}, err);
  ASSERT_EQ(2u, nan.size());
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_EQ(0.0, nan[1]);
  EXPECT_TRUE(b.getProjectedGradient({0.5}, {1.0, 1.0}, err).empty());
  EXPECT_EQ("Error: x is of size 1 and should be 2", takeError(err));
  EXPECT_TRUE(b.getProjectedGradient({0.5, 0.5}, {1.0}, err).empty());
  EXPECT_EQ("Error: g is of size 1 and should be 2", takeError(err));
}

TEST(Bounds, ActivityMovesPointsWithinTheToleranceOntoTheBound) {
  const double eps = std::ldexp(1.0, -52);
  struct Case {
    double l, u, x;
    Status status;
    double after;
  };
  const Case cases[] = {
      {1.0, 10.0, 1.0, L, 1.0},
      {1.0, 10.0, 1.0 + eps, L, 1.0},
      {1.0, 10.0, 1.0 + 2 * eps, F, 1.0 + 2 * eps},
      {1.0, 10.0, 10.0 - eps, U, 10.0},
      // Neighbouring doubles above 2 are farther apart than the tolerance.
      {2.0, 10.0, std::nextafter(2.0, 3.0), F, std::nextafter(2.0, 3.0)},
      {3.0, 3.0, 3.0, L, 3.0},
      {-qelMaxReal, qelMaxReal, 0.0, F, 0.0},
  };
  for (const Case& k : cases) {
    trBounds b = box({k.l}, {k.u});
    trVector x{k.x};
    qelError* err = nullptr;
    EXPECT_EQ(std::vector<Status>{k.status}, b.getActivity(x, err)) << k.x;
    EXPECT_EQ("", takeError(err));
    EXPECT_EQ(k.after, x[0]) << k.x;
  }
  // A NaN passes the feasibility test and is free.
  trBounds b = box({0.0, 0.0}, {1.0, 1.0});
  trVector x{NaN, 1.0};
  qelError* err = nullptr;
  EXPECT_EQ((std::vector<Status>{F, U}), b.getActivity(x, err));
  EXPECT_TRUE(std::isnan(x[0]));

  // Failures leave x untouched, also a component within the tolerance.
  trVector outside{eps, -std::ldexp(1.0, -60)};
  EXPECT_TRUE(b.getActivity(outside, err).empty());
  EXPECT_EQ("Error: x must be feasible", takeError(err));
  EXPECT_EQ(eps, outside[0]);
  trVector shorter{0.5};
  EXPECT_TRUE(b.getActivity(shorter, err).empty());
  EXPECT_EQ("Error: x is of size 1 and should be 2", takeError(err));

  trBounds none(0);
  trVector empty;
  EXPECT_TRUE(none.getActivity(empty, err).empty());
  EXPECT_EQ(nullptr, err);
}

TEST(Bounds, VectorsAreCopiesAndTextHasOneLinePerVariable) {
  qelError* err = nullptr;
  trBounds b = box({-1.0, 0.0}, {2.5, 1.0});
  trVector l = b.getLowerVector();
  b.setBounds(0, -3.0, 2.5, err);
  EXPECT_EQ((trVector{-1.0, 0.0}), l);
  l[1] = 7.0;
  EXPECT_EQ((trVector{-3.0, 0.0}), b.getLowerVector());
  EXPECT_EQ((trVector{2.5, 1.0}), b.getUpperVector());

  std::ostringstream text;
  text << b;
  EXPECT_EQ("-3 <= x[0] <= 2.5\n0 <= x[1] <= 1\n", text.str());
  std::ostringstream open;
  open << trBounds(1) << trBounds(0);
  EXPECT_EQ("-1.79769e+308 <= x[0] <= 1.79769e+308\n", open.str());
}

TEST(Bounds, StepBoxOfTheFreeVariables) {
  ScreenConnection c;
  qelError* err = nullptr;
  const trBounds b = box({0.0, -5.0, 1.0, -qelMaxReal}, {10.0, 5.0, 2.0, qelMaxReal});
  const trVector center{0.0, 4.5, 1.5, 7.0};
  const trBounds step(b, center, {F, U, F, F}, 1.0, err);
  EXPECT_EQ("", takeError(err));
  EXPECT_EQ((trVector{0.0, -0.5, -1.0}), step.getLowerVector());
  EXPECT_EQ((trVector{1.0, 0.5, 1.0}), step.getUpperVector());

  const trBounds none(b, center, {L, U, L, U}, 1.0, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(0u, none.getDimension());

  struct Case {
    trVector center;
    std::vector<Status> activity;
    double radius;
    std::string error;
    int messages;
  };
  const Case cases[] = {
      {center, {F, F, F, F}, 0.0, "Value 0 out of range [0,1.79769e+308] ", 1},
      {center, {F, F, F, F}, NaN, "Value nan out of range [0,1.79769e+308] ", 1},
      {{0.0, 4.5, std::nextafter(2.0, 3.0), 7.0}, {F, F, F, F}, -1.0,
       "Error: Center of trust region must be feasible", 1},
      {{0.0, 4.5}, {F, F}, 1.0, "Error: Center of trust region must be feasible", 2},
      {center, {F, F, F}, 1.0, "Error: Activity is of size 3 and should be 4", 1},
      {center, {F, F, F, F, F}, 1.0, "Error: Activity is of size 5 and should be 4", 1},
  };
  for (const Case& k : cases) {
    c.screen.lines.clear();
    const trBounds failed(b, k.center, k.activity, k.radius, err);
    EXPECT_EQ(k.error, takeError(err));
    EXPECT_EQ(0u, failed.getDimension());
    EXPECT_EQ(k.messages, static_cast<int>(c.screen.lines.size())) << k.error;
  }
  // A tiny positive radius is accepted and bounds every side.
  const trBounds tiny(b, center, {F, F, F, F}, 1e-300, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ((trVector{0.0, -1e-300, -1e-300, -1e-300}), tiny.getLowerVector());
  EXPECT_EQ((trVector{1e-300, 1e-300, 1e-300, 1e-300}), tiny.getUpperVector());
}

TEST(Bounds, MaximumStepAlongADirection) {
  qelError* err = nullptr;
  const trBounds b = box({0.0, -1.0, 0.0}, {1.0, 1.0, 3.0});
  struct Case {
    trVector x, d;
    double alpha;
    trVector end;
  };
  const Case cases[] = {
      {{0.5, 0.0, 1.0}, {0.0, 0.0, 0.0}, qelMaxReal, {0.5, 0.0, 1.0}},
      {{1.0, 0.0, 1.0}, {1.0, 0.0, -1.0}, 0.0, {1.0, 0.0, 1.0}},
      {{0.5, 0.0, 0.0}, {0.0, 0.0, -2.0}, 0.0, {0.5, 0.0, 0.0}},
      // Components 0 and 1 both reach a bound at 0.5: the first one is
      // placed on it exactly, the second keeps its computed value.
      {{0.5, 0.0, 1.0}, {1.0, -2.0, 0.5}, 0.5, {1.0, 0.0 + 0.5 * -2.0, 1.25}},
      // A NaN direction component never limits the step.
      {{0.5, 0.0, 1.0}, {NaN, 0.5, 0.0}, 2.0, {NaN, 1.0, 1.0}},
  };
  for (const Case& k : cases) {
    trVector result(3, 9.0);
    EXPECT_EQ(k.alpha, b.getMaxStep(k.x, k.d, &result, err));
    EXPECT_EQ(k.alpha, b.getMaxStep(k.x, k.d, nullptr, err));
    EXPECT_EQ(nullptr, err);
    for (int i = 0; i < 3; ++i) {
      if (std::isnan(k.end[i])) {
        EXPECT_TRUE(std::isnan(result[i]));
      } else {
        EXPECT_EQ(k.end[i], result[i]) << i;
      }
    }
    trVector inPlace = k.x;
    b.getMaxStep(inPlace, k.d, &inPlace, err);
    EXPECT_EQ(result[1], inPlace[1]);
    EXPECT_EQ(result[2], inPlace[2]);
  }

  // The blocking component lands on its bound although x + t d rounds
  // elsewhere.
  const trBounds r = box({0.0}, {1.0});
  trVector end(1);
  const double t = r.getMaxStep({0.1}, {0.7}, &end, err);
  EXPECT_EQ((1.0 - 0.1) / 0.7, t);
  EXPECT_EQ(1.0, end[0]);

  // An open box: nothing limits the step and nothing is corrected.
  trVector far(2);
  EXPECT_EQ(qelMaxReal, trBounds(2).getMaxStep({0.0, 0.0}, {0.5, -1.0}, &far, err));
  EXPECT_EQ((trVector{0.5 * qelMaxReal, -qelMaxReal}), far);

  ScreenConnection c;
  trVector wrong(2, 4.0);
  EXPECT_EQ(0.0, b.getMaxStep({0.5, 0.0}, {1.0, 1.0, 1.0}, &wrong, err));
  EXPECT_EQ("Error: x is of size 2 and should be 3", takeError(err));
  EXPECT_EQ(0.0, b.getMaxStep({5.0, 0.0, 0.0}, {1.0, 1.0}, nullptr, err));
  EXPECT_EQ("Error: d is of size 2 and should be 3", takeError(err));
  EXPECT_EQ(0.0, b.getMaxStep({5.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, &wrong, err));
  EXPECT_EQ("Error: result is of size 2 and should be 3", takeError(err));
  EXPECT_TRUE(c.screen.lines.empty());
  EXPECT_EQ(0.0, b.getMaxStep({5.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, nullptr, err));
  EXPECT_EQ("Error: Unfeasible point", takeError(err));
  EXPECT_EQ(1, c.screen.count("Unfeasible point"));
  EXPECT_EQ((trVector{4.0, 4.0}), wrong);
}

TEST(Bounds, BreakPointsOfTheProjectedPath) {
  qelError* err = nullptr;
  const trBounds b = box({0.0, 0.0, -1.0, -3.0}, {1.0, 5.0, 1.0, 3.0});
  const trVector x{0.5, 5.0, 0.0, 0.0};
  EXPECT_EQ((std::vector<trBreakPoint>{{0.0, 1}, {0.0, 3}, {0.5, 0}, {4.0, 2}}),
            drain(b.getBreakPoints(x, {1.0, 2.0, -0.25, 0.0}, 2.0, err)));
  EXPECT_EQ((std::vector<trBreakPoint>{{0.0, 1}, {0.0, 3}, {0.5, 0}, {2.0, 2}}),
            drain(b.getBreakPoints(x, {1.0, 2.0, -0.25, 0.0}, 0.5, err)));

  // Components within 2^-52 of zero do not move; just above, a huge break
  // point stays in the queue. Starting on the bound moved towards gives 0,
  // an open bound leaves the radius.
  const double eps = qelEPSILON;
  const trBounds open = box({0.0, -qelMaxReal, 0.0, 0.0}, {1.0, qelMaxReal, 1.0, 1.0});
  EXPECT_EQ((std::vector<trBreakPoint>{{0.0, 0}, {0.0, 2}, {0.0, 3}, {0.25, 1}}),
            drain(open.getBreakPoints({0.0, 0.0, 0.5, 1.0}, {-1.0, -4.0, eps, 2.0},
                                      1.0, err)));
  EXPECT_EQ((std::vector<trBreakPoint>{{0.0, 1}, {0.0, 3}, {1.0, 2}, {1.0 / 3e-16, 0}}),
            drain(open.getBreakPoints({0.0, 0.0, 0.5, 0.0}, {3e-16, -eps, -0.5, 0.0},
                                      1.0, err)));
  EXPECT_EQ(4u, drain(open.getBreakPoints({0.0, 0.0, 0.0, 0.0}, trVector(4, 0.0), 1.0,
                                          err)).size());
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(trBounds(0).getBreakPoints({}, {}, 1.0, err).empty());
  EXPECT_EQ(nullptr, err);

  ScreenConnection c;
  struct Case {
    trVector x, d;
    double radius;
    std::string error;
    int messages;
  };
  const Case cases[] = {
      {{0.5}, {1.0}, 0.0, "Value 0 out of range [0,1.79769e+308] ", 1},
      {{9.0, 9.0}, {1.0}, -1.0, "Value -1 out of range [0,1.79769e+308] ", 1},
      {{0.5}, {1.0}, NaN, "Value nan out of range [0,1.79769e+308] ", 1},
      {{0.5}, {1.0}, 1.0, "Error: x is of size 1 and should be 4", 0},
      {x, {1.0}, 1.0, "Error: d is of size 1 and should be 4", 0},
  };
  for (const Case& k : cases) {
    c.screen.lines.clear();
    EXPECT_TRUE(b.getBreakPoints(k.x, k.d, k.radius, err).empty());
    EXPECT_EQ(k.error, takeError(err));
    EXPECT_EQ(k.messages, static_cast<int>(c.screen.lines.size())) << k.error;
  }
  c.screen.lines.clear();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.getBreakPoints({-std::numeric_limits<double>::denorm_min(), 0.0, 0.0, 0.0},
                               trVector(4, 1.0), 1.0, err)
                  .empty());
  EXPECT_EQ("0 <= x[0] <= 1\n0 <= x[1] <= 5\n-1 <= x[2] <= 1\n-3 <= x[3] <= 3\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("Error: Unfeasible point", takeError(err));
  EXPECT_EQ(1, static_cast<int>(c.screen.lines.size()));
}
