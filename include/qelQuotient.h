#ifndef qelQuotient_h
#define qelQuotient_h

#include <cmath>
#include <limits>

#include "qelTypes.h"

/// The quotient as the expression node "/" computes its value: 0 when the
/// numerator is 0, whatever the denominator (0 / 0 included), the plain
/// quotient otherwise. Where the node fails, a zero denominator or a
/// quotient that is not finite, it is not a number: a NaN stays one through
/// the formula around it (the exponential of minus an infinite quotient
/// would be 0), so that the item fails as it does in the library. The
/// generated estimator calls it for "/" in a formula.
inline qelReal qelQuotient(qelReal numerator, qelReal denominator) {
  if (numerator == 0.0) {
    return 0.0;
  }
  const qelReal result = numerator / denominator;
  return std::isfinite(result) ? result
                               : std::numeric_limits<qelReal>::quiet_NaN();
}

#endif
