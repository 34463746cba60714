// The estimation vector seen from the optimisers: the gathering of one
// item's derivatives into the gradient, the BHHH matrix and the Hessian of
// minus the log-likelihood, the bounds of the free parameters, and the
// names of the estimated parameters.

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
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
  if (grad == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return;
  }
  const unsigned long n = getNbrNonFixedParameters();
  const unsigned long size = grad->size();
  if (size != n) {
    std::ostringstream str;
    str << "Gradient's dimension (" << size
        << ") is incompatible with problem's dimension (" << n << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }

  // Pointers the caller must supply for what it asks.
  if (betaDerivatives == NULL || paramDerivatives == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  if (computeBHHH) {
    qelBoolean square = (bhhh != NULL && bhhh->size() == size);
    for (unsigned long i = 0; square && i < size; ++i) {
      square = ((*bhhh)[i].size() == size);
    }
    if (!square) {
      err = (bhhh == NULL) ? static_cast<qelError*>(new qelErrNullPointer(
                                 "vector<qelVariables>"))
                           : new qelErrMiscError("BHHH matrix of wrong size");
      WARNING(err->describe());
      return;
    }
  }
  if (secondDerivatives != NULL &&
      (trueHessian == NULL || trueHessian->getDimension() != size)) {
    err = (trueHessian == NULL)
              ? static_cast<qelError*>(new qelErrNullPointer("trHessian"))
              : new qelErrMiscError("Hessian of wrong dimension");
    WARNING(err->describe());
    return;
  }

  // The work vectors and the slots of the free parameters are set up
  // once; later calls allocate nothing and copy no record.
  if (firstGradientCall) {
    prepareGradientSlots(size, err);
    if (err != NULL) return;
  } else {
    for (qelReal& g : gradientTerms) {
      g = 0.0;
    }
  }

  // The table of second derivatives covers the betas only: every other
  // free parameter would get a beta's second derivatives.
  if (secondDerivatives != NULL && freeBetaSlots.size() != size) {
    err = new qelErrMiscError(
        "The analytic Hessian requires every free parameter to be a beta");
    WARNING(err->describe());
    return;
  }

  // One derivative per free parameter of a family, read at its id and
  // placed at its index.
  auto gatherFamily =
      [&](const std::vector<std::pair<unsigned long, unsigned long> >& slots,
          const qelVariables& derivatives, qelBoolean isBeta) -> qelBoolean {
    for (const auto& slot : slots) {
      const unsigned long index = slot.first;
      const unsigned long id = slot.second;
      if (index >= size) {
        outOfRange(index, size, err);
        return qelFALSE;
      }
      if (id >= derivatives.size()) {
        outOfRange(id, derivatives.size(), err);
        return qelFALSE;
      }
      const qelReal g = -derivatives[id];
      gradientTerms[index] = g;
      (*grad)[index] += g;
      if (isBeta) {
        gradientBetaIds[index] = id;
      }
    }
    return qelTRUE;
  };

  if (!gatherFamily(freeBetaSlots, *betaDerivatives, qelTRUE)) {
    return;
  }

  // Mu (its record never fails to be there).
  if (!mu.isFixed) {
    if (muDerivative == NULL) {
      err = new qelErrNullPointer("qelReal");
      WARNING(err->describe());
      return;
    }
    if (mu.index >= size) {
      outOfRange(mu.index, size, err);
      return;
    }
    const qelReal g = -(*muDerivative);
    gradientTerms[mu.index] = g;
    (*grad)[mu.index] += g;
  }

  // The scale of the item's group; the other groups get nothing.
  if (scaleIndex != qelBadId) {
    if (scaleIndex >= size) {
      outOfRange(scaleIndex, size, err);
      return;
    }
    if (scaleDerivative == NULL) {
      err = new qelErrNullPointer("qelReal");
      WARNING(err->describe());
      return;
    }
    const qelReal g = -(*scaleDerivative);
    gradientTerms[scaleIndex] = g;
    (*grad)[scaleIndex] += g;
  }

  // Model parameters.
  if (!gatherFamily(freeModelSlots, *paramDerivatives, qelFALSE)) {
    return;
  }

  // BHHH: upper triangle of the outer product of the item's gradient.
  const unsigned long m = gradientTerms.size();
  if (computeBHHH) {
    const qelReal* terms = gradientTerms.data();
    for (unsigned long i = 0; i < m; ++i) {
      qelReal* row = (*bhhh)[i].data();
      const qelReal gi = terms[i];
      for (unsigned long j = i; j < m; ++j) {
        row[j] += gi * terms[j];
      }
    }
  }

  // Analytic Hessian (every free parameter is a beta). The table holds the
  // running sums of the second derivatives of the log-likelihood over the
  // items walked so far; the matrix is the Hessian of minus the
  // log-likelihood, hence the change of sign.
  if (secondDerivatives != NULL) {
    const unsigned long nbrBetas = secondDerivatives->size();
    for (unsigned long i = 0; i < m; ++i) {
      if (gradientBetaIds[i] >= nbrBetas) {
        outOfRange(gradientBetaIds[i], nbrBetas, err);
        return;
      }
      const qelVariables& row = (*secondDerivatives)[gradientBetaIds[i]];
      for (unsigned long j = i; j < m; ++j) {
        if (gradientBetaIds[j] >= row.size()) {
          outOfRange(gradientBetaIds[j], row.size(), err);
          return;
        }
        trueHessian->setElement(i, j, -row[gradientBetaIds[j]], err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
      }
    }
  }
}

void qelModelSpec::prepareGradientSlots(unsigned long size, qelError*& err) {
  gradientTerms.assign(size, 0.0);
  gradientBetaIds.assign(size, 0);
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
// sign changed, once per evaluation, over the slots of the free betas.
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
  if (firstGradientCall) {
    prepareGradientSlots(size, err);
    if (err != NULL) return;
  }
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
    const qelVariables& row = (*table)[ida];
    for (std::size_t b = a; b < freeBetaSlots.size(); ++b) {
      const unsigned long ib = freeBetaSlots[b].first;
      const unsigned long idb = freeBetaSlots[b].second;
      if (ib >= size || idb >= row.size()) {
        outOfRange(ib >= size ? ib : idb, ib >= size ? size : row.size(),
                   err);
        return;
      }
      trueHessian->setElement(ia, ib, -row[idb], err);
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
