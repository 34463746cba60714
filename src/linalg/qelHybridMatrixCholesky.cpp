// Schnabel-Eskow modified Cholesky factorisation of a packed symmetric
// matrix, in place, with symmetric pivoting: L L' = P (A + E) P', E a
// non-negative diagonal that is zero for a safely positive definite A.
// Phase 1 is the ordinary elimination pivoting on the largest diagonal;
// phase 2 pivots on Gerschgorin bounds and shifts each pivot up to the sum
// of the magnitudes below it; the last 2-by-2 block is treated through its
// eigenvalues. Called by the modified-Cholesky preconditioner.

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"
#include "qelParameters.h"

qelBoolean qelHybridMatrix::cholesky(qelError*& err) {
  if (err != nullptr) {
    reportPending(err);
    return qelTRUE;
  }
  const unsigned int n = dimension;
  std::size_t count = 0;
  if (!elementCount(n, count) || data.size() != count) {
    std::ostringstream str;
    str << "Matrix of dimension " << n << " holds " << data.size()
        << " elements: it cannot be factorised";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return qelTRUE;
  }
  if (permutation.size() < n) permutation.resize(n);
  if (inversePermutation.size() < n) inversePermutation.resize(n);
  for (unsigned int i = 0; i < n; ++i) permutation[i] = i;
  if (n == 0) {
    // The factor of an empty matrix is the empty matrix.
    type = qelLowerTriangular;
    return qelTRUE;
  }

  qelBoolean result = qelTRUE;
  bool phaseOne = true;
  qelReal shift = 0.0;
  qelReal gamma = std::fabs(at(0, 0));
  if (at(0, 0) < 0.0) {
    DEBUG_MESSAGE("Phase 2 : the first diagonal element is negative");
    phaseOne = false;
  }
  for (unsigned int i = 1; i < n; ++i) {
    if (std::fabs(at(i, i)) > gamma) gamma = std::fabs(at(i, i));
    if (at(i, i) < 0.0) {
      DEBUG_MESSAGE("Phase 2: the largest diagonal element is negative");
      phaseOne = false;
    }
  }
  qelReal tau = qelParameters::the()->getTolSchnabelEskow();
  const qelReal floor = qelMax(tau * gamma, qelEPSILON);

  if (n == 1) {
    // A single pivot: raised to the floor when below it, then rooted.
    qelReal d = qelMax(0.0, floor - at(0, 0));
    if (d != 0.0) result = qelFALSE;
    at(0, 0) = std::sqrt(at(0, 0) + d);
  }

  qelVariables g;
  if (!phaseOne) g = calcgersch(0);

  for (unsigned int j = 0; j + 1 < n; ++j) {
    if (phaseOne) {
      unsigned int p = j;
      qelReal best = at(j, j);
      for (unsigned int i = j + 1; i < n; ++i) {
        if (at(i, i) > best) {
          best = at(i, i);
          p = i;
        }
      }
      if (p != j) {
        interchange(j, p);
        std::swap(permutation[j], permutation[p]);
      }
      const qelReal pivot = at(j, j);
      if (pivot > 0.0) {
        qelReal lowest = at(j + 1, j + 1) - (at(j + 1, j) * at(j + 1, j)) / pivot;
        for (unsigned int i = j + 2; i < n; ++i) {
          qelReal left = at(i, i) - (at(i, j) * at(i, j)) / pivot;
          if (left < lowest) lowest = left;
        }
        if (lowest < floor) phaseOne = false;
      } else {
        DEBUG_MESSAGE("Phase 2: negative diagogal element:" << pivot);
        phaseOne = false;
      }
      if (phaseOne) {
        eliminate(j);
        if (j == n - 2) at(n - 1, n - 1) = std::sqrt(at(n - 1, n - 1));
        continue;
      }
      g = calcgersch(j);
    }

    if (j == n - 2) {
      tau = qelParameters::the()->getTolSchnabelEskow();
      if (!final2by2(tau, &shift, gamma)) result = qelFALSE;
      break;
    }
    unsigned int p = j;
    qelReal best = g[j];
    for (unsigned int i = j + 1; i < n; ++i) {
      if (g[i] < best) {
        best = g[i];
        p = i;
      }
    }
    if (p != j) {
      interchange(j, p);
      std::swap(permutation[j], permutation[p]);
      std::swap(g[j], g[p]);
    }
    qelReal sigma = 0.0;
    for (unsigned int i = j + 1; i < n; ++i) sigma += std::fabs(at(i, j));
    qelReal d = qelMax(qelMax(0.0, qelMax(sigma, floor) - at(j, j)), shift);
    shift = d;
    at(j, j) += d;
    if (d != 0.0) result = qelFALSE;
    if (at(j, j) != sigma) {
      qelReal t = sigma / at(j, j) - 1.0;
      for (unsigned int i = j + 1; i < n; ++i) g[i] += std::fabs(at(i, j)) * t;
    }
    eliminate(j);
  }

  for (unsigned int k = 0; k < n; ++k) inversePermutation[permutation[k]] = k;
  type = qelLowerTriangular;
  return result;
}

