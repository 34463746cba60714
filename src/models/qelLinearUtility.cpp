// The utility linear in the coefficients: its construction and the flat
// tables of its terms (fixed terms and draw terms per alternative, built
// from the specification's term lists and the terms that the generalized
// utility hands to it, with the coefficients of parameters and draws of
// those), where each draw attribute is found in the sample's layout, and
// the errors of a term. The probability models
// and the likelihood hold it as their qelUtility; its values are in
// qelLinearUtilityValue.cpp, the groups of observations prepared for their
// draws in qelLinearUtilityPrepared.cpp, its derivatives in
// qelLinearUtilityDerivatives.cpp and the texts it writes in
// qelLinearUtilityCode.cpp.

#include "qelLinearUtilityCall.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "qelFlatFormula.h"
#include "qelGeneralizedUtility.h"
#include "qelMissingCode.h"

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

qelBoolean qelLinearUtility::isLinearUtilitiesSection() const {
  return qelTRUE;
}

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
  alt.fixedSources.clear();
  alt.drawSources.clear();
  alt.derivedTerms.clear();
  alt.derivedSources.clear();
  alt.fixedCross.clear();
  alt.drawCross.clear();
  alt.movingFactors.clear();
  alt.maxBetaId = 0;
  alt.maxAttrId = 0;
  alt.maxDrawId = 0;
  auto useBeta = [this, &alt](unsigned long betaId, bool withDraw) {
    alt.maxBetaId = qelMax(alt.maxBetaId, betaId);
    if (std::find(usedBetaIds.begin(), usedBetaIds.end(), betaId) ==
        usedBetaIds.end()) {
      usedBetaIds.push_back(betaId);
      maxUsedBetaId = qelMax(maxUsedBetaId, betaId);
    }
    if (withDraw && std::find(usedDrawBetaIds.begin(), usedDrawBetaIds.end(),
                              betaId) == usedDrawBetaIds.end()) {
      usedDrawBetaIds.push_back(betaId);
    }
  };
  // A term of the generalized utility has its source; the alternative's
  // own terms come first.
  auto add = [&](const qelFlatTerm& flat, const qelLinearTerms::Term* source) {
    const bool withDraw =
        flat.drawId != qelBadId || flat.zeroDrawId != qelBadId;
    useBeta(flat.betaId, withDraw);
    alt.maxAttrId = qelMax(alt.maxAttrId, flat.attrId);
    if (withDraw) {
      if (flat.drawId != qelBadId) {
        alt.maxDrawId = qelMax(alt.maxDrawId, flat.drawId);
      }
      if (flat.zeroDrawId != qelBadId) {
        alt.maxDrawId = qelMax(alt.maxDrawId, flat.zeroDrawId);
      }
      alt.drawTerms.push_back(flat);
      if (source != NULL) alt.drawSources.push_back(source);
    } else {
      alt.fixedTerms.push_back(flat);
      if (source != NULL) alt.fixedSources.push_back(source);
    }
  };
  for (const qelUtilTerm& t : *alt.terms) {
    qelFlatTerm flat;
    flat.betaId = t.betaId;
    flat.attrId = t.xId;
    flat.drawId = t.isRandom ? t.drawId : qelBadId;
    flat.zeroDrawId = t.zeroDrawId;
    add(flat, NULL);
  }
  alt.ownFixed = alt.fixedTerms.size();
  alt.ownDraw = alt.drawTerms.size();
  // The handed terms: a parameter's, a random coefficient's as the terms
  // of its linear expression (the location without draw, each other
  // parameter times its draw, all dropped by the coefficient's own flag
  // when it has a mass at zero), as [Utilities] writes them.
  static const std::vector<const qelLinearTerms::Term*> none;
  const std::vector<const qelLinearTerms::Term*>& handed =
      altIndex < handedTerms.size() ? handedTerms[altIndex] : none;
  // A factor that moves with parameters adds, per term of the linear
  // expression and parameter of the factor, a cross term: that term's
  // coefficient and draw, times the factor's derivative with respect to
  // the parameter, whose entry follows the factor's.
  for (const qelLinearTerms::Term* t : handed) {
    if (t->coefficient == NULL) {
      add({t->betaId, t->column, qelBadId, qelBadId}, t);
    } else if (t->isRandomCoefficient()) {
      const qelArithRandom* r = static_cast<const qelArithRandom*>(t->coefficient);
      const std::list<qelUtilTerm>* linear =
          const_cast<qelArithRandom*>(r)->getLinearExpression();
      const unsigned long zero = r->getMassAtZeroDraw();
      const qelMovingFactor* factor = NULL;
      if (t->movesWithParameters()) {
        const unsigned long q = movingFactorOf(*t);
        if (std::find(alt.movingFactors.begin(), alt.movingFactors.end(),
                      q) == alt.movingFactors.end()) {
          alt.movingFactors.push_back(q);
        }
        factor = &moving[q];
        alt.maxAttrId =
            qelMax(alt.maxAttrId, factor->entry + 2 * factor->ids.size());
      }
      for (std::list<qelUtilTerm>::const_iterator m = linear->begin();
           m != linear->end(); ++m) {
        const unsigned long draw =
            (m == linear->begin()) ? qelBadId : m->xId;
        add({m->betaId, t->column, draw, zero}, t);
        if (factor == NULL) continue;
        const bool withDraw = draw != qelBadId || zero != qelBadId;
        for (std::size_t p = 0; p < factor->ids.size(); ++p) {
          const qelCrossTerm cross = {
              {m->betaId, t->column + 1 + p, draw, zero}, factor->ids[p], t};
          useBeta(cross.target, withDraw);
          (withDraw ? alt.drawCross : alt.fixedCross).push_back(cross);
        }
      }
    } else {
      const unsigned long m = derivedCoefficientOf(*t);
      alt.derivedTerms.push_back({m, t->column});
      alt.derivedSources.push_back(t);
      for (unsigned long id : derived[m].ids) useBeta(id, true);
      for (unsigned long d : derived[m].drawIds) {
        alt.maxDrawId = qelMax(alt.maxDrawId, d);
      }
      alt.maxAttrId = qelMax(alt.maxAttrId, t->column);
    }
  }
  alt.empty = (alt.fixedTerms.empty() && alt.drawTerms.empty() &&
               alt.derivedTerms.empty())
                  ? qelTRUE
                  : qelFALSE;
  if (!alt.counted) {
    alt.counted = true;
    ++nbrFetched;
  }
  if (!alt.empty) {
    maxUsedAttrId = qelMax(maxUsedAttrId, alt.maxAttrId);
  }
  if (!alt.drawTerms.empty() || !alt.derivedTerms.empty()) {
    anyDrawTerm = qelTRUE;
    maxUsedDrawId = qelMax(maxUsedDrawId, alt.maxDrawId);
  }
  if (!alt.derivedTerms.empty()) anyDerivedTerm = true;
  if (!handed.empty()) anyHandedTerm = true;
  if (!alt.movingFactors.empty()) anyMovingFactor = true;
  chooseWalk();
  keptDrawValues[altIndex].assign(alt.drawTerms.size(), 0.0);
  keptDraw.availability = NULL;
  preparedTablesBuilt = false;
  // The kept parts were computed with the former terms.
  fixedPartCache[altIndex].obsId = qelBadId;
  drawKey.obsId = qelBadId;
}

