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

#endif