qelVariables qelHybridMatrix::calcgersch(unsigned int start) {
  const unsigned int n = dimension;
  qelVariables g(n, 0.0);
  for (unsigned int i = start; i < n; ++i) {
    qelReal off = 0.0;
    for (unsigned int k = start; k < i; ++k) off += std::fabs(at(i, k));
    for (unsigned int k = i + 1; k < n; ++k) off += std::fabs(at(k, i));
    g[i] = off - at(i, i);
  }
  return g;
}

qelBoolean qelHybridMatrix::final2by2(qelReal tau, qelReal* delta,
                                      qelReal gamma) {
  const unsigned int n = dimension;
  const qelReal a = at(n - 2, n - 2);
  const qelReal b = at(n - 1, n - 2);
  const qelReal c = at(n - 1, n - 1);
  const qelReal r = std::sqrt((a - c) * (a - c) + 4.0 * b * b);
  const qelReal lambda1 = ((a + c) - r) * 0.5;
  const qelReal lambda2 = (r + (a + c)) * 0.5;
  const qelReal lmax = qelMax(lambda1, lambda2);
  const qelReal lmin = qelMin(lambda1, lambda2);
  const qelReal d1 = tau * qelMax((lmax - lmin) / (1.0 - tau), gamma) - lmin;
  *delta = qelMax(*delta, 0.0);
  *delta = qelMax(d1, *delta);
  // A block whose eigenvalues are all zero (a zero matrix) would get no
  // shift from tau * gamma = 0 and then divide 0 by 0: keep its smaller
  // eigenvalue at least the machine epsilon.
  if (lmin + *delta < qelEPSILON) *delta = qelEPSILON - lmin;
  qelBoolean noShift = qelTRUE;
  if (*delta > 0.0) {
    at(n - 2, n - 2) += *delta;
    at(n - 1, n - 1) += *delta;
    noShift = qelFALSE;
  }
  at(n - 2, n - 2) = std::sqrt(at(n - 2, n - 2));
  at(n - 1, n - 2) = at(n - 1, n - 2) / at(n - 2, n - 2);
  at(n - 1, n - 1) = at(n - 1, n - 1) - at(n - 1, n - 2) * at(n - 1, n - 2);
  at(n - 1, n - 1) = std::sqrt(at(n - 1, n - 1));
  return noShift;
}

// Symmetric interchange of rows and columns j < p of the packed triangle.
void qelHybridMatrix::interchange(unsigned int j, unsigned int p) {
  const unsigned int n = dimension;
  for (unsigned int k = 0; k < j; ++k) std::swap(at(j, k), at(p, k));
  for (unsigned int k = j + 1; k < p; ++k) std::swap(at(k, j), at(p, k));
  for (unsigned int k = p + 1; k < n; ++k) std::swap(at(k, j), at(k, p));
  std::swap(at(j, j), at(p, p));
}

// One elimination step: column j becomes column j of L and the trailing
// submatrix its Schur complement.
void qelHybridMatrix::eliminate(unsigned int j) {
  const unsigned int n = dimension;
  at(j, j) = std::sqrt(at(j, j));
  const qelReal pivot = at(j, j);
  for (unsigned int i = j + 1; i < n; ++i) at(i, j) /= pivot;
  for (unsigned int i = j + 1; i < n; ++i) {
    const qelReal lij = at(i, j);
    for (unsigned int k = j + 1; k <= i; ++k) at(i, k) -= lij * at(k, j);
  }
}
