// The utility linear in the coefficients: value with the kept fixed part,
// coefficient derivatives, C++ texts and the debug listing.

#include "qelLinearUtility.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelDrawLayout.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelValueVariables.h"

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

#define REPORT(err) reportError((err), __FILE__, __LINE__)

qelLinearUtility::qelLinearUtility(qelBoolean /*isMixedLogit*/)
    : settings(qelParameters::the()),
      environment(qelValueVariables::the()),
      altId(qelBadId) {
  const unsigned long nAlt = qelModelSpec::the(qelFALSE)->getNbrAlternatives();
  altTerms.resize(nAlt);
  fixedPartCache.resize(nAlt);
  drawFixedParts.resize(nAlt, 0.0);
  keptDrawValues.resize(nAlt);
}

qelLinearUtility::~qelLinearUtility() {}

qelString qelLinearUtility::getName() const { return "Linear-in-parameters"; }

qelBoolean qelLinearUtility::isLinear() const { return qelTRUE; }

qelBoolean qelLinearUtility::separatesDrawTerms() const { return qelTRUE; }

// ---------------------------------------------------------------------
// Term tables.

qelBoolean qelLinearUtility::fetch(unsigned long altIndex, qelError*& err) {
  if (altIndex >= altTerms.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        altIndex, 0, static_cast<unsigned long>(altTerms.size()) - 1);
    REPORT(err);
    return qelFALSE;
  }
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  altId = spec->getAltId(altIndex, err);
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  altTerms[altIndex].terms = spec->getUtil(altId, err);
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  altTerms[altIndex].userId = altId;
  initPointers(altIndex);
  return qelTRUE;
}

qelBoolean qelLinearUtility::prepare(unsigned long altIndex, qelError*& err) {
  if (altIndex < altTerms.size() && altTerms[altIndex].terms != NULL) {
    return qelTRUE;
  }
  return fetch(altIndex, err);
}

void qelLinearUtility::initPointers(unsigned long altIndex) {
  if (altIndex >= altTerms.size() || altTerms[altIndex].terms == NULL) {
    WARNING("Utility " << altIndex << " is not defined");
    return;
  }
  qelAltTerms& alt = altTerms[altIndex];
  alt.fixedTerms.clear();
  alt.drawTerms.clear();
  alt.maxBetaId = 0;
  alt.maxAttrId = 0;
  alt.maxDrawId = 0;
  alt.empty = alt.terms->empty() ? qelTRUE : qelFALSE;
  for (const qelUtilTerm& t : *alt.terms) {
    qelFlatTerm flat;
    flat.betaId = t.betaId;
    flat.attrId = t.xId;
    flat.drawId = t.isRandom ? t.drawId : qelBadId;
    flat.zeroDrawId = t.zeroDrawId;
    alt.maxBetaId = qelMax(alt.maxBetaId, t.betaId);
    if (std::find(usedBetaIds.begin(), usedBetaIds.end(), t.betaId) ==
        usedBetaIds.end()) {
      usedBetaIds.push_back(t.betaId);
      maxUsedBetaId = qelMax(maxUsedBetaId, t.betaId);
    }
    alt.maxAttrId = qelMax(alt.maxAttrId, t.xId);
    if (flat.drawId != qelBadId || flat.zeroDrawId != qelBadId) {
      if (flat.drawId != qelBadId) {
        alt.maxDrawId = qelMax(alt.maxDrawId, flat.drawId);
      }
      if (flat.zeroDrawId != qelBadId) {
        alt.maxDrawId = qelMax(alt.maxDrawId, flat.zeroDrawId);
      }
      if (std::find(usedDrawBetaIds.begin(), usedDrawBetaIds.end(),
                    t.betaId) == usedDrawBetaIds.end()) {
        usedDrawBetaIds.push_back(t.betaId);
      }
      alt.drawTerms.push_back(flat);
    } else {
      alt.fixedTerms.push_back(flat);
    }
  }
  if (!alt.counted) {
    alt.counted = true;
    ++nbrFetched;
  }
  if (!alt.empty) {
    maxUsedAttrId = qelMax(maxUsedAttrId, alt.maxAttrId);
  }
  if (!alt.drawTerms.empty()) {
    anyDrawTerm = qelTRUE;
    maxUsedDrawId = qelMax(maxUsedDrawId, alt.maxDrawId);
  }
  keptDrawValues[altIndex].assign(alt.drawTerms.size(), 0.0);
  keptDraw.availability = NULL;
  preparedTablesBuilt = false;
  // The kept parts were computed with the former terms.
  fixedPartCache[altIndex].obsId = qelBadId;
  drawKey.obsId = qelBadId;
}

