// Symmetric diagonal equilibration of a square matrix, and the mapping of
// its null-space directions back to the unscaled matrix.

#include "qelSymmetricScaling.h"

#include <cmath>

#include "qelTypes.h"

namespace {

// 1 / value when that is a finite positive number, else 0 (no scale).
qelReal reciprocal(qelReal value) {
  if (!(value > 0.0) || !std::isfinite(value)) return 0.0;
  const qelReal r = 1.0 / value;
  return std::isfinite(r) ? r : 0.0;
}

}  // namespace

qelVariables qelSymmetricScales(const qelMyMatrix& m) {
  const unsigned long n = (m.nRows < m.nCols) ? m.nRows : m.nCols;
  // 0 marks a row not scaled yet.
  qelVariables d(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal diagonal = std::fabs(m.rowPtr[i][i]);
    if (std::isfinite(diagonal) && diagonal >= qelMinReal) {
      d[i] = reciprocal(std::sqrt(diagonal));
    }
  }
  // Each round scales the rows that couple to rows scaled in an earlier
  // round; the values of a round are computed before any is stored.
  qelVariables next(n, 0.0);
  for (bool changed = true; changed;) {
    changed = false;
    for (unsigned long i = 0; i < n; ++i) {
      next[i] = 0.0;
      if (d[i] != 0.0) continue;
      qelReal largest = 0.0;
      for (unsigned long j = 0; j < n; ++j) {
        const qelReal entry = std::fabs(m.rowPtr[i][j]);
        if (d[j] != 0.0 && std::isfinite(entry)) {
          largest = qelMax(largest, entry * d[j]);
        }
      }
      next[i] = reciprocal(largest);
    }
    for (unsigned long i = 0; i < n; ++i) {
      if (next[i] != 0.0) {
        d[i] = next[i];
        changed = true;
      }
    }
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (d[i] == 0.0) d[i] = 1.0;
  }
  return d;
}

void qelScaleSymmetrically(qelMyMatrix& m, const qelVariables& d) {
  for (unsigned long i = 0; i < m.nRows && i < d.size(); ++i) {
    qelReal* row = m.rowPtr[i];
    for (unsigned long j = 0; j < m.nCols && j < d.size(); ++j) {
      row[j] = d[i] * row[j] * d[j];
    }
  }
}

qelSingularVectors qelUnscaleDirections(const qelSingularVectors& scaled,
                                        const qelVariables& d) {
  qelSingularVectors result;
  for (const auto& entry : scaled) {
    qelVariables v = entry.second;
    // The largest entry first, so that the sum of squares cannot overflow.
    qelReal largest = 0.0;
    for (unsigned long i = 0; i < v.size() && i < d.size(); ++i) {
      v[i] *= d[i];
      largest = qelMax(largest, std::fabs(v[i]));
    }
    if (largest > 0.0 && std::isfinite(largest)) {
      qelReal squares = 0.0;
      for (qelReal& x : v) {
        x /= largest;
        squares += x * x;
      }
      const qelReal norm = std::sqrt(squares);
      for (qelReal& x : v) x /= norm;
    }
    result.insert(std::make_pair(entry.first, v));
  }
  return result;
}
