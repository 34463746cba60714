#ifndef qelCnlAlphaIterator_h
#define qelCnlAlphaIterator_h

#include "qelBetaLikeParameter.h"
#include "qelCnlAlphaParameter.h"
#include "qelMapValueIterator.h"

// Walks the cross-nested alphas in the byte order of their alpha names;
// each item is a copy of the alpha parameter record.
class qelCnlAlphaIterator : public qelMapValueIterator<qelCnlAlphaParameter, qelBetaLikeParameter> {
 public:
  explicit qelCnlAlphaIterator(container* m) : qelMapValueIterator(m, &parameterOf) {}

 private:
  static qelBetaLikeParameter parameterOf(const entry& e) {
    return e.second.alpha;
  }
};

#endif
