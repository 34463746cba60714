#ifndef qelSubvectorPtrIterator_h
#define qelSubvectorPtrIterator_h

#include <vector>

#include "qelIndexRangeIterator.h"

/// Walks the entries of a borrowed vector of pointers from index first up to, not including, last; the item is the stored pointer.
/// The vector is borrowed: never copied, changed or freed.
template <class T>
class qelSubvectorPtrIterator : public qelIndexRangeIterator<T*, T*> {
 public:
  qelSubvectorPtrIterator(std::vector<T*>* v, unsigned long first, unsigned long last)
      : qelIndexRangeIterator<T*, T*>(v, first, last) {}
  virtual ~qelSubvectorPtrIterator() {}
  virtual T* currentItem() { return (*this->theVector)[this->theCurrent]; }
};

#endif
