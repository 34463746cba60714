// The coefficient derivatives of the linear utility: of one alternative
// (computeBetaDerivative), the weighted derivatives of every available
// alternative of a draw (addWeightedBetaDerivatives, which the probability
// models call after the values of the same draw and which reuses the
// factors those kept), and the derivative rows of the alternatives that
// the analytic Hessian reads (computeBetaDerivativeRows).

#include "qelLinearUtilityCall.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qelErrMiscError.h"
#include "qelGeneralizedUtility.h"

namespace {

// Whether the flags mark every id of `ids`. When the ids are 0 to
// ids.size() - 1 in some order, the flags are read four at a time: a word
// of four flags holds a zero flag exactly when the classic zero-lane test
// says so.
bool allMarked(const qelBoolean* flags, const std::vector<unsigned long>& ids,
               bool dense) {
  static_assert(sizeof(qelBoolean) == 2, "flags of two bytes");
  bool all = true;
  if (dense) {
    const std::size_t n = ids.size();
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
      std::uint64_t word;
      std::memcpy(&word, flags + k, sizeof(word));
      all &= ((word - 0x0001000100010001ull) & ~word &
              0x8000800080008000ull) == 0;
    }
    for (; k < n; ++k) all &= (flags[k] != qelFALSE);
    return all;
  }
  for (unsigned long id : ids) all &= (flags[id] != qelFALSE);
  return all;
}

}  // namespace

// Adds, for alternative j, whose tables are ready for the call, `weight`
// times each term's factor at its coefficient's id, for the coefficients
// that `flags` marks (every one when null) and the terms of the set
// `terms`. With `useKept` the draw terms take the factors that the value
// call of the same draw kept, which it found finite (its utility is
// finite), so only a weight can make an added value not finite; otherwise
// every added value is tested. `check` collects those values times 0,
// which stays 0 unless one is not finite; a sum that overflows is caught
// by the caller's test of the totals.
template <bool Handed>
inline __attribute__((always_inline)) bool qelLinearUtility::derivativesOf(
    std::size_t j, qelReal weight, const qelBoolean* flags,
    qelBoolean useKept, qelTermSet terms, qelReal* d, Call& call,
    qelReal& check, qelError*& err) {
  const qelObservationData::qelAttributes* x = call.x;
  const qelAltTerms& alt = altTerms[j];
  const qelFlatTerm* t = alt.fixedTerms.data();
  const qelFlatTerm* const end =
      (terms == qelDRAW_TERMS) ? t : t + alt.fixedTerms.size();
  const std::size_t nbrDrawTerms =
      (terms == qelFIXED_TERMS) ? 0 : alt.drawTerms.size();
  const qelFlatTerm* drawTerm = alt.drawTerms.data();
  const bool derivedTerms =
      Handed && terms != qelFIXED_TERMS && !alt.derivedTerms.empty();
  if (useKept) {
    check += weight * 0.0;
    const qelReal* kept = keptDrawValues[j].data();
    for (; t != end; ++t) {
      if (flags[t->betaId]) d[t->betaId] += weight * x[t->attrId].value;
    }
    for (std::size_t i = 0; i < nbrDrawTerms; ++i) {
      const unsigned long id = drawTerm[i].betaId;
      if (flags[id]) d[id] += weight * kept[i];
    }
    if (derivedTerms &&
        !addDerivedDerivatives(j, weight, flags, d, call, check, err)) {
      return false;
    }
  } else {
    if (Handed && !alt.movingFactors.empty()) refreshMovingFactors(j, call);
    for (; t != end; ++t) {
      if (flags != NULL && !flags[t->betaId]) continue;
      const qelReal added = weight * x[t->attrId].value;
      check += added * 0.0;
      d[t->betaId] += added;
    }
    const bool drawCross =
        Handed && terms != qelFIXED_TERMS && !alt.drawCross.empty();
    if (nbrDrawTerms != 0 || derivedTerms || drawCross) {
      checkDraws(alt.maxDrawId, call);
    }
    if (derivedTerms &&
        !addDerivedDerivatives(j, weight, flags, d, call, check, err)) {
      return false;
    }
    for (std::size_t i = 0; i < nbrDrawTerms; ++i) {
      const qelFlatTerm& term = drawTerm[i];
      if (flags != NULL && !flags[term.betaId]) continue;
      qelBoolean dropped = qelFALSE;
      const qelReal termValue = drawTermValue(term, call, dropped, err);
      if (err != NULL) return false;
      if (dropped) continue;
      const qelReal added = weight * termValue;
      check += added * 0.0;
      d[term.betaId] += added;
    }
  }
  if (!Handed) return true;
  // The cross terms of the factors that move: the coefficient of a term
  // of the linear expression times the factor's gradient, times its draw.
  if (terms != qelDRAW_TERMS && !alt.fixedCross.empty() &&
      !addCrossDerivativesAt(j, alt.fixedCross, weight, flags, d, call, check,
                             err)) {
    return false;
  }
  if (terms != qelFIXED_TERMS && !alt.drawCross.empty()) {
    if (useKept) checkDraws(alt.maxDrawId, call);
    if (!addCrossDerivativesAt(j, alt.drawCross, weight, flags, d, call,
                               check, err)) {
      return false;
    }
  }
  return true;
}

