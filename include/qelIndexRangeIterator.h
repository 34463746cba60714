#ifndef qelIndexRangeIterator_h
#define qelIndexRangeIterator_h

#include <vector>

#include "qelIterator.h"
#include "qelTypes.h"

/// Common walk of the borrowing vector iterators: the indices from a first
/// index up to, not including, a last index, never past the size of the
/// borrowed vector as read at each test. The vector may be null (always
/// done) and may grow between walks. A range that is empty or reversed, or
/// that begins beyond the size, gives no item.
template <class E, class Item>
class qelIndexRangeIterator : public qelIterator<Item> {
 public:
  qelIndexRangeIterator(std::vector<E>* v, unsigned long firstIndex,
                        unsigned long lastIndex)
      : theVector(v), theCurrent(lastIndex), theFirstIndex(firstIndex),
        theLastIndex(lastIndex) {}
  virtual ~qelIndexRangeIterator() {}
  virtual void first() {
    if (theVector != nullptr) {
      theCurrent = theFirstIndex;
    }
  }
  virtual void next() { ++theCurrent; }
  virtual qelBoolean isDone() {
    if (theVector == nullptr) {
      return qelTRUE;
    }
    if (theCurrent >= theLastIndex) {
      return qelTRUE;
    }
    if (theCurrent >= static_cast<unsigned long>(theVector->size())) {
      return qelTRUE;
    }
    return qelFALSE;
  }

 protected:
  std::vector<E>* theVector;
  unsigned long theCurrent;
  unsigned long theFirstIndex;
  unsigned long theLastIndex;
};

#endif
