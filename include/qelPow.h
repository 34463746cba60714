#ifndef qelPow_h
#define qelPow_h

#include <cmath>
#include <limits>

#include "qelTypes.h"

/// The power as the expression node "^" computes its value: 0 when the base
/// is 0 (whatever the exponent), the standard pow otherwise. Where the node
/// fails, a power that is not finite, it is not a number: a NaN stays one
/// through the formula around it (the exponential of minus an infinite
/// power would be 0), so that the item fails as it does in the library.
/// The generated estimator calls it for "^" in a formula.
inline qelReal qelPow(qelReal base, qelReal exponent) {
  if (base == 0.0) {
    return 0.0;
  }
  const qelReal result = std::pow(base, exponent);
  return std::isfinite(result) ? result
                               : std::numeric_limits<qelReal>::quiet_NaN();
}

#endif