// A gradient's entry that is not a number fails with the error of the
// factor's derivative, which the generalized utility gives.
bool qelLinearUtility::addCrossDerivativesAt(
    std::size_t j, const std::vector<qelCrossTerm>& cross, qelReal weight,
    const qelBoolean* flags, qelReal* d, Call& call, qelReal& check,
    qelError*& err) {
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  for (const qelCrossTerm& c : cross) {
    if (flags != NULL && !flags[c.target]) continue;
    if (std::isnan(x[c.term.attrId].value)) {
      call.env->setVariables(const_cast<qelVariables*>(call.beta));
      err = handedBy->failedFactorDerivative(j, *c.source, c.target);
      return false;
    }
    qelBoolean dropped = qelFALSE;
    const qelReal factor = drawTermValue(c.term, call, dropped, err);
    if (err != NULL) return false;
    if (dropped) continue;
    const qelReal added = weight * (b[c.term.betaId] * factor);
    check += added * 0.0;
    d[c.target] += added;
  }
  return true;
}

// derivativesOf for the alternatives first to last - 1 that `available`
// marks (every one when null), weights[j] (1 when null) their weights.
template <bool Handed>
qelBoolean qelLinearUtility::addDerivativesOf(
    std::size_t first, std::size_t last, const qelBoolean* available,
    const qelReal* weights, const qelBoolean* flags, qelBoolean useKept,
    qelTermSet terms, qelReal* d, Call& call, qelReal& check,
    qelError*& err) {
  for (std::size_t j = first; j < last; ++j) {
    if (available != NULL && !available[j]) continue;
    if (!ready(j, call, err)) return qelFALSE;
    const qelReal weight = (weights != NULL) ? weights[j] : 1.0;
    if (!derivativesOf<Handed>(j, weight, flags, useKept, terms, d, call,
                               check, err)) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

template <class FactorOf>
void qelLinearUtility::addCrossDerivatives(
    const std::vector<qelCrossTerm>& cross, qelReal weight,
    const qelBoolean* flags, const qelReal* b, qelReal* d, qelReal& check,
    FactorOf factorOf) {
  for (const qelCrossTerm& c : cross) {
    if (flags != NULL && !flags[c.target]) continue;
    qelReal factor = 0.0;
    if (!factorOf(c.term, factor)) continue;
    const qelReal added = weight * (b[c.term.betaId] * factor);
    check += added * 0.0;
    d[c.target] += added;
  }
}

inline qelBoolean qelLinearUtility::addDerivativesOfAny(
    std::size_t first, std::size_t last, const qelBoolean* available,
    const qelReal* weights, const qelBoolean* flags, qelBoolean useKept,
    qelTermSet terms, qelReal* d, Call& call, qelReal& check,
    qelError*& err) {
  return anyHandedTerm
             ? addDerivativesOf<true>(first, last, available, weights, flags,
                                      useKept, terms, d, call, check, err)
             : addDerivativesOf<false>(first, last, available, weights,
                                       flags, useKept, terms, d, call, check,
                                       err);
}

// Each derived term adds its weight times its entry times the gradient of
// its coefficient, at the flagged ids (every id when `flags` is null).
bool qelLinearUtility::addDerivedDerivatives(std::size_t j, qelReal weight,
                                             const qelBoolean* flags,
                                             qelReal* d, Call& call,
                                             qelReal& check, qelError*& err) {
  const qelObservationData::qelAttributes* x = call.x;
  for (const qelDerivedTerm& t : altTerms[j].derivedTerms) {
    if (gradientStamp[t.coefficient] != callStamp &&
        !derivedReady(t.coefficient, true, j, call, err)) {
      return false;
    }
    const qelReal weighted = weight * x[t.attrId].value;
    const qelReal* g = derivedGradients.data() + derivedFirst[t.coefficient];
    const std::vector<unsigned long>& ids = derived[t.coefficient].ids;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (flags != NULL && !flags[ids[i]]) continue;
      const qelReal added = weighted * g[i];
      check += added * 0.0;
      d[ids[i]] += added;
    }
  }
  return true;
}

// A walk without the steps of the coefficients of parameters and draws
// adds the terms' factors alone: a handed term is a term of the tables as
// the others are.
template <qelLinearUtility::qelWalk W>
void qelLinearUtility::addKeptDerivatives(
    std::size_t n, const qelBoolean* available, const qelReal* weights,
    qelTermSet terms, const qelObservationData::qelAttributes* x,
    const qelReal* b, qelReal* d, qelReal& check) const {
  const bool fixed = terms != qelDRAW_TERMS;
  const bool draws = terms != qelFIXED_TERMS;
  for (std::size_t j = 0; j < n; ++j) {
    if (!available[j]) continue;
    const qelAltTerms& alt = altTerms[j];
    const qelReal weight = (weights != NULL) ? weights[j] : 1.0;
    check += weight * 0.0;
    if (fixed) {
      for (const qelFlatTerm& t : alt.fixedTerms) {
        d[t.betaId] += weight * x[t.attrId].value;
      }
      if (takesMoving(W) && !alt.fixedCross.empty()) {
        addCrossDerivatives(alt.fixedCross, weight, NULL, b, d, check,
                            [x](const qelFlatTerm& c, qelReal& factor) {
                              factor = x[c.attrId].value;
                              return true;
                            });
      }
    }
    if (draws) {
      const qelReal* kept = keptDrawValues[j].data();
      const qelFlatTerm* t = alt.drawTerms.data();
      const std::size_t k = alt.drawTerms.size();
      for (std::size_t i = 0; i < k; ++i) d[t[i].betaId] += weight * kept[i];
      if (!takesDerived(W)) continue;
      // The draws read in place by the value call of the draw.
      if (takesMoving(W) && !alt.drawCross.empty()) {
        const qelReal* draws = keptDraw.draws;
        const qelBoolean* atZero = keptDraw.atZero;
        addCrossDerivatives(alt.drawCross, weight, NULL, b, d, check,
                            [x, draws, atZero](const qelFlatTerm& c,
                                               qelReal& factor) {
                              return factorAt(c, x, draws, atZero, factor);
                            });
      }
      // The gradients of the coefficients are those of the value call.
      for (const qelDerivedTerm& u : alt.derivedTerms) {
        const qelReal weighted = weight * x[u.attrId].value;
        const qelReal* g =
            derivedGradients.data() + derivedFirst[u.coefficient];
        const std::vector<unsigned long>& ids = derived[u.coefficient].ids;
        for (std::size_t i = 0; i < ids.size(); ++i) {
          const qelReal added = weighted * g[i];
          check += added * 0.0;
          d[ids[i]] += added;
        }
      }
    }
  }
}

qelVariables* qelLinearUtility::computeBetaDerivative(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelVariables* betaDerivatives, qelError*& err) {
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return betaDerivatives;
  }
  ++callStamp;
  Call call;
  if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return betaDerivatives;
  }
  if (!ready(altIndex, call, err)) {
    return betaDerivatives;
  }
  qelReal check = 0.0;
  qelReal* d = betaDerivatives->data();
  if (anyHandedTerm) {
    derivativesOf<true>(altIndex, 1.0, NULL, qelFALSE, qelALL_TERMS, d, call,
                        check, err);
  } else {
    derivativesOf<false>(altIndex, 1.0, NULL, qelFALSE, qelALL_TERMS, d,
                         call, check, err);
  }
  return betaDerivatives;
}

