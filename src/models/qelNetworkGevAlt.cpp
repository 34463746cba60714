// The alternative node of the network GEV graph: y^mu and its derivatives
// in y and in its own mu, in closed form.
//
// The derivatives are analytic only: the nests call them for every path,
// observation and draw, so they allocate nothing and write no message.
// An unavailable alternative has the value 0 and every derivative 0.

#include "qelNetworkGevAlt.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelNetworkGevIterator.h"

qelNetworkGevAlt::qelNetworkGevAlt(const qelString& name,
                                   unsigned long muIndex_,
                                   unsigned long altIndex_)
    : muIndex(muIndex_), nodeName(name), altIndex(altIndex_) {
  relevantAlternatives.insert(altIndex);
}

qelReal qelNetworkGevAlt::evaluate(const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal*,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*&) {
  if (available[altIndex] == 0) return 0.0;
  return std::pow((*x)[altIndex], (*param)[muIndex]);
}

qelReal qelNetworkGevAlt::getDerivative_xi(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal*,
    const qelValueBlock<qelBoolean>& available, qelError*&) {
  if (available[altIndex] == 0 || i != altIndex) return 0.0;
  const qelReal m = (*param)[muIndex];
  // y^0 is constant, also at y = 0 where y^(-1) is infinite.
  if (m == 0.0) return 0.0;
  return std::pow((*x)[altIndex], m - 1.0) * m;
}

qelReal qelNetworkGevAlt::getDerivative_mu(const std::vector<qelReal>*,
                                           const std::vector<qelReal>*,
                                           const qelReal*,
                                           const qelValueBlock<qelBoolean>&,
                                           qelError*&) {
  return 0.0;
}

qelReal qelNetworkGevAlt::getDerivative_param(
    unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal*,
    const qelValueBlock<qelBoolean>& available, qelError*&) {
  if (available[altIndex] == 0 || k != muIndex) return 0.0;
  const qelReal y = (*x)[altIndex];
  // y^mu ln y tends to 0 as y tends to 0.
  if (y == 0.0) return 0.0;
  return std::pow(y, (*param)[muIndex]) * std::log(y);
}

qelReal qelNetworkGevAlt::getSecondDerivative_xi_xj(
    unsigned long i, unsigned long j, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal*,
    const qelValueBlock<qelBoolean>& available, qelError*&) {
  if (available[altIndex] == 0 || i != altIndex || j != altIndex) return 0.0;
  const qelReal m = (*param)[muIndex];
  // y^1 and y^0 have no curvature, also at y = 0 where the power below
  // is infinite.
  if (m == 1.0 || m == 0.0) return 0.0;
  return std::pow((*x)[altIndex], m - 2.0) * ((m - 1.0) * m);
}

qelReal qelNetworkGevAlt::getSecondDerivative_xi_mu(
    unsigned long, const std::vector<qelReal>*, const std::vector<qelReal>*,
    const qelReal*, const qelValueBlock<qelBoolean>&, qelError*&) {
  return 0.0;
}

qelReal qelNetworkGevAlt::getSecondDerivative_param(
    unsigned long i, unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal*,
    const qelValueBlock<qelBoolean>& available, qelError*&) {
  if (available[altIndex] == 0 || i != altIndex || k != muIndex) return 0.0;
  const qelReal y = (*x)[altIndex];
  if (y == 0.0) return 0.0;
  const qelReal m = (*param)[muIndex];
  return std::pow(y, m - 1.0) * (1.0 + m * std::log(y));
}

qelString qelNetworkGevAlt::getModelName() { return "Alt " + nodeName; }

unsigned long qelNetworkGevAlt::getNbrParameters() {
  WARNING("**** Should not be called");
  return qelBadId;
}

void qelNetworkGevAlt::addSuccessor(qelNetworkGevNode* node, unsigned long) {
  WARNING("Cannot add node " << node->getModelName() << " to an alternative");
}

std::ostream& qelNetworkGevAlt::print(std::ostream& str) {
  str << "Alt " << nodeName << std::endl;
  str << "   Index of mu= " << muIndex << std::endl;
  return str;
}

qelIterator<qelNetworkGevNode*>* qelNetworkGevAlt::getSuccessorsIterator() {
  return new qelNetworkGevIterator(NULL);
}
