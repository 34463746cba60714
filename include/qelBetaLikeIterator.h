#ifndef qelBetaLikeIterator_h
#define qelBetaLikeIterator_h

#include <map>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelBetaLikeParameter.h"

// Walks a map of parameter records (betas, scales, cross-nested nests,
// network nodes) in the byte order of the names. The map is borrowed from
// the specification; each item is a copy of the stored record.
class qelBetaLikeIterator : public qelIterator<qelBetaLikeParameter> {
public:
  typedef std::map<qelString, qelBetaLikeParameter> container;

  explicit qelBetaLikeIterator(container* m) : theMap(m) { first(); }

  void first() override {
    if (theMap != NULL) theCurrent = theMap->begin();
  }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theMap == NULL || theCurrent == theMap->end()) ? qelTRUE : qelFALSE;
  }
  qelBetaLikeParameter currentItem() override {
    if (isDone()) return qelBetaLikeParameter();
    return theCurrent->second;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
