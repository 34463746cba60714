/*
 * Power that returns 0 for a near-zero base, even with exponent 0, and for a result that is
 * infinite or NaN.
 */
#include "qelPower.h"

#include <cmath>

qelReal qelPower(qelReal x, qelReal y) {
  if (std::fabs(x) < qelEPSILON) {
    return 0.0;
  }
  qelReal r = std::pow(x, y);
  if (!std::isfinite(r)) {
    return 0.0;
  }
  return r;
}
