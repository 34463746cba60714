#include "qelDiscreteDistribution.h"

#include <cmath>

#include "qelError.h"
#include "qelUniform.h"

qelDiscreteDistribution::qelDiscreteDistribution(const qelVariables* w,
                                                 qelUniform* u)
    : weights(w), uniform(u) {}

unsigned long qelDiscreteDistribution::operator()() {
  if (uniform == NULL || weights == NULL) {
    return qelBadId;
  }
  const unsigned long n = weights->size();
  qelReal total = 0.0;
  for (qelReal w : *weights) {
    total += w;
  }
  qelError* err = NULL;
  const qelReal u = uniform->getUniform(err);
  delete err;
  if (!(total > 0.0) || !std::isfinite(total)) {
    return n;
  }
  qelReal cumulative = 0.0;
  unsigned long lastPositive = n;
  for (unsigned long i = 0; i < n; ++i) {
    cumulative += (*weights)[i] / total;
    if ((*weights)[i] > 0.0) {
      lastPositive = i;
    }
    if (cumulative > u) {
      return i;
    }
  }
  // Rounding left the cumulative sum just below u: the last category that
  // can be drawn, never an index past the weights.
  return lastPositive;
}
