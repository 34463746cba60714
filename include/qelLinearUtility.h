#ifndef qelLinearUtility_h
#define qelLinearUtility_h

#include "qelUtility.h"

/// The utility that is linear in the parameters, of every alternative.
class qelLinearUtility : public qelUtility {
 public:
  /// `withRandomCoefficients` is not 0 when the model has random
  /// coefficients.
  explicit qelLinearUtility(short withRandomCoefficients);
};

#endif