qelBoolean qelLinearUtility::addWeightedBetaDerivatives(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
    qelBoolean& finite, qelError*& err, qelTermSet terms) {
  finite = qelTRUE;
  const bool given = beta != NULL && attributes != NULL &&
                     betaDerivatives != NULL &&
                     betaDerivatives->size() == beta->size();
  if (!given &&
      !derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return qelFALSE;
  }
  if (compBeta.size() < beta->size()) {
    err = new qelErrMiscError(
        "The derivative flags must cover every coefficient");
    REPORT(err);
    return qelFALSE;
  }
  // The value call of the same draw kept the factors of the draw terms;
  // then the terms read only the attributes.
  const qelValueVariables* env = environment;
  const qelBoolean useKept =
      keptDraw.availability == &availability && keptDraw.obsId == obsId &&
      keptDraw.drawNumber == drawNumber &&
      keptDraw.attributes == attributes &&
      keptDraw.observation == env->getCurrentObservation() &&
      keptDraw.publishedDraw == env->getCurrentDrawNumber();
  // After the value call of the draw every available alternative is
  // fetched; when the flags mark every coefficient that the terms use, the
  // terms need not look at them.
  const qelBoolean* flags = compBeta.data();
  if (useKept && maxUsedBetaId < compBeta.size()) {
    // One range test for every id, then no branch per id.
    const bool drawIds = (terms == qelDRAW_TERMS);
    const std::vector<unsigned long>& ids =
        drawIds ? usedDrawBetaIds : usedBetaIds;
    const bool dense = !drawIds && !ids.empty() &&
                       ids.size() == maxUsedBetaId + 1;
    if (allMarked(flags, ids, dense)) flags = NULL;
  }
  qelReal check = 0.0;
  const std::size_t n = qelMin(availability.size(), altTerms.size());
  // Another draw than the value call's: its coefficients of parameters
  // and draws are computed anew.
  if (!useKept) ++callStamp;
  // The value call checked the tables against these very vectors, and
  // computed the gradients of the coefficients of parameters and draws;
  // the factors that move hold numbers at the draws it read.
  if (useKept && flags == NULL && keptDraw.beta == beta &&
      keptDraw.betaSize == beta->size() &&
      keptDraw.attrSize == attributes->size()) {
    // The value call of the draw took the same walk: a change of the
    // tables forgets the kept draw.
    if (!takesDerived(walk)) {
      addKeptDerivatives<qelOWN_WALK>(n, availability.data(), weights, terms,
                                      attributes->data(), beta->data(),
                                      betaDerivatives->data(), check);
      finite = (check == 0.0) ? qelTRUE : qelFALSE;
      return qelTRUE;
    }
    if (walk == qelDERIVED_WALK) {
      if (derivedGradientsKnown(n, availability.data())) {
        addKeptDerivatives<qelDERIVED_WALK>(
            n, availability.data(), weights, terms, attributes->data(),
            beta->data(), betaDerivatives->data(), check);
        finite = (check == 0.0) ? qelTRUE : qelFALSE;
        return qelTRUE;
      }
    } else if ((!anyMovingFactor ||
                (keptDraw.directDraws && keptDraw.movingGradientsFinite)) &&
               (!anyDerivedTerm ||
                derivedGradientsKnown(n, availability.data()))) {
      addKeptDerivatives<qelMOVING_WALK>(
          n, availability.data(), weights, terms, attributes->data(),
          beta->data(), betaDerivatives->data(), check);
      finite = (check == 0.0) ? qelTRUE : qelFALSE;
      return qelTRUE;
    }
  }
  Call call;
  if (useKept) {
    call.x = attributes->data();
    call.betaSize = beta->size();
    call.attrSize = attributes->size();
    // A gradient that the value call did not compute is computed from the
    // expression, in the published environment.
    call.beta = beta;
    call.b = beta->data();
    call.env = environment;
    // The draws as the value call read them, for the cross terms and the
    // coefficients of parameters and draws; the walks before theirs keep
    // none, and read none here.
    call.observation = keptDraw.observation;
    call.publishedDraw = keptDraw.publishedDraw;
    if (takesDerived(walk)) {
      call.drawsChecked = qelTRUE;
      call.directDraws = keptDraw.directDraws;
      call.draws = keptDraw.draws;
      call.atZero = keptDraw.atZero;
      call.checkedDrawId = keptDraw.checkedDrawId;
    }
    // Other vectors than the value call's: the tables are checked again,
    // with the flags, which mark every coefficient of the terms anyway.
    flags = compBeta.data();
  } else if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return qelFALSE;
  }
  if (!addDerivativesOfAny(0, n, availability.data(), weights, flags, useKept,
                           terms, betaDerivatives->data(), call, check,
                           err)) {
    return qelFALSE;
  }
  finite = (check == 0.0) ? qelTRUE : qelFALSE;
  return qelTRUE;
}

