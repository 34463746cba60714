#ifndef qelAdditiveUtility_h
#define qelAdditiveUtility_h

#include "qelUtility.h"

/// The sum of component utilities, kept by pointer in the order added.
class qelAdditiveUtility : public qelUtility {
 public:
  qelAdditiveUtility();
  /// Appends a component.
  void addUtility(qelUtility* u);
};

#endif
