// The variables along which the log-likelihood keeps rising where the
// optimiser stopped, for the variance-covariance step.

#include "qelUnattainedMaximum.h"

#include <algorithm>
#include <cmath>

#include "qelOptimalityTolerances.h"

qelUnattainedMaximum::qelUnattainedMaximum(
    const qelVariables& units, const trVector& lagrangian,
    const trVector& bhhh, const std::vector<unsigned long>& candidates,
    const trVector& x, const std::vector<unsigned long>& flat,
    bool scoresTell) {
  for (unsigned long i : candidates) {
    if (i >= units.size() || i >= lagrangian.size() || i >= x.size()) {
      continue;
    }
    const qelReal b = (i < bhhh.size()) ? bhhh[i] : -1.0;
    const qelReal l = std::fabs(lagrangian[i]);
    const bool scores = scoresTell && b > 0.0 && std::isfinite(b);
    if (!std::isfinite(l)) continue;
    // The ascent, along -l, leads away from 0.
    if (!(x[i] * lagrangian[i] < 0.0)) continue;
    // A maximum along it, in its unit.
    if (std::isfinite(units[i]) && l * units[i] <= qelOptimalityTolerance) {
      // The gradient at least the spread of the scores.
      if (scores && !(l < std::sqrt(b))) found.push_back(i);
      continue;
    }
    if (std::binary_search(flat.begin(), flat.end(), i)) {
      flatAwayFrom.push_back(i);
      continue;
    }
    if (scores && std::isfinite(units[i]) && !(l < std::sqrt(b)) &&
        b * units[i] * units[i] <= narrowScores) {
      steepAwayFrom.push_back(i);
    }
  }
}
