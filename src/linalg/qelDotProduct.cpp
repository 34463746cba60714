// The dot product of two vectors of reals, the one that the optimisers'
// steps, the variance-covariance step and the run driver's projections
// share.

#include "qelDotProduct.h"

qelReal qelDot(const qelVariables& a, const qelVariables& b) {
  const unsigned long n = (a.size() < b.size()) ? a.size() : b.size();
  qelReal sum = 0.0;
  for (unsigned long i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}
