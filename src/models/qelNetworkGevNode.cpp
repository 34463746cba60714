// What every node of the network GEV graph shares: the parameter count
// kept on the root, the empty preparation step, the refusal to write C++
// code and the relevance test through the node's own set.

#include "qelNetworkGevNode.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"

unsigned long qelNetworkGevNode::getNbrParameters() { return nbrParameters; }

void qelNetworkGevNode::compute(const std::vector<qelReal>*,
                                const std::vector<qelReal>*, const qelReal*,
                                const qelValueBlock<qelBoolean>&, qelBoolean,
                                qelError*&) {}

void qelNetworkGevNode::generateCppCode(std::ostream&, qelBoolean,
                                        qelError*& err) {
  err = new qelErrMiscError("Not yet implemented");
  WARNING(err->describe());
}

qelBoolean qelNetworkGevNode::isAlternativeRelevant(unsigned long i) {
  const std::set<unsigned long> relevant = getRelevantAlternatives();
  return (relevant.find(i) != relevant.end()) ? qelTRUE : qelFALSE;
}