void qelLinearUtility::takeGeneralizedTerms(
    unsigned long altIndex, std::vector<const qelLinearTerms::Term*> terms,
    const qelGeneralizedUtility* source) {
  if (altIndex >= altTerms.size()) return;
  if (handedTerms.size() < altTerms.size()) handedTerms.resize(altTerms.size());
  // The walks that take handed terms are chosen before the tables of an
  // alternative are built.
  if (!terms.empty()) anyHandedTerm = true;
  handedTerms[altIndex] = std::move(terms);
  handedBy = source;
  chooseWalk();
  // Tables built already take the terms when built again.
  if (altTerms[altIndex].terms != NULL) initPointers(altIndex);
}

// What a table not built yet holds is not known: until every one is, the
// walk takes every step.
void qelLinearUtility::chooseWalk() {
  if (!anyHandedTerm) {
    walk = qelOWN_WALK;
  } else if (anyMovingFactor || nbrFetched != altTerms.size()) {
    walk = qelMOVING_WALK;
  } else {
    walk = anyDerivedTerm ? qelDERIVED_WALK : qelHANDED_WALK;
  }
}

qelLinearUtility* qelLinearUtility::linearUtilityOfEveryTerm() {
  return this;
}

unsigned long qelLinearUtility::derivedCoefficientOf(
    const qelLinearTerms::Term& t) {
  for (std::size_t m = 0; m < derived.size(); ++m) {
    if (derived[m].key == t.coefficientKey) return m;
  }
  qelDerivedCoefficient c;
  c.expression = t.coefficient;
  c.flat = qelFlatFormula::build(t.coefficient);
  c.ids = t.coefficientIds;
  if (c.flat != nullptr) {
    c.drawIds = c.flat->getDrawIds();
    // The gradient's entries are the flat form's parameters, which are
    // those of the split.
    if (c.flat->getParameterIds() != c.ids) c.flat.reset();
  }
  if (c.flat == nullptr) {
    // The draws of the expression's random coefficients.
    qelArithNode::forEachReachable(t.coefficient, [&c](const qelArithNode* n) {
      const qelArithRandom* r = dynamic_cast<const qelArithRandom*>(n);
      if (r == NULL) return true;
      const std::list<qelUtilTerm>* linear =
          const_cast<qelArithRandom*>(r)->getLinearExpression();
      for (std::list<qelUtilTerm>::const_iterator m = std::next(linear->begin());
           m != linear->end(); ++m) {
        c.drawIds.push_back(m->xId);
      }
      if (r->getMassAtZeroDraw() != qelBadId) {
        c.drawIds.push_back(r->getMassAtZeroDraw());
      }
      return true;
    });
    std::sort(c.drawIds.begin(), c.drawIds.end());
    c.drawIds.erase(std::unique(c.drawIds.begin(), c.drawIds.end()),
                    c.drawIds.end());
  }
  c.key = t.coefficientKey;
  derivedFirst.push_back(derivedGradients.size());
  derivedGradients.resize(derivedGradients.size() + c.ids.size(), 0.0);
  derivedValues.push_back(0.0);
  valueStamp.push_back(0);
  gradientStamp.push_back(0);
  derived.push_back(std::move(c));
  return derived.size() - 1;
}

