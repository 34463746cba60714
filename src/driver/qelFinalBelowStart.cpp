// The comparison of an estimation's final log-likelihood with that of its
// starting point (qelFinalBelowStart).

#include "qelFinalBelowStart.h"

#include <algorithm>
#include <cmath>

#include "qelFormatRealNumbers.h"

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

// `value` in fixed notation with `decimals` decimals, as the reports write
// their log-likelihoods.
qelString fixed(long decimals, qelReal value) {
  return qelFormatRealNumbers().format(0, 0,
                                       static_cast<unsigned short>(decimals),
                                       value);
}

}  // namespace

qelFinalBelowStart::qelFinalBelowStart(qelReal initial, qelReal final,
                                       long decimals)
    : initialValue(initial),
      finalValue(final),
      reportDecimals(decimals),
      difference(initial - final),
      below(difference > roundingOf(initial, decimals)) {}

long qelFinalBelowStart::decimalsApart() const {
  long apart = std::min(std::max(0L, reportDecimals), maxDecimals);
  while (apart < maxDecimals &&
         fixed(apart, initialValue) == fixed(apart, finalValue)) {
    ++apart;
  }
  return apart;
}

const char* qelFinalBelowStart::endedAt(bool projected) {
  return projected ? " ended off the constraints, and the nearest point that "
                     "meets them has a log-likelihood of "
                   : " ended at a log-likelihood of ";
}

qelString qelFinalBelowStart::endedBelowText(bool projected) const {
  const long apart = decimalsApart();
  // The optimiser's end has a log-likelihood of its own, which the
  // projection's message gives: F is the projection's.
  return qelString("It") + endedAt(projected) + fixed(apart, finalValue) +
         ", " + fixed(apart, difference) +
         " below that of its starting point, " + fixed(apart, initialValue);
}
