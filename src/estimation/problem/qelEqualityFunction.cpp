// The rounding of a nonlinear equality's value, and the equality read
// from its function (qelEqualityFunction.h).

#include "qelEqualityFunction.h"

#include <cmath>

#include "qelError.h"
#include "trFunction.h"

// The size of the sum behind the value is taken as |value| plus each |gradient[i] * x[i]|, and one
// qelEPSILON of it is allowed per non-zero term, plus two. With value 0, gradient (2, 0) and x (3,
// 5), size is 6, terms is 1 and the result 18 qelEPSILON.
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

qelEqualityFunction qelEqualityOf(trFunction* h, unsigned long n,
                                  qelError** err) {
  // The caller's error pointer is captured by address, so it must outlive the returned function.
  return [h, n, err](const trVector& y, qelReal* value, trVector* gradient) {
    if (*err != NULL) return false;
    trVector point = y;
    qelBoolean success = qelTRUE;
    *value = h->getFunction(&point, &success, *err);
    if (*err != NULL || !success) return false;
    if (gradient == nullptr) return true;
    gradient->assign(point.size(), 0.0);
    h->getGradient(&point, gradient, &success, *err);
    if (*err != NULL || !success) return false;
    // Cut or padded with zeros to n entries.
    gradient->resize(n, 0.0);
    return true;
  };
}
