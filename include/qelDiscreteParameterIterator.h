#ifndef qelDiscreteParameterIterator_h
#define qelDiscreteParameterIterator_h

#include <cassert>
#include <vector>

#include "qelDiscreteParameter.h"
#include "qelVectorIterator.h"

// Walks the parameters with a discrete distribution in declaration order.
// Unlike the other specification iterators it answers the stored element
// itself (borrowed), not a copy; NULL once the walk is done.
class qelDiscreteParameterIterator
    : public qelVectorIterator<qelDiscreteParameter> {
 public:
  explicit qelDiscreteParameterIterator(
      std::vector<qelDiscreteParameter>* dataPtr)
      : qelVectorIterator<qelDiscreteParameter>(dataPtr) {
    assert(dataPtr != NULL);
    first();
  }

  qelDiscreteParameter* currentItem() override {
    if (isDone()) return NULL;
    return qelVectorIterator<qelDiscreteParameter>::currentItem();
  }
};

#endif
