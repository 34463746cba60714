// The starting point brought onto the equalities that it misses by the
// rounding of the model file's single precision (qelStartOnEqualities).

#include "qelStartOnEqualities.h"

#include <cmath>

#include "qelError.h"
#include "qelLu.h"
#include "qelMyMatrix.h"

namespace {

// 2^-23: twice the relative rounding of single precision.
const qelReal singleRounding = 1.0 / 8388608.0;

// Newton steps onto the nonlinear equalities from a start that misses them
// by the rounding of single precision: two or three reach the rounding of
// double precision.
const unsigned long newtonSteps = 8;

// Whether h(x) = value may be a miss of rounding, judged from values
// alone: the gradient, which a start far from the equality may not let be
// computed (a ratio at 0), is evaluated only where it may. The size of its
// terms, sum_i |g_i x_i|, is read from the change of h as each value alone
// moves by 2^-20 of itself: moving them all together would leave a ratio,
// or any h of degree 0 in them, unchanged however large its terms. A miss
// within a few times 2^-23 of that size, or of |h(x)|, may be rounding.
bool mayBeRounding(const qelEqualityFunction& h, const trVector& x,
                   qelReal value) {
  const qelReal step = 1.0 / 1048576.0;
  qelReal terms = 0.0;
  trVector moved = x;
  for (unsigned long i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0) continue;
    qelReal up = 0.0;
    qelReal down = 0.0;
    moved[i] = x[i] * (1.0 + step);
    const bool above = h(moved, &up, nullptr);
    moved[i] = x[i] * (1.0 - step);
    const bool below = h(moved, &down, nullptr);
    moved[i] = x[i];
    if (!above || !below) return false;
    terms += std::fabs(up - down) / (2.0 * step);
  }
  return std::fabs(value) <= 4.0 * singleRounding * (terms + std::fabs(value));
}

qelReal sumOfTerms(const trVector& a, const trVector& x) {
  qelReal s = 0.0;
  for (unsigned long i = 0; i < a.size() && i < x.size(); ++i) s += a[i] * x[i];
  return s;
}

}  // namespace

qelReal qelStartOnEqualities::roundingOf(const trVector& a, qelReal b,
                                         const trVector& x) {
  qelReal size = std::fabs(b);
  for (unsigned long i = 0; i < a.size() && i < x.size(); ++i) {
    size += std::fabs(a[i] * x[i]);
  }
  return singleRounding * size;
}

qelStartOnEqualities::qelStartOnEqualities(const trVector& x,
                                           const Linear& equalities,
                                           const trVector& lower,
                                           const trVector& upper)
    : qelStartOnEqualities(x, equalities, std::vector<qelEqualityFunction>(),
                           lower, upper) {}

qelStartOnEqualities::qelStartOnEqualities(
    const trVector& x, const Linear& equalities,
    const std::vector<qelEqualityFunction>& nonLinear, const trVector& lower,
    const trVector& upper)
    : point(x), moved(false) {
  for (unsigned long j = 0; j < equalities.size(); ++j) {
    const trVector& a = equalities[j].first;
    const qelReal b = equalities[j].second;
    const qelReal difference = sumOfTerms(a, x) - b;
    if (difference == 0.0) continue;
    if (!(std::fabs(difference) <= roundingOf(a, b, x))) {
      // A miss of its own, not the rounding's.
      misses.clear();
      return;
    }
    misses.push_back(std::make_pair(j, difference));
  }
  for (unsigned long j = 0; j < nonLinear.size(); ++j) {
    qelReal value = 0.0;
    trVector gradient(x.size(), 0.0);
    bool evaluated = nonLinear[j](x, &value, nullptr);
    if (evaluated && value == 0.0) continue;
    evaluated = evaluated && mayBeRounding(nonLinear[j], x, value) &&
                nonLinear[j](x, &value, &gradient);
    if (!evaluated || !(std::fabs(value) <= roundingOf(gradient, 0.0, x))) {
      misses.clear();
      nonLinearMisses.clear();
      return;
    }
    nonLinearMisses.push_back(std::make_pair(j, value));
  }
  if (misses.empty() && nonLinearMisses.empty()) return;
  moved = project(equalities, nonLinear, lower, upper);
  if (!moved) point = x;
}

