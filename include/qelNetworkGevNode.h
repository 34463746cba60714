#ifndef qelNetworkGevNode_h
#define qelNetworkGevNode_h

#include <ostream>
#include <set>
#include <vector>

#include "qelValueBlock.h"
#include "qelGEV.h"
#include "qelIterator.h"
#include "qelTypes.h"

/**
 * A node of the network GEV graph: a GEV generating function (nest or
 * alternative) with the operations of a graph node added.
 *
 * Network nodes evaluate at the point they are given: compute() prepares
 * nothing. The network GEV model creates every node, links them with
 * addSuccessor, gives the root the model's parameter count and deletes
 * each node once through this class. The specification's gnuplot writer
 * walks the graph with the structural operations.
 */
class qelNetworkGevNode : public qelGEV {
 public:
  qelNetworkGevNode() : nbrParameters(0) {}
  virtual ~qelNetworkGevNode() {}

  /// The count stored by setNbrParameters (meaningful on the root only).
  virtual unsigned long getNbrParameters();
  /// Does nothing: every operation computes in full when asked.
  virtual void compute(const std::vector<qelReal>* x,
                       const std::vector<qelReal>* param, const qelReal* mu,
                       const qelValueBlock<qelBoolean>& available,
                       qelBoolean secondDerivatives, qelError*& err);
  /// Refused with "Not yet implemented"; nothing is written.
  virtual void generateCppCode(std::ostream& out, qelBoolean secondDerivatives,
                               qelError*& err);

  /// Links `node` below this one through the link whose alpha is
  /// param[alphaIndex].
  virtual void addSuccessor(qelNetworkGevNode* node,
                            unsigned long alphaIndex) = 0;
  virtual unsigned long nSucc() = 0;
  virtual qelBoolean isRoot() = 0;
  /// "Nest" or "Alt".
  virtual qelString nodeType() const = 0;
  /// Position of the node's mu in param; qelBadId for the root.
  virtual unsigned long getMuIndex() = 0;
  virtual std::ostream& print(std::ostream& str) = 0;
  /// A new iterator over the successors, in the order they were added;
  /// the caller deletes it.
  virtual qelIterator<qelNetworkGevNode*>* getSuccessorsIterator() = 0;
  virtual qelBoolean isAlternative() = 0;
  virtual qelString getNodeName() = 0;
  /// Internal indices of the alternatives below the node (a copy).
  virtual std::set<unsigned long> getRelevantAlternatives() = 0;
  /// Whether alternative i lies below the node. The concrete nodes answer
  /// without copying their set, since the nests ask it on every call.
  virtual qelBoolean isAlternativeRelevant(unsigned long i);
  /// Whether every derivative in y_i is 0 below this node, known without
  /// a walk: i is not among the alternatives below it. A node below which
  /// no alternative lies at all is never skipped, so that a nest without
  /// successors is reported when an operation reaches it.
  virtual qelBoolean canSkipDerivativesIn(unsigned long i) = 0;

  void setNbrParameters(unsigned long n) { nbrParameters = n; }

 protected:
  unsigned long nbrParameters;
};

#endif
