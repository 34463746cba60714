// The comparison of an estimation's final log-likelihood with that of its
// starting point (qelFinalBelowStart).

#include "qelFinalBelowStart.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest drop that the two evaluations and the reports' figures
// leave unseen.
qelReal roundingOf(qelReal initial, long decimals) {
  const qelReal sums = qelFinalBelowStart::rounding *
                       std::fmax(1.0, std::fabs(initial));
  const qelReal shown =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  return std::fmax(sums, shown);
}

}  // namespace

qelFinalBelowStart::qelFinalBelowStart(qelReal initial, qelReal final,
                                       long decimals)
    : difference(initial - final),
      below(difference > roundingOf(initial, decimals)) {}
