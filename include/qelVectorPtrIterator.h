#ifndef qelVectorPtrIterator_h
#define qelVectorPtrIterator_h

#include <vector>

#include "qelIndexRangeIterator.h"

/// Walks every entry of a borrowed vector of pointers; the item is the stored pointer.
/// The vector is borrowed: never copied, changed or freed.
template <class T>
class qelVectorPtrIterator : public qelIndexRangeIterator<T*, T*> {
 public:
  explicit qelVectorPtrIterator(std::vector<T*>* v)
      : qelIndexRangeIterator<T*, T*>(v, 0, qelBadId) {}
  virtual ~qelVectorPtrIterator() {}
  virtual T* currentItem() { return (*this->theVector)[this->theCurrent]; }
};

#endif
