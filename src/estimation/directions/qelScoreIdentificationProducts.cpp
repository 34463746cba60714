// The BHHH matrix's inverse from the items' scores' factor
// (productsInverse), the BHHH figures that keep the digits of a nearly flat
// direction that the summed matrix loses, and the directions along which
// that matrix cannot hold the factor's curvature (qelScoreIdentification.h).

#include <cmath>
#include <vector>

#include "qelFlatDirectionReader.h"
#include "qelScoreIdentification.h"
#include "qelScoreIdentificationParts.h"
#include "trFunction.h"

// The decomposition of the tied model's factor at `kept` (R T, each group's
// columns summed into its last's, which keeps R upper triangular; the
// sizes of the terms of a sum are at most the sums of theirs), where it
// has more rows than directions, no column within its terms' rounding and
// no null direction.
bool qelScoreIdentification::invertible(
    const Kept& kept, const std::vector<unsigned long>& over,
    const std::vector<trVector>& gradients,
    const std::vector<std::vector<unsigned long> >& tied, Decomposed* at,
    qelError*& err, bool* decided) {
  const Kept* factor = &kept;
  Kept tiedFactor;
  if (!tied.empty()) {
    tiedFactor = kept;
    qelMyMatrix& r = tiedFactor.r;
    for (const std::vector<unsigned long>& g : tied) {
      const unsigned long last = g.back();
      if (last >= r.nCols) return false;
      for (unsigned long i : g) {
        if (i == last) continue;
        for (unsigned long row = 0; row < r.nRows; ++row) {
          r.rowPtr[row][last] += r.rowPtr[row][i];
        }
        if (last < tiedFactor.termLengths.size()) {
          tiedFactor.termLengths[last] += tiedFactor.termLengths[i];
        }
      }
    }
    factor = &tiedFactor;
  }
  *decided = !kept.bounded;
  if (!decomposeKept(*factor, over, gradients, at, err)) return false;
  *decided = *decided || settled(*at);
  if (at->rows <= at->singular.size()) return false;
  for (bool r : at->rounding) {
    if (r) return false;
  }
  for (unsigned long l = 0; l < at->singular.size(); ++l) {
    if (!(at->singular[l] / at->largest > at->boundOf(l))) return false;
  }
  return true;
}

bool qelScoreIdentification::productsInverse(
    const trVector& x, const std::vector<unsigned long>& over,
    const std::vector<trVector>& gradients, qelMyMatrix* inverse,
    qelError*& err, const std::vector<std::vector<unsigned long> >& tied,
    std::vector<qelVariables>* beyondSums) {
  if (beyondSums != nullptr) beyondSums->clear();
  if (objective == NULL || !objective->isScoresFactorAvailable() ||
      over.empty()) {
    return false;
  }
  const Kept* factor = factorAt(x, err);
  if (factor == nullptr || err != NULL) return false;
  Decomposed at;
  bool decided = true;
  if (!invertible(*factor, over, gradients, tied, &at, err, &decided)) {
    // Bounds of the sizes that leave a column or a direction within their
    // rounding: the sizes told decide.
    if (err != NULL || decided) return false;
    factor = factorAt(x, err, {}, true);
    if (factor == nullptr || err != NULL) return false;
    at = Decomposed();
    if (!invertible(*factor, over, gradients, tied, &at, err, &decided)) {
      return false;
    }
  }
  const unsigned long f = over.size();
  const unsigned long m = at.singular.size();
  // R D Z = U S V': the inverse on the free directions is
  // D Z V S^-2 V' Z' D, D the inverse lengths of the columns. Y = Z V,
  // the singular directions in the scores' units, serves the inverse and
  // the directions beyond the sums alike.
  qelMyMatrix y(f, m, 0.0);
  qelMyMatrix w(f, m, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c < m; ++c) {
      qelReal sum = 0.0;
      for (unsigned long b = 0; b < m; ++b) {
        sum += at.zt.rowPtr[b][a] * at.v.rowPtr[b][c];
      }
      y.rowPtr[a][c] = sum;
      w.rowPtr[a][c] = sum / (at.lengths[a] * at.singular[c]);
    }
  }
  *inverse = qelMyMatrix(f, f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long b = 0; b < f; ++b) {
      qelReal sum = 0.0;
      for (unsigned long c = 0; c < m; ++c) {
        sum += w.rowPtr[a][c] * w.rowPtr[b][c];
      }
      inverse->rowPtr[a][b] = sum;
    }
  }
  if (beyondSums != nullptr) {
    // In the scores' units each entry of the summed matrix is a sum of
    // `rows` products whose sizes total at most 1, and rounds by (rows +
    // 2) eps at most: along y (of length 1 there) its curvature rounds by
    // that times (sum_a |y_a|)^2, against the factor's s^2.
    const qelReal unit =
        (static_cast<qelReal>(at.rows) + 2.0) * qelEPSILON;
    for (unsigned long c = 0; c < m; ++c) {
      const qelReal s = at.singular[c];
      qelReal spread = 0.0;
      qelVariables d(f, 0.0);
      for (unsigned long a = 0; a < f; ++a) {
        spread += std::fabs(y.rowPtr[a][c]);
        d[a] = y.rowPtr[a][c] / at.lengths[a];
      }
      if (unit * spread * spread >
          qelFlatDirectionReader::figurePrecision * s * s) {
        beyondSums->push_back(d);
      }
    }
  }
  return inverse->isFinite();
}
