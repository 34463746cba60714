// The values of the linear utility: one alternative (computeFunction) or
// every available alternative of a draw (computeUtilities, which the
// probability models call once per observation and draw), with the part
// without draws kept for the next draw of the same observation and the
// factors of the draw terms kept for the derivatives of the same draw.

#include "qelLinearUtilityCall.h"

#include <cmath>
#include <limits>

#include "qelArithNode.h"
#include "qelError.h"
#include "qelFlatFormula.h"
#include "qelGeneralizedUtility.h"
#include "qelMessageSilence.h"
#include "qelMissingCode.h"

inline bool qelLinearUtility::allReady(const Call& call) const {
  return nbrFetched == altTerms.size() && maxUsedBetaId < call.betaSize &&
         maxUsedAttrId < call.attrSize;
}

// The part of an alternative's utility that does not depend on the draw;
// false with `err` set when one of its attributes is missing (for a term
// of [Utilities]) or was not computed by the reader (for a handed term).
// Without handed terms, every term is the alternative's own.
template <bool Handed>
inline bool qelLinearUtility::fixedPartOf(std::size_t j, const Call& call,
                                          qelReal& value,
                                          qelError*& err) const {
  const qelAltTerms& alt = altTerms[j];
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  const qelFlatTerm* const first = alt.fixedTerms.data();
  const qelFlatTerm* const end = first + alt.fixedTerms.size();
  const qelFlatTerm* const own = Handed ? first + alt.ownFixed : end;
  if (call.testsCode) {
    const qelFlatTerm* t =
        firstTermOfCode(first, alt.ownFixed, x, call.attrSize, call.missing);
    if (t != NULL) {
      err = missingValue(alt, *t);
      return false;
    }
  }
  qelReal sum = 0.0;
  for (const qelFlatTerm* t = first; t != own; ++t) {
    sum += x[t->attrId].value * b[t->betaId];
  }
  if (Handed) {
    for (const qelFlatTerm* t = own; t != end; ++t) {
      const qelReal attribute = x[t->attrId].value;
      if (std::isnan(attribute)) {
        err = handedFailure(j, alt.fixedSources[t - own], call.beta);
        return false;
      }
      sum += attribute * b[t->betaId];
    }
  }
  value = sum;
  return true;
}

