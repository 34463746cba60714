// What a constraint's miss at an optimiser's final point makes of the
// estimates, for the run driver's check of the constraints.

#include "qelConstraintMiss.h"

#include <cmath>
#include <limits>

qelConstraintMiss::qelConstraintMiss(const trVector& gradient, qelReal miss,
                                     qelReal multiplier,
                                     const qelVariables& units)
    : standardErrors(0.0), pushPerStandardError(0.0), gain(0.0) {
  const qelReal infinity = std::numeric_limits<qelReal>::infinity();
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < gradient.size() && i < units.size(); ++i) {
    if (gradient[i] == 0.0) continue;
    const qelReal step = gradient[i] * units[i];
    squares += step * step;
  }
  const qelReal sigma = std::sqrt(squares);
  pushPerStandardError =
      (multiplier == 0.0) ? 0.0 : std::fabs(multiplier) * sigma;
  if (miss == 0.0) return;
  standardErrors = miss / sigma;
  gain = std::fabs(multiplier) * miss +
         0.5 * standardErrors * standardErrors;
  if (std::isnan(gain)) gain = infinity;
}

bool qelConstraintMiss::isMet() const { return gain <= qelMissTolerance; }
