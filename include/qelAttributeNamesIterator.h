#ifndef qelAttributeNamesIterator_h
#define qelAttributeNamesIterator_h

#include <vector>

#include "qelIndexRangeIterator.h"

// Walks the registered attribute names in id order; each item is a copy of
// the name (an empty name once the walk is done).
class qelAttributeNamesIterator
    : public qelIndexRangeIterator<qelString, qelString> {
 public:
  explicit qelAttributeNamesIterator(std::vector<qelString>* v)
      : qelIndexRangeIterator<qelString, qelString>(v, 0, qelBadId) {
    first();
  }

  qelString currentItem() override {
    if (isDone()) return qelString();
    return (*theVector)[theCurrent];
  }
};

#endif
