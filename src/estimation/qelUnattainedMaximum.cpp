// The variables along which the log-likelihood keeps rising where the
// optimiser stopped, for the variance-covariance step.

#include "qelUnattainedMaximum.h"

#include <cmath>

#include "qelActiveSetAtSolution.h"

qelUnattainedMaximum::qelUnattainedMaximum(
    const qelVariables& units, const trVector& lagrangian,
    const trVector& bhhh, const std::vector<unsigned long>& candidates,
    const trVector& x) {
  for (unsigned long i : candidates) {
    if (i >= units.size() || i >= lagrangian.size() || i >= bhhh.size() ||
        i >= x.size()) {
      continue;
    }
    const qelReal b = bhhh[i];
    const qelReal l = std::fabs(lagrangian[i]);
    if (!(b > 0.0) || !std::isfinite(b) || !std::isfinite(l) ||
        !std::isfinite(units[i])) {
      continue;
    }
    // A maximum along it, in its unit.
    if (l * units[i] > qelOptimalityTolerance) continue;
    // The gradient at least the spread of the scores.
    if (l < std::sqrt(b)) continue;
    // The ascent, along -l, leads away from 0.
    if (!(x[i] * lagrangian[i] < 0.0)) continue;
    found.push_back(i);
  }
}
