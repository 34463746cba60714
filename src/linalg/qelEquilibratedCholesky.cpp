// A symmetric matrix equilibrated over some of its variables, on the
// directions that constraint gradients leave free, and its shifted
// Cholesky factor (qelEquilibratedCholesky.h). Read by the scores'
// identification and by the variance step's curvature gate.

#include "qelEquilibratedCholesky.h"

#include <cmath>
#include <utility>

#include "qelNullSpace.h"

// Builds m, the matrix that factor() works on; f is the number of variables in `over` and k the
// number of free directions. The diagonal entries of s picked by `over` must be positive, since
// their square roots become divisors.
qelEquilibratedCholesky::qelEquilibratedCholesky(
    const qelMyMatrix& s, const std::vector<unsigned long>& over,
    const std::vector<trVector>& gradients)
    : f(over.size()), k(over.size()), lengths(over.size(), 0.0) {
  for (unsigned long a = 0; a < f; ++a) {
    lengths[a] = std::sqrt(s.rowPtr[over[a]][over[a]]);
  }
  // D S D over `over`; the lower triangles are the ones read.
  std::vector<qelReal> p(f * f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c <= a; ++c) {
      // Scaling gives a unit diagonal: with diagonal entries 4 and 9, an off-diagonal 3 becomes 3
      // / (2 * 3) = 0.5. Both triangles of p are filled because the product with Z reads full
      // rows.
      p[a * f + c] = p[c * f + a] =
          s.rowPtr[over[a]][over[c]] / (lengths[a] * lengths[c]);
    }
  }
  // With no constraint, k stays equal to f and the scaled matrix is used as it is.
  if (gradients.empty()) {
    m = std::move(p);
    return;
  }
  zt = qelFreeDirections(gradients, over, lengths);
  projected = true;
  // Each row of zt is one direction with f components, so zt holds the transpose of Z.
  k = zt.nRows;
  // Z' (D S D) Z.
  std::vector<qelReal> sz(f * k, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c < f; ++c) {
      for (unsigned long r = 0; r < k; ++r) {
        sz[a * k + r] += p[a * f + c] * zt.rowPtr[r][c];
      }
    }
  }
  m.assign(k * k, 0.0);
  for (unsigned long r = 0; r < k; ++r) {
    // Only the lower triangle is computed, the only part that factor() reads.
    for (unsigned long q = 0; q <= r; ++q) {
      for (unsigned long a = 0; a < f; ++a) {
        m[r * k + q] += zt.rowPtr[r][a] * sz[a * k + q];
      }
    }
  }
}

bool qelEquilibratedCholesky::factor(qelReal shift) {
  l.assign(k * k, 0.0);
  for (unsigned long r = 0; r < k; ++r) {
    for (unsigned long q = 0; q <= r; ++q) {
      qelReal sum = m[r * k + q] - (r == q ? shift : 0.0);
      for (unsigned long j = 0; j < q; ++j) sum -= l[r * k + j] * l[q * k + j];
      if (r == q) {
        // The negated comparison also rejects a NaN pivot. Clearing l drops the partial factor, so
        // that inverse() does not use it.
        if (!(sum > 0.0) || !std::isfinite(sum)) {
          l.clear();
          return false;
        }
        l[r * k + r] = std::sqrt(sum);
      } else {
        l[r * k + q] = sum / l[q * k + q];
      }
    }
  }
  return true;
}

// Needs a successful factor() first, and includes the shift given to it. The result is f by f, in
// the order of `over` and in the original scaling.
qelMyMatrix qelEquilibratedCholesky::inverse() const {
  qelMyMatrix v(f, f, 0.0);
  if (l.size() != k * k) return v;
  // L^-1 by forward substitution, then (L L')^-1 = (L^-1)' L^-1.
  std::vector<qelReal> li(k * k, 0.0);
  for (unsigned long c = 0; c < k; ++c) {
    for (unsigned long i = c; i < k; ++i) {
      qelReal s = (i == c) ? 1.0 : 0.0;
      for (unsigned long j = c; j < i; ++j) s -= l[i * k + j] * li[j * k + c];
      li[i * k + c] = s / l[i * k + i];
    }
  }
  std::vector<qelReal> inv(k * k, 0.0);
  for (unsigned long i = 0; i < k; ++i) {
    for (unsigned long j = 0; j <= i; ++j) {
      qelReal s = 0.0;
      // The sum starts at i because the inverse factor is lower triangular: column i is zero above
      // that row.
      for (unsigned long r = i; r < k; ++r) s += li[r * k + i] * li[r * k + j];
      inv[i * k + j] = inv[j * k + i] = s;
    }
  }
  // D Z inv Z' D.
  if (!projected) {
    for (unsigned long a = 0; a < f; ++a) {
      for (unsigned long c = 0; c < f; ++c) {
        v.rowPtr[a][c] = inv[a * k + c] / (lengths[a] * lengths[c]);
      }
    }
    return v;
  }
  // First half of the product, Z times inv; the loop after it multiplies by Z' and undoes the
  // scaling.
  std::vector<qelReal> zi(f * k, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long r = 0; r < k; ++r) {
      const qelReal z = zt.rowPtr[r][a];
      if (z == 0.0) continue;
      for (unsigned long q = 0; q < k; ++q) zi[a * k + q] += z * inv[r * k + q];
    }
  }
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c <= a; ++c) {
      qelReal t = 0.0;
      for (unsigned long q = 0; q < k; ++q) {
        t += zi[a * k + q] * zt.rowPtr[q][c];
      }
      v.rowPtr[a][c] = v.rowPtr[c][a] = t / (lengths[a] * lengths[c]);
    }
  }
  return v;
}
