#ifndef qelDiscreteDistribution_h
#define qelDiscreteDistribution_h

#include "qelTypes.h"
#include "qelVariables.h"

class qelUniform;

/// Draws an index with probability proportional to non-negative weights,
/// one uniform number per draw. Both pointers are borrowed; the weights are
/// read afresh at every draw.
class qelDiscreteDistribution {
 public:
  qelDiscreteDistribution(const qelVariables* weights, qelUniform* uniform);
  /// The index drawn; qelBadId without weights or source. When the
  /// normalised weights add up to slightly less than one and the number
  /// lies above their sum, the last index with a positive weight. Weights
  /// that sum to zero or are not finite give the number of weights.
  unsigned long operator()();

 private:
  const qelVariables* weights;
  qelUniform* uniform;
};

#endif
