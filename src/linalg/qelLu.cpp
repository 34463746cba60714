// LU factorisation by Crout's method with implicit partial pivoting, and
// the solution of a square linear system with its factors.

#include "qelLu.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"

// Solves square systems by factoring the given matrix in place: its entries are overwritten by U
// on and above the diagonal and by the multipliers of L, whose unit diagonal is not stored, below
// it. The first solve calls computeLu if it has not yet completed, and later ones reuse the
// factors and the recorded interchanges, so the matrix must stay alive and unchanged between
// calls. The vector returned is the member solution, which the next solve overwrites.
qelLu::qelLu(qelMyMatrix* m)
    : matrix(m),
      success(qelFALSE),
      luPerformed(qelFALSE),
      size(m == nullptr ? 0 : m->nRows),
      solution(size, 0.0) {
  permutation.assign(size, 0);
}

void qelLu::computeLu(qelError*& err) {
  if (matrix == nullptr) {
    err = new qelErrNullPointer("qelMatrix");
    WARNING(err->describe());
    return;
  }
  const unsigned long n = size;
  if (matrix->nCols != n || matrix->nRows != n) {
    std::ostringstream str;
    str << "Cannot perform LU on a " << matrix->nRows << "x" << matrix->nCols
        << " matrix";
    err = new qelErrMiscError(str.str());
    return;
  }
  qelReal** a = matrix->rowPtr;
  success = qelTRUE;
  std::vector<qelReal> scale(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    qelReal big = 0.0;
    for (unsigned long j = 0; j < n; ++j) {
      qelReal value = std::fabs(a[i][j]);
      if (value > big) big = value;
    }
    if (big == 0.0) {
      success = qelFALSE;
      std::ostringstream str;
      str << "Cannot perform LU: row " << i << " of the " << n << "x" << n
          << " matrix has no non-zero element";
      err = new qelErrMiscError(str.str());
      return;
    }
    // Weights make pivot choice independent of row scaling: for rows (2, 1000) and (1, 1) the
    // weighted candidates are 0.002 and 1, so the second row is taken.
    scale[i] = 1.0 / big;
  }
  for (unsigned long j = 0; j < n; ++j) {
    for (unsigned long i = 0; i < j; ++i) {
      qelReal sum = a[i][j];
      for (unsigned long k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    qelReal big = 0.0;
    unsigned long p = j;
    for (unsigned long i = j; i < n; ++i) {
      qelReal sum = a[i][j];
      for (unsigned long k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      qelReal weighted = scale[i] * std::fabs(sum);
      if (weighted >= big) {
        big = weighted;
        p = i;
      }
    }
    if (p != j) {
      // Entries are exchanged, not row pointers, and over the full row so that the multipliers
      // already stored move too.
      for (unsigned long k = 0; k < n; ++k) std::swap(a[p][k], a[j][k]);
      // The weight of row j need not be kept, since later columns search only below j.
      scale[p] = scale[j];
    }
    permutation[j] = p;
    // A tiny pivot raises no error: only success records it, and the factorisation goes on with
    // the replaced value.
    if (std::fabs(a[j][j]) <= qelEPSILON) {
      a[j][j] = qelSgn(a[j][j]) * qelEPSILON;
      success = qelFALSE;
    }
    if (j + 1 < n) {
      qelReal r = 1.0 / a[j][j];
      for (unsigned long i = j + 1; i < n; ++i) a[i][j] *= r;
    }
  }
  luPerformed = qelTRUE;
}

qelVariables* qelLu::solve(const qelVariables& b, qelError*& err) {
  if (err != nullptr) {
    WARNING(err->describe());
    return nullptr;
  }
  const unsigned long n = size;
  if (b.size() != n) {
    std::ostringstream str;
    str << "Inconsistent sizes: " << b.size() << " and " << n;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return nullptr;
  }
  if (!luPerformed) {
    computeLu(err);
    if (err != nullptr) {
      WARNING(err->describe());
      return nullptr;
    }
  }
  qelReal** a = matrix->rowPtr;
  qelVariables& x = solution;
  x = b;
  bool started = false;
  unsigned long first = 0;
  for (unsigned long i = 0; i < n; ++i) {
    // The interchanges must be replayed in the order they were made. With permutation[0] = 1, b =
    // (10, 20) becomes (20, 10) at the first step.
    unsigned long p = permutation[i];
    qelReal s = x[p];
    x[p] = x[i];
    if (started) {
      // Entries before the first non-zero one contribute nothing, so the sum starts there.
      for (unsigned long j = first; j < i; ++j) s -= a[i][j] * x[j];
    } else if (s != 0.0) {
      started = true;
      first = i;
    }
    x[i] = s;
  }
  for (unsigned long i = n; i-- > 0;) {
    qelReal s = x[i];
    for (unsigned long j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return &x;
}