qelBoolean qelLinearUtility::checkSizes(const qelAltTerms& alt,
                                        unsigned long betaSize,
                                        unsigned long attrSize,
                                        qelError*& err) const {
  if (alt.empty) {
    return qelTRUE;
  }
  if (alt.maxBetaId >= betaSize) {
    err = new qelErrOutOfRange<unsigned long>(alt.maxBetaId, 0,
                                              betaSize ? betaSize - 1 : 0);
    REPORT(err);
    return qelFALSE;
  }
  if (alt.maxAttrId >= attrSize) {
    err = new qelErrOutOfRange<unsigned long>(alt.maxAttrId, 0,
                                              attrSize ? attrSize - 1 : 0);
    REPORT(err);
    return qelFALSE;
  }
  return qelTRUE;
}

bool qelLinearUtility::listPlainTerms(std::vector<qelPlainTerm>& terms,
                                      std::vector<std::size_t>& first,
                                      unsigned long& maxBetaId,
                                      unsigned long& maxAttrId) {
  for (std::size_t j = 0; j < altTerms.size(); ++j) {
    qelError* err = NULL;
    if (!prepare(j, err)) {
      delete err;
      return false;
    }
  }
  if (anyDrawTerm) return false;
  terms.clear();
  first.assign(1, 0);
  maxBetaId = 0;
  maxAttrId = 0;
  for (const qelAltTerms& alt : altTerms) {
    if (!alt.drawTerms.empty()) return false;
    for (const qelFlatTerm& t : alt.fixedTerms) {
      terms.push_back({t.betaId, t.attrId});
      maxBetaId = qelMax(maxBetaId, t.betaId);
      maxAttrId = qelMax(maxAttrId, t.attrId);
    }
    first.push_back(terms.size());
  }
  return true;
}

// ---------------------------------------------------------------------
// One call: the vectors and settings that every term reads.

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

void qelLinearUtility::findDrawRows(unsigned long maxDrawId, Call& call) {
  call.drawsChecked = qelTRUE;
  call.directDraws = qelFALSE;
  const qelObservationData* o = call.observation;
  const unsigned long r = call.publishedDraw;
  const qelDrawLayout* layout = (o != NULL) ? o->drawLayout.get() : NULL;
  if (layout == NULL || maxDrawId >= layout->getNbrDrawAttributes() ||
      r < 1 || r > layout->getNumberOfDraws()) {
    return;
  }
  const qelPanelDraws* panel = o->panelDraws.get();
  if (layout->getIndividualWidth() > 0 && panel == NULL) return;
  if (layout != resolvedLayout.get()) resolveDrawColumns(o->drawLayout);
  // The published draw of every draw attribute, by draw id.
  const unsigned long own = (r - 1) * layout->getObservationWidth();
  const unsigned long shared = (r - 1) * layout->getIndividualWidth();
  const qelReal* rows[2] = {o->draws.data() + own,
                            (panel != NULL) ? panel->values.data() + shared
                                            : NULL};
  call.atZero = NULL;
  if (ownColumnsInOrder) {
    // Draw id d is column d of the observation's own row: read in place.
    call.draws = rows[0];
    if (layout->keepsMassAtZero()) call.atZero = o->massAtZero.data() + own;
    call.directDraws = qelTRUE;
    call.checkedDrawId = maxDrawId;
    return;
  }
  const std::size_t k = drawColumns.size();
  for (std::size_t d = 0; d < k; ++d) {
    publishedDraws[d] = rows[drawInPanel[d]][drawColumns[d]];
  }
  if (layout->keepsMassAtZero()) {
    const qelBoolean* flags[2] = {
        o->massAtZero.data() + own,
        (panel != NULL) ? panel->massAtZero.data() + shared : NULL};
    for (std::size_t d = 0; d < k; ++d) {
      publishedAtZero[d] = flags[drawInPanel[d]][drawColumns[d]];
    }
    call.atZero = publishedAtZero.data();
  }
  call.draws = publishedDraws.data();
  call.directDraws = qelTRUE;
  call.checkedDrawId = maxDrawId;
}

// Where each draw attribute is found in the layout, which the whole sample
// shares: looked up once per layout, not once per draw.
void qelLinearUtility::resolveDrawColumns(
    const std::shared_ptr<const qelDrawLayout>& shared) {
  const qelDrawLayout& layout = *shared;
  const unsigned long k = layout.getNbrDrawAttributes();
  drawInPanel.assign(k, 0);
  drawColumns.assign(k, 0);
  ownColumnsInOrder = qelTRUE;
  for (unsigned long d = 0; d < k; ++d) {
    drawInPanel[d] = layout.isPanel(d) ? 1 : 0;
    drawColumns[d] = layout.getColumn(d);
    if (drawInPanel[d] != 0 || drawColumns[d] != d) {
      ownColumnsInOrder = qelFALSE;
    }
  }
  publishedDraws.assign(k, 0.0);
  publishedAtZero.assign(k, qelFALSE);
  // Holding the layout keeps its address from serving another one.
  resolvedLayout = shared;
}

