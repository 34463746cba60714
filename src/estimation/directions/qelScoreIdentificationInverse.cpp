// The inverse of the BHHH matrix over given variables, on the directions
// that the active constraints leave free, from the items' scores' factor
// decomposed as it is (qelScoreIdentification.h): where the summed matrix
// squares the scores' range and loses a nearly flat direction's digits,
// the factor keeps them. Of the model with groups of variables tied, the
// groups' columns summed.

#include <vector>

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
    qelError*& err, const std::vector<std::vector<unsigned long> >& tied) {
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
  // D Z V S^-2 V' Z' D, D the inverse lengths of the columns.
  qelMyMatrix w(f, m, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c < m; ++c) {
      qelReal sum = 0.0;
      for (unsigned long b = 0; b < m; ++b) {
        sum += at.zt.rowPtr[b][a] * at.v.rowPtr[b][c];
      }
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
  return inverse->isFinite();
}
