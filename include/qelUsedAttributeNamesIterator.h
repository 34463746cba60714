#ifndef qelUsedAttributeNamesIterator_h
#define qelUsedAttributeNamesIterator_h

#include <map>
#include <utility>
#include "qelTypes.h"
#include "qelIterator.h"

// Walks the attributes used by the model, in the byte order of their names;
// each item is a copy of the pair (attribute name, attribute id).
class qelUsedAttributeNamesIterator
    : public qelIterator<std::pair<qelString, unsigned long> > {
public:
  typedef std::map<qelString, unsigned long> container;

  explicit qelUsedAttributeNamesIterator(container* m) : theMap(m) { first(); }

  void first() override {
    if (theMap != NULL) theCurrent = theMap->begin();
  }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theMap == NULL || theCurrent == theMap->end()) ? qelTRUE : qelFALSE;
  }
  std::pair<qelString, unsigned long> currentItem() override {
    if (isDone()) return std::pair<qelString, unsigned long>(qelString(), 0);
    return *theCurrent;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