// Read in place: false when the term's draw fell on the mass at zero of
// its random coefficient, else the factor (attribute times draw).
inline bool qelLinearUtility::directFactor(const qelFlatTerm& t,
                                           const Call& call,
                                           qelReal& factor) {
  if (t.zeroDrawId != qelBadId && call.atZero != NULL &&
      call.atZero[t.zeroDrawId]) {
    return false;
  }
  factor = call.x[t.attrId].value;
  if (t.drawId != qelBadId) factor *= call.draws[t.drawId];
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

qelError* qelLinearUtility::missingValue(const qelAltTerms& alt,
                                         const qelFlatTerm& t) {
  // The term itself: its coefficient and its attribute, or failing that
  // the first term of its coefficient (or of its attribute, for a term of
  // a random coefficient).
  const qelUtilTerm* term = NULL;
  for (int pass = 0; pass < 3 && term == NULL; ++pass) {
    for (const qelUtilTerm& u : *alt.terms) {
      const bool sameBeta = u.betaId == t.betaId;
      const bool sameAttribute = u.xId == t.attrId;
      if ((pass == 0 && sameBeta && sameAttribute) ||
          (pass == 1 && sameBeta) || (pass == 2 && sameAttribute)) {
        term = &u;
        break;
      }
    }
  }
  std::ostringstream text;
  text << "Missing value used in the computation of utility function for "
       << (term != NULL ? term->beta : qelString());
  if (term != NULL) {
    text << ": " << term->x << " is the missing value "
         << qelParameters::the()->getgevMissingValue()
         << " in the utility of alternative " << alt.userId;
  }
  qelError* err = new qelErrMiscError(text.str());
  REPORT(err);
  return err;
}

qelError* qelLinearUtility::notFinite(unsigned long userId, qelReal value) {
  std::ostringstream text;
  text << "Numerical problem when computing the utility of alternative "
       << userId << ": " << value;
  return new qelErrNumerical(text.str());
}

// ---------------------------------------------------------------------
// Value.

inline bool qelLinearUtility::allReady(const Call& call) const {
  return nbrFetched == altTerms.size() && maxUsedBetaId < call.betaSize &&
         maxUsedAttrId < call.attrSize;
}

// The part of an alternative's utility that does not depend on the draw;
// false with `err` set when one of its attributes is missing.
inline bool qelLinearUtility::fixedPartOf(const qelAltTerms& alt,
                                          const Call& call, qelReal& value,
                                          qelError*& err) {
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  qelReal sum = 0.0;
  for (const qelFlatTerm& t : alt.fixedTerms) {
    const qelReal attribute = x[t.attrId].value;
    if (attribute == call.missing) {
      err = missingValue(alt, t);
      return false;
    }
    sum += attribute * b[t.betaId];
  }
  value = sum;
  return true;
}

// The draw terms of an alternative when the draws are read in place and no
// mass at zero is kept: each factor (attribute times draw) is kept in
// `kept` and added, times its coefficient, into `value`; the attributes are
// checked for the missing-value code when `Check` is set.
template <bool Check>
inline bool qelLinearUtility::directDrawTerms(const qelAltTerms& alt,
                                              qelReal* kept, qelReal& value,
                                              const Call& call,
                                              qelError*& err) {
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  const qelReal* draws = call.draws;
  const qelFlatTerm* t = alt.drawTerms.data();
  const std::size_t n = alt.drawTerms.size();
  qelReal sum = value;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal attribute = x[t[i].attrId].value;
    if (Check && attribute == call.missing) {
      err = missingValue(alt, t[i]);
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
inline bool qelLinearUtility::addDrawTerms(const qelAltTerms& alt,
                                           bool checked, qelReal* kept,
                                           qelReal& value, Call& call,
                                           qelError*& err) {
  if (call.directDraws && call.atZero == NULL) {
    return checked ? directDrawTerms<false>(alt, kept, value, call, err)
                   : directDrawTerms<true>(alt, kept, value, call, err);
  }
  const qelReal* b = call.b;
  const qelObservationData::qelAttributes* x = call.x;
  const qelReal missing = call.missing;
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
    if (x[t.attrId].value == missing) {
      err = missingValue(alt, t);
      return false;
    }
    sum += factor * b[t.betaId];
  }
  value = sum;
  return true;
}

// The utilities of the alternatives first to last - 1 that `available`
// marks (every one when null) into V[j - first], with the fixed parts in
// fixedParts[j - first]. The factors of the draw terms are kept for the
// derivatives of the same draw. One loop serves one alternative and a
// whole draw alike, with nothing called per term.
qelBoolean qelLinearUtility::valuesOf(std::size_t first, std::size_t last,
                                      const qelBoolean* available,
                                      qelReal* V, qelReal* fixedParts,
                                      bool reuse, Call& call,
                                      qelError*& err) {
  // Mostly every table is ready and the draws are found once for all.
  const bool ready = allReady(call);
  if (ready && anyDrawTerm) checkDraws(maxUsedDrawId, call);
  for (std::size_t j = first; j < last; ++j) {
    if (available != NULL && !available[j]) continue;
    if (!ready && !this->ready(j, call, err)) return qelFALSE;
    const qelAltTerms& alt = altTerms[j];
    if (alt.empty) {
      V[j - first] = 0.0;
      fixedParts[j - first] = 0.0;
      continue;
    }
    qelReal utilValue = 0.0;
    if (reuse) {
      utilValue = fixedParts[j - first];
    } else {
      if (!fixedPartOf(alt, call, utilValue, err)) return qelFALSE;
      fixedParts[j - first] = utilValue;
    }
    if (!alt.drawTerms.empty()) {
      if (!ready) checkDraws(alt.maxDrawId, call);
      if (!addDrawTerms(alt, reuse, keptDrawValues[j].data(), utilValue, call,
                        err)) {
        return qelFALSE;
      }
    }
    if (!std::isfinite(utilValue)) {
      err = notFinite(alt.userId, utilValue);
      return qelFALSE;
    }
    V[j - first] = utilValue;
  }
  return qelTRUE;
}

// The whole-draw values in the common case: every table ready, the draws
// read in place and no mass at zero kept. With `Reuse` (a draw after the
// first of an observation) the fixed parts and the attributes were
// computed and checked at the previous draw, so each alternative costs its
// kept fixed part and its draw terms; without, the fixed parts are
// computed and kept. False, with nothing computed, when the case does not
// apply; false with `err` set for a missing value or a utility that is not
// finite.
template <bool Reuse>
bool qelLinearUtility::wholeDrawValues(std::size_t n,
                                       const qelBoolean* available,
                                       qelReal* V, Call& call,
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
      if (!fixedPartOf(alt, call, value, err)) return false;
      fixedParts[j] = value;
    }
    if (!directDrawTerms<!Reuse>(alt, keptDrawValues[j].data(), value, call,
                                 err)) {
      return false;
    }
    if (!std::isfinite(value)) {
      err = notFinite(alt.userId, value);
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
  if (!valuesOf(altIndex, altIndex + 1, NULL, &value, &cell.fixedPart, hit,
                call, err)) {
    return 0.0;
  }
  cell.obsId = call.obsId;
  cell.drawNumber = call.drawNumber;
  cell.generation = call.generation;
  cell.beta = call.beta;
  cell.attributes = call.attributes;
  return value;
}

qelBoolean qelLinearUtility::computeUtilities(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  keptDraw.availability = NULL;
  Call call;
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
  const std::size_t n = qelMin(availability.size(), altTerms.size());
  const bool done =
      hit ? wholeDrawValues<true>(n, availability.data(), V, call, err)
          : wholeDrawValues<false>(n, availability.data(), V, call, err);
  if (!done) {
    if (err != NULL) return qelFALSE;
    if (!valuesOf(0, n, availability.data(), V, drawFixedParts.data(), hit,
                  call, err)) {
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
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Groups of observations prepared for their draws.

void qelLinearUtility::buildPreparedTables(const qelDrawLayout* layout) {
  typedef qelPreparedUtilities::Group Group;
  const unsigned int none = qelPreparedUtilities::noBlock;
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  p.nbrAlternatives = J;
  p.altUserIds.assign(J, qelBadId);
  p.groupTable.clear();
  p.fixedTermGroups.assign(J, std::vector<unsigned int>());
  p.drawTermGroups.assign(J, std::vector<unsigned int>());
  const bool flags = layout != NULL && layout->keepsMassAtZero();
  // The group of a coefficient, draw and flag, made when first met.
  auto groupOf = [&p](const Group& wanted) {
    for (std::size_t g = 0; g < p.groupTable.size(); ++g) {
      const Group& h = p.groupTable[g];
      if (h.betaId == wanted.betaId && h.drawBlock == wanted.drawBlock &&
          h.drawColumn == wanted.drawColumn &&
          h.zeroBlock == wanted.zeroBlock &&
          h.zeroColumn == wanted.zeroColumn) {
        return static_cast<unsigned int>(g);
      }
    }
    p.groupTable.push_back(wanted);
    return static_cast<unsigned int>(p.groupTable.size() - 1);
  };
  for (std::size_t j = 0; j < J; ++j) {
    const qelAltTerms& alt = altTerms[j];
    p.altUserIds[j] = alt.userId;
    for (const qelFlatTerm& t : alt.fixedTerms) {
      p.fixedTermGroups[j].push_back(groupOf({t.betaId, none, 0, none, 0, 0}));
    }
    for (const qelFlatTerm& t : alt.drawTerms) {
      Group g = {t.betaId, none, 0, none, 0, 0};
      if (t.drawId != qelBadId) {
        g.drawBlock = layout->isPanel(t.drawId) ? 1 : 0;
        g.drawColumn = static_cast<unsigned int>(layout->getColumn(t.drawId));
      }
      if (flags && t.zeroDrawId != qelBadId) {
        g.zeroBlock = layout->isPanel(t.zeroDrawId) ? 1 : 0;
        g.zeroColumn =
            static_cast<unsigned int>(layout->getColumn(t.zeroDrawId));
      }
      p.drawTermGroups[j].push_back(groupOf(g));
    }
  }
  assignSlots();
  const std::size_t G = p.groupTable.size();
  p.groupBeta.assign(G, 0.0);
  p.factors.assign(G, 1.0);
  p.coefficients.assign(G, 0.0);
  p.sums.assign(p.individualSlots.size() + p.observationSlots.size(), 0.0);
  p.ownWidth = layout != NULL ? layout->getObservationWidth() : 0;
  p.panelWidth = layout != NULL ? layout->getIndividualWidth() : 0;
  preparedTablesBuilt = true;
}

// Groups of one level (factors set per draw, or per observation and
// draw) whose terms have the same attributes in the same alternatives, in
// the same order, share the slot of the first of them.
void qelLinearUtility::assignSlots() {
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  const std::size_t G = p.groupTable.size();
  // Per group, the alternative and attribute of each of its terms.
  std::vector<std::vector<std::pair<std::size_t, unsigned long> > > terms(G);
  for (std::size_t j = 0; j < J; ++j) {
    const qelAltTerms& alt = altTerms[j];
    for (std::size_t t = 0; t < alt.fixedTerms.size(); ++t) {
      terms[p.fixedTermGroups[j][t]].push_back({j, alt.fixedTerms[t].attrId});
    }
    for (std::size_t t = 0; t < alt.drawTerms.size(); ++t) {
      terms[p.drawTermGroups[j][t]].push_back({j, alt.drawTerms[t].attrId});
    }
  }
  p.individualGroups.clear();
  p.observationGroups.clear();
  p.individualSlots.clear();
  p.observationSlots.clear();
  std::vector<bool> leader(G, false);
  unsigned int slots = 0;
  for (std::size_t g = 0; g < G; ++g) {
    qelPreparedUtilities::Group& group = p.groupTable[g];
    const bool own = group.drawBlock == 0 || group.zeroBlock == 0;
    std::vector<unsigned int>& level =
        own ? p.observationGroups : p.individualGroups;
    group.slot = qelPreparedUtilities::noSlot;
    for (unsigned int h : level) {
      if (leader[h] && terms[h] == terms[g]) {
        group.slot = p.groupTable[h].slot;
        break;
      }
    }
    if (group.slot == qelPreparedUtilities::noSlot) {
      group.slot = slots++;
      leader[g] = true;
      (own ? p.observationSlots : p.individualSlots).push_back(group.slot);
    }
    level.push_back(static_cast<unsigned int>(g));
  }
  p.termSlots.assign(J, std::vector<unsigned int>());
  for (std::size_t j = 0; j < J; ++j) {
    for (unsigned int g : p.fixedTermGroups[j]) {
      p.termSlots[j].push_back(leader[g] ? p.groupTable[g].slot
                                         : qelPreparedUtilities::noSlot);
    }
    for (unsigned int g : p.drawTermGroups[j]) {
      p.termSlots[j].push_back(leader[g] ? p.groupTable[g].slot
                                         : qelPreparedUtilities::noSlot);
    }
  }
  // The layouts that every alternative shares, which the draws evaluate
  // without indices per term.
  p.uniformValueGroups.clear();
  p.uniformSumSlots.clear();
  bool sameGroups = J > 0;
  bool sameSlots = J > 0;
  std::vector<std::vector<unsigned int> > summed(J);
  for (std::size_t j = 0; j < J; ++j) {
    for (unsigned int k : p.termSlots[j]) {
      if (k != qelPreparedUtilities::noSlot) summed[j].push_back(k);
    }
    sameGroups = sameGroups && p.drawTermGroups[j] == p.drawTermGroups[0];
    sameSlots = sameSlots && summed[j] == summed[0];
  }
  if (sameGroups) p.uniformValueGroups = p.drawTermGroups[0];
  if (sameSlots) {
    std::vector<unsigned int> sorted = summed[0];
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
      p.uniformSumSlots = summed[0];
    }
  }
}

bool qelLinearUtility::prepareObservation(
    const qelObservationData& o, const qelReal* b, qelReal missing,
    std::size_t n) {
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  if (o.availability.size() < J || o.attributes.size() <= maxUsedAttrId) {
    return false;
  }
  const qelObservationData::qelAttributes* x = o.attributes.data();
  const std::size_t base = n * J;
  qelPreparedUtilities::Observation& out = p.observations[n];
  out.firstListed = p.listedAlternatives.size();
  for (std::size_t j = 0; j < J; ++j) {
    p.valueFirst[base + j] = p.valueGroup.size();
    p.sumFirst[base + j] = p.sumSlot.size();
    if (!o.availability[j]) continue;
    p.listedAlternatives.push_back(static_cast<unsigned int>(j));
    const qelAltTerms& alt = altTerms[j];
    const std::vector<unsigned int>& slots = p.termSlots[j];
    const std::size_t nbrFixed = alt.fixedTerms.size();
    qelReal sum = 0.0;
    for (std::size_t t = 0; t < nbrFixed; ++t) {
      const qelReal attribute = x[alt.fixedTerms[t].attrId].value;
      if (attribute == missing) return false;
      sum += attribute * b[alt.fixedTerms[t].betaId];
      if (slots[t] != qelPreparedUtilities::noSlot) {
        p.sumSlot.push_back(slots[t]);
        p.sumAttribute.push_back(attribute);
      }
    }
    const std::vector<unsigned int>& drawGroups = p.drawTermGroups[j];
    for (std::size_t t = 0; t < alt.drawTerms.size(); ++t) {
      const qelReal attribute = x[alt.drawTerms[t].attrId].value;
      if (attribute == missing) return false;
      p.valueGroup.push_back(drawGroups[t]);
      p.valueAttribute.push_back(attribute);
      if (slots[nbrFixed + t] != qelPreparedUtilities::noSlot) {
        p.sumSlot.push_back(slots[nbrFixed + t]);
        p.sumAttribute.push_back(attribute);
      }
    }
    p.fixedParts[base + j] = sum;
  }
  // The end of the last alternative's entries.
  p.valueFirst[base + J] = p.valueGroup.size();
  p.sumFirst[base + J] = p.sumSlot.size();
  out.nbrListed = p.listedAlternatives.size() - out.firstListed;
  out.ownDraws = o.draws.data();
  out.ownAtZero = o.massAtZero.empty() ? NULL : o.massAtZero.data();
  out.panelDraws = o.panelDraws ? o.panelDraws->values.data() : NULL;
  out.panelAtZero = (o.panelDraws && !o.panelDraws->massAtZero.empty())
                        ? o.panelDraws->massAtZero.data()
                        : NULL;
  return true;
}

// The draws are checked as the whole-draw evaluation finds their rows:
// every observation has the group's layout, which has every draw id of the
// terms and the draws asked for, and holds its blocks (and its flags when
// the layout keeps them) in full.
qelPreparedUtilities* qelLinearUtility::prepareObservations(
    const qelObservationData* obs, std::size_t count,
    const qelVariables* beta, unsigned long nbrDraws) {
  if (beta == NULL || obs == NULL || count == 0) return NULL;
  if (nbrFetched != altTerms.size()) {
    // The tables of the alternatives not evaluated yet.
    for (std::size_t j = 0; j < altTerms.size(); ++j) {
      qelError* err = NULL;
      if (!prepare(j, err)) {
        delete err;
        return NULL;
      }
    }
  }
  if (!usedBetaIds.empty() && maxUsedBetaId >= beta->size()) return NULL;
  const qelDrawLayout* layout = NULL;
  if (anyDrawTerm) {
    layout = obs[0].drawLayout.get();
    if (layout == NULL || maxUsedDrawId >= layout->getNbrDrawAttributes() ||
        nbrDraws < 1 || nbrDraws > layout->getNumberOfDraws()) {
      return NULL;
    }
    if (!preparedTablesBuilt || layout != preparedLayout.get()) {
      buildPreparedTables(layout);
      // Holding the layout keeps its address from serving another one.
      preparedLayout = obs[0].drawLayout;
    }
  } else if (!preparedTablesBuilt || preparedLayout) {
    buildPreparedTables(NULL);
    preparedLayout.reset();
  }
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  if (p.observations.size() < count) p.observations.resize(count);
  if (p.fixedParts.size() < count * J) {
    p.fixedParts.resize(count * J, 0.0);
    p.valueFirst.resize(count * J + 1, 0);
    p.sumFirst.resize(count * J + 1, 0);
  }
  p.valueGroup.clear();
  p.valueAttribute.clear();
  p.sumSlot.clear();
  p.sumAttribute.clear();
  p.listedAlternatives.clear();
  p.nbrObservations = 0;
  const qelReal missing = settings->getgevMissingValue();
  const qelReal* b = beta->data();
  // Every observation of the group reads the individual's draws from one
  // block, whose sizes are those of the layout: the block is checked once.
  const qelPanelDraws* panel = obs[0].panelDraws.get();
  unsigned long ownSize = 0;
  bool flags = false;
  if (layout != NULL) {
    ownSize = layout->observationDrawCount();
    const unsigned long panelSize = layout->individualDrawCount();
    flags = layout->keepsMassAtZero();
    if (panelSize > 0 &&
        (panel == NULL || panel->values.size() < panelSize ||
         (flags && panel->massAtZero.size() < panelSize))) {
      return NULL;
    }
  }
  for (std::size_t n = 0; n < count; ++n) {
    const qelObservationData& o = obs[n];
    if (layout != NULL &&
        (o.drawLayout.get() != layout || o.panelDraws.get() != panel ||
         o.draws.size() < ownSize ||
         (flags && o.massAtZero.size() < ownSize))) {
      return NULL;
    }
    if (!prepareObservation(o, b, missing, n)) return NULL;
  }
  for (std::size_t g = 0; g < p.groupTable.size(); ++g) {
    p.groupBeta[g] = b[p.groupTable[g].betaId];
  }
  p.nbrObservations = count;
  return &p;
}

// ---------------------------------------------------------------------
// Derivatives.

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
      continue;
    }
    for (; t != end; ++t) {
      if (flags != NULL && !flags[t->betaId]) continue;
      const qelReal added = weight * x[t->attrId].value;
      check += added * 0.0;
      d[t->betaId] += added;
    }
    if (nbrDrawTerms == 0) continue;
    checkDraws(alt.maxDrawId, call);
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
  // The value call checked the tables against these very vectors.
  if (useKept && flags == NULL && keptDraw.beta == beta &&
      keptDraw.betaSize == beta->size() &&
      keptDraw.attrSize == attributes->size()) {
    addKeptDerivatives(n, availability.data(), weights, terms,
                       attributes->data(), betaDerivatives->data(), check);
    finite = (check == 0.0) ? qelTRUE : qelFALSE;
    return qelTRUE;
  }
  Call call;
  if (useKept) {
    call.x = attributes->data();
    call.betaSize = beta->size();
    call.attrSize = attributes->size();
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
    if (alt.drawTerms.empty()) {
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

// ---------------------------------------------------------------------
// C++ texts. A draw is read from the copy that the generic block of one
// observation and draw makes once (qelObservationData::cppDrawFetchText).

qelBoolean qelLinearUtility::coefficientText(const qelUtilTerm& term,
                                             qelString& text,
                                             qelBoolean& isFree,
                                             unsigned long& index,
                                             qelError*& err) const {
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p =
      qelModelSpec::the(qelFALSE)->getBeta(term.beta, &found);
  if (!found) {
    err = new qelErrMiscError("Unknown parameter " + term.beta);
    REPORT(err);
    return qelFALSE;
  }
  isFree = p.isFixed ? qelFALSE : qelTRUE;
  index = p.index;
  if (p.isFixed) {
    if (!std::isfinite(p.defaultValue)) {
      err = new qelErrMiscError("The fixed value of parameter " + term.beta +
                                " is not finite and cannot be written in C++");
      REPORT(err);
      return qelFALSE;
    }
    text = (p.defaultValue == 0.0) ? qelString()
                                   : qelCppLiteral(p.defaultValue);
    return qelTRUE;
  }
  if (p.index == qelBadId) {
    err = new qelErrMiscError("Parameter " + term.beta +
                              " has no position in the estimation vector");
    REPORT(err);
    return qelFALSE;
  }
  std::ostringstream str;
  str << "(*x)[" << p.index << "]";
  text = str.str();
  return qelTRUE;
}

qelString qelLinearUtility::guardedByMassAtZero(const qelUtilTerm& term,
                                                const qelString& expression) {
  return qelObservationData::cppGuardedByDrawAtZero(term.zeroDrawId,
                                                    expression);
}

namespace {

qelString attributeText(unsigned long attrId) {
  std::ostringstream str;
  str << "observation->attributes[" << attrId << "].value";
  return str.str();
}

}  // namespace

void qelLinearUtility::generateCppCode(std::ostream& cppFile,
                                       unsigned long altIndex,
                                       qelError*& err) {
  generateCppTermsCode(cppFile, altIndex, qelALL_TERMS, err);
}

void qelLinearUtility::generateCppTermsCode(std::ostream& cppFile,
                                            unsigned long altIndex,
                                            qelTermSet terms, qelError*& err) {
  if (!prepare(altIndex, err)) {
    return;
  }
  qelBoolean first = qelTRUE;
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    const qelBoolean onDraw = t.isRandom || t.zeroDrawId != qelBadId;
    if ((terms == qelDRAW_TERMS && !onDraw) ||
        (terms == qelFIXED_TERMS && onDraw)) {
      continue;
    }
    qelString coefficient;
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    if (!coefficientText(t, coefficient, isFree, index, err)) {
      return;
    }
    qelString summand;
    if (!t.isRandom) {
      summand = coefficient.empty()
                    ? qelString("0.0")
                    : guardedByMassAtZero(
                          t, coefficient + " * " + attributeText(t.xId));
    } else {
      if (coefficient.empty()) {
        continue;
      }
      summand = guardedByMassAtZero(
          t, coefficient + " * " + attributeText(t.xId) + " * " +
                 qelObservationData::cppFetchedDrawText(t.drawId));
    }
    if (!first) {
      cppFile << " + ";
    }
    cppFile << summand;
    first = qelFALSE;
  }
  if (first) {
    cppFile << "0.0";
  }
}

void qelLinearUtility::generateCppDerivativeCode(std::ostream& cppFile,
                                                 unsigned long altIndex,
                                                 unsigned long betaIndex,
                                                 qelError*& err) {
  if (!prepare(altIndex, err)) {
    return;
  }
  qelBoolean matched = qelFALSE;
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    qelString coefficient;
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    if (!coefficientText(t, coefficient, isFree, index, err)) {
      return;
    }
    if (!isFree || index != betaIndex) {
      continue;
    }
    const qelString piece =
        t.isRandom
            ? guardedByMassAtZero(
                  t, attributeText(t.xId) + " * " +
                         qelObservationData::cppFetchedDrawText(t.drawId))
            : " " + guardedByMassAtZero(t, attributeText(t.xId));
    if (matched) {
      cppFile << " + ";
    }
    cppFile << piece;
    matched = qelTRUE;
  }
  if (!matched) {
    cppFile << "0.0";
  }
}

qelBoolean qelLinearUtility::listCodeTerms(unsigned long altIndex,
                                           std::vector<qelCodeTerm>& terms,
                                           qelError*& err) {
  terms.clear();
  if (!prepare(altIndex, err)) {
    return qelFALSE;
  }
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    qelString text;
    qelCodeTerm term;
    if (!coefficientText(t, text, term.isFree, term.index, err)) {
      terms.clear();
      return qelFALSE;
    }
    if (text.empty()) {
      continue;  // a coefficient fixed at zero
    }
    qelBoolean found = qelFALSE;
    term.value =
        qelModelSpec::the(qelFALSE)->getBeta(t.beta, &found).defaultValue;
    term.attrId = t.xId;
    term.drawId = t.isRandom ? t.drawId : qelBadId;
    term.zeroDrawId = t.zeroDrawId;
    terms.push_back(term);
  }
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Debug listing.

void qelLinearUtility::printFileForVarek(unsigned long nbrBeta,
                                         qelError*& err) {
  DEBUG_MESSAGE("Nbr of utilities = " << altTerms.size());
  std::vector<std::vector<long> > table(altTerms.size(),
                                        std::vector<long>(nbrBeta, 0));
  for (unsigned long i = 0; i < altTerms.size(); ++i) {
    DEBUG_MESSAGE("--> VAREK --> Alt " << i);
    if (!fetch(i, err)) {
      return;
    }
    for (const qelUtilTerm& t : *altTerms[i].terms) {
      const unsigned long cell = t.xId + 1;
      DEBUG_MESSAGE(t.beta << "[" << t.betaId << "]*" << t.x << "[" << cell
                           << "]");
      if (t.betaId >= nbrBeta) {
        std::ostringstream text;
        text << "Parameter " << t.beta << " has id " << t.betaId
             << ", beyond the " << nbrBeta << " columns of the listing";
        err = new qelErrMiscError(text.str());
        REPORT(err);
        return;
      }
      table[i][t.betaId] = static_cast<long>(cell);
    }
  }
  const qelString fileName = qelFileNames::the()->getUtilListFile(err);
  if (err != NULL) {
    REPORT(err);
    return;
  }
  std::ofstream out(fileName.c_str());
  if (!out) {
    err = new qelErrMiscError("Cannot open file " + fileName);
    REPORT(err);
    return;
  }
  for (const std::vector<long>& row : table) {
    for (long cell : row) {
      out << cell << " ";
    }
    out << std::endl;
  }
  qelCloseOutputFile(out, fileName, err);
}
