#ifndef qelNetworkGevLinkParameter_h
#define qelNetworkGevLinkParameter_h

#include "qelBetaLikeParameter.h"
#include "qelTypes.h"

/// One network GEV link: its parameter (named aNode + "_" + bNode) and the
/// names of its two nodes.
class qelNetworkGevLinkParameter {
 public:
  qelBetaLikeParameter linkParameter;
  qelString aNodeName;
  qelString bNodeName;
  /// Line of the model file where the reader read the link; 0 when
  /// unknown.
  unsigned long line = 0;
};

#endif
