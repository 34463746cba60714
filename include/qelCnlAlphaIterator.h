#ifndef qelCnlAlphaIterator_h
#define qelCnlAlphaIterator_h

#include <map>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelBetaLikeParameter.h"
#include "qelCnlAlphaParameter.h"

// Walks the cross-nested alphas in the byte order of their alpha names;
// each item is a copy of the alpha parameter record.
class qelCnlAlphaIterator : public qelIterator<qelBetaLikeParameter> {
public:
  typedef std::map<qelString, qelCnlAlphaParameter> container;

  explicit qelCnlAlphaIterator(container* m) : theMap(m) { first(); }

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
    return theCurrent->second.alpha;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
