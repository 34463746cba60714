#ifndef qelNlNestIterator_h
#define qelNlNestIterator_h

#include <map>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelBetaLikeParameter.h"
#include "qelNlNestDefinition.h"

// Walks the nested-logit nests in the byte order of their names; each item
// is a copy of the nest coefficient.
class qelNlNestIterator : public qelIterator<qelBetaLikeParameter> {
public:
  typedef std::map<qelString, qelNlNestDefinition> container;

  explicit qelNlNestIterator(container* m) : theMap(m) { first(); }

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
    return theCurrent->second.nestCoef;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
