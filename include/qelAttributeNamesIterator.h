#ifndef qelAttributeNamesIterator_h
#define qelAttributeNamesIterator_h

#include <vector>
#include "qelTypes.h"
#include "qelIterator.h"

// Walks the registered attribute names in id order; each item is a copy of
// the name.
class qelAttributeNamesIterator : public qelIterator<qelString> {
public:
  explicit qelAttributeNamesIterator(std::vector<qelString>* v)
      : theVector(v), theCurrent(0) {}

  void first() override { theCurrent = 0; }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theVector == NULL || theCurrent >= theVector->size()) ? qelTRUE
                                                                   : qelFALSE;
  }
  qelString currentItem() override {
    if (isDone()) return qelString();
    return (*theVector)[theCurrent];
  }

private:
  std::vector<qelString>* theVector;
  std::vector<qelString>::size_type theCurrent;
};

#endif
