#ifndef qelFormatRealNumbers_h
#define qelFormatRealNumbers_h

#include "qelTypes.h"

/// Number formats of the reports. The report formats read their settings at
/// every call.
class qelFormatRealNumbers {
 public:
  /// Forced signed scientific notation when scientific is non-zero, else
  /// significant digits when significantDigits is non-zero, else fixed
  /// decimals; digits is the precision of the chosen notation.
  qelString format(short scientific, short significantDigits,
                   unsigned short digits, qelReal value);
  /// Estimated parameters and standard errors.
  qelString formatParameters(qelReal value);
  /// t statistics and p-values.
  qelString formatTTests(qelReal value);
  /// Summary statistics: always fixed decimals.
  qelString formatStats(qelReal value);
};

#endif