// The sizes' pass, after the derivatives of the same draw: the
// arguments checked once for all the alternatives, as
// computeBetaDerivativeRows does, each alternative's derivative as its
// only term.
qelBoolean qelLinearUtility::derivativeSizesOn(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelReal* sizes, qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return qelFALSE;
  ++callStamp;
  Call call;
  if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return qelFALSE;
  }
  const std::size_t n = qelMin(beta->size(), compBeta.size());
  if (derivativeRow.size() != beta->size()) {
    derivativeRow.assign(beta->size(), 0.0);
  }
  qelReal* row = derivativeRow.data();
  const qelObservationData::qelAttributes* x = call.x;
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j] || weights[j] == 0.0) continue;
    if (!ready(j, call, err)) return qelFALSE;
    const qelReal weight = std::fabs(weights[j]);
    const qelAltTerms& alt = altTerms[j];
    if (alt.plain()) {
      // Each coefficient's derivative, the sum of its terms' attributes,
      // added once and cleared.
      for (const qelFlatTerm& t : alt.fixedTerms) {
        row[t.betaId] += x[t.attrId].value;
      }
      for (const qelFlatTerm& t : alt.fixedTerms) {
        const unsigned long k = t.betaId;
        if (k < n && compBeta[k]) sizes[k] += weight * std::fabs(row[k]);
        row[k] = 0.0;
      }
      continue;
    }
    qelReal check = 0.0;
    if (!addDerivativesOfAny(j, j + 1, NULL, NULL, NULL, qelFALSE,
                             qelALL_TERMS, row, call, check, err)) {
      std::fill(derivativeRow.begin(), derivativeRow.end(), 0.0);
      return qelFALSE;
    }
    for (std::size_t k = 0; k < derivativeRow.size(); ++k) {
      if (k < n && compBeta[k]) sizes[k] += weight * std::fabs(row[k]);
      row[k] = 0.0;
    }
  }
  return qelTRUE;
}

