// The variables with which the log-likelihood does not change at a point,
// for the variance-covariance step.

#include "qelVanishingCurvature.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelActiveSetAtSolution.h"

qelReal qelVanishingCurvature::reach(qelReal x, qelReal lower, qelReal upper) {
  qelReal r = std::fabs(x);
  if (upper - x > r) r = upper - x;
  if (x - lower > r) r = x - lower;
  if (std::isnan(r)) r = std::numeric_limits<qelReal>::infinity();
  return (r > 0.0) ? r : std::numeric_limits<qelReal>::min();
}

qelVanishingCurvature::qelVanishingCurvature(const qelMyMatrix& h,
                                             const trVector& g,
                                             const trVector& x,
                                             const trVector& lower,
                                             const trVector& upper,
                                             qelReal f) {
  const qelReal rounding =
      qelEPSILON * ((std::isfinite(f) && std::fabs(f) > 1.0) ? std::fabs(f)
                                                             : 1.0);
  const unsigned long n = std::min<unsigned long>(
      std::min(h.nRows, h.nCols),
      std::min(std::min(g.size(), x.size()),
               std::min(lower.size(), upper.size())));
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal curvature = std::fabs(h.rowPtr[i][i]);
    const qelReal slope = std::fabs(g[i]);
    if (!std::isfinite(curvature)) continue;
    const qelReal r = reach(x[i], lower[i], upper[i]);
    // curvature r^2 / 2 <= rounding, compared so that no product
    // overflows.
    if (curvature > 0.0 && !(r <= std::sqrt(2.0 * rounding / curvature))) {
      continue;
    }
    flat.push_back(i);
    if (!std::isfinite(slope)) continue;
    // A maximum along it, in its standard error.
    if (slope > qelOptimalityTolerance * std::sqrt(curvature)) continue;
    // slope r + curvature r^2 / 2 <= rounding: r at most the root of
    // curvature t^2 / 2 + slope t = rounding.
    const qelReal root =
        (slope == 0.0 && curvature == 0.0)
            ? std::numeric_limits<qelReal>::infinity()
            : 2.0 * rounding /
                  (slope + std::sqrt(slope * slope + 2.0 * curvature * rounding));
    if (r <= root) constant.push_back(i);
  }
}
