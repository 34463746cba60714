#ifndef qelNlNestDefinition_h
#define qelNlNestDefinition_h

#include <list>

#include "qelBetaLikeParameter.h"

/// One nested-logit nest: its coefficient (named like the nest) and the
/// user ids of its alternatives in the order declared.
class qelNlNestDefinition {
 public:
  qelBetaLikeParameter nestCoef;
  std::list<long> altIds;
};

#endif
