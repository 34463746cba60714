// The starting point brought onto the linear equalities that it misses by
// the rounding of the model file's single precision (qelStartOnEqualities).

#include "qelStartOnEqualities.h"

#include <cmath>

#include "qelError.h"
#include "qelLu.h"
#include "qelMyMatrix.h"

namespace {

// 2^-23: twice the relative rounding of single precision.
const qelReal singleRounding = 1.0 / 8388608.0;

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

qelStartOnEqualities::qelStartOnEqualities(
    const trVector& x,
    const std::vector<std::pair<trVector, qelReal> >& equalities,
    const trVector& lower, const trVector& upper)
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
  if (misses.empty()) return;
  moved = project(equalities, lower, upper);
  if (!moved) point = x;
}

bool qelStartOnEqualities::project(
    const std::vector<std::pair<trVector, qelReal> >& equalities,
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
  // stay) or make the projection impossible.
  std::vector<trVector> rows;
  trVector residuals;
  for (const auto& e : equalities) {
    const qelReal size = roundingOf(e.first, e.second, point) / singleRounding;
    const qelReal residual = sumOfTerms(e.first, point) - e.second;
    if (size == 0.0) continue;
    trVector row(n, 0.0);
    bool movable = false;
    for (unsigned long i = 0; i < n && i < e.first.size(); ++i) {
      row[i] = e.first[i] / size;
      if (row[i] != 0.0 && weight[i] != 0.0) movable = true;
    }
    if (!movable) {
      if (residual != 0.0) return false;
      continue;
    }
    rows.push_back(row);
    residuals.push_back(residual / size);
  }
  // (A W A') t = r, then y = x - W A' t.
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
  trVector y = point;
  for (unsigned long i = 0; i < n; ++i) {
    qelReal step = 0.0;
    for (unsigned long p = 0; p < k; ++p) step += rows[p][i] * (*t)[p];
    y[i] -= weight[i] * step;
    if (!std::isfinite(y[i])) return false;
    if (i < lower.size() && y[i] < lower[i]) return false;
    if (i < upper.size() && y[i] > upper[i]) return false;
  }
  point = y;
  return true;
}
