// The coefficient derivatives of the linear utility: of one alternative
// (computeBetaDerivative), the weighted derivatives of every available
// alternative of a draw (addWeightedBetaDerivatives, which the probability
// models call after the values of the same draw and which reuses the
// factors those kept), and the derivative rows of the alternatives that
// the analytic Hessian reads (computeBetaDerivativeRows).

#include "qelLinearUtilityCall.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qelErrMiscError.h"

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

// Adds, for the alternatives first to last - 1 that `available` marks
// (every one when null), weights[j] (1 when null) times each term's factor
// at its coefficient's id, for the coefficients that `flags` marks (every
// one when null) and the terms of the set `terms`. With `useKept` the draw terms take the factors that the
// value call of the same draw kept, which it found finite (its utility is
// finite), so only a weight can make an added value not finite; otherwise
// every added value is tested. `check` collects those values times 0,
// which stays 0 unless one is not finite; a sum that overflows is caught by
// the caller's test of the totals.
qelBoolean qelLinearUtility::addDerivativesOf(
    std::size_t first, std::size_t last, const qelBoolean* available,
    const qelReal* weights, const qelBoolean* flags, qelBoolean useKept,
    qelTermSet terms, qelReal* d, Call& call, qelReal& check,
    qelError*& err) {
  const qelObservationData::qelAttributes* x = call.x;
  for (std::size_t j = first; j < last; ++j) {
    if (available != NULL && !available[j]) continue;
    if (!ready(j, call, err)) return qelFALSE;
    const qelAltTerms& alt = altTerms[j];
    const qelReal weight = (weights != NULL) ? weights[j] : 1.0;
    const qelFlatTerm* t = alt.fixedTerms.data();
    const qelFlatTerm* const end =
        (terms == qelDRAW_TERMS) ? t : t + alt.fixedTerms.size();
    const std::size_t nbrDrawTerms =
        (terms == qelFIXED_TERMS) ? 0 : alt.drawTerms.size();
    const qelFlatTerm* drawTerm = alt.drawTerms.data();
    const bool derivedTerms =
        terms != qelFIXED_TERMS && !alt.derivedTerms.empty();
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
        return qelFALSE;
      }
      continue;
    }
    for (; t != end; ++t) {
      if (flags != NULL && !flags[t->betaId]) continue;
      const qelReal added = weight * x[t->attrId].value;
      check += added * 0.0;
      d[t->betaId] += added;
    }
    if (nbrDrawTerms == 0 && !derivedTerms) continue;
    checkDraws(alt.maxDrawId, call);
    if (derivedTerms &&
        !addDerivedDerivatives(j, weight, flags, d, call, check, err)) {
      return qelFALSE;
    }
    for (std::size_t i = 0; i < nbrDrawTerms; ++i) {
      const qelFlatTerm& term = drawTerm[i];
      if (flags != NULL && !flags[term.betaId]) continue;
      qelBoolean dropped = qelFALSE;
      const qelReal termValue = drawTermValue(term, call, dropped, err);
      if (err != NULL) return qelFALSE;
      if (dropped) continue;
      const qelReal added = weight * termValue;
      check += added * 0.0;
      d[term.betaId] += added;
    }
  }
  return qelTRUE;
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

template <bool Derived>
void qelLinearUtility::addKeptDerivatives(
    std::size_t n, const qelBoolean* available, const qelReal* weights,
    qelTermSet terms, const qelObservationData::qelAttributes* x, qelReal* d,
    qelReal& check) const {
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
    }
    if (draws) {
      const qelReal* kept = keptDrawValues[j].data();
      const qelFlatTerm* t = alt.drawTerms.data();
      const std::size_t k = alt.drawTerms.size();
      for (std::size_t i = 0; i < k; ++i) d[t[i].betaId] += weight * kept[i];
      // The gradients of the coefficients are those of the value call.
      if (!Derived) continue;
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
  addDerivativesOf(altIndex, altIndex + 1, NULL, NULL, NULL, qelFALSE,
                   qelALL_TERMS, betaDerivatives->data(), call, check, err);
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
  // computed the gradients of the coefficients of parameters and draws.
  if (useKept && flags == NULL && keptDraw.beta == beta &&
      keptDraw.betaSize == beta->size() &&
      keptDraw.attrSize == attributes->size() &&
      (!anyDerivedTerm ||
       derivedGradientsKnown(n, availability.data()))) {
    if (anyDerivedTerm) {
      addKeptDerivatives<true>(n, availability.data(), weights, terms,
                               attributes->data(), betaDerivatives->data(),
                               check);
    } else {
      addKeptDerivatives<false>(n, availability.data(), weights, terms,
                                attributes->data(), betaDerivatives->data(),
                                check);
    }
    finite = (check == 0.0) ? qelTRUE : qelFALSE;
    return qelTRUE;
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
    // Other vectors than the value call's: the tables are checked again,
    // with the flags, which mark every coefficient of the terms anyway.
    flags = compBeta.data();
  } else if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return qelFALSE;
  }
  if (!addDerivativesOf(0, n, availability.data(), weights, flags, useKept,
                        terms, betaDerivatives->data(), call, check, err)) {
    return qelFALSE;
  }
  finite = (check == 0.0) ? qelTRUE : qelFALSE;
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
    if (alt.drawTerms.empty() && alt.derivedTerms.empty()) {
      for (const qelFlatTerm& t : alt.fixedTerms) {
        const unsigned long slot = slotOf[t.betaId];
        if (slot != qelBadId) row[slot] += x[t.attrId].value;
      }
      continue;
    }
    derivativeRow.assign(call.betaSize, 0.0);
    qelReal check = 0.0;
    if (!addDerivativesOf(j, j + 1, NULL, NULL, NULL, qelFALSE, qelALL_TERMS,
                          derivativeRow.data(), call, check, err)) {
      return qelFALSE;
    }
    for (std::size_t id = 0; id < call.betaSize; ++id) {
      if (slotOf[id] != qelBadId) row[slotOf[id]] = derivativeRow[id];
    }
  }
  return qelTRUE;
}
