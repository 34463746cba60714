#ifndef qelDiscreteParameter_h
#define qelDiscreteParameter_h

#include <vector>

#include "qelDiscreteTerm.h"
#include "qelTypes.h"

class qelBetaLikeParameter;

/// A parameter with a discrete distribution: its name, its record in the
/// beta map (borrowed, set by the indexing) and its mass points.
class qelDiscreteParameter {
 public:
  qelDiscreteParameter() : parameter(NULL) {}

  qelString name;
  qelBetaLikeParameter* parameter;
  std::vector<qelDiscreteTerm> terms;
};

#endif
