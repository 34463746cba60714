#ifndef qelFullCnlAlphaIterator_h
#define qelFullCnlAlphaIterator_h

#include <map>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelCnlAlphaParameter.h"

// Walks the cross-nested alphas in the byte order of their alpha names;
// each item is a copy of the whole record (alpha, nest name, alternative).
class qelFullCnlAlphaIterator : public qelIterator<qelCnlAlphaParameter> {
public:
  typedef std::map<qelString, qelCnlAlphaParameter> container;

  explicit qelFullCnlAlphaIterator(container* m) : theMap(m) { first(); }

  void first() override {
    if (theMap != NULL) theCurrent = theMap->begin();
  }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theMap == NULL || theCurrent == theMap->end()) ? qelTRUE : qelFALSE;
  }
  qelCnlAlphaParameter currentItem() override {
    if (isDone()) return qelCnlAlphaParameter();
    return theCurrent->second;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