// The factor's flat form reads the row and the factor's parameters,
// which are those of the split; without one, its expression is evaluated.
unsigned long qelLinearUtility::movingFactorOf(const qelLinearTerms::Term& t) {
  for (std::size_t q = 0; q < moving.size(); ++q) {
    if (moving[q].entry == t.column) return q;
  }
  qelMovingFactor m;
  m.source = &t;
  m.entry = t.column;
  m.ids = t.factorIds;
  m.flat = qelFlatFormula::buildOfRow(t.factor);
  if (m.flat != nullptr && (m.flat->getParameterIds() != m.ids ||
                            !m.flat->getDrawIds().empty())) {
    m.flat.reset();
  }
  if (movingGradient.size() < m.ids.size()) {
    movingGradient.resize(m.ids.size());
  }
  moving.push_back(std::move(m));
  return moving.size() - 1;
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

bool qelLinearUtility::listOwnTerms(std::vector<qelPlainTerm>& terms,
                                    std::vector<std::size_t>& first,
                                    unsigned long& maxBetaId,
                                    unsigned long& maxAttrId) {
  if (anyHandedTerm || sampleHoldsCode) return false;
  if (!qelLinearUtility::listPlainTerms(terms, first, maxBetaId, maxAttrId)) {
    return false;
  }
  // The walk of the whole-draw values: fixedPartOf over the own terms.
  return walk == qelOWN_WALK && !anyDrawTerm &&
         nbrFetched == altTerms.size();
}

// ---------------------------------------------------------------------
// The published draw of a call, found in the sample's layout (see
// checkDraws in qelLinearUtilityCall.h).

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

// ---------------------------------------------------------------------
// The errors of a term and of a utility.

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
         << qelMissingCode::text()
         << " in the utility of alternative " << alt.userId;
  }
  qelError* err = new qelErrMiscError(text.str());
  REPORT(err);
  return err;
}

const qelLinearUtility::qelFlatTerm* qelLinearUtility::firstTermOfCode(
    const qelFlatTerm* terms, std::size_t count,
    const qelObservationData::qelAttributes* x, std::size_t size,
    float missing) {
  for (const qelFlatTerm* t = terms; t != terms + count; ++t) {
    if (t->attrId < size && qelMissingCode::holds(x[t->attrId].value,
                                                  missing)) {
      return t;
    }
  }
  return NULL;
}

const qelLinearUtility::qelFlatTerm* qelLinearUtility::firstTermOfCode(
    const qelFlatTerm* terms, std::size_t count, const qelObservationData& o,
    float missing, const qelNumbersOfCode& numbers) {
  // The terms of the code's value, less the numbers of that value, which
  // the sample's table knows by the observation's row id.
  const qelFlatTerm* const end = terms + count;
  for (const qelFlatTerm* t = terms;; ++t) {
    t = firstTermOfCode(t, end - t, o.attributes.data(), o.attributes.size(),
                        missing);
    if (t == NULL || !numbers.holds(o.id, t->attrId)) return t;
  }
}

void qelLinearUtility::setSampleHoldsMissingCode(qelBoolean holds) {
  sampleHoldsCode = holds != qelFALSE;
}

