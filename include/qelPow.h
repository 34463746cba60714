#ifndef qelPow_h
#define qelPow_h

#include <cmath>

#include "qelTypes.h"

/// The power as the expression node "^" computes its value: 0 when the base
/// is 0 (whatever the exponent), the standard pow otherwise. The generated
/// estimator calls it for "^" in a formula, so that a base that is 0 at run
/// time gives the library's value there too.
inline qelReal qelPow(qelReal base, qelReal exponent) {
  return (base == 0.0) ? 0.0 : std::pow(base, exponent);
}

/// log(base) * base^exponent, the factor of the exponent's derivative in
/// the derivative of a power; 0 when the base is 0, where the node drops
/// that term (the standard functions would give 0 * -inf, not a number).
inline qelReal qelPowLog(qelReal base, qelReal exponent) {
  return (base == 0.0) ? 0.0 : std::log(base) * std::pow(base, exponent);
}

#endif
