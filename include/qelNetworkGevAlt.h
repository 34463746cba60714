#ifndef qelNetworkGevAlt_h
#define qelNetworkGevAlt_h

#include <ostream>
#include <set>
#include <vector>

#include "qelValueBlock.h"
#include "qelNetworkGevNode.h"
#include "qelTypes.h"

/**
 * The leaf of the network GEV graph, standing for one alternative a:
 *   G = y_a^mu_a when a is available, 0 otherwise,
 * mu_a being param[muIndex]. Every recursion of a nest ends here. The
 * node keeps nothing between calls and never depends on the model's mu.
 *
 * At y_a = 0 the value and the derivatives in mu_a are their limits (0
 * for the derivatives), never a product of 0 and an infinite logarithm.
 */
class qelNetworkGevAlt : public qelNetworkGevNode {
 public:
  qelNetworkGevAlt(const qelString& name, unsigned long muIndex,
                   unsigned long altIndex);
  virtual ~qelNetworkGevAlt() {}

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
  /// 0: the value does not involve the model's mu.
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
  /// 0: the value does not involve the model's mu.
  virtual qelReal getSecondDerivative_xi_mu(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelReal getSecondDerivative_param(
      unsigned long i, unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  /// "Alt " and the name.
  virtual qelString getModelName();
  /// A misuse (the count belongs to the root): a warning, and qelBadId.
  virtual unsigned long getNbrParameters();

  /// Refused with a warning: an alternative has no successors.
  virtual void addSuccessor(qelNetworkGevNode* node, unsigned long alphaIndex);
  virtual unsigned long nSucc() { return 0; }
  virtual qelBoolean isRoot() { return qelFALSE; }
  virtual qelString nodeType() const { return "Alt"; }
  virtual unsigned long getMuIndex() { return muIndex; }
  virtual std::ostream& print(std::ostream& str);
  /// An iterator over no successor.
  virtual qelIterator<qelNetworkGevNode*>* getSuccessorsIterator();
  virtual qelBoolean isAlternative() { return qelTRUE; }
  virtual qelString getNodeName() { return nodeName; }
  virtual std::set<unsigned long> getRelevantAlternatives() {
    return relevantAlternatives;
  }
  virtual qelBoolean isAlternativeRelevant(unsigned long i) {
    return (i == altIndex) ? qelTRUE : qelFALSE;
  }

  virtual qelBoolean canSkipDerivativesIn(unsigned long i) {
    return (i != altIndex) ? qelTRUE : qelFALSE;
  }

  unsigned long getAltIndex() const { return altIndex; }

 private:
  unsigned long muIndex;
  qelString nodeName;
  unsigned long altIndex;
  std::set<unsigned long> relevantAlternatives;
};

#endif
