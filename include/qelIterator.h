#ifndef qelIterator_h
#define qelIterator_h

#include "qelTypes.h"

/// The one walking interface: first(); while (!isDone()) { currentItem(); next(); }
template <class T>
class qelIterator {
 public:
  qelIterator() {}
  virtual ~qelIterator() {}
  virtual void first() = 0;
  virtual void next() = 0;
  virtual qelBoolean isDone() = 0;
  virtual T currentItem() = 0;
};

#endif
