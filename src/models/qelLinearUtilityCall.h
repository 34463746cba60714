// The reads of one call of the linear utility (qelLinearUtility::Call): the
// check of the call's vectors, of an alternative's tables and of the
// published draw, and the factor of a draw term. Private to the files of
// qelLinearUtility; those that walk the terms (its values in
// qelLinearUtilityValue.cpp, its derivatives in
// qelLinearUtilityDerivatives.cpp) include it so that these reads stay
// inline in their loops.
#ifndef qelLinearUtilityCall_h
#define qelLinearUtilityCall_h

#include "qelDrawLayout.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelValueVariables.h"

#define REPORT(err) reportError((err), __FILE__, __LINE__)

// The vectors and settings that every term of one call reads.
inline qelBoolean qelLinearUtility::beginCall(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes, Call& call,
    qelError*& err) const {
  if ((beta == NULL || attributes == NULL) &&
      !argumentsGiven(beta, attributes, err)) {
    return qelFALSE;
  }
  call.obsId = obsId;
  call.drawNumber = drawNumber;
  call.beta = beta;
  call.attributes = attributes;
  call.b = beta->data();
  call.x = attributes->data();
  call.betaSize = beta->size();
  call.attrSize = attributes->size();
  call.missing = settings->getgevMissingValue();
  call.testsCode = sampleHoldsCode;
  call.generation = qelModelSpec::the(qelFALSE)->getParameterGeneration();
  call.env = environment;
  call.observation = call.env->getCurrentObservation();
  call.publishedDraw = call.env->getCurrentDrawNumber();
  call.drawsChecked = qelFALSE;
  call.directDraws = qelFALSE;
  return qelTRUE;
}

// The alternative's tables exist and its ids fit the call's vectors; the
// common case costs three comparisons.
inline qelBoolean qelLinearUtility::ready(unsigned long altIndex,
                                          const Call& call, qelError*& err) {
  if (altIndex < altTerms.size()) {
    const qelAltTerms& alt = altTerms[altIndex];
    if (alt.terms != NULL &&
        (alt.empty || (alt.maxBetaId < call.betaSize &&
                       alt.maxAttrId < call.attrSize))) {
      return qelTRUE;
    }
  }
  if (!prepare(altIndex, err)) return qelFALSE;
  return checkSizes(altTerms[altIndex], call.betaSize, call.attrSize, err);
}

// The published draw is checked once per call against the largest draw id
// of the terms; then every term reads its draw in place, from the row of
// that draw in the observation's block or its individual's. When the check
// fails, the terms read through the environment, which reports what is
// wrong exactly as for a single read.
inline void qelLinearUtility::checkDraws(unsigned long maxDrawId,
                                         Call& call) {
  // An alternative whose terms were fetched during the call has not had
  // its columns looked up yet (the fetch forgets the resolved layout).
  if (call.drawsChecked &&
      (!call.directDraws ||
       (maxDrawId <= call.checkedDrawId &&
        resolvedLayout.get() == call.observation->drawLayout.get()))) {
    return;
  }
  findDrawRows(maxDrawId, call);
}

// Read in place: false when the term's draw fell on the mass at zero of
// its random coefficient, else the factor (attribute times draw).
inline bool qelLinearUtility::directFactor(const qelFlatTerm& t,
                                           const Call& call,
                                           qelReal& factor) {
  return factorAt(t, call.x, call.draws, call.atZero, factor);
}

inline bool qelLinearUtility::factorAt(
    const qelFlatTerm& t, const qelObservationData::qelAttributes* x,
    const qelReal* draws, const qelBoolean* atZero, qelReal& factor) {
  if (t.zeroDrawId != qelBadId && atZero != NULL && atZero[t.zeroDrawId]) {
    return false;
  }
  factor = x[t.attrId].value;
  if (t.drawId != qelBadId) factor *= draws[t.drawId];
  return true;
}

// The factor that a draw term puts on its coefficient: the attribute
// times the draw, or 0 with `dropped` set when the draw fell on the mass
// at zero of the term's random coefficient.
inline qelReal qelLinearUtility::drawTermValue(const qelFlatTerm& t,
                                               const Call& call,
                                               qelBoolean& dropped,
                                               qelError*& err) const {
  dropped = qelFALSE;
  if (call.directDraws) {
    qelReal factor = 0.0;
    if (!directFactor(t, call, factor)) dropped = qelTRUE;
    return factor;
  }
  if (t.zeroDrawId != qelBadId) {
    const qelBoolean atZero = call.env->isRandomDrawAtZero(t.zeroDrawId, err);
    if (err != NULL) {
      REPORT(err);
      return 0.0;
    }
    if (atZero) {
      dropped = qelTRUE;
      return 0.0;
    }
  }
  qelReal value = call.x[t.attrId].value;
  if (t.drawId != qelBadId) {
    const qelReal draw = call.env->getRandomDrawValue(t.drawId, err);
    if (err != NULL) {
      REPORT(err);
      return 0.0;
    }
    value *= draw;
  }
  return value;
}

#endif
