// The groups of observations prepared for their draws: the observations of
// a panel individual (or one observation) checked once, with the part of
// each available alternative's utility without draws computed once, and
// the tables of coefficient groups and derivative slots that the
// whole-draw evaluation of qelPreparedUtilities walks. The multinomial
// logit asks for them (qelProbaMnlModel::prepareObservations) before the
// draws of an individual.

#include "qelLinearUtilityCall.h"

#include <algorithm>
#include <cmath>

#include "qelError.h"
#include "qelFlatFormula.h"
#include "qelMissingCode.h"

void qelLinearUtility::buildPreparedTables(const qelDrawLayout* layout) {
  typedef qelPreparedUtilities::Group Group;
  const unsigned int none = qelPreparedUtilities::noBlock;
  const unsigned int noColumn = qelPreparedUtilities::noColumn;
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  p.nbrAlternatives = J;
  p.altUserIds.assign(J, qelBadId);
  p.groupTable.clear();
  p.fixedTermGroups.assign(J, std::vector<unsigned int>());
  p.drawTermGroups.assign(J, std::vector<unsigned int>());
  p.crossTermGroups.assign(J, std::vector<unsigned int>());
  const bool flags = layout != NULL && layout->keepsMassAtZero();
  // The group of a coefficient, draw and flag, made when first met.
  auto groupOf = [&p](const Group& wanted) {
    for (std::size_t g = 0; g < p.groupTable.size(); ++g) {
      const Group& h = p.groupTable[g];
      if (h.betaId == wanted.betaId && h.drawBlock == wanted.drawBlock &&
          h.drawColumn == wanted.drawColumn &&
          h.zeroBlock == wanted.zeroBlock &&
          h.zeroColumn == wanted.zeroColumn &&
          h.derivedColumn == wanted.derivedColumn) {
        return static_cast<unsigned int>(g);
      }
    }
    p.groupTable.push_back(wanted);
    return static_cast<unsigned int>(p.groupTable.size() - 1);
  };
  // The row of the draw table of the coefficients of parameters and draws:
  // each one's value, then its gradient. They are prepared only when they
  // read the individual's draws alone, through their flat forms.
  derivedColumns.assign(derived.size(), 0);
  preparedDerived = true;
  std::size_t width = 0;
  for (std::size_t m = 0; m < derived.size(); ++m) {
    derivedColumns[m] = width;
    width += 1 + derived[m].ids.size();
    preparedDerived = preparedDerived && derived[m].flat != nullptr;
    for (unsigned long d : derived[m].drawIds) {
      preparedDerived = preparedDerived && layout != NULL &&
                        d < layout->getNbrDrawAttributes() &&
                        layout->isPanel(d);
    }
  }
  p.derivedWidth = width;
  for (std::size_t j = 0; j < J; ++j) {
    const qelAltTerms& alt = altTerms[j];
    p.altUserIds[j] = alt.userId;
    for (const qelFlatTerm& t : alt.fixedTerms) {
      p.fixedTermGroups[j].push_back(
          groupOf({t.betaId, none, 0, none, 0, 0, noColumn}));
    }
    // The group of coefficient `betaId` and of the draw and the flag of
    // `t`.
    auto drawGroup = [&](unsigned long betaId, const qelFlatTerm& t) {
      Group g = {betaId, none, 0, none, 0, 0, noColumn};
      if (t.drawId != qelBadId) {
        g.drawBlock = layout->isPanel(t.drawId) ? 1 : 0;
        g.drawColumn = static_cast<unsigned int>(layout->getColumn(t.drawId));
      }
      if (flags && t.zeroDrawId != qelBadId) {
        g.zeroBlock = layout->isPanel(t.zeroDrawId) ? 1 : 0;
        g.zeroColumn =
            static_cast<unsigned int>(layout->getColumn(t.zeroDrawId));
      }
      return groupOf(g);
    };
    for (const qelFlatTerm& t : alt.drawTerms) {
      p.drawTermGroups[j].push_back(drawGroup(t.betaId, t));
    }
    for (const std::vector<qelCrossTerm>* cross :
         {&alt.fixedCross, &alt.drawCross}) {
      for (const qelCrossTerm& c : *cross) {
        p.crossTermGroups[j].push_back(drawGroup(c.target, c.term));
      }
    }
    // The derived terms after the draw terms, their groups by coefficient.
    for (const qelDerivedTerm& t : alt.derivedTerms) {
      const unsigned int column =
          static_cast<unsigned int>(derivedColumns[t.coefficient]);
      p.drawTermGroups[j].push_back(
          groupOf({qelBadId, none, 0, none, 0, 0, column}));
    }
  }
  assignSlots();
  // The groups of the gradients, after the others: each adds its factor
  // times the sums of its coefficient's slot to its parameter.
  const std::size_t valueGroups = p.groupTable.size();
  for (std::size_t g = 0; g < valueGroups; ++g) {
    const Group value = p.groupTable[g];
    if (value.derivedColumn == noColumn) continue;
    for (std::size_t m = 0; m < derived.size(); ++m) {
      if (derivedColumns[m] != value.derivedColumn) continue;
      for (std::size_t i = 0; i < derived[m].ids.size(); ++i) {
        Group gradient = value;
        gradient.betaId = derived[m].ids[i];
        gradient.derivedColumn =
            static_cast<unsigned int>(derivedColumns[m] + 1 + i);
        p.individualGroups.push_back(
            static_cast<unsigned int>(p.groupTable.size()));
        p.groupTable.push_back(gradient);
      }
    }
  }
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
    const std::size_t d = alt.drawTerms.size();
    for (std::size_t t = 0; t < alt.derivedTerms.size(); ++t) {
      terms[p.drawTermGroups[j][d + t]].push_back(
          {j, alt.derivedTerms[t].attrId});
    }
    // A cross term's entry is its coefficient times its attribute: known
    // by both, apart from the attributes.
    std::size_t c = 0;
    for (const std::vector<qelCrossTerm>* cross :
         {&alt.fixedCross, &alt.drawCross}) {
      for (const qelCrossTerm& t : *cross) {
        const unsigned long key =
            ((t.term.betaId + 1) << 32) | (t.term.attrId & 0xffffffffUL);
        terms[p.crossTermGroups[j][c++]].push_back({j, key});
      }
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
    for (unsigned int g : p.crossTermGroups[j]) {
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

template <qelLinearUtility::qelWalk W>
bool qelLinearUtility::prepareObservation(
    const qelObservationData& o, const qelReal* b, float missing,
    std::size_t n) {
  constexpr bool Handed = takesHanded(W);
  qelPreparedUtilities& p = prepared;
  const std::size_t J = altTerms.size();
  if (o.availability.size() < J || o.attributes.size() <= maxUsedAttrId) {
    return false;
  }
  const qelObservationData::qelAttributes* x = o.attributes.data();
  // The code is looked for where the reader said an attribute holds it.
  const bool tests = sampleHoldsCode && o.holdsMissingCode;
  const std::vector<qelReal>* shifts = attributeShifts;
  const auto shiftOf = [shifts](unsigned long id) {
    return id < shifts->size() ? (*shifts)[id] : 0.0;
  };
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
    // A missing value of [Utilities] (the alternative's own terms first),
    // or an entry of a handed term that the reader could not compute: the
    // general steps say so.
    for (std::size_t t = 0; t < nbrFixed; ++t) {
      const qelReal attribute = x[alt.fixedTerms[t].attrId].value;
      if (!Handed || t < alt.ownFixed) {
        if (tests && qelMissingCode::holds(attribute, missing)) return false;
      } else if (std::isnan(attribute)) {
        return false;
      }
      sum += attribute * b[alt.fixedTerms[t].betaId];
      if (slots[t] != qelPreparedUtilities::noSlot) {
        p.sumSlot.push_back(slots[t]);
        p.sumAttribute.push_back(attribute);
        if (shifts != NULL) {
          p.sumAsRead.push_back(attribute + shiftOf(alt.fixedTerms[t].attrId));
        }
      }
    }
    const std::vector<unsigned int>& drawGroups = p.drawTermGroups[j];
    const std::size_t nbrDraw = alt.drawTerms.size();
    // Then the derived terms, as in the groups' lists.
    const std::size_t nbrValues =
        Handed ? nbrDraw + alt.derivedTerms.size() : nbrDraw;
    for (std::size_t t = 0; t < nbrValues; ++t) {
      qelReal attribute;
      const unsigned long attrId =
          (t < nbrDraw) ? alt.drawTerms[t].attrId
                        : alt.derivedTerms[t - nbrDraw].attrId;
      attribute = x[attrId].value;
      if (!Handed || t < alt.ownDraw) {
        if (tests && qelMissingCode::holds(attribute, missing)) return false;
      } else if (std::isnan(attribute)) {
        return false;
      }
      p.valueGroup.push_back(drawGroups[t]);
      p.valueAttribute.push_back(attribute);
      if (slots[nbrFixed + t] != qelPreparedUtilities::noSlot) {
        p.sumSlot.push_back(slots[nbrFixed + t]);
        p.sumAttribute.push_back(attribute);
        if (shifts != NULL) p.sumAsRead.push_back(attribute + shiftOf(attrId));
      }
    }
    // The cross terms: their coefficients times the factors' derivatives,
    // which the general steps report where they are not numbers.
    if (takesMoving(W)) {
      std::size_t at = nbrFixed + nbrValues;
      for (const std::vector<qelCrossTerm>* cross :
           {&alt.fixedCross, &alt.drawCross}) {
        for (const qelCrossTerm& c : *cross) {
          const qelReal derivative = x[c.term.attrId].value;
          if (std::isnan(derivative)) return false;
          if (slots[at] != qelPreparedUtilities::noSlot) {
            p.sumSlot.push_back(slots[at]);
            p.sumAttribute.push_back(b[c.term.betaId] * derivative);
            if (shifts != NULL) p.sumAsRead.push_back(p.sumAttribute.back());
          }
          ++at;
        }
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
  if (anyDerivedTerm && !preparedDerived) return NULL;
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
  p.sumAsRead.clear();
  p.listedAlternatives.clear();
  p.nbrObservations = 0;
  const float missing = settings->getgevMissingValue();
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
  // Every table is built: the walk is that of the handed terms, read once.
  // The entries of the derived terms are listed by every walk of handed
  // terms, the cross terms by that of the factors that move.
  const qelWalk w = walk;
  const bool moving = anyMovingFactor;
  for (std::size_t n = 0; n < count; ++n) {
    const qelObservationData& o = obs[n];
    if (layout != NULL &&
        (o.drawLayout.get() != layout || o.panelDraws.get() != panel ||
         o.draws.size() < ownSize ||
         (flags && o.massAtZero.size() < ownSize))) {
      return NULL;
    }
    if (moving && !refreshPreparedRow(o, beta)) return NULL;
    const bool done =
        (w == qelOWN_WALK)
            ? prepareObservation<qelOWN_WALK>(o, b, missing, n)
            : (w == qelMOVING_WALK)
                  ? prepareObservation<qelMOVING_WALK>(o, b, missing, n)
                  : prepareObservation<qelHANDED_WALK>(o, b, missing, n);
    if (!done) return NULL;
  }
  for (std::size_t g = 0; g < p.groupTable.size(); ++g) {
    const unsigned long id = p.groupTable[g].betaId;
    p.groupBeta[g] = (id != qelBadId) ? b[id] : 0.0;
  }
  if (anyDerivedTerm && !prepareDerivedTable(obs[0], b, nbrDraws)) {
    return NULL;
  }
  p.nbrObservations = count;
  return &p;
}

// The blocks of the factors that move of the observation's available
// alternatives, for the point of the preparation: the caller hands the
// observations over writable. A factor without a flat form is computed by
// its tree, which reads the row published in the environment: this one,
// not the one that the caller published last (each observation's walk
// publishes its own again).
bool qelLinearUtility::refreshPreparedRow(const qelObservationData& o,
                                          const qelVariables* beta) {
  const std::size_t J = altTerms.size();
  if (o.availability.size() < J || o.attributes.size() <= maxUsedAttrId) {
    return false;
  }
  environment->setAttributes(
      const_cast<qelObservationData::qelAttributeBlock*>(&o.attributes));
  Call call;
  call.beta = beta;
  call.b = beta->data();
  call.x = o.attributes.data();
  for (std::size_t j = 0; j < J; ++j) {
    if (o.availability[j] && !altTerms[j].movingFactors.empty()) {
      refreshMovingFactors(j, call);
    }
  }
  return true;
}

// The individual's draws of each coefficient's draw ids, draw after draw,
// through the flat forms; a draw where one stops leaves the group to the
// general steps, which say why.
bool qelLinearUtility::prepareDerivedTable(const qelObservationData& o,
                                           const qelReal* b,
                                           unsigned long nbrDraws) {
  qelPreparedUtilities& p = prepared;
  const qelDrawLayout* layout = o.drawLayout.get();
  const qelPanelDraws* panel = o.panelDraws.get();
  if (layout == NULL || panel == NULL) return false;
  const std::size_t W = p.derivedWidth;
  const unsigned long panelWidth = layout->getIndividualWidth();
  const bool flags = layout->keepsMassAtZero();
  if (p.derivedTable.size() < nbrDraws * W) p.derivedTable.resize(nbrDraws * W);
  derivedDraws.assign(maxUsedDrawId + 1, 0.0);
  derivedAtZero.assign(maxUsedDrawId + 1, qelFALSE);
  for (unsigned long r = 1; r <= nbrDraws; ++r) {
    const std::size_t at = (r - 1) * panelWidth;
    qelReal* row = p.derivedTable.data() + (r - 1) * W;
    for (std::size_t m = 0; m < derived.size(); ++m) {
      const qelDerivedCoefficient& c = derived[m];
      for (unsigned long d : c.drawIds) {
        const unsigned long column = layout->getColumn(d);
        derivedDraws[d] = panel->values[at + column];
        if (flags) derivedAtZero[d] = panel->massAtZero[at + column];
      }
      qelReal* out = row + derivedColumns[m];
      if (!c.flat->evaluate(b, derivedDraws.data(),
                            flags ? derivedAtZero.data() : NULL, out[0],
                            out + 1)) {
        return false;
      }
    }
  }
  return true;
}
