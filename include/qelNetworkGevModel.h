#ifndef qelNetworkGevModel_h
#define qelNetworkGevModel_h

#include <map>
#include <memory>

#include "qelBetaLikeParameter.h"
#include "qelNetworkGevLinkParameter.h"
#include "qelTypes.h"

class qelGEV;
class qelNetworkGevNode;

/**
 * The network GEV model: the specification's node and link tables turned
 * into a graph of nests and alternative nodes under the root "__ROOT",
 * whose generating function is the model's.
 *
 * A node-map entry named after an alternative becomes an alternative node,
 * any other a nest; its mu index is the id of its parameter. Each link
 * makes its b-node a successor of its a-node (of the root when the a-node
 * is not in the node map), through the link parameter's id. The model owns
 * every node and deletes each once; the two maps are borrowed and must
 * outlive it. The specification builds one on request (after indexing,
 * which refuses cyclic links) and keeps it.
 */
class qelNetworkGevModel {
 public:
  /// Builds the whole graph. A link to a node that is not in the node map
  /// ends the process: "Node " + name + " unknown", exit status -1.
  qelNetworkGevModel(const std::map<qelString, qelBetaLikeParameter>* nodes,
                     const std::map<qelString, qelNetworkGevLinkParameter>* links);
  ~qelNetworkGevModel();
  qelNetworkGevModel(const qelNetworkGevModel&) = delete;
  qelNetworkGevModel& operator=(const qelNetworkGevModel&) = delete;

  /// The root as the model's generating function (borrowed).
  qelGEV* getModel() const;
  /// The root as a node of the graph (borrowed).
  qelNetworkGevNode* getRoot() const;
  /// Node-map entries plus links, counted now; 0 without maps.
  unsigned long getNbrParameters() const;

 private:
  std::unique_ptr<qelNetworkGevNode> theRoot;
  const std::map<qelString, qelBetaLikeParameter>* theNodeParameters;
  const std::map<qelString, qelNetworkGevLinkParameter>* theLinkParameters;
  /// Every node but the root, by the id of its parameter.
  std::map<unsigned long, std::unique_ptr<qelNetworkGevNode> > theNodes;
};

#endif
