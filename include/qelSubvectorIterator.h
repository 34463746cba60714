#ifndef qelSubvectorIterator_h
#define qelSubvectorIterator_h

#include <vector>

#include "qelIndexRangeIterator.h"

/// Walks the elements of a borrowed vector from index first up to, not including, last; the item is the element's address.
/// The vector is borrowed: never copied, changed or freed.
template <class T>
class qelSubvectorIterator : public qelIndexRangeIterator<T, T*> {
 public:
  qelSubvectorIterator(std::vector<T>* v, unsigned long first, unsigned long last)
      : qelIndexRangeIterator<T, T*>(v, first, last) {}
  virtual ~qelSubvectorIterator() {}
  virtual T* currentItem() { return &(*this->theVector)[this->theCurrent]; }
};

#endif
