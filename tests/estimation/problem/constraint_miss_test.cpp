// What a constraint's miss at a final point is worth in the estimates'
// standard errors (qelConstraintMiss), against the exact log-likelihood of
// a quadratic model, in two units of the data.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelConstraintMiss.h"

namespace {

// The log-likelihood -1/2 sum_i h_i (x_i - c_i)^2 under a.x = b, whose
// maximum on a.x = b + delta is x = c + t H^-1 a, t = (b + delta - a.c) / s,
// s = sum_i a_i^2 / h_i, with the value -t^2 s / 2; there the gradient of
// minus the log-likelihood is t a, the multiplier -t.
struct Quadratic {
  double h[2];
  double c[2];
  double a[2];
  double b;

  double s() const { return a[0] * a[0] / h[0] + a[1] * a[1] / h[1]; }
  double t(double delta) const {
    return (b + delta - a[0] * c[0] - a[1] * c[1]) / s();
  }
  double logLikelihood(double delta) const {
    return -0.5 * t(delta) * t(delta) * s();
  }
  // The measure of the point that misses a.x = b by delta.
  qelConstraintMiss missAt(double delta) const {
    const trVector units = {1.0 / std::sqrt(h[0]), 1.0 / std::sqrt(h[1])};
    return qelConstraintMiss({a[0], a[1]}, std::fabs(delta), -t(delta), units);
  }
  // The same model with x0 in units of `u` (x0 = u y0: a column of the
  // data divided by u) and the constraint multiplied by k.
  Quadratic inUnits(double u, double k) const {
    return {{h[0] * u * u, h[1]},
            {c[0] / u, c[1]},
            {k * a[0] * u, k * a[1]},
            k * b};
  }
};

// B_TIME - 0.1 B_COST = 0 with standard errors near those of
// examples/logit.mod (0.0015 and 0.015): the constrained maximum lies
// 7.35 standard errors of B_TIME - 0.1 B_COST from the unconstrained one.
const Quadratic vot = {{1.0 / (0.0015 * 0.0015), 1.0 / (0.015 * 0.015)},
                       {0.0156, 0.0},
                       {1.0, -0.1},
                       0.0};

TEST(ConstraintMiss, IsTheLogLikelihoodThatTheMissBuysInEveryUnit) {
  // The point is the maximum under a.x = b + delta. A miss toward the
  // unconstrained maximum buys, to the last digit of a quadratic with a
  // diagonal Hessian, what the measure says; one away from it loses less
  // than the measure; under a constraint that the maximum does not press
  // against (c on it) the point lies m^2 / 2 below the maximum, and its
  // multiplier is the miss's own push: the measure, 3 m^2 / 2, bounds it.
  const Quadratic loose = {{vot.h[0], vot.h[1]}, {0.0, 0.0}, {1.0, -0.1}, 0.0};
  const double sigma = std::sqrt(vot.s());
  const struct {
    const char* name;
    const Quadratic* model;
    double delta;  // in units of sigma, signed as a.x - b
    bool met;
  } cases[] = {
      {"solver tolerance in units of 1", &vot, 1e-8 / sigma, true},
      {"solver tolerance in units of 1e-3 of the time", &vot, 1e-5 / sigma,
       false},
      {"just within", &vot, 6e-4, true},
      {"just beyond", &vot, 8e-4, false},
      {"away from the maximum", &vot, -8e-4, false},
      {"does not press, a twentieth of a standard error", &loose, 0.05, true},
      {"does not press, beyond", &loose, 0.06, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double delta = c.delta * std::sqrt(c.model->s());
    const double gain =
        c.model->logLikelihood(delta) - c.model->logLikelihood(0.0);
    // The data's time in seconds (its coefficient divided by 60), the
    // constraint written B_TIME - 0.1 / 60 B_COST = 0, and in thousandths
    // of minutes (TIME * 1000) with the constraint multiplied by 1e-30.
    const Quadratic seconds = c.model->inUnits(60.0, 1.0 / 60.0);
    const Quadratic thousands = c.model->inUnits(1000.0, 1e-30);
    const double deltas[] = {delta, delta / 60.0, 1e-30 * delta};
    const Quadratic* models[] = {c.model, &seconds, &thousands};
    for (int u = 0; u < 3; ++u) {
      SCOPED_TRACE(u);
      const qelConstraintMiss miss = models[u]->missAt(deltas[u]);
      EXPECT_NEAR(std::fabs(c.delta), miss.inStandardErrors(),
                  1e-9 * std::fabs(c.delta));
      // (The unconstrained maximum lies at a.c = 0.0156, above b.)
      if (c.model == &vot && c.delta > 0.0) {
        EXPECT_NEAR(gain, miss.logLikelihood(), 1e-7 * gain);
      } else {
        EXPECT_GE(miss.logLikelihood(), std::fabs(gain));
        EXPECT_LE(miss.logLikelihood(),
                  std::fabs(gain) + c.delta * c.delta + 1e-12);
      }
      EXPECT_EQ(c.met, miss.isMet()) << miss.logLikelihood();
    }
  }
  // What one standard error across the constraint buys at its maximum.
  EXPECT_NEAR(7.35, vot.missAt(0.0).push(), 0.01);
}

TEST(ConstraintMiss, UnitsWithoutCurvatureAndConstraintsWithoutGradient) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    trVector gradient;
    double miss;
    double multiplier;
    trVector units;
    double standardErrors;
    double gain;
  } cases[] = {
      // Through a coefficient the log-likelihood does not see: no standard
      // error across it, the multiplier's first order alone.
      {"flat, met", {1.0, 1.0}, 1e-3, 2.0, {infinity, 0.1}, 0.0, 2e-3},
      {"flat, missed", {1.0, 1.0}, 1e-2, 2.0, {infinity, 0.1}, 0.0, 2e-2},
      // A gradient of 0 at a point that misses: no unit measures it.
      {"no gradient", {0.0, 0.0}, 1e-9, 0.0, {0.1, 0.1}, infinity, infinity},
      {"met exactly", {0.0, 0.0}, 0.0, 0.0, {0.1, 0.1}, 0.0, 0.0},
      {"not a number", {1.0, 0.0}, 1e-9, NAN, {0.1, 0.1}, 1e-8, infinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qelConstraintMiss miss(c.gradient, c.miss, c.multiplier, c.units);
    EXPECT_DOUBLE_EQ(c.standardErrors, miss.inStandardErrors());
    EXPECT_DOUBLE_EQ(c.gain, miss.logLikelihood());
    EXPECT_EQ(c.gain <= 0.005, miss.isMet());
  }
}

}  // namespace
