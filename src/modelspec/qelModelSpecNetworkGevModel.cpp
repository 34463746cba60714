// The network GEV model of the specification, built once on request after
// indexing and kept (and released) by the specification. Kept apart from
// the rest of the specification: only the run driver asks for it.

#include "qelModelSpec.h"
#include "qelNetworkGevModel.h"

qelGEV* qelModelSpec::getNetworkGevModel() {
  if (networkGevModel == NULL) {
    // A link between undeclared nodes ends the process here, naming the
    // node, before any node of the graph is built.
    checkNetworkGevLinks();
    networkGevModel.reset(
        new qelNetworkGevModel(&networkGevNodes, &networkGevLinks));
  }
  return networkGevModel->getModel();
}
