#ifndef qelNetworkGevIterator_h
#define qelNetworkGevIterator_h

#include <vector>

#include "qelIterator.h"

class qelNetworkGevNode;

/// Walks a borrowed vector of network GEV nodes (a nest's successors), or
/// nothing when the vector is null (an alternative node): then it is done
/// at once and its item is null.
class qelNetworkGevIterator : public qelIterator<qelNetworkGevNode*> {
 public:
  explicit qelNetworkGevIterator(const std::vector<qelNetworkGevNode*>* v)
      : theVector(v), theCurrent(0) {}
  virtual ~qelNetworkGevIterator() {}
  virtual void first() {
    if (theVector != NULL) theCurrent = 0;
  }
  virtual void next() {
    if (theVector != NULL) ++theCurrent;
  }
  virtual qelBoolean isDone() {
    if (theVector == NULL) return qelTRUE;
    return (theCurrent >= theVector->size()) ? qelTRUE : qelFALSE;
  }
  virtual qelNetworkGevNode* currentItem() {
    if (theVector == NULL || theCurrent >= theVector->size()) return NULL;
    return (*theVector)[theCurrent];
  }

 private:
  const std::vector<qelNetworkGevNode*>* theVector;
  std::vector<qelNetworkGevNode*>::size_type theCurrent;
};

#endif
