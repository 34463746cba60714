#ifndef qelDiscreteTerm_h
#define qelDiscreteTerm_h

#include "qelTypes.h"

class qelArithRandom;
class qelBetaLikeParameter;

/// One mass point of a discrete distribution: its mass-point parameter
/// and its probability parameter (borrowed records of the beta map).
class qelDiscreteTerm {
 public:
  qelDiscreteTerm()
      : massPoint(NULL), probability(NULL), random(qelFALSE),
        massPointRandom(NULL) {}

  qelBetaLikeParameter* massPoint;
  qelBetaLikeParameter* probability;
  /// A random mass point; never set by this system.
  qelBoolean random;
  qelArithRandom* massPointRandom;
};

#endif
