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
  /// Estimated parameters and standard errors; a zero of either sign as 0.
  qelString formatParameters(qelReal value);
  /// t statistics and p-values; a zero of either sign as 0 (the t of an
  /// estimate held at 0).
  qelString formatTTests(qelReal value);
  /// Summary statistics: always fixed decimals.
  qelString formatStats(qelReal value);
  /// x, but 0 for a zero of either sign: a value held at 0 from below (a
  /// class probability, an alpha at its bound) is printed "0", never "-0".
  static qelReal withoutNegativeZero(qelReal x) { return x == 0.0 ? 0.0 : x; }
};

#endif
