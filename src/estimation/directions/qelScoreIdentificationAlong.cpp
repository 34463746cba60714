// What the items' scores say along a direction at a point read by the
// identification (qelScoreIdentification.h): from the factor kept there,
// decomposed as the finding decomposes it, or from the BHHH matrix where
// that matrix spared the factor. The readings of the nearly flat
// directions ask it.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelScoreIdentification.h"
#include "qelScoreIdentificationParts.h"
#include "qelSvd.h"

namespace {


// The largest singular value of m (decomposed in place), 0 where the
// decomposition fails.
qelReal largestSingularValue(qelMyMatrix m) {
  qelSvd svd(&m);
  qelError* err = NULL;
  svd.computeSvd(err);
  const bool failed = err != NULL || svd.isSuccessful() == qelFALSE;
  delete err;
  if (failed) return 0.0;
  qelReal largest = 0.0;
  for (qelReal w : *svd.getSingularValues()) largest = std::max(largest, w);
  return largest;
}

}  // namespace

qelScoreIdentification::Along qelScoreIdentification::along(
    const trVector& x, const qelVariables& direction,
    const std::vector<trVector>& gradients, qelReal* fraction, qelReal* bound,
    qelReal* curvature) const {
  if (!excludedAt.empty() && excludedAt == x) {
    return alongProducts(x, direction, fraction, bound, curvature);
  }
  const Kept* factor = keptAt(x);
  if (factor == nullptr) return Along::Unknown;
  bool floor = true;
  const Along read = alongKept(*factor, direction, gradients, fraction, bound,
                               curvature, &floor);
  if (!factor->bounded || floor) return read;
  // The rounding along the direction is a figure of the sizes themselves,
  // which bounds give only where it is the factor's own.
  qelError* err = NULL;
  factor = factorAt(x, err, {}, true);
  delete err;
  if (factor == nullptr) return Along::Unknown;
  return alongKept(*factor, direction, gradients, fraction, bound, curvature,
                   &floor);
}

qelScoreIdentification::Along qelScoreIdentification::alongKept(
    const Kept& factor, const qelVariables& direction,
    const std::vector<trVector>& gradients, qelReal* fraction, qelReal* bound,
    qelReal* curvature, bool* floor) {
  *floor = true;
  if (direction.size() != factor.r.nCols) return Along::Unknown;
  // The decomposed variables (those whose scores move), on the directions
  // that the active constraints leave free, as find decomposes them.
  std::vector<unsigned long> over;
  for (unsigned long i = 0; i < factor.r.nCols; ++i) {
    bool rounding = false;
    const qelReal length = unitOf(factor.r, i, factor.termLengths, &rounding);
    if (length > 0.0 && std::isfinite(length)) over.push_back(i);
    if (rounding) *floor = false;
  }
  if (over.empty()) return Along::Unknown;
  Decomposed at;
  qelError* err = NULL;
  const bool decomposed = decomposeKept(factor, over, gradients, &at, err);
  delete err;
  if (!decomposed) return Along::Unknown;
  // The direction in the scores' units.
  std::vector<qelReal> y(over.size(), 0.0);
  for (unsigned long a = 0; a < over.size(); ++a) {
    y[a] = direction[over[a]] * at.lengths[a];
  }
  qelReal alongY = 0.0;
  qelReal squared = 0.0;
  const qelReal within = at.measure(y, &alongY, &squared);
  *floor = *floor && within == roundingBound();
  if (!(within > 0.0)) return Along::Null;
  if (curvature != nullptr) *curvature = squared;
  if (fraction != nullptr) *fraction = alongY;
  if (bound != nullptr) *bound = within;
  return alongY > within ? Along::Identified : Along::Null;
}

// Where the BHHH matrix spared the factor, the scores' figures along a
// direction come from it: R'R is that matrix, so that the squared length
// of the scores along d is d'Bd, and their largest singular value is the
// root of the largest eigenvalue of B in the scores' units. The matrix
// showed every free direction beyond the rounding of its sums, so that
// the direction is identified; the figures say by how much.
qelScoreIdentification::Along qelScoreIdentification::alongProducts(
    const trVector& x, const qelVariables& direction, qelReal* fraction,
    qelReal* bound, qelReal* curvature) const {
  const unsigned long n = x.size();
  if (!productsKnownAt(x) || direction.size() != n) {
    return Along::Unknown;
  }
  const trHessian& b = *knownProducts;
  qelError* err = NULL;
  std::vector<unsigned long> over;
  std::vector<qelReal> lengths;
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal d = b.getElement(i, i, err);
    if (err != NULL) break;
    if (d > 0.0 && std::isfinite(d)) {
      over.push_back(i);
      lengths.push_back(std::sqrt(d));
    }
  }
  const unsigned long f = over.size();
  qelMyMatrix scaled(f, f, 0.0);
  qelReal size = 0.0;
  qelReal squared = 0.0;
  for (unsigned long a = 0; a < f && err == NULL; ++a) {
    const qelReal ya = direction[over[a]] * lengths[a];
    size += ya * ya;
    for (unsigned long c = 0; c < f && err == NULL; ++c) {
      const qelReal bac = b.getElement(over[a], over[c], err);
      scaled.rowPtr[a][c] = bac / (lengths[a] * lengths[c]);
      squared += direction[over[a]] * bac * direction[over[c]];
    }
  }
  if (err != NULL) {
    delete err;
    return Along::Unknown;
  }
  size = std::sqrt(size);
  if (f == 0 || !(size > 0.0) || !std::isfinite(squared)) return Along::Unknown;
  const qelReal largest = largestSingularValue(std::move(scaled));
  if (!(largest > 0.0)) return Along::Unknown;
  if (curvature != nullptr) *curvature = squared;
  if (fraction != nullptr) {
    *fraction = std::sqrt(std::max(0.0, squared)) / size / std::sqrt(largest);
  }
  if (bound != nullptr) *bound = roundingBound();
  return Along::Identified;
}
