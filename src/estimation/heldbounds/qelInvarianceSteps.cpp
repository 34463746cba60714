// Steps toward the maximum of the model with the invariances' pivots fixed,
// from the BHHH matrix, taken by the variance step before its first
// Hessian of finite differences (qelInvarianceSteps.h).

#include "qelInvarianceSteps.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelEquilibratedCholesky.h"
#include "qelHeldBoundsSearch.h"
#include "qelOptimalityTolerances.h"
#include "qelScoreIdentification.h"
#include "qelSymmetricEigen.h"
#include "trFunction.h"

namespace {

// The decrease that a step must make, in the part of its promise
// (Armijo's rule), as the held model's steps ask (qelHeldPointMoves).
const qelReal sufficientDecrease = 1e-4;

// The ratio of the promise after the first step to its own, before any
// step tells it: the BHHH matrix differs from the Hessian by a few tenths
// at a maximum of a model that fits, whose square the promise falls by.
const qelReal firstRatio = 0.1;

}  // namespace

bool qelInvarianceSteps::insideBox(const trVector& x,
                                   const std::vector<unsigned long>& moving,
                                   const std::vector<qelReal>& errors,
                                   const trVector& lower,
                                   const trVector& upper) {
  for (unsigned long a = 0; a < moving.size() && a < errors.size(); ++a) {
    const unsigned long i = moving[a];
    const qelReal gap = qelActiveGapTolerance * errors[a];
    if (!(x[i] - gap >= lower[i]) || !(x[i] + gap <= upper[i])) return false;
  }
  return true;
}

bool qelInvarianceSteps::nearlyNull(const qelMyMatrix& bhhh,
                                    const std::vector<unsigned long>& free,
                                    std::vector<qelVariables>* nulls) {
  nulls->clear();
  const unsigned long f = free.size();
  std::vector<qelReal> d(f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    const qelReal b = bhhh.rowPtr[free[a]][free[a]];
    if (!(b > 0.0) || !std::isfinite(b)) return false;
    d[a] = 1.0 / std::sqrt(b);
  }
  std::vector<qelReal> m(f * f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long b = 0; b < f; ++b) {
      m[a * f + b] = bhhh.rowPtr[free[a]][free[b]] * d[a] * d[b];
    }
  }
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(m, f, &values, &vectors);
  for (unsigned long k = 0; k < f; ++k) {
    if (values[k] > nullLevel) continue;
    qelVariables v(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) v[a] = vectors[a * f + k];
    nulls->push_back(v);
  }
  return true;
}

qelMyMatrix qelInvarianceSteps::over(const qelMyMatrix& bhhh,
                                     const std::vector<unsigned long>& moving) {
  const unsigned long r = moving.size();
  qelMyMatrix m(r, r, 0.0);
  for (unsigned long a = 0; a < r; ++a) {
    for (unsigned long b = 0; b < r; ++b) {
      m.rowPtr[a][b] = bhhh.rowPtr[moving[a]][moving[b]];
    }
  }
  return m;
}

qelInvarianceSteps::Step qelInvarianceSteps::newtonStep(
    const Point& p, const qelMyMatrix& bhhh,
    const std::vector<unsigned long>& moving, const qelMyMatrix& matrix) {
  Step out;
  const unsigned long r = moving.size();
  if (r == 0 || matrix.nRows != r) return out;
  std::vector<qelReal> units(r, 0.0);
  for (unsigned long a = 0; a < r; ++a) {
    const qelReal b = bhhh.rowPtr[moving[a]][moving[a]];
    if (!(b > 0.0) || !std::isfinite(b) || !(matrix.rowPtr[a][a] > 0.0) ||
        !std::isfinite(matrix.rowPtr[a][a])) {
      return out;
    }
    units[a] = 1.0 / std::sqrt(b);
  }
  std::vector<unsigned long> all(r);
  for (unsigned long a = 0; a < r; ++a) all[a] = a;
  qelEquilibratedCholesky factored(matrix, all, {});
  if (!factored.factor(nullLevel) || !factored.factor(0.0)) return out;
  const qelMyMatrix v = factored.inverse();
  out.to = p.x;
  out.errors.assign(r, 0.0);
  qelReal squares = 0.0;
  for (unsigned long a = 0; a < r; ++a) {
    qelReal s = 0.0;
    for (unsigned long b = 0; b < r; ++b) {
      s -= v.rowPtr[a][b] * p.gradient[moving[b]];
    }
    out.to[moving[a]] += s;
    out.promised -= 0.5 * s * p.gradient[moving[a]];
    squares += (s / units[a]) * (s / units[a]);
    out.errors[a] = std::sqrt(std::max(0.0, v.rowPtr[a][a]));
  }
  out.length = std::sqrt(squares);
  out.valid = std::isfinite(out.promised) && std::isfinite(out.length);
  return out;
}