namespace {

// The same number, its sign included: NaN is never the same.
inline bool sameValue(qelReal a, qelReal b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

// Each block whose parameters' values are not the call's is computed
// again: once per row and evaluation.
void qelLinearUtility::refreshMovingFactors(std::size_t j, const Call& call) {
  const qelReal* b = call.b;
  // The call's attributes, handed over writable by its caller.
  qelObservationData::qelAttributes* rows =
      const_cast<qelObservationData::qelAttributes*>(call.x);
  for (unsigned long q : altTerms[j].movingFactors) {
    const qelMovingFactor& m = moving[q];
    const std::size_t P = m.ids.size();
    const qelObservationData::qelAttributes* block = rows + m.entry;
    bool current = true;
    for (std::size_t p = 0; p < P; ++p) {
      current = current && sameValue(block[1 + P + p].value, b[m.ids[p]]);
    }
    if (!current) computeMovingFactor(m, b, call.beta, rows);
    // A gradient that could not be computed leaves the derivatives to
    // the steps that say why.
    for (std::size_t p = 0; p < P; ++p) {
      if (std::isnan(block[1 + p].value)) movingGradientsFinite = false;
    }
  }
}

// From the flat form; where it stops, from the expression in the
// published environment. A value or a derivative that fails is NaN, so
// that the term's value or derivative fails with the expression's error.
void qelLinearUtility::computeMovingFactor(
    const qelMovingFactor& m, const qelReal* b, const qelVariables* beta,
    qelObservationData::qelAttributes* rows) {
  const std::size_t P = m.ids.size();
  qelObservationData::qelAttributes* block = rows + m.entry;
  const qelReal sign = m.source->sign;
  qelReal value = 0.0;
  qelReal* g = movingGradient.data();
  if (m.flat == nullptr ||
      !m.flat->evaluate(b, rows, NULL, NULL, value, g)) {
    const qelReal nan = std::numeric_limits<qelReal>::quiet_NaN();
    // Silently: the term's checks ask the expression again where the
    // entries are read, and say why there.
    const qelMessageSilence silence;
    environment->setVariables(const_cast<qelVariables*>(beta));
    qelError* err = NULL;
    value = m.source->factor->computeValue(err);
    if (err != NULL) value = nan;
    delete err;
    for (std::size_t p = 0; p < P; ++p) {
      err = NULL;
      g[p] = m.source->factor->computeDerivative(m.ids[p], err);
      if (err != NULL) g[p] = nan;
      delete err;
    }
  }
  block[0].value = sign * value;
  for (std::size_t p = 0; p < P; ++p) {
    block[1 + p].value = sign * g[p];
    block[1 + P + p].value = b[m.ids[p]];
  }
}

// The draw terms of an alternative when the draws are read in place and no
// mass at zero is kept: each factor (attribute times draw) is kept in
// `kept` and added, times its coefficient, into `value`; the attributes are
// checked when `Check` is set.
template <bool Check, bool Handed>
inline bool qelLinearUtility::directDrawTerms(std::size_t j, qelReal* kept,
                                              qelReal& value,
                                              const Call& call,
                                              qelError*& err) const {
  const qelAltTerms& alt = altTerms[j];
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  const qelReal* draws = call.draws;
  const qelFlatTerm* t = alt.drawTerms.data();
  const std::size_t n = alt.drawTerms.size();
  const std::size_t own = Handed ? alt.ownDraw : n;
  qelReal sum = value;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal attribute = x[t[i].attrId].value;
    if (Check && (!Handed || i < own) && call.testsCode &&
        qelMissingCode::holds(attribute, call.missing)) {
      err = missingValue(alt, t[i]);
      return false;
    }
    if (Check && Handed && i >= own && std::isnan(attribute)) {
      err = handedFailure(j, alt.drawSources[i - own], call.beta);
      return false;
    }
    const qelReal factor = (t[i].drawId != qelBadId)
                               ? attribute * draws[t[i].drawId]
                               : attribute;
    kept[i] = factor;
    sum += factor * b[t[i].betaId];
  }
  value = sum;
  return true;
}

// The draw terms of an alternative: each factor (attribute times draw, 0
// when the draw fell on the mass at zero) is kept for the derivatives of
// the same draw and added, times its coefficient, into `value`. The common
// case (draws read in place, no mass at zero kept) reads one attribute and
// one draw per term, and checks the attribute only when the previous draw
// of the observation has not (`checked`).
template <bool Handed>
inline bool qelLinearUtility::addDrawTerms(std::size_t j, bool checked,
                                           qelReal* kept, qelReal& value,
                                           Call& call, qelError*& err) {
  if (call.directDraws && call.atZero == NULL) {
    return checked ? directDrawTerms<false, Handed>(j, kept, value, call, err)
                   : directDrawTerms<true, Handed>(j, kept, value, call, err);
  }
  const qelAltTerms& alt = altTerms[j];
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  const float missing = call.missing;
  const qelFlatTerm* terms = alt.drawTerms.data();
  const std::size_t n = alt.drawTerms.size();
  qelReal sum = value;
  for (std::size_t i = 0; i < n; ++i) {
    const qelFlatTerm& t = terms[i];
    qelReal factor = 0.0;
    bool dropped = false;
    if (call.directDraws) {
      dropped = !directFactor(t, call, factor);
    } else {
      qelBoolean atZero = qelFALSE;
      factor = drawTermValue(t, call, atZero, err);
      if (err != NULL) return false;
      dropped = atZero != qelFALSE;
    }
    kept[i] = dropped ? 0.0 : factor;
    if (dropped) continue;
    // A term dropped at the previous draw was not checked then.
    const qelReal attribute = x[t.attrId].value;
    if ((!Handed || i < alt.ownDraw) && call.testsCode &&
        qelMissingCode::holds(attribute, missing)) {
      err = missingValue(alt, t);
      return false;
    }
    if (Handed && i >= alt.ownDraw && std::isnan(attribute)) {
      err = handedFailure(j, alt.drawSources[i - alt.ownDraw], call.beta);
      return false;
    }
    sum += factor * b[t.betaId];
  }
  value = sum;
  return true;
}

// From the flat form at the draw read in place, value and gradient at
// once; otherwise, or where the flat form stops, from the expression in the
// published environment, which fails with its own message (a gradient that
// is not asked for is not computed, so that a value call fails only where
// the value does).
bool qelLinearUtility::derivedReady(unsigned long m, bool gradient,
                                    std::size_t altIndex, Call& call,
                                    qelError*& err) {
  if (valueStamp[m] == callStamp &&
      (!gradient || gradientStamp[m] == callStamp)) {
    return true;
  }
  const qelDerivedCoefficient& c = derived[m];
  qelReal* g = derivedGradients.data() + derivedFirst[m];
  if (c.flat != nullptr && call.directDraws &&
      c.flat->evaluate(call.b, call.draws, call.atZero, derivedValues[m], g)) {
    valueStamp[m] = callStamp;
    gradientStamp[m] = callStamp;
    return true;
  }
  call.env->setVariables(const_cast<qelVariables*>(call.beta));
  treeStamp = callStamp;
  if (valueStamp[m] != callStamp) {
    const qelReal v = c.expression->computeValue(err);
    if (err != NULL) {
      handedBy->failedIn(err, altIndex, qelBadId);
      return false;
    }
    derivedValues[m] = v;
    valueStamp[m] = callStamp;
  }
  if (!gradient) return true;
  for (std::size_t i = 0; i < c.ids.size(); ++i) {
    g[i] = c.expression->computeDerivative(c.ids[i], err);
    if (err != NULL) {
      handedBy->failedIn(err, altIndex, c.ids[i]);
      return false;
    }
  }
  gradientStamp[m] = callStamp;
  return true;
}

// The flat forms give the gradients with the values: only a coefficient
// that the call computed from its expression may lack its gradient.
bool qelLinearUtility::derivedGradientsKnown(
    std::size_t n, const qelBoolean* available) const {
  if (treeStamp != callStamp) return true;
  for (std::size_t j = 0; j < n; ++j) {
    if (!available[j]) continue;
    for (const qelDerivedTerm& t : altTerms[j].derivedTerms) {
      if (gradientStamp[t.coefficient] != callStamp) return false;
    }
  }
  return true;
}

// Each derived term adds its coefficient at the draw times its entry.
inline bool qelLinearUtility::addDerivedTerms(std::size_t j, bool checked,
                                              qelReal& value, Call& call,
                                              qelError*& err) {
  const qelAltTerms& alt = altTerms[j];
  const qelObservationData::qelAttributes* x = call.x;
  qelReal sum = value;
  const std::size_t n = alt.derivedTerms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const qelDerivedTerm& t = alt.derivedTerms[i];
    const qelReal attribute = x[t.attrId].value;
    if (!checked && std::isnan(attribute)) {
      err = handedFailure(j, alt.derivedSources[i], call.beta);
      return false;
    }
    if (valueStamp[t.coefficient] != callStamp &&
        !derivedReady(t.coefficient, false, j, call, err)) {
      return false;
    }
    sum += derivedValues[t.coefficient] * attribute;
  }
  value = sum;
  return true;
}

