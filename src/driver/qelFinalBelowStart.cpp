// The comparison of an estimation's final log-likelihood with that of its
// starting point (qelFinalBelowStart).

#include "qelFinalBelowStart.h"

#include <cmath>

qelFinalBelowStart::qelFinalBelowStart(qelReal initial, qelReal final)
    : difference(initial - final),
      below(difference > rounding * std::fmax(1.0, std::fabs(initial))) {}
