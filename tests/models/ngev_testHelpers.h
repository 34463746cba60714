#ifndef KESTRUM_NGEV_TEST_HELPERS_H
#define KESTRUM_NGEV_TEST_HELPERS_H

// Network GEV graphs built by hand, node by node, and the calls of the
// generating-function operations at a point.

#include <memory>
#include <string>
#include <vector>

#include "gev_testHelpers.h"
#include "qelError.h"
#include "qelNetworkGevAlt.h"
#include "qelNetworkGevNest.h"

namespace ngevtest {

using gevtest::Point;

// Owns the nodes of a graph; the root is a nest with mu index qelBadId.
class Graph {
  // Declared first: the root is added in the constructor's initialiser.
  std::vector<std::unique_ptr<qelNetworkGevNode> > owned;

 public:
  Graph() : root(add(new qelNetworkGevNest("__ROOT", qelBadId))) {}
  qelNetworkGevNest* nest(const std::string& name, unsigned long muIndex) {
    return add(new qelNetworkGevNest(name, muIndex));
  }
  qelNetworkGevAlt* alt(const std::string& name, unsigned long muIndex,
                        unsigned long altIndex) {
    return add(new qelNetworkGevAlt(name, muIndex, altIndex));
  }

  qelNetworkGevNest* const root;

 private:
  template <class T>
  T* add(T* node) {
    owned.emplace_back(node);
    return node;
  }
};

// The operations of one node at a point, with an error slot that the
// caller inspects.
struct Calls {
  qelGEV* g;
  qelError*& err;
  double G(const Point& p) {
    return g->evaluate(&p.x, &p.param, &p.mu, p.available, err);
  }
  double Gi(const Point& p, unsigned long i) {
    return g->getDerivative_xi(i, &p.x, &p.param, &p.mu, p.available, err);
  }
  double Gmu(const Point& p) {
    return g->getDerivative_mu(&p.x, &p.param, &p.mu, p.available, err);
  }
  double Gk(const Point& p, unsigned long k) {
    return g->getDerivative_param(k, &p.x, &p.param, &p.mu, p.available, err);
  }
  double Gij(const Point& p, unsigned long i, unsigned long j) {
    return g->getSecondDerivative_xi_xj(i, j, &p.x, &p.param, &p.mu,
                                        p.available, err);
  }
  double Gimu(const Point& p, unsigned long i) {
    return g->getSecondDerivative_xi_mu(i, &p.x, &p.param, &p.mu, p.available,
                                        err);
  }
  double Gik(const Point& p, unsigned long i, unsigned long k) {
    return g->getSecondDerivative_param(i, k, &p.x, &p.param, &p.mu,
                                        p.available, err);
  }
};

}  // namespace ngevtest

#endif
