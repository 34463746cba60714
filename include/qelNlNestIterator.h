#ifndef qelNlNestIterator_h
#define qelNlNestIterator_h

#include "qelBetaLikeParameter.h"
#include "qelNlNestDefinition.h"
#include "qelMapValueIterator.h"

// Walks the nested-logit nests in the byte order of their names; each item
// is a copy of the nest coefficient.
class qelNlNestIterator : public qelMapValueIterator<qelNlNestDefinition, qelBetaLikeParameter> {
 public:
  explicit qelNlNestIterator(container* m) : qelMapValueIterator(m, &parameterOf) {}

 private:
  static qelBetaLikeParameter parameterOf(const entry& e) {
    return e.second.nestCoef;
  }
};

#endif
