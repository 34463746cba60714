#ifndef qelGevPower_h
#define qelGevPower_h

#include <cmath>

#include "qelPower.h"
#include "qelTypes.h"

/// The power used by the nested and cross-nested generating functions: a
/// positive base is raised by the standard power, however small it is, so
/// that a utility far below the others keeps its tiny share instead of
/// being cut to 0; a result that is not finite gives 0, and a base that is
/// not positive follows qelPower. The generated estimator calls it too.
inline qelReal qelGevPower(qelReal base, qelReal exponent) {
  if (base > 0.0) {
    const qelReal r = std::pow(base, exponent);
    return std::isfinite(r) ? r : 0.0;
  }
  return qelPower(base, exponent);
}

#endif
