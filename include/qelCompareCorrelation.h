#ifndef qelCompareCorrelation_h
#define qelCompareCorrelation_h

#include "qelCorrelation.h"

/**
 * Order of the pairs in the correlation tables: increasing absolute t
 * statistic (a value that is not a number last), then coeff1, then coeff2.
 * A strict weak order whatever the values; two records of the same pair of
 * names are equivalent when their t statistics have one magnitude, as the
 * two orders of one pair have.
 */
class qelCompareCorrelation {
 public:
  bool operator()(const qelCorrelation& a, const qelCorrelation& b) const;
};

#endif
