// The estimation vector seen from the optimisers: the gathering of one
// item's derivatives into the gradient, the BHHH matrix and the Hessian of
// minus the log-likelihood, the bounds of the free parameters, and the
// names of the estimated parameters.

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelGradientGather.h"
#include "qelModelSpec.h"
#include "qelSecondDerivatives.h"
#include "trHessian.h"

namespace {

// Stores a range error for `value` outside [0, size - 1] and reports it.
void outOfRange(unsigned long value, unsigned long size, qelError*& err) {
  err = new qelErrOutOfRange<unsigned long>(value, 0, size - 1);
  WARNING(err->describe());
}

}  // namespace

// The minimised function is minus the log-likelihood: every derivative of
// the item's log-probability enters with its sign changed, the second
// derivatives included.
void qelModelSpec::gatherGradient(
    qelVariables* grad, qelBoolean computeBHHH, std::vector<qelVariables>* bhhh,
    trHessian* trueHessian, qelVariables* betaDerivatives,
    qelReal* scaleDerivative, unsigned long scaleIndex,
    qelVariables* paramDerivatives, qelReal* muDerivative,
    qelSecondDerivatives* secondDerivatives, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The table of second derivatives covers the betas only: every other
  // free parameter would get a beta's second derivatives.
  if (secondDerivatives != NULL) {
    const unsigned long size = getNbrNonFixedParameters();
    if (trueHessian == NULL || trueHessian->getDimension() != size) {
      err = (trueHessian == NULL)
                ? static_cast<qelError*>(new qelErrNullPointer("trHessian"))
                : new qelErrMiscError("Hessian of wrong dimension");
      WARNING(err->describe());
      return;
    }
    const std::vector<std::pair<unsigned long, unsigned long> >* betas = NULL;
    const std::vector<std::pair<unsigned long, unsigned long> >* models = NULL;
    getGradientSlots(betas, models, err);
    if (err != NULL) return;
    if (betas->size() != size) {
      err = new qelErrMiscError(
          "The analytic Hessian requires every free parameter to be a beta");
      WARNING(err->describe());
      return;
    }
  }
  // One item is a pass of its own: the checks come before any addition.
  // Its derivatives are taken as they come, as those of an item of
  // weight 1.
  qelGradientGather item;
  if (!item.begin(this, grad, computeBHHH, bhhh, NULL, betaDerivatives,
                  paramDerivatives, muDerivative, err) ||
      !item.add(scaleDerivative, scaleIndex, 1.0, err)) {
    return;
  }
  item.end();
  // Analytic Hessian (every free parameter is a beta). The table holds the
  // running sums of the second derivatives of the log-likelihood over the
  // items walked so far.
  if (secondDerivatives != NULL) {
    copySecondDerivatives(secondDerivatives, trueHessian, err);
  }
}

void qelModelSpec::getGradientSlots(
    const std::vector<std::pair<unsigned long, unsigned long> >*& betas,
    const std::vector<std::pair<unsigned long, unsigned long> >*& models,
    qelError*& err) {
  if (firstGradientCall) {
    prepareGradientSlots(err);
    if (err != NULL) return;
  }
  betas = &freeBetaSlots;
  models = &freeModelSlots;
}

void qelModelSpec::prepareGradientSlots(qelError*& err) {
  freeBetaSlots.clear();
  freeModelSlots.clear();
  qelIterator<qelBetaLikeParameter>* betasIt =
      (sharedBetaIterator != NULL) ? sharedBetaIterator
                                   : createAllBetaIterator();
  for (betasIt->first(); !betasIt->isDone(); betasIt->next()) {
    const qelBetaLikeParameter beta = betasIt->currentItem();
    if (!beta.isFixed && !beta.hasDiscreteDistribution) {
      freeBetaSlots.push_back(std::make_pair(beta.index, beta.id));
    }
  }
  qelIterator<qelBetaLikeParameter>* models = createAllModelIterator();
  if (models == NULL) {
    err = new qelErrNullPointer("qelIterator<qelBetaLikeParameter>");
    WARNING(err->describe());
    return;
  }
  for (models->first(); !models->isDone(); models->next()) {
    const qelBetaLikeParameter p = models->currentItem();
    if (!p.isFixed) {
      freeModelSlots.push_back(std::make_pair(p.index, p.id));
    }
  }
  firstGradientCall = qelFALSE;
}

