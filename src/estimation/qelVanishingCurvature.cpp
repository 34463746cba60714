// The variables along which the log-likelihood has no curvature within its
// rounding, for the variance-covariance step.

#include "qelVanishingCurvature.h"

#include <cmath>

qelReal qelOwnSize(qelReal x) {
  const qelReal size = std::fabs(x);
  return (size > 1.0 && std::isfinite(size)) ? size : 1.0;
}

std::vector<unsigned long> qelVariablesOfVanishingCurvature(
    const qelMyMatrix& h, const trVector& x, qelReal f) {
  const qelReal rounding =
      qelEPSILON * ((std::isfinite(f) && std::fabs(f) > 1.0) ? std::fabs(f)
                                                             : 1.0);
  std::vector<unsigned long> flat;
  const unsigned long n = (h.nRows < h.nCols) ? h.nRows : h.nCols;
  for (unsigned long i = 0; i < n && i < x.size(); ++i) {
    const qelReal curvature = std::fabs(h.rowPtr[i][i]);
    const qelReal size = qelOwnSize(x[i]);
    // Compared as curvature <= 2 rounding / size^2, so that no product
    // overflows.
    if (std::isfinite(curvature) &&
        curvature <= 2.0 * rounding / size / size) {
      flat.push_back(i);
    }
  }
  return flat;
}