// The utility of alternative j, whose tables are ready for the call's
// vectors, into `value`, with the part without draws in `fixedPart`: read
// when `reuse` is set, written otherwise. The draws are looked up for the
// alternative's terms unless `drawsFound` (the call found them for every
// alternative). The factors of the draw terms are kept for the
// derivatives of the same draw. Inline in both of its callers: the value
// of one alternative, which a GEV model asks per alternative, costs its
// terms.
template <bool Handed>
inline __attribute__((always_inline)) bool qelLinearUtility::valueOf(
    std::size_t j, bool reuse, bool drawsFound, qelReal& fixedPart,
    qelReal& value, Call& call, qelError*& err) {
  const qelAltTerms& alt = altTerms[j];
  if (alt.empty) {
    value = 0.0;
    fixedPart = 0.0;
    return true;
  }
  qelReal utilValue = 0.0;
  if (reuse) {
    utilValue = fixedPart;
  } else {
    if (Handed && !alt.movingFactors.empty()) refreshMovingFactors(j, call);
    if (!fixedPartOf<Handed>(j, call, utilValue, err)) return false;
    fixedPart = utilValue;
  }
  if (!alt.drawTerms.empty() || (Handed && !alt.derivedTerms.empty())) {
    if (!drawsFound) checkDraws(alt.maxDrawId, call);
    if (!addDrawTerms<Handed>(j, reuse, keptDrawValues[j].data(), utilValue,
                              call, err) ||
        (Handed && !addDerivedTerms(j, reuse, utilValue, call, err))) {
      return false;
    }
  }
  if (!std::isfinite(utilValue)) {
    err = notFiniteUtility(j, utilValue, call);
    return false;
  }
  value = utilValue;
  return true;
}

