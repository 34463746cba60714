#ifndef qelNetworkAlphaIterator_h
#define qelNetworkAlphaIterator_h

#include <map>
#include "qelTypes.h"
#include "qelIterator.h"
#include "qelBetaLikeParameter.h"
#include "qelNetworkGevLinkParameter.h"

// Walks the network GEV links in the byte order of their link names; each
// item is a copy of the link parameter record.
class qelNetworkAlphaIterator : public qelIterator<qelBetaLikeParameter> {
public:
  typedef std::map<qelString, qelNetworkGevLinkParameter> container;

  explicit qelNetworkAlphaIterator(container* m) : theMap(m) { first(); }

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
    return theCurrent->second.linkParameter;
  }

private:
  container* theMap;
  container::iterator theCurrent;
};

#endif
