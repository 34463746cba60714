// The curvature of a function along a direction, read from its values at
// the direction's own standard error: the readings against closed forms,
// the step they settle on, their error estimate, the rounding they
// measure, when they say flat, upward or risen, and the steps that the box
// leaves; the action H d by differences of the gradient.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "qelCurvatureAlongDirection.h"

using Value = qelCurvatureAlongDirection::Value;
using Reading = qelCurvatureAlongDirection::Reading;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// A number in [-1, 1] that changes with every bit of x, as rounding does.
double hashOf(double x, double y) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, &x, sizeof a);
  std::memcpy(&b, &y, sizeof b);
  std::uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0xBF58476D1CE4E5B9ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return 2.0 * (static_cast<double>(z >> 11) / 9007199254740992.0) - 1.0;
}

// f(x) = F + g t + a t^2 / 2 + b t^4 / 24 + x1^2 / 2 along t = x0, plus a
// rounding error of at most `noise` that changes from one point to the
// next: along d = (1, 0) from 0, D(t) = a t^2 / 2 + b t^4 / 24, so the
// curvature is a exactly.
struct Quartic {
  double F = 1e4, g = 0.0, a = 1.0, b = 0.0, noise = 0.0;
  int calls = 0;
  Value value() {
    return [this](trVector& x, qelReal* f, qelError*&) {
      ++calls;
      const double t = x[0];
      const double r = noise * hashOf(x[0], x[1]);
      *f = F + g * t + a * t * t / 2 + b * t * t * t * t / 24 +
           x[1] * x[1] / 2 + r;
      return true;
    };
  }
};

Reading read(Quartic& q, double x0, double lower, double upper,
             double guess, double rounding) {
  const trVector x = {x0, 0.0};
  const trVector d = {1.0, 0.0};
  qelError* err = NULL;
  trVector at = x;
  double fx = 0.0;
  q.value()(at, &fx, err);
  const Reading r = qelCurvatureAlongDirection::measure(
      q.value(), x, fx, rounding, d, {lower, -inf}, {upper, inf}, guess, err);
  EXPECT_EQ(NULL, err);
  return r;
}

}  // namespace