bool qelStartOnEqualities::project(
    const Linear& equalities, const std::vector<qelEqualityFunction>& nonLinear,
    const trVector& lower, const trVector& upper) {
  const unsigned long n = point.size();
  // The weight of each value: its size squared, 0 for one that stays.
  trVector weight(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    const bool onBound = (i < lower.size() && point[i] == lower[i]) ||
                         (i < upper.size() && point[i] == upper[i]);
    if (!onBound) weight[i] = point[i] * point[i];
  }
  // Each equality divided by its size, so that the normal equations are of
  // order 1; those that no value can move are met already (their values
  // stay) or make the projection impossible. The linear ones keep their
  // size at the start; the nonlinear ones are linearised at y.
  trVector y = point;
  std::vector<trVector> rows;
  trVector residuals;
  auto addRow = [&](const trVector& a, qelReal size, qelReal residual) {
    trVector row(n, 0.0);
    bool movable = false;
    for (unsigned long i = 0; i < n && i < a.size(); ++i) {
      row[i] = a[i] / size;
      if (row[i] != 0.0 && weight[i] != 0.0) movable = true;
    }
    if (!movable) return residual == 0.0;
    rows.push_back(row);
    residuals.push_back(residual / size);
    return true;
  };
  for (unsigned long step = 0; step <= newtonSteps; ++step) {
    rows.clear();
    residuals.clear();
    for (const auto& e : equalities) {
      const qelReal size =
          roundingOf(e.first, e.second, point) / singleRounding;
      if (size == 0.0) continue;
      if (!addRow(e.first, size, sumOfTerms(e.first, y) - e.second)) {
        return false;
      }
    }
    bool met = true;
    for (const qelEqualityFunction& h : nonLinear) {
      qelReal value = 0.0;
      trVector gradient(n, 0.0);
      if (!h(y, &value, &gradient) || !std::isfinite(value)) return false;
      met = met && std::fabs(value) <= qelRoundingOfValue(value, gradient, y);
      const qelReal size = roundingOf(gradient, 0.0, y) / singleRounding;
      if (size == 0.0) {
        if (value != 0.0) return false;
        continue;
      }
      if (!addRow(gradient, size, value)) return false;
    }
    // The linear equalities are met after the first step; a start
    // without nonlinear ones takes that step alone.
    if (step > 0 && met) {
      point = y;
      return true;
    }
    if (step == newtonSteps) return false;
    // (A W A') t = r, then y = y - W A' t.
    const unsigned long k = rows.size();
    qelMyMatrix normal(k, k);
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long q = 0; q < k; ++q) {
        qelReal s = 0.0;
        for (unsigned long i = 0; i < n; ++i) {
          s += rows[p][i] * weight[i] * rows[q][i];
        }
        normal.rowPtr[p][q] = s;
      }
    }
    qelError* err = NULL;
    qelLu lu(&normal);
    const trVector* t = lu.solve(residuals, err);
    const bool solved = (err == NULL && t != NULL && lu.isSuccessful());
    delete err;
    if (!solved) return false;
    for (unsigned long i = 0; i < n; ++i) {
      qelReal move = 0.0;
      for (unsigned long p = 0; p < k; ++p) move += rows[p][i] * (*t)[p];
      y[i] -= weight[i] * move;
      if (!std::isfinite(y[i])) return false;
      if (i < lower.size() && y[i] < lower[i]) return false;
      if (i < upper.size() && y[i] > upper[i]) return false;
    }
    if (nonLinear.empty()) {
      point = y;
      return true;
    }
  }
  return false;
}
