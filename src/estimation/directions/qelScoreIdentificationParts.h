// The private parts of the identification from the items' scores
// (qelScoreIdentification), which its sources share: the helpers over
// the scores' factor, and the scores decomposed at a point. Read by
// qelScoreIdentification.cpp (the finding at the point),
// qelScoreIdentificationPersisting.cpp (the second points),
// qelScoreIdentificationAlong.cpp (the scores along a direction) and
// qelScoreIdentificationProducts.cpp (the inverse from the factor).
#ifndef qelScoreIdentificationParts_h
#define qelScoreIdentificationParts_h

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelScoreIdentification.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

namespace qelScoreIdentificationParts {

// y := x / |x| over the n values; false where x is 0.
inline bool normalised(qelVariables* x) {
  qelReal squares = 0.0;
  for (qelReal v : *x) squares += v * v;
  if (!(squares > 0.0) || !std::isfinite(squares)) return false;
  const qelReal length = std::sqrt(squares);
  for (qelReal& v : *x) v /= length;
  return true;
}

// The solution E of E P = W, P the k x k rows of W at the pivots, by
// Gaussian elimination with partial pivoting on P' E' = W'; false where P
// is singular.
inline bool solvedAtPivots(const qelMyMatrix& w,
                           const std::vector<unsigned long>& pivots,
                           qelMyMatrix* echelon) {
  const unsigned long k = pivots.size();
  const unsigned long f = w.nRows;
  // a = P' (k x k), b = W' (k x f).
  std::vector<std::vector<qelReal> > a(k, std::vector<qelReal>(k, 0.0));
  std::vector<std::vector<qelReal> > b(k, std::vector<qelReal>(f, 0.0));
  for (unsigned long r = 0; r < k; ++r) {
    for (unsigned long c = 0; c < k; ++c) a[r][c] = w.rowPtr[pivots[c]][r];
    for (unsigned long c = 0; c < f; ++c) b[r][c] = w.rowPtr[c][r];
  }
  for (unsigned long c = 0; c < k; ++c) {
    unsigned long best = c;
    for (unsigned long r = c + 1; r < k; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    }
    if (!(std::fabs(a[best][c]) > 0.0)) return false;
    std::swap(a[best], a[c]);
    std::swap(b[best], b[c]);
    for (unsigned long r = c + 1; r < k; ++r) {
      const qelReal factor = a[r][c] / a[c][c];
      if (factor == 0.0) continue;
      for (unsigned long l = c; l < k; ++l) a[r][l] -= factor * a[c][l];
      for (unsigned long l = 0; l < f; ++l) b[r][l] -= factor * b[c][l];
    }
  }
  qelMyMatrix& e = *echelon;
  e = qelMyMatrix(f, k, 0.0);
  for (unsigned long r = k; r-- > 0;) {
    for (unsigned long l = 0; l < f; ++l) {
      qelReal sum = b[r][l];
      for (unsigned long c = r + 1; c < k; ++c) sum -= a[r][c] * e.rowPtr[l][c];
      e.rowPtr[l][r] = sum / a[r][r];
    }
  }
  return true;
}

}  // namespace qelScoreIdentificationParts

// The scores over the variables decomposed, with their own units c (the
// length of each variable's column of scores) and the free directions zt
// (rows of Z', over `over`; the identity without constraints).
struct qelScoreIdentification::Decomposed {
  std::vector<qelReal> lengths;
  /// The length of each variable's column of its terms' sizes over that
  /// of its column of scores: 1 where no score's terms cancel, 0 for a
  /// column within its terms' rounding (`rounding`), decomposed as 0.
  std::vector<qelReal> termRatios;
  std::vector<bool> rounding;
  qelMyMatrix zt;
  qelVariables singular;
  qelMyMatrix v;
  qelReal largest = 0.0;
  unsigned long rows = 0;

  /// The one null test along a direction: for y over the variables
  /// decomposed, in the scores' units, its part on the free directions
  /// y_p = Z Z' y, the scores' length along it as a fraction of their
  /// largest singular value into `fraction` (|S Z' y| / |y_p| / largest,
  /// R Z = U S V' the decomposition), their squared length along it,
  /// |R y_p|^2, into `squared`, and the bound within which that fraction
  /// is their rounding, returned: the factor's own rounding, or that which
  /// the terms of the scores give along y_p, eps sum_a |y_p,a| t_a / |y_p|
  /// (t_a the term ratio) over the largest singular value, times its
  /// margin, whichever is larger (boundOfTerms). 0 where y_p is 0.
  qelReal measure(const std::vector<qelReal>& y, qelReal* fraction,
                  qelReal* squared) const {
    const unsigned long f = termRatios.size();
    const unsigned long m = zt.nRows;
    std::vector<qelReal> u(m, 0.0);
    for (unsigned long b = 0; b < m; ++b) {
      for (unsigned long a = 0; a < f && a < y.size(); ++a) {
        u[b] += zt.rowPtr[b][a] * y[a];
      }
    }
    qelReal size = 0.0;
    qelReal terms = 0.0;
    for (unsigned long a = 0; a < f; ++a) {
      qelReal ya = 0.0;
      for (unsigned long b = 0; b < m; ++b) ya += zt.rowPtr[b][a] * u[b];
      size += ya * ya;
      terms += std::fabs(ya) * termRatios[a];
    }
    size = std::sqrt(size);
    *fraction = 0.0;
    *squared = 0.0;
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0;
    for (unsigned long c = 0; c < singular.size() && c < v.nCols; ++c) {
      qelReal w = 0.0;
      for (unsigned long b = 0; b < m && b < v.nRows; ++b) {
        w += v.rowPtr[b][c] * u[b];
      }
      w *= singular[c];
      *squared += w * w;
    }
    *fraction = std::sqrt(*squared) / size / largest;
    return boundOfTerms(terms / size, largest);
  }
  /// The bound of measure along singular direction l, y = Z v_l, kept
  /// once measured (the decisions and their figures read it twice).
  qelReal boundOf(unsigned long l) const {
    if (l < bounds.size() && bounds[l] >= 0.0) return bounds[l];
    if (bounds.size() != singular.size()) bounds.assign(singular.size(), -1.0);
    const qelReal b = measureAlong(l);
    if (l < bounds.size()) bounds[l] = b;
    return b;
  }
  mutable std::vector<qelReal> bounds;

 private:
  qelReal measureAlong(unsigned long l) const {
    const unsigned long f = termRatios.size();
    std::vector<qelReal> y(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) {
      for (unsigned long b = 0; b < zt.nRows; ++b) {
        y[a] += zt.rowPtr[b][a] * v.rowPtr[b][l];
      }
    }
    qelReal fraction = 0.0;
    qelReal squared = 0.0;
    return measure(y, &fraction, &squared);
  }
};

#endif