// A curvature of any size is read at its standard error 1 / sqrt(a),
// whatever the guess, to its error estimate, which holds the true error.
TEST(CurvatureAlongDirection, ReadsTheCurvatureAtItsStandardError) {
  const struct {
    const char* what;
    double a, b, guess;
  } cases[] = {
      {"a curvature of the data", 1e-5, 0.0, 1e-5},
      {"a guess a million times too small", 1e-5, 0.0, 1e-11},
      {"a guess a million times too large", 1e-5, 0.0, 10.0},
      {"no guess", 1e-5, 0.0, 0.0},
      {"tiny, as 1e-6 apart", 5e-13, 0.0, 1e-14},
      // The quartic term moves the drop at one standard error by 1e-3:
      // the extrapolation takes it away.
      {"a quartic term", 1e-5, 1.2e-12, 1e-5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Quartic q;
    q.a = c.a;
    q.b = c.b;
    const Reading r = read(q, 0.0, -inf, inf, c.guess, 1e-12);
    ASSERT_TRUE(r.measured);
    EXPECT_FALSE(r.oneSided);
    EXPECT_FALSE(r.boxed);
    const double se = 1.0 / std::sqrt(c.a);
    EXPECT_GE(r.step, 0.5 * se);
    EXPECT_LE(r.step, 2.0 * se);
    EXPECT_NEAR(c.a, r.curvature, r.error + 1e-12 * c.a);
    EXPECT_LT(r.error, 1e-4 * c.a);
    EXPECT_EQ(qelCurvatureAlongDirection::Verdict::Determined,
              qelCurvatureAlongDirection::verdictOf(r, r.curvature, r.error,
                                                    r.curvature));
    EXPECT_FALSE(r.flat());
    EXPECT_FALSE(r.risen());
    EXPECT_NEAR(0.0, r.slope, 1e-6 * std::sqrt(c.a));
    // Values only, a few of them.
    EXPECT_LE(r.values, 30u);
  }
}

// The rounding of the values where they are read decides what is beyond
// it: drops within it at the largest step the box allows are flat, both
// negative beyond it curve upward, and a value below f(x) beyond it is a
// rise of the log-likelihood, whose slope the reading gives.
TEST(CurvatureAlongDirection, JudgesTheValuesAgainstTheirRounding) {
  const struct {
    const char* what;
    double a, g, noise, lower, upper;
    bool flat, upward, risen, determined;
  } cases[] = {
      {"rounding alone, within a box", 0.0, 0.0, 1e-9, -1e6, 1e6, true, false,
       false, false},
      {"rounding alone, no bounds", 0.0, 0.0, 1e-9, -inf, inf, true, false,
       false, false},
      {"a curvature under the rounding over the box", 1e-24, 0.0, 1e-9, -1e6,
       1e6, true, false, false, false},
      {"curving downward", -1e-4, 0.0, 1e-9, -inf, inf, false, true, true,
       false},
      {"a slope of 1.4 per standard error", 1e-4, 1.4e-2, 1e-9, -inf, inf,
       false, false, true, true},
      {"a slope of 0.05 per standard error", 1e-4, 5e-4, 1e-9, -inf, inf,
       false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Quartic q;
    q.a = c.a;
    q.g = c.g;
    q.noise = c.noise;
    const Reading r = read(q, 0.0, c.lower, c.upper,
                           std::max(std::fabs(c.a), 1e-20), 0.0);
    ASSERT_TRUE(r.measured);
    using Verdict = qelCurvatureAlongDirection::Verdict;
    const Verdict verdict = qelCurvatureAlongDirection::verdictOf(
        r, r.curvature, r.error, std::fabs(r.curvature));
    EXPECT_EQ(c.flat, r.flat());
    EXPECT_EQ(c.upward, verdict == Verdict::Upward);
    EXPECT_EQ(c.risen, r.risen());
    EXPECT_EQ(c.determined, verdict == Verdict::Determined);
    EXPECT_EQ(c.flat, verdict == Verdict::Flat);
    // The rounding is measured where the values are read.
    EXPECT_GT(r.rounding, 0.0);
    EXPECT_LE(r.rounding, 2.0 * c.noise);
    if (c.flat) {
      EXPECT_TRUE(r.boxed || r.step >= 1e12);
      EXPECT_GE(r.openTo(), c.a);
    }
    if (c.risen) {
      EXPECT_GT(r.rise, r.beyond());
    }
    if (c.determined) {
      EXPECT_NEAR(c.a, r.curvature, r.error + 1e-9 * c.a);
      EXPECT_NEAR(c.g, r.slope, 1e-3 * std::fabs(c.g) + 1e-9);
    }
  }
}

// A bound within the standard error on one side: the second differences
// are taken on the other, where a rise into the interior shows; with
// little room on both sides, the step is what the room leaves.
TEST(CurvatureAlongDirection, ReadsOnTheSideAwayFromABound) {
  const struct {
    const char* what;
    double g, x0, lower, upper;
    bool oneSided;
    double side;
  } cases[] = {
      {"on its lower bound", 0.0, 0.0, 0.0, inf, true, 1.0},
      {"on its upper bound", 0.0, 0.0, -inf, 0.0, true, -1.0},
      {"10 standard errors on one side, 0.1 on the other", 0.0, 0.0, -10.0,
       0.1, true, -1.0},
      {"rising into the interior from its bound", -0.5, 0.0, 0.0, inf, true,
       1.0},
      {"0.3 standard errors on both sides", 0.0, 0.0, -0.3, 0.3, false, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Quartic q;
    q.a = 1.0;
    q.g = c.g;
    const Reading r = read(q, c.x0, c.lower, c.upper, 1.0, 1e-13);
    ASSERT_TRUE(r.measured);
    EXPECT_EQ(c.oneSided, r.oneSided);
    if (c.oneSided) {
      EXPECT_EQ(c.side, r.side);
    }
    EXPECT_NEAR(1.0, r.curvature, r.error + 1e-9);
    EXPECT_LT(r.error, 1e-3);
    EXPECT_EQ(c.g != 0.0, r.risen());
    EXPECT_NEAR(c.g, r.slope, 1e-6);
    if (!c.oneSided) {
      EXPECT_TRUE(r.boxed);
      EXPECT_NEAR(0.3, r.step, 1e-12);
    }
  }
  // No room on either side: nothing is read.
  Quartic q;
  const Reading none = read(q, 0.0, 0.0, 0.0, 1.0, 1e-13);
  EXPECT_FALSE(none.measured);
}

// A function that fails beyond some distance (an exponential that
// overflows): the reading shortens its step until every value is there.
TEST(CurvatureAlongDirection, ShortensTheStepWhereTheFunctionFails) {
  Quartic q;
  q.a = 1e-8;
  Value fails = [&q](trVector& x, qelReal* f, qelError*& err) {
    if (std::fabs(x[0]) > 2e3) return false;
    return q.value()(x, f, err);
  };
  const trVector x = {0.0, 0.0};
  const trVector d = {1.0, 0.0};
  qelError* err = NULL;
  const Reading r = qelCurvatureAlongDirection::measure(
      fails, x, q.F, 1e-13, d, {-inf, -inf}, {inf, inf}, 1e-8, err);
  ASSERT_EQ(NULL, err);
  ASSERT_TRUE(r.measured);
  EXPECT_LE(r.step, 2e3);
  EXPECT_NEAR(1e-8, r.curvature, r.error + 1e-16);
}

// The spread of the values under a jitter of a few units of the last
// place: 0 for a function without rounding, of the rounding's size for
// one with it.
TEST(CurvatureAlongDirection, MeasuresTheRoundingOfTheValues) {
  Quartic smooth;
  const trVector x = {3.0, 2.0};
  qelError* err = NULL;
  trVector at = x;
  double fx = 0.0;
  smooth.value()(at, &fx, err);
  const double exact = qelCurvatureAlongDirection::roundingAt(
      smooth.value(), x, fx, {-inf, -inf}, {inf, inf}, err);
  EXPECT_GE(exact, 0.0);
  EXPECT_LT(exact, 1e-10);
  Quartic rough;
  rough.noise = 1e-6;
  rough.value()(at, &fx, err);
  const double spread = qelCurvatureAlongDirection::roundingAt(
      rough.value(), x, fx, {-inf, -inf}, {inf, inf}, err);
  EXPECT_GT(spread, 1e-8);
  EXPECT_LE(spread, 2e-6);
}

// H d by differences of the gradient of f = x0^2 + 3 x0 x1 + 5 x1^2 / 2
// + x0^4 / 12: over a step t along d = (1, 0), (2 + t^2 / 3, 3) centrally
// and (2 - t^2 / 6, 3) on one side, which the extrapolation over the
// reading's step and half of it takes back to (2, 3).
TEST(CurvatureAlongDirection, TheActionIsTheHessianTimesTheDirection) {
  const qelCurvatureAlongDirection::Gradient gradient =
      [](trVector& x, trVector* g, qelError*&) {
        (*g)[0] = 2 * x[0] + 3 * x[1] + x[0] * x[0] * x[0] / 3;
        (*g)[1] = 3 * x[0] + 5 * x[1];
        return true;
      };
  const trVector x = {0.0, 0.0};
  const trVector d = {1.0, 0.0};
  const trVector g0 = {0.0, 0.0};
  for (const bool oneSided : {false, true}) {
    SCOPED_TRACE(oneSided ? "one side" : "central");
    Reading r;
    r.measured = true;
    r.step = 1.0;
    r.oneSided = oneSided;
    r.side = -1.0;
    trVector action;
    qelError* err = NULL;
    ASSERT_TRUE(
        qelCurvatureAlongDirection::action(gradient, x, g0, d, r, &action, err));
    ASSERT_EQ(2u, action.size());
    EXPECT_NEAR(2.0, action[0], 1e-12);
    EXPECT_NEAR(3.0, action[1], 1e-12);
  }
}

namespace {

// A reading of f = F + a t^2 / 2 + b t^4 / 24 along (1, 0) from 0,
// centrally at the step T, as the reading would leave it: its drop at T
// is a T^2 / 2 + b T^4 / 24.
Reading upwardReading(double a, double b, double T, double rounding) {
  Reading r;
  r.measured = true;
  r.step = T;
  r.curvature = a;
  r.error = 1e-3 * std::fabs(a);
  r.dropAtStep = a * T * T / 2 + b * T * T * T * T / 24;
  r.rounding = rounding;
  r.slopeSettled = true;
  return r;
}

}  // namespace

// A curvature upward that a quartic term turns back: the function is
// lowest at t* = sqrt(-6 a / b), by 3 a^2 / 2b (here a = -1e-4, b = 6e-6:
// t* = 10, 0.0025 below F). The values show that rise when it is beyond
// their rounding, and are not read when it is within it; a rise that the
// reading found already shows it, when the slope was read alike at its
// two longest steps, and otherwise tells nothing of the curvature.
TEST(CurvatureAlongDirection, AnUpwardCurvatureShowsItsRiseOnlyBeyondRounding) {
  const trVector x = {0.0, 0.0};
  const trVector d = {1.0, 0.0};
  const trVector lower = {-inf, -inf};
  const trVector upper = {inf, inf};
  qelError* err = NULL;
  const struct {
    const char* name;
    double rounding;
    double earlierRise;
    bool settled;
    bool shown;
    int evaluations;
  } cases[] = {
      {"beyond rounding", 1e-8, 0.0, true, true, 2},
      {"within rounding", 1e-4, 0.0, true, false, 0},
      {"risen already, slope settled", 1e-4, 0.02, true, true, 0},
      {"risen already, slope unsettled", 1e-4, 0.02, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quartic q;
    q.a = -1e-4;
    q.b = 6e-6;
    Reading r = upwardReading(q.a, q.b, 20.0, c.rounding);
    r.rise = c.earlierRise;
    r.slopeSettled = c.settled;
    EXPECT_EQ(c.shown, qelCurvatureAlongDirection::showsUpwardRise(
                           q.value(), x, q.F, d, lower, upper, &r, err));
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(c.evaluations, q.calls);
    if (c.evaluations > 0) {
      EXPECT_NEAR(0.0025, r.rise, 1e-9);
      EXPECT_NEAR(10.0, std::fabs(r.riseAt), 1e-9);
    }
  }
}
