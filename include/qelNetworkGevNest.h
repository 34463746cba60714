#ifndef qelNetworkGevNest_h
#define qelNetworkGevNest_h

#include <ostream>
#include <set>
#include <vector>

#include "qelValueBlock.h"
#include "qelNetworkGevNode.h"
#include "qelTypes.h"

/**
 * An inner node of the network GEV graph, the root included:
 *   G_n = sum over the successors s of alpha_s G_s^(mu_n/mu_s),
 * with alpha_s = param[alphaIndices[s]], mu_s = param[s->getMuIndex()] and
 * mu_n = *mu at the root (muIndex == qelBadId), param[muIndex] elsewhere.
 * A successor whose value is exactly 0 adds nothing.
 *
 * Every value and derivative is computed afresh by recursion over the
 * successors, which the nest borrows (the network GEV model owns every
 * node). The graph must be free of cycles; the specification refuses
 * cyclic links before the graph is built. Derivatives with respect to a
 * parameter follow every path to the node or link that holds it, so that
 * a node with several parents is differentiated through each of them.
 *
 * Errors: one pending on entry or left by a successor is reported (a
 * numerical failure, qelErrNumerical, is passed up silently) and the
 * result is 0. A term that is not finite in the value or the first
 * derivative in y stores a qelErrNumerical "Numerical problem: ...".
 */
class qelNetworkGevNest : public qelNetworkGevNode {
 public:
  qelNetworkGevNest(const qelString& name, unsigned long muIndex);
  virtual ~qelNetworkGevNest() {}

  virtual qelReal evaluate(const std::vector<qelReal>* x,
                           const std::vector<qelReal>* param,
                           const qelReal* mu,
                           const qelValueBlock<qelBoolean>& available,
                           qelError*& err);
  virtual qelReal getDerivative_xi(unsigned long i,
                                   const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err);
  /// Derivative in the model's mu: 0 on every nest but the root.
  virtual qelReal getDerivative_mu(const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err);
  virtual qelReal getDerivative_param(unsigned long k,
                                      const std::vector<qelReal>* x,
                                      const std::vector<qelReal>* param,
                                      const qelReal* mu,
                                      const qelValueBlock<qelBoolean>& available,
                                      qelError*& err);
  virtual qelReal getSecondDerivative_xi_xj(
      unsigned long i, unsigned long j, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  /// Second derivative in y_i and the model's mu: 0 on every nest but the
  /// root.
  virtual qelReal getSecondDerivative_xi_mu(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelReal getSecondDerivative_param(
      unsigned long i, unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  /// Prepares nothing; at the root, refuses vectors shorter than the
  /// positions that the graph reads (the model's parameters, and one y
  /// value and flag per alternative below the root).
  virtual void compute(const std::vector<qelReal>* x,
                       const std::vector<qelReal>* param, const qelReal* mu,
                       const qelValueBlock<qelBoolean>& available,
                       qelBoolean secondDerivatives, qelError*& err);
  /// "Network GEV Node " and the name.
  virtual qelString getModelName();
  /// The model's count on the root; elsewhere a warning and 0.
  virtual unsigned long getNbrParameters();

  virtual void addSuccessor(qelNetworkGevNode* node, unsigned long alphaIndex);
  virtual unsigned long nSucc() { return successors.size(); }
  virtual qelBoolean isRoot() {
    return (muIndex == qelBadId) ? qelTRUE : qelFALSE;
  }
  virtual qelString nodeType() const { return "Nest"; }
  virtual unsigned long getMuIndex() { return muIndex; }
  /// The graph below the nest, depth first: the nest's relevant set, its
  /// mu index and successor lines, then each successor's block and an
  /// empty line.
  virtual std::ostream& print(std::ostream& str);
  virtual qelIterator<qelNetworkGevNode*>* getSuccessorsIterator();
  virtual qelBoolean isAlternative() { return qelFALSE; }
  virtual qelString getNodeName() { return nodeName; }
  /// The union of the successors' sets, gathered at the first request and
  /// kept: all successors must be attached by then.
  virtual std::set<unsigned long> getRelevantAlternatives();
  virtual qelBoolean isAlternativeRelevant(unsigned long i);
  virtual qelBoolean canSkipDerivativesIn(unsigned long i);

  const std::vector<unsigned long>& getAlphaIndices() const {
    return alphaIndices;
  }

 private:
  /// The nest's own mu.
  qelReal ownMu(const std::vector<qelReal>* param, const qelReal* mu) {
    return (muIndex == qelBadId) ? *mu : (*param)[muIndex];
  }
  void fillRelevant();
  /// True when err is set: reports it unless it is a numerical failure.
  static bool failed(qelError* err);
  /// Stores "No successor has been defined for ..." and gives 0.
  qelReal noSuccessor(qelError*& err);

  unsigned long muIndex;
  qelString nodeName;
  std::vector<unsigned long> alphaIndices;
  std::vector<qelNetworkGevNode*> successors;
  qelBoolean relevantComputed;
  std::set<unsigned long> relevantAlternatives;
};

#endif