// The utilities of the alternatives 0 to n - 1 that `available` marks
// into V[j], with the fixed parts in fixedParts[j].
template <bool Handed>
qelBoolean qelLinearUtility::valuesOf(std::size_t n,
                                      const qelBoolean* available,
                                      qelReal* V, qelReal* fixedParts,
                                      bool reuse, Call& call,
                                      qelError*& err) {
  // Mostly every table is ready and the draws are found once for all.
  const bool ready = allReady(call);
  if (ready && anyDrawTerm) checkDraws(maxUsedDrawId, call);
  for (std::size_t j = 0; j < n; ++j) {
    if (!available[j]) continue;
    if (!ready && !this->ready(j, call, err)) return qelFALSE;
    if (!valueOf<Handed>(j, reuse, ready, fixedParts[j], V[j], call, err)) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

// The whole-draw values in the common case: every table ready, the draws
// read in place and no mass at zero kept. With `Reuse` (a draw after the
// first of an observation) the fixed parts and the attributes were
// computed and checked at the previous draw, so each alternative costs its
// kept fixed part and its draw terms; without, the fixed parts are
// computed and kept. The walk W takes the steps of the handed terms that
// the utility holds, and no other. False, with nothing computed, when the
// case does not apply; false with `err` set for a missing value or a
// utility that is not finite.
template <bool Reuse, qelLinearUtility::qelWalk W>
inline __attribute__((always_inline)) bool qelLinearUtility::wholeDrawValues(
    std::size_t n, const qelBoolean* available, qelReal* V, Call& call,
    qelError*& err) {
  if (!allReady(call)) return false;
  if (anyDrawTerm) checkDraws(maxUsedDrawId, call);
  if (anyDrawTerm && !(call.directDraws && call.atZero == NULL)) return false;
  qelReal* fixedParts = drawFixedParts.data();
  for (std::size_t j = 0; j < n; ++j) {
    if (!available[j]) continue;
    const qelAltTerms& alt = altTerms[j];
    qelReal value = 0.0;
    if (Reuse) {
      value = fixedParts[j];
    } else {
      if (takesMoving(W) && !alt.movingFactors.empty()) {
        refreshMovingFactors(j, call);
      }
      if (!fixedPartOf<takesHanded(W)>(j, call, value, err)) return false;
      fixedParts[j] = value;
    }
    if (!directDrawTerms<!Reuse, takesHanded(W)>(
            j, keptDrawValues[j].data(), value, call, err)) {
      return false;
    }
    if (takesDerived(W) && !alt.derivedTerms.empty() &&
        !addDerivedTerms(j, Reuse, value, call, err)) {
      return false;
    }
    if (!std::isfinite(value)) {
      err = notFiniteUtility(j, value, call);
      return false;
    }
    V[j] = value;
  }
  return true;
}

qelReal qelLinearUtility::computeFunction(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  // One alternative's factors overwrite what a whole draw kept.
  keptDraw.availability = NULL;
  drawKey.obsId = qelBadId;
  ++callStamp;
  Call call;
  if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) return 0.0;
  // An index out of range is reported here (the range below would wrap).
  if (!ready(altIndex, call, err)) return 0.0;
  qelCacheCell& cell = fixedPartCache[altIndex];
  const bool hit = cell.obsId == call.obsId &&
                   cell.drawNumber + 1 == call.drawNumber &&
                   cell.generation == call.generation &&
                   cell.beta == call.beta &&
                   cell.attributes == call.attributes;
  // A failure leaves no kept part behind.
  cell.obsId = qelBadId;
  qelReal value = 0.0;
  const bool done =
      anyHandedTerm ? valueOf<true>(altIndex, hit, false, cell.fixedPart,
                                    value, call, err)
                    : valueOf<false>(altIndex, hit, false, cell.fixedPart,
                                     value, call, err);
  if (!done) return 0.0;
  cell.obsId = call.obsId;
  cell.drawNumber = call.drawNumber;
  cell.generation = call.generation;
  cell.beta = call.beta;
  cell.attributes = call.attributes;
  return value;
}

template <qelLinearUtility::qelWalk W>
inline __attribute__((always_inline)) qelBoolean
qelLinearUtility::utilitiesOfDraw(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  // Handed terms, whatever they are: the general steps below may take
  // them.
  constexpr bool Handed = takesHanded(W);
  keptDraw.availability = NULL;
  // The coefficients of parameters and draws come with handed terms.
  if (Handed) ++callStamp;
  Call call((Call::Begun()));
  if (!beginCall(obsId, drawNumber, beta, attributes, call, err)) {
    return qelFALSE;
  }
  // The fixed parts of the previous draw of the same observation.
  const bool hit = drawKey.obsId == obsId &&
                   drawKey.drawNumber + 1 == drawNumber &&
                   drawKey.generation == call.generation &&
                   drawKey.beta == beta && drawKey.attributes == attributes &&
                   drawKey.availability == &availability;
  drawKey.obsId = qelBadId;
  // The blocks of the factors that move are checked with the fixed parts.
  if (takesMoving(W) && !hit) movingGradientsFinite = true;
  const std::size_t n = qelMin(availability.size(), altTerms.size());
  const bool done =
      hit ? wholeDrawValues<true, W>(n, availability.data(), V, call, err)
          : wholeDrawValues<false, W>(n, availability.data(), V, call, err);
  if (!done) {
    if (err != NULL) return qelFALSE;
    if (!valuesOf<Handed>(n, availability.data(), V, drawFixedParts.data(),
                          hit, call, err)) {
      return qelFALSE;
    }
  }
  drawKey.obsId = obsId;
  drawKey.drawNumber = drawNumber;
  drawKey.generation = call.generation;
  drawKey.beta = beta;
  drawKey.attributes = attributes;
  drawKey.availability = &availability;
  // The factors of every available alternative belong to this draw.
  keptDraw.obsId = obsId;
  keptDraw.drawNumber = drawNumber;
  keptDraw.attributes = attributes;
  keptDraw.observation = call.observation;
  keptDraw.publishedDraw = call.publishedDraw;
  keptDraw.availability = &availability;
  keptDraw.beta = beta;
  keptDraw.betaSize = call.betaSize;
  keptDraw.attrSize = call.attrSize;
  // For the derivatives of the coefficients of parameters and draws and
  // of the cross terms.
  if (takesDerived(W)) {
    keptDraw.movingGradientsFinite = movingGradientsFinite;
    keptDraw.directDraws = call.directDraws;
    keptDraw.draws = call.draws;
    keptDraw.atZero = call.atZero;
    keptDraw.checkedDrawId = call.checkedDrawId;
  }
  return qelTRUE;
}

// Every walk inlined here: a utility that was handed no term takes its
// own without a call more.
qelBoolean qelLinearUtility::computeUtilities(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  // The examples' walk and that of the factors that move first, by one
  // comparison.
  if (walk == qelOWN_WALK) {
    return utilitiesOfDraw<qelOWN_WALK>(obsId, drawNumber, beta, attributes,
                                        availability, V, err);
  }
  if (walk == qelMOVING_WALK) {
    return utilitiesOfDraw<qelMOVING_WALK>(obsId, drawNumber, beta,
                                           attributes, availability, V, err);
  }
  if (walk == qelHANDED_WALK) {
    return utilitiesOfDraw<qelHANDED_WALK>(obsId, drawNumber, beta,
                                           attributes, availability, V, err);
  }
  return utilitiesOfDraw<qelDERIVED_WALK>(obsId, drawNumber, beta, attributes,
                                          availability, V, err);
}
