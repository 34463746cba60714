#ifndef qelVectorIterator_h
#define qelVectorIterator_h

#include <vector>

#include "qelIndexRangeIterator.h"

/// Walks every element of a borrowed vector; the item is the element's address.
/// The vector is borrowed: never copied, changed or freed.
template <class T>
class qelVectorIterator : public qelIndexRangeIterator<T, T*> {
 public:
  explicit qelVectorIterator(std::vector<T>* v)
      : qelIndexRangeIterator<T, T*>(v, 0, qelBadId) {}
  virtual ~qelVectorIterator() {}
  virtual T* currentItem() { return &(*this->theVector)[this->theCurrent]; }
};

#endif
