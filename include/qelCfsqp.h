#ifndef qelCfsqp_h
#define qelCfsqp_h

#include "qelTypes.h"

/**
 * The CFSQP optimiser as the run driver sees it before a run: whether the
 * CFSQP routines take part in the build. They do not, so a run that asks
 * for "CFSQP" is refused when its settings are read.
 */
class qelCfsqp {
 public:
  static qelBoolean isAvailable() { return qelFALSE; }
};

#endif
