#ifndef qelDiscreteParameterIterator_h
#define qelDiscreteParameterIterator_h

#include <cassert>
#include <vector>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelDiscreteParameter.h"

// Walks the parameters with a discrete distribution in declaration order.
// Unlike the other specification iterators it answers the stored element
// itself (borrowed), not a copy.
class qelDiscreteParameterIterator : public qelIterator<qelDiscreteParameter*> {
public:
  explicit qelDiscreteParameterIterator(std::vector<qelDiscreteParameter>* dataPtr)
      : theVector(dataPtr), theCurrent(0) {
    assert(dataPtr != NULL);
  }

  void first() override { theCurrent = 0; }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theVector == NULL || theCurrent >= theVector->size()) ? qelTRUE
                                                                   : qelFALSE;
  }
  qelDiscreteParameter* currentItem() override {
    if (isDone()) return NULL;
    return &(*theVector)[theCurrent];
  }

private:
  std::vector<qelDiscreteParameter>* theVector;
  std::vector<qelDiscreteParameter>::size_type theCurrent;
};

#endif
