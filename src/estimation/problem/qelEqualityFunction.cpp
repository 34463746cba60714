// The rounding of a nonlinear equality's value (qelEqualityFunction.h).

#include "qelEqualityFunction.h"

#include <cmath>

qelReal qelRoundingOfValue(qelReal value, const trVector& gradient,
                           const trVector& x) {
  qelReal size = std::fabs(value);
  unsigned long terms = 0;
  for (unsigned long i = 0; i < gradient.size() && i < x.size(); ++i) {
    if (gradient[i] == 0.0) continue;
    ++terms;
    size += std::fabs(gradient[i] * x[i]);
  }
  return static_cast<qelReal>(terms + 2) * qelEPSILON * size;
}