// The table sums the second derivatives of the log-likelihood over the
// items; the Hessian of minus the log-likelihood takes them with their
// sign changed, once per evaluation, over the slots of the free betas,
// from the upper triangle where the models add them.
void qelModelSpec::copySecondDerivatives(const qelSecondDerivatives* table,
                                         trHessian* trueHessian,
                                         qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (table == NULL || trueHessian == NULL) {
    err = (table == NULL) ? static_cast<qelError*>(
                                new qelErrNullPointer("qelSecondDerivatives"))
                          : new qelErrNullPointer("trHessian");
    WARNING(err->describe());
    return;
  }
  const unsigned long size = trueHessian->getDimension();
  if (size != getNbrNonFixedParameters()) {
    err = new qelErrMiscError("Hessian of wrong dimension");
    WARNING(err->describe());
    return;
  }
  const std::vector<std::pair<unsigned long, unsigned long> >* betas = NULL;
  const std::vector<std::pair<unsigned long, unsigned long> >* models = NULL;
  getGradientSlots(betas, models, err);
  if (err != NULL) return;
  if (freeBetaSlots.size() != size) {
    err = new qelErrMiscError(
        "The analytic Hessian requires every free parameter to be a beta");
    WARNING(err->describe());
    return;
  }
  const unsigned long nbrBetas = table->size();
  for (std::size_t a = 0; a < freeBetaSlots.size(); ++a) {
    const unsigned long ia = freeBetaSlots[a].first;
    const unsigned long ida = freeBetaSlots[a].second;
    if (ia >= size || ida >= nbrBetas) {
      outOfRange(ia >= size ? ia : ida, ia >= size ? size : nbrBetas, err);
      return;
    }
    for (std::size_t b = a; b < freeBetaSlots.size(); ++b) {
      const unsigned long ib = freeBetaSlots[b].first;
      const unsigned long idb = freeBetaSlots[b].second;
      if (ib >= size || idb >= nbrBetas) {
        outOfRange(ib >= size ? ib : idb, ib >= size ? size : nbrBetas, err);
        return;
      }
      trueHessian->setElement(ia, ib, -table->element(ida, idb), err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------
// Bounds of the estimation vector, entry k for the free parameter of
// index k.

namespace {

qelVariables gatherBounds(const std::vector<qelBetaLikeParameter*>& params,
                          qelReal qelBetaLikeParameter::*bound,
                          qelError*& err) {
  qelVariables result;
  result.reserve(params.size());
  for (const qelBetaLikeParameter* p : params) {
    if (p == NULL) {
      err = new qelErrNullPointer("qelBetaLikeParameter");
      WARNING(err->describe());
      return qelVariables();
    }
    result.push_back(p->*bound);
  }
  return result;
}

}  // namespace

qelVariables qelModelSpec::getLowerBounds(qelError*& err) const {
  return gatherBounds(nonFixedParameters, &qelBetaLikeParameter::lowerBound,
                      err);
}

qelVariables qelModelSpec::getUpperBounds(qelError*& err) const {
  return gatherBounds(nonFixedParameters, &qelBetaLikeParameter::upperBound,
                      err);
}

qelString qelModelSpec::getEstimatedParameterName(unsigned long k) const {
  if (k < nonFixedParameters.size() && nonFixedParameters[k] != NULL) {
    return nonFixedParameters[k]->name;
  }
  std::ostringstream str;
  str << "Unknown" << k;
  return str.str();
}
