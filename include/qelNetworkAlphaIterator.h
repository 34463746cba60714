#ifndef qelNetworkAlphaIterator_h
#define qelNetworkAlphaIterator_h

#include "qelBetaLikeParameter.h"
#include "qelNetworkGevLinkParameter.h"
#include "qelMapValueIterator.h"

// Walks the network GEV links in the byte order of their link names; each
// item is a copy of the link parameter record.
class qelNetworkAlphaIterator : public qelMapValueIterator<qelNetworkGevLinkParameter, qelBetaLikeParameter> {
 public:
  explicit qelNetworkAlphaIterator(container* m) : qelMapValueIterator(m, &parameterOf) {}

 private:
  static qelBetaLikeParameter parameterOf(const entry& e) {
    return e.second.linkParameter;
  }
};

#endif