bool qelInvarianceSteps::take(trFunction* objective,
                              qelScoreIdentification& identification,
                              const Point& start, const qelMyMatrix& bhhh,
                              const std::vector<unsigned long>& moving,
                              const trVector& lower, const trVector& upper,
                              Reached* reached, qelError*& err) {
  reached->point = start;
  reached->steps = 0;
  reached->promised = 0.0;
  if (objective == nullptr || moving.empty()) return true;
  const unsigned long r = moving.size();
  // The matrix of the steps: the BHHH matrix at the start, corrected after
  // each step by the change of the gradient along it (the secant update of
  // Broyden, Fletcher, Goldfarb and Shanno), so that it takes the
  // curvature along the steps from the gradients while the BHHH matrix
  // points the other ways.
  qelMyMatrix m = over(bhhh, moving);
  qelReal lastPromised = 0.0;
  for (int step = 0;; ++step) {
    Point& p = reached->point;
    const Step newton = newtonStep(p, bhhh, moving, m);
    if (!newton.valid) {
      DEBUG_MESSAGE("The BHHH matrix over the directions that the "
                    "invariances leave is nearly flat: the rounds step");
      return true;
    }
    const qelReal promised = newton.promised;
    reached->promised = promised;
    const qelReal rounding =
        qelHeldBoundsSearch::valueRounding(p.value, p.x, bhhh);
    if (!(promised > rounding) || step == maximumSteps) return true;
    if (!insideBox(newton.to, moving, newton.errors, lower, upper)) {
      DEBUG_MESSAGE("A step of the BHHH matrix along the directions that the "
                    "invariances leave ends within reach of a bound: the "
                    "rounds step from there");
      return true;
    }
    Point next;
    next.x = newton.to;
    next.gradient.assign(next.x.size(), 0.0);
    qelBoolean success = qelTRUE;
    // The pass at the end of what is likely the last step fills the
    // scores' factor that the first round reads there: the promises fall
    // by about the same ratio from step to step.
    const qelReal ratio = step == 0 ? firstRatio : promised / lastPromised;
    const bool last =
        step + 1 == maximumSteps || !(promised * ratio > rounding);
    if (last) identification.foreseeFactor(next.x);
    next.value =
        objective->getFunctionAndGradient(&next.x, &next.gradient, &success, err);
    if (last) identification.keepForeseenFactor();
    lastPromised = promised;
    if (err != NULL) return false;
    if (!success || !std::isfinite(next.value)) return true;
    const bool gains =
        next.value <= p.value - sufficientDecrease * promised + rounding;
    DEBUG_MESSAGE("The BHHH matrix's step along the directions that the "
                  "invariances leave gains "
                  << p.value - next.value << " of log-likelihood, where it "
                  << "promised " << promised
                  << (gains ? "" : ": the steps end before it"));
    if (!gains) return true;
    // The secant update, where the gradient's change along the step says
    // that the function curves upward along it.
    std::vector<qelReal> s(r, 0.0);
    std::vector<qelReal> y(r, 0.0);
    std::vector<qelReal> ms(r, 0.0);
    for (unsigned long a = 0; a < r; ++a) {
      s[a] = next.x[moving[a]] - p.x[moving[a]];
      y[a] = next.gradient[moving[a]] - p.gradient[moving[a]];
    }
    qelReal ys = 0.0;
    qelReal sms = 0.0;
    for (unsigned long a = 0; a < r; ++a) {
      ys += y[a] * s[a];
      for (unsigned long b = 0; b < r; ++b) ms[a] += m.rowPtr[a][b] * s[b];
      sms += s[a] * ms[a];
    }
    if (ys > 0.0 && sms > 0.0 && std::isfinite(ys) && std::isfinite(sms)) {
      for (unsigned long a = 0; a < r; ++a) {
        for (unsigned long b = 0; b < r; ++b) {
          m.rowPtr[a][b] += y[a] * y[b] / ys - ms[a] * ms[b] / sms;
        }
      }
    }
    reached->point = std::move(next);
    reached->steps = step + 1;
  }
}
