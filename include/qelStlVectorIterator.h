#ifndef qelStlVectorIterator_h
#define qelStlVectorIterator_h

#include <vector>

#include "qelIterator.h"

/// Walks its own copy of a vector, taken at construction; the item is a copy
/// of the element.
template <class T>
class qelStlVectorIterator : public qelIterator<T> {
 public:
  explicit qelStlVectorIterator(const std::vector<T>& v)
      : theCurrent(0), theVector(v) {
    theCurrent = theVector.size();
  }
  virtual ~qelStlVectorIterator() {}
  virtual void first() { theCurrent = 0; }
  virtual void next() { ++theCurrent; }
  virtual qelBoolean isDone() {
    return (theCurrent >= theVector.size()) ? qelTRUE : qelFALSE;
  }
  virtual T currentItem() { return theVector[theCurrent]; }

 private:
  typename std::vector<T>::size_type theCurrent;
  std::vector<T> theVector;
};

#endif
