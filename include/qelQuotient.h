#ifndef qelQuotient_h
#define qelQuotient_h

#include "qelTypes.h"

/// The quotient as the expression node "/" computes its value: 0 when the
/// numerator is 0, whatever the denominator (0 / 0 included), the plain
/// quotient otherwise. The generated estimator calls it for "/" in a
/// formula, so that a numerator that is 0 at run time gives the library's
/// value there too.
inline qelReal qelQuotient(qelReal numerator, qelReal denominator) {
  return (numerator == 0.0) ? 0.0 : numerator / denominator;
}

#endif
