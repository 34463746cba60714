// The chained parameter iterators of the model specification store: the
// eight kept iterators over its parameter maps (betas, group scales, nests,
// alphas, network nodes and links), which callers borrow, and the three
// chains of them (every beta, every parameter of the model type, every
// parameter) that the estimation vector, the reports and the optimisers
// walk, filled again for the model type in force.

#include "qelModelSpec.h"

#include "qelBetaLikeIterator.h"
#include "qelCnlAlphaIterator.h"
#include "qelDisplay.h"
#include "qelFullCnlAlphaIterator.h"
#include "qelNetworkAlphaIterator.h"
#include "qelNlNestIterator.h"

void qelModelSpec::rebuildParameterChains() {
  allParametersIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);
  allModelIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);
  allBetaIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);

  DEBUG_MESSAGE("Should be called once");
  allBetaIterator.addIterator(createBetaIterator());

  if (isNL()) {
    allModelIterator.addIterator(createNlNestIterator());
  } else if (isCNL()) {
    allModelIterator.addIterator(createCnlNestIterator());
    allModelIterator.addIterator(createCnlAlphaIterator());
  } else if (isNetworkGEV()) {
    allModelIterator.addIterator(createNetworkNestIterator());
    allModelIterator.addIterator(createNetworkAlphaIterator());
  }

  allParametersIterator.addIterator(&allBetaIterator);
  allParametersIterator.addIterator(&allModelIterator);
  allParametersIterator.addIterator(createScaleIterator());

  chainsModelType = modelType;
  chainsModelTypeDefined = modelTypeDefined;
  parameterChainsBuilt = qelTRUE;
}

// The eight kept iterators over the parameter maps: created at the first
// request, returned again afterwards, released with the store. Each walk
// re-reads its map at first().

namespace {

template <class Iterator, class Item, class Map>
qelIterator<Item>* keptIterator(qelIterator<Item>*& slot, Map* m) {
  if (slot == NULL) {
    slot = new Iterator(m);
  }
  return slot;
}

}  // namespace

qelIterator<qelBetaLikeParameter>* qelModelSpec::createBetaIterator() {
  return keptIterator<qelBetaLikeIterator>(betaIterator, &betas);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createScaleIterator() {
  return keptIterator<qelBetaLikeIterator>(scaleIterator, &scales);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNlNestIterator() {
  return keptIterator<qelNlNestIterator>(nlNestIterator, &nlNests);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createCnlNestIterator() {
  return keptIterator<qelBetaLikeIterator>(cnlNestIterator, &cnlNests);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createCnlAlphaIterator() {
  return keptIterator<qelCnlAlphaIterator>(cnlAlphaIterator, &cnlAlphas);
}

qelIterator<qelCnlAlphaParameter>* qelModelSpec::createFullCnlAlphaIterator() {
  return keptIterator<qelFullCnlAlphaIterator>(fullCnlAlphaIterator,
                                               &cnlAlphas);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNetworkNestIterator() {
  return keptIterator<qelBetaLikeIterator>(networkNestIterator,
                                           &networkGevNodes);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNetworkAlphaIterator() {
  return keptIterator<qelNetworkAlphaIterator>(networkAlphaIterator,
                                               &networkGevLinks);
}

void qelModelSpec::ensureParameterChains() {
  // The model parameters depend on the model type: a chain filled before
  // the model type was known is filled again.
  if (!parameterChainsBuilt || chainsModelType != modelType ||
      chainsModelTypeDefined != modelTypeDefined) {
    rebuildParameterChains();
  }
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createAllBetaIterator() {
  ensureParameterChains();
  return &allBetaIterator;
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createAllModelIterator() {
  ensureParameterChains();
  return &allModelIterator;
}

qelIterator<qelBetaLikeParameter>*
qelModelSpec::createAllParametersIterator() {
  ensureParameterChains();
  return &allParametersIterator;
}

