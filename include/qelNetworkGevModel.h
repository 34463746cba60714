#ifndef qelNetworkGevModel_h
#define qelNetworkGevModel_h

#include <map>

#include "qelBetaLikeParameter.h"
#include "qelNetworkGevLinkParameter.h"
#include "qelTypes.h"

class qelGEV;

/**
 * The graph of a network GEV model, built over the specification's maps of
 * nodes and links (borrowed, never null). Only what the specification calls
 * is declared here.
 */
class qelNetworkGevModel {
 public:
  qelNetworkGevModel(std::map<qelString, qelBetaLikeParameter>* nodes,
                     std::map<qelString, qelNetworkGevLinkParameter>* links);
  virtual ~qelNetworkGevModel();
  /// The root node, the generating function of the model.
  qelGEV* getModel() const;
  /// Nodes plus links.
  unsigned long getNbrParameters() const;
};

#endif
