#ifndef KESTRUM_VARIANCESTEP_TEST_HELPERS_H
#define KESTRUM_VARIANCESTEP_TEST_HELPERS_H

#include <vector>

#include "qelDirectionVerdicts.h"
#include "qelVarianceStep.h"

namespace esttest {

// The variables that the step took out along an upward curvature, as its
// verdicts say (the one verdict that takes them out), in increasing order.
inline std::vector<unsigned long> takenOutAlongUpward(
    const qelVarianceStep& step) {
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.takesOut) return v.variables;
  }
  return {};
}

}  // namespace esttest

#endif
