#ifndef qelModulo_h
#define qelModulo_h

#include <cmath>
#include <limits>

#include "qelTypes.h"

/// Remainder of `left` divided by `right`, both truncated toward zero to
/// 32-bit signed integers; it has the sign of the left integer or is 0
/// (7 % 3 = 1, -7 % 3 = -1, 7 % -3 = 1, 7.9 % 3.2 = 1). NaN when it is
/// undefined: a right value that truncates to 0, or a value that is not
/// finite or lies outside the 32-bit range once truncated. The remainder
/// node computes with it, and the generated estimator calls it, so both
/// give the same value and neither can trap on a division by zero.
inline qelReal qelModulo(qelReal left, qelReal right) {
  const qelReal low = -2147483648.0;
  const qelReal high = 2147483647.0;
  qelReal l = std::trunc(left);
  qelReal r = std::trunc(right);
  if (!(l >= low && l <= high && r >= low && r <= high) || r == 0.0) {
    return std::numeric_limits<qelReal>::quiet_NaN();
  }
  // In 64 bits, so that the most negative 32-bit value modulo -1 gives 0.
  long long a = static_cast<long long>(l);
  long long b = static_cast<long long>(r);
  return static_cast<qelReal>(a % b);
}

#endif
