// Builds the network GEV graph from the specification's node and link
// tables and owns its nodes.

#include "qelNetworkGevModel.h"

#include <cassert>

#include "qelDisplay.h"
#include "qelModelSpec.h"
#include "qelNetworkGevAlt.h"
#include "qelNetworkGevNest.h"

qelNetworkGevModel::qelNetworkGevModel(
    const std::map<qelString, qelBetaLikeParameter>* nodes,
    const std::map<qelString, qelNetworkGevLinkParameter>* links)
    : theNodeParameters(nodes), theLinkParameters(links) {
  assert(nodes != NULL && "nodes != NULL");
  assert(links != NULL && "links != NULL");
  qelModelSpec* spec = qelModelSpec::the();
  theRoot.reset(new qelNetworkGevNest(spec->rootNodeName, qelBadId));
  theRoot->setNbrParameters(getNbrParameters());

  for (const auto& e : *nodes) {
    const qelString& name = e.first;
    // An entry under the root's name has no id; indexing refuses it.
    if (name == spec->rootNodeName) continue;
    DEBUG_MESSAGE("Create node " << name);
    const unsigned long altIndex = spec->getAltInternalId(name);
    DEBUG_MESSAGE("Alternative= " << altIndex);
    const unsigned long id = e.second.id;
    if (altIndex == qelBadId) {
      theNodes[id].reset(new qelNetworkGevNest(name, id));
    } else {
      theNodes[id].reset(new qelNetworkGevAlt(name, id, altIndex));
    }
  }

  for (const auto& e : *links) {
    const qelNetworkGevLinkParameter& link = e.second;
    const unsigned long aId = spec->getNetworkGevNodeId(link.aNodeName);
    const unsigned long bId = spec->getNetworkGevNodeId(link.bNodeName);
    const auto b = theNodes.find(bId);
    if (b == theNodes.end()) {
      FATAL_MESSAGE("Node " << link.bNodeName << " unknown");
    }
    const auto a = theNodes.find(aId);
    qelNetworkGevNode* upper = (a == theNodes.end()) ? theRoot.get()
                                                     : a->second.get();
    upper->addSuccessor(b->second.get(), link.linkParameter.id);
  }

  // The nests keep the alternatives below them; gathered now that every
  // link is in place, so that no evaluation fills them.
  theRoot->getRelevantAlternatives();
  for (const auto& e : theNodes) e.second->getRelevantAlternatives();
  DEBUG_MESSAGE("Network GEV model has been built");
}

qelNetworkGevModel::~qelNetworkGevModel() {
  theRoot.reset();
  theNodes.clear();
}

qelGEV* qelNetworkGevModel::getModel() const { return theRoot.get(); }

qelNetworkGevNode* qelNetworkGevModel::getRoot() const { return theRoot.get(); }

unsigned long qelNetworkGevModel::getNbrParameters() const {
  if (theNodeParameters == NULL || theLinkParameters == NULL) return 0;
  return theNodeParameters->size() + theLinkParameters->size();
}
