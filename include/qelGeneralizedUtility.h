#ifndef qelGeneralizedUtility_h
#define qelGeneralizedUtility_h

#include "qelUtility.h"

/// The nonlinear utilities of the [GeneralizedUtilities] section.
class qelGeneralizedUtility : public qelUtility {
 public:
  qelGeneralizedUtility();
};

#endif