qelVariables qelLinearUtility::computeCharDerivative(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long /*altIndex*/, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (argumentsGiven(beta, attributes, err)) {
    err = new qelErrMiscError("Not yet implemented...");
    REPORT(err);
  }
  return qelVariables();
}

// The arguments are checked once for all the alternatives. The terms
// without draws add their attribute at the slot of their coefficient, in
// the order in which computeBetaDerivative adds them; an alternative with
// draw terms takes its derivatives by id from the walk of every term.
qelBoolean qelLinearUtility::computeBetaDerivativeRows(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const unsigned long* slotOf,
    std::size_t K, qelReal* rows, qelError*& err) {
  ++callStamp;
  Call call;
  if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return qelFALSE;
  }
  const qelObservationData::qelAttributes* x = call.x;
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    if (!ready(j, call, err)) return qelFALSE;
    const qelAltTerms& alt = altTerms[j];
    qelReal* row = rows + j * K;
    std::fill(row, row + K, 0.0);
    if (alt.plain()) {
      for (const qelFlatTerm& t : alt.fixedTerms) {
        const unsigned long slot = slotOf[t.betaId];
        if (slot != qelBadId) row[slot] += x[t.attrId].value;
      }
      continue;
    }
    derivativeRow.assign(call.betaSize, 0.0);
    qelReal check = 0.0;
    if (!addDerivativesOfAny(j, j + 1, NULL, NULL, NULL, qelFALSE,
                             qelALL_TERMS, derivativeRow.data(), call, check,
                             err)) {
      return qelFALSE;
    }
    for (std::size_t id = 0; id < call.betaSize; ++id) {
      if (slotOf[id] != qelBadId) row[slotOf[id]] = derivativeRow[id];
    }
  }
  return qelTRUE;
}
