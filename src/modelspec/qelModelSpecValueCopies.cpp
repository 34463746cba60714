// Lookup of a parameter's estimation index by name, and the copy of the
// current parameter values into the family value vectors that the
// utilities, generating functions and probability models read.

#include "qelDisplay.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"

unsigned long qelModelSpec::getIndexFromName(const qelString& name,
                                             qelBoolean* found) {
  qelBoolean local = qelFALSE;
  qelBoolean* f = (found != NULL) ? found : &local;
  unsigned long index = getBetaIndex(name, f);
  if (*f) return index;
  qelBetaLikeParameter p;
  if (isNL()) {
    p = getNlNest(name, f);
  } else if (isCNL()) {
    p = getCnlNest(name, f);
  } else if (isNetworkGEV()) {
    p = getNetworkNode(name, f);
  }
  if (*f) return p.index;
  *f = qelFALSE;
  return qelBadId;
}

namespace {

// Writes the current value of `p` at its id; an id outside the vector
// ends the copy with an error.
qelBoolean copyValue(const qelBetaLikeParameter& p, qelVariables& values,
                     qelError*& err) {
  if (p.id >= values.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        p.id, 0, static_cast<unsigned long>(values.size()) - 1);
    WARNING(err->describe());
    return qelFALSE;
  }
  values[p.id] = p.estimated;
  return qelTRUE;
}

}  // namespace

unsigned long qelModelSpec::getParameterGeneration() const {
  return parameterGeneration;
}

void qelModelSpec::bumpParameterGeneration() { ++parameterGeneration; }

void qelModelSpec::copyParametersValue(qelError*& err) {
  bumpParameterGeneration();
  muValue = mu.estimated;
  for (const auto& e : betas) {
    if (!copyValue(e.second, betaValues, err)) return;
  }
  if (isNL()) {
    for (const auto& e : nlNests) {
      if (!copyValue(e.second.nestCoef, modelParameterValues, err)) return;
    }
  } else if (isCNL()) {
    for (const auto& e : cnlNests) {
      if (!copyValue(e.second, modelParameterValues, err)) return;
    }
    for (const auto& e : cnlAlphas) {
      if (!copyValue(e.second.alpha, modelParameterValues, err)) return;
    }
  } else if (isNetworkGEV()) {
    for (const auto& e : networkGevNodes) {
      // The root has no coefficient of its own, hence no id.
      if (e.first == rootNodeName) continue;
      if (!copyValue(e.second, modelParameterValues, err)) return;
    }
    for (const auto& e : networkGevLinks) {
      if (!copyValue(e.second.linkParameter, modelParameterValues, err)) {
        return;
      }
    }
  }
  for (const auto& e : scales) {
    if (!copyValue(e.second, scaleValues, err)) return;
  }
}
