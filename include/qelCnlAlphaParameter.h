#ifndef qelCnlAlphaParameter_h
#define qelCnlAlphaParameter_h

#include "qelBetaLikeParameter.h"
#include "qelTypes.h"

/// One cross-nested alpha: its parameter (named by the alpha key), the
/// nest name and the alternative name.
class qelCnlAlphaParameter {
 public:
  qelBetaLikeParameter alpha;
  qelString nestName;
  qelString altName;
};

#endif