// As the evaluation meets them: the available alternatives in their order,
// each one's terms of [Utilities] without draws, then those with draws at
// a draw that does not drop them (the handed terms of
// [GeneralizedUtilities] read the code as a number). An observation of
// which the reader found no attribute holding the code has none.
qelError* qelLinearUtility::missingValueOf(const qelObservationData& o,
                                           const qelNumbersOfCode& numbers) {
  if (!o.holdsMissingCode) return NULL;
  const float missing = settings->getgevMissingValue();
  const auto readAtSomeDraw = [&o](const qelFlatTerm& t) {
    const unsigned long draws =
        o.drawLayout ? o.drawLayout->getNumberOfDraws() : 0;
    if (t.zeroDrawId == qelBadId || draws == 0) return true;
    for (unsigned long r = 1; r <= draws; ++r) {
      if (!o.isDrawAtZero(r, t.zeroDrawId)) return true;
    }
    return false;
  };
  const std::size_t n = std::min(altTerms.size(), o.availability.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (!o.availability[j]) continue;
    qelError* err = NULL;
    if (!prepare(j, err)) return err;
    const qelAltTerms& alt = altTerms[j];
    const qelFlatTerm* fixed =
        firstTermOfCode(alt.fixedTerms.data(), alt.ownFixed, o, missing,
                        numbers);
    if (fixed != NULL) return missingValue(alt, *fixed);
    const qelFlatTerm* const drawEnd = alt.drawTerms.data() + alt.ownDraw;
    for (const qelFlatTerm* t = alt.drawTerms.data(); t != drawEnd; ++t) {
      t = firstTermOfCode(t, drawEnd - t, o, missing, numbers);
      if (t == NULL) break;
      if (readAtSomeDraw(*t)) return missingValue(alt, *t);
    }
  }
  return NULL;
}

qelError* qelLinearUtility::handedFailure(std::size_t altIndex,
                                          const qelLinearTerms::Term* t,
                                          const qelVariables* beta) const {
  // A factor that moves reads the coefficients.
  environment->setVariables(const_cast<qelVariables*>(beta));
  return handedBy->failedFactor(altIndex, *t);
}

// Failure paths only: the alternative's own terms are summed again at the
// draw, each draw term's factor from `factorOf` (false when dropped).
template <class FactorOf>
qelError* qelLinearUtility::notFiniteOf(std::size_t altIndex, qelReal value,
                                        const qelReal* b,
                                        const qelObservationData::qelAttributes* x,
                                        FactorOf factorOf) const {
  const qelAltTerms& alt = altTerms[altIndex];
  const bool handed = alt.fixedTerms.size() > alt.ownFixed ||
                      alt.drawTerms.size() > alt.ownDraw ||
                      !alt.derivedTerms.empty();
  if (!handed) return notFinite(alt.userId, value);
  qelReal own = 0.0;
  for (std::size_t i = 0; i < alt.ownFixed; ++i) {
    const qelFlatTerm& t = alt.fixedTerms[i];
    own += x[t.attrId].value * b[t.betaId];
  }
  for (std::size_t i = 0; i < alt.ownDraw; ++i) {
    const qelFlatTerm& t = alt.drawTerms[i];
    qelReal factor = 0.0;
    if (factorOf(t, factor)) own += factor * b[t.betaId];
  }
  return std::isfinite(own)
             ? qelGeneralizedUtility::notFiniteUtility(altIndex, value)
             : notFinite(alt.userId, value);
}

qelError* qelLinearUtility::notFiniteUtility(std::size_t altIndex,
                                             qelReal value,
                                             const Call& call) const {
  return notFiniteOf(altIndex, value, call.b, call.x,
                     [this, &call](const qelFlatTerm& t, qelReal& factor) {
                       qelBoolean dropped = qelFALSE;
                       qelError* err = NULL;
                       factor = drawTermValue(t, call, dropped, err);
                       delete err;
                       return !dropped;
                     });
}

qelError* qelLinearUtility::notFiniteAt(const qelObservationData& o,
                                        unsigned long drawNumber,
                                        std::size_t altIndex, qelReal value,
                                        const qelVariables* beta) const {
  if (altIndex >= altTerms.size() || beta == NULL) {
    return notFinite(qelBadId, value);
  }
  return notFiniteOf(
      altIndex, value, beta->data(), o.attributes.data(),
      [&o, drawNumber](const qelFlatTerm& t, qelReal& factor) {
        if (t.zeroDrawId != qelBadId && o.isDrawAtZero(drawNumber, t.zeroDrawId)) {
          return false;
        }
        factor = o.attributes[t.attrId].value;
        if (t.drawId != qelBadId) factor *= o.getDraw(drawNumber, t.drawId);
        return true;
      });
}

qelError* qelLinearUtility::notFinite(unsigned long userId, qelReal value) {
  std::ostringstream text;
  text << "Numerical problem when computing the utility of alternative "
       << userId << ": " << value;
  qelErrNumerical* err = new qelErrNumerical(text.str());
  err->setFailedUtility(
      qelFailedUtility(qelFailedUtility::UTILITIES, userId));
  return err;
}
