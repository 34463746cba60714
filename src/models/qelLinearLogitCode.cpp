// The generated estimator's statements of a logit item whose utilities are
// linear in the coefficients (see qelLinearLogitCode.h for the layout and
// the three sweeps of a draw): the layout of the terms, groups, row values,
// owners, slots and pairs, from the terms that qelLogitCodeTerms reads,
// the small texts of a coefficient, a factor, an attribute and an owner's
// factor, and the statements of one
// item, which call the writers of the work arrays
// (qelLinearLogitCodeArrays.cpp), of the sweeps of a draw
// (qelLinearLogitCodeDraw.cpp) and of the derivatives
// (qelLinearLogitCodeDerivatives.cpp). The multinomial logit builds it
// (qelProbaMnlModel::cppLinearCode) for the writers of an observation
// (qelProbaModel) and of a panel individual (qelProbaPanelModel).

#include "qelLinearLogitCode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>

#include "qelArithNode.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFlatFormulaCode.h"
#include "qelLinearLogitCodeText.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaMnlModel.h"
#include "qelProbaModel.h"

using qelLinearLogitText::str;

namespace {

// Above these sizes the per-alternative work is written as loops over
// tables: a bit mask of the largest utility holds 32 alternatives, and the
// straight text of every term, entry and pair grows with the model.
const std::size_t straightAlternatives = 32;
// The limit applies to plain terms, draw terms, entries and pairs added together. An alternative
// with n entries gives n (n + 1) / 2 pairs, so the exact Hessian reaches it much sooner: 20
// entries in one alternative already make 210 pairs.
const std::size_t straightTerms = 512;

}  // namespace

// Reads the sizes and scales from the model specification, then lays the whole layout out once;
// the write methods are const and just read it. A failure comes back through err and leaves the
// layout partly filled, so the caller must test err before writing anything. The order is fixed:
// layTerms reads the flat forms in derivedCodes, and laySlots reads the owners and terms that
// layTerms has gathered.
qelLinearLogitCode::qelLinearLogitCode(const qelLogitCodeTerms& read,
                                       qelBoolean panelItems,
                                       qelBoolean withHessian, qelError*& err)
    : panel(panelItems),
      hessian(withHessian),
      tables(qelFALSE),
      J(0),
      K(0),
      R(1),
      scaled(qelFALSE),
      scalesEstimated(qelFALSE),
      muEstimated(qelFALSE),
      muIndex(qelBadId),
      observationGroups(0),
      observationSlots(qelFALSE),
      factors(read.factors) {
  qelModelSpec* spec = qelModelSpec::the();
  J = spec->getNbrAlternatives();
  K = spec->getNbrNonFixedParameters();
  R = qelProbaModel::drawCount();
  scaled = spec->groupScalesAreAllOne() ? qelFALSE : qelTRUE;
  scalesEstimated = spec->estimateGroupScales();
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // A fixed mu goes into the generated text as a literal, so an infinite or NaN value has to be
  // refused before any text is made.
  if (mu.isFixed && !std::isfinite(mu.defaultValue)) {
    err = new qelErrMiscError("The fixed value of mu is not finite");
    WARNING(err->describe());
    return;
  }
  muEstimated = mu.isFixed ? qelFALSE : qelTRUE;
  muIndex = mu.index;
  // An estimated mu is read from the estimation vector at run time and a fixed one is written as
  // its value. When mu is fixed at exactly 1.0, muText is not set.
  if (muEstimated) {
    muText = "(*x)[" + str(mu.index) + "]";
  } else if (mu.defaultValue != 1.0) {
    muText = qelCppLiteral(mu.defaultValue);
  }
  // One flat form is pushed per derived coefficient, in the order of read.derived, because
  // t.derived of a term indexes this vector directly.
  for (const qelLogitCodeTerms::Derived& d : read.derived) {
    derivedCodes.push_back(qelFlatFormulaCode::build(d.expression, err));
    if (err != NULL) return;
    // The builder can give back no form without setting err, so that case is turned into an error
    // here; layTerm dereferences the pointer without a test.
    if (derivedCodes.back() == nullptr) {
      err = new qelErrMiscError(
          "A coefficient of parameters and draws cannot be written");
      WARNING(err->describe());
      return;
    }
  }
  takeFactorTexts(err);
  if (err != NULL) return;
  layTerms(read, err);
  if (err != NULL) return;
  laySlots(err);
}

qelLinearLogitCode::~qelLinearLogitCode() {}

// Prepares the C++ text of each computed factor: its operands, and their derivatives in the
// parameters that the factor depends on. The result stays parallel to `factors`, entry by entry.
void qelLinearLogitCode::takeFactorTexts(qelError*& err) {
  for (const qelLogitCodeTerms::Factor& f : factors) {
    FactorText t;
    t.sign = qelCppLiteral(f.sign);
    // A factor with a flat form gets an entry that holds just its sign. Leaving the entry out
    // would shift the texts of all the factors after it.
    if (f.code != nullptr) {
      // Its statements are written from its flat form.
      factorTexts.push_back(t);
      continue;
    }
    // Operands are stored numerators first, then denominators; this count is the one mark of where
    // the denominators begin.
    t.numerators = f.numerators.size();
    std::vector<const qelArithNode*> operands = f.numerators;
    operands.insert(operands.end(), f.denominators.begin(),
                    f.denominators.end());
    for (const qelArithNode* node : operands) {
      qelArithNode* n = const_cast<qelArithNode*>(node);
      t.operands.push_back(n->writeCppCode(err));
      std::vector<std::string> d;
      // derivatives[i][p] is the derivative of operand i in the parameter f.indices[p]. Once one
      // call has failed, the others are skipped so that the first error is the one reported.
      for (unsigned long k : f.indices) {
        if (err == NULL) d.push_back(n->writeCppDerivativeCode(k, err));
      }
      t.derivatives.push_back(d);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    factorTexts.push_back(t);
  }
}

// The tables that find a coefficient, a group, a row value or an owner
// laid out already.
struct qelLinearLogitCode::Indexes {
  // The key is "x" and the index for a free coefficient, the literal of the value for a fixed one,
  // so the two kinds cannot collide.
  std::map<std::string, std::size_t> coefficientOf;
  std::map<std::tuple<std::size_t, unsigned long, unsigned long>, std::size_t>
      groupOf;
  std::map<std::size_t, std::size_t> derivedGroupOf;
  /// By (coefficient index, factor kind, and the draw and flag of the
  /// group for DRAW_FACTOR, the source and entry otherwise).
  std::map<std::tuple<unsigned long, int, unsigned long, unsigned long>,
           std::size_t>
      ownerOf;
  // The key is (alternative, attribute entry, factor, parameter index). The index is qelBadId for
  // the value itself and a parameter's index for the derivative in that parameter.
  std::map<std::tuple<std::size_t, unsigned long, std::size_t, unsigned long>,
           unsigned long>
      rowOf;
};

// Lays out the terms alternative by alternative and records where each one's terms start. With 2,
// 0 and 3 plain terms in three alternatives, plainFirst becomes 0, 2, 2, 5, and the terms of
// alternative j are those from plainFirst[j] up to but not including plainFirst[j + 1].
void qelLinearLogitCode::layTerms(const qelLogitCodeTerms& read,
                                  qelError*& err) {
  Indexes indexes;
  plainFirst.assign(1, 0);
  drawFirst.assign(1, 0);
  for (std::size_t j = 0; j < J && j < read.terms.size(); ++j) {
    for (const qelLogitCodeTerms::Term& t : read.terms[j]) {
      layTerm(indexes, j, t, err);
      if (err != NULL) return;
    }
    plainFirst.push_back(plainTerms.size());
    drawFirst.push_back(drawTerms.size());
  }
}

// Splits one term into a coefficient part (a coefficient, or a group when draws or a derived
// expression take part) and an attribute part, adds it to plainTerms or drawTerms, and then
// records an owner for each parameter in which the term has a derivative. The lookup helpers reuse
// whatever an earlier term has already laid out.
void qelLinearLogitCode::layTerm(Indexes& indexes, std::size_t j,
                                 const qelLogitCodeTerms::Term& t,
                                 qelError*& err) {
  // The factor: an attribute, or a row value.
  const unsigned long used = qelModelSpec::the()->getNbrUsedAttributes();
  const bool computed = t.attribute == qelBadId;
  // Three cases: a computed factor becomes a row value, an attribute below the number of used
  // attributes keeps its own number, and one at or above that number is also read through a row
  // value. Both kinds share one number range, which attributeText tells apart.
  const unsigned long attribute =
      computed ? rowValueFor(indexes, j, qelBadId, t.factor, qelBadId)
               : (t.attribute < used
                      ? t.attribute
                      : rowValueFor(indexes, j, t.attribute, 0, qelBadId));
  std::size_t c = noGroup;
  std::size_t group = noGroup;
  if (t.kind == qelLogitCodeTerms::DERIVED) {
    group = derivedGroupFor(indexes, t.derived, err);
  } else {
    // A term without a parameter takes the fixed coefficient 1.0, so the utilities can treat it
    // like the others. It gets no owner of its own, as there is nothing to differentiate in.
    c = (t.kind == qelLogitCodeTerms::ONE)
            ? coefficientFor(indexes, qelFALSE, qelBadId, 1.0)
            : coefficientFor(indexes, t.isFree, t.index, t.value);
    // Either draw alone is enough to need a group: a term with just a zeroDrawId still changes
    // with the draw, since its factor switches between 0 and 1.
    if (t.drawId != qelBadId || t.zeroDrawId != qelBadId) {
      group = groupFor(indexes, c, t.drawId, t.zeroDrawId, err);
    }
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (group == noGroup) {
    plainTerms.push_back({c, attribute});
  } else {
    drawTerms.push_back({group, attribute});
  }
  // The derivatives in the coefficient part's parameters.
  if (t.kind == qelLogitCodeTerms::PARAMETER && t.isFree) {
    // The derivative of coefficient * draw * attribute in the coefficient is draw * attribute, so
    // the owner carries the draw factor and the term keeps the attribute. Without a draw, group is
    // noGroup and the factor is 1.
    const std::size_t o = ownerFor(indexes, t.index, {DRAW_FACTOR, 0, 0},
                                   t.drawId, t.zeroDrawId, group);
    ownerTerms[o].push_back({j, attribute});
    sizeEntries.push_back({j, o, attribute, t.source, t.kept});
  } else if (t.kind == qelLogitCodeTerms::DERIVED) {
    const std::vector<unsigned long>& indices =
        derivedCodes[t.derived]->getIndices();
    // A derived coefficient depends on several parameters, and each gets an owner whose factor is
    // the matching cell p of the group's gradient.
    for (std::size_t p = 0; p < indices.size(); ++p) {
      const std::size_t o =
          ownerFor(indexes, indices[p], {GRADIENT, group, p}, group, p, group);
      ownerTerms[o].push_back({j, attribute});
      sizeEntries.push_back({j, o, attribute, t.source, t.kept});
    }
  }
  // The derivatives in the parameters of a computed factor: the
  // coefficient part's value times the factor's derivative.
  if (!computed) return;
  // For a term b * f, where f depends on parameter k, the derivative in k is b * df/dk: df/dk is a
  // row value and b is the owner's factor. That factor is 1 for a term without a coefficient, the
  // coefficient's value without draws, and the group's value at the draw otherwise. If b is
  // estimated too, its own owner was added above.
  for (unsigned long k : factors[t.factor].indices) {
    const unsigned long d = rowValueFor(indexes, j, qelBadId, t.factor, k);
    std::size_t o = 0;
    if (t.kind == qelLogitCodeTerms::ONE) {
      o = ownerFor(indexes, k, {DRAW_FACTOR, 0, 0}, qelBadId, qelBadId,
                   noGroup);
    } else if (group == noGroup) {
      o = ownerFor(indexes, k, {COEFFICIENT_VALUE, c, 0}, c, 0, noGroup);
    } else {
      o = ownerFor(indexes, k, {GROUP_VALUE, group, 0}, group, 0, group);
    }
    ownerTerms[o].push_back({j, d});
    sizeEntries.push_back({j, o, d, t.source, t.kept});
  }
}

// Tells whether a draw has a single value for the whole item. That holds for any draw when the
// item is one observation, and for the absence of a draw. It also returns false on an error, so
// the caller must look at err before trusting the answer.
bool qelLinearLogitCode::perItemDraw(unsigned long draw,
                                     qelError*& err) const {
  // The draws that a panel individual holds are taken once per draw.
  if (!panel || draw == qelBadId) return true;
  const qelBoolean held = qelModelSpec::the()->isDrawPanel(draw, err);
  return err == NULL && held != qelFALSE;
}

// Finds or adds a coefficient. Fixed coefficients with the same literal share one place, so the
// 1.0 of a term without a parameter is also that of a parameter fixed at 1.
std::size_t qelLinearLogitCode::coefficientFor(Indexes& indexes,
                                               qelBoolean isFree,
                                               unsigned long index,
                                               qelReal value) {
  const std::string key = isFree ? "x" + str(index) : qelCppLiteral(value);
  auto c = indexes.coefficientOf.find(key);
  if (c == indexes.coefficientOf.end()) {
    c = indexes.coefficientOf.emplace(key, coefficients.size()).first;
    coefficients.push_back({isFree, index, value});
  }
  return c->second;
}

// Finds or adds the group of a coefficient with its draws, so terms that multiply different
// attributes by the same random coefficient share its value at the draw.
std::size_t qelLinearLogitCode::groupFor(Indexes& indexes, std::size_t c,
                                         unsigned long draw,
                                         unsigned long zeroDraw,
                                         qelError*& err) {
  const auto key = std::make_tuple(c, draw, zeroDraw);
  auto g = indexes.groupOf.find(key);
  if (g == indexes.groupOf.end()) {
    const bool item = perItemDraw(draw, err) && perItemDraw(zeroDraw, err);
    g = indexes.groupOf.emplace(key, groups.size()).first;
    // Groups that vary by observation are numbered among themselves by `place`, their column in
    // observationFactor. A group of the item gets 0 there, which is not used, because groupFactor
    // is indexed by the group's own number.
    groups.push_back({c, draw, zeroDraw, item, item ? 0 : observationGroups});
    if (!item) ++observationGroups;
  }
  return g->second;
}

std::size_t qelLinearLogitCode::derivedGroupFor(Indexes& indexes,
                                                std::size_t m,
                                                qelError*& err) {
  auto g = indexes.derivedGroupOf.find(m);
  if (g == indexes.derivedGroupOf.end()) {
    // One draw that changes by observation is enough to make the whole derived coefficient change
    // by observation.
    bool item = true;
    for (unsigned long d : derivedCodes[m]->getDrawIds()) {
      item = item && perItemDraw(d, err);
    }
    g = indexes.derivedGroupOf.emplace(m, groups.size()).first;
    Group group = {noGroup, qelBadId, qelBadId, item,
                   item ? 0 : observationGroups};
    group.derived = m;
    // Gradient cells are handed out in consecutive blocks: if the first derived coefficient has 2
    // parameters and the second 3, they start at cells 0 and 2, and gradientCells ends at 5. The
    // numbering is common to derivedGradient and observationGradient.
    group.gradientCell = gradientCells;
    gradientCells += derivedCodes[m]->getIndices().size();
    groups.push_back(group);
    if (!item) ++observationGroups;
  }
  return g->second;
}

// Finds or adds a value computed by row and returns its number shifted by rowValueBase, so that it
// can stand wherever an attribute number is expected.
unsigned long qelLinearLogitCode::rowValueFor(Indexes& indexes,
                                              std::size_t j,
                                              unsigned long entry,
                                              std::size_t factor,
                                              unsigned long index) {
  const auto key = std::make_tuple(j, entry, factor, index);
  auto r = indexes.rowOf.find(key);
  if (r == indexes.rowOf.end()) {
    r = indexes.rowOf.emplace(key, rowValueBase + rowValues.size()).first;
    rowValues.push_back({j, entry, factor, index});
  }
  return r->second;
}

// Finds or adds an owner, which is one parameter with one factor multiplying its derivative terms.
// The caller has to pass in a and b whatever tells two factors of the same kind apart, since the
// source and entry inside `factor` are not part of the key.
std::size_t qelLinearLogitCode::ownerFor(Indexes& indexes,
                                         unsigned long index,
                                         const OwnerFactor& factor,
                                         unsigned long a, unsigned long b,
                                         std::size_t group) {
  const auto key = std::make_tuple(index, static_cast<int>(factor.kind), a, b);
  auto o = indexes.ownerOf.find(key);
  if (o == indexes.ownerOf.end()) {
    o = indexes.ownerOf.emplace(key, owners.size()).first;
    // The slot is a placeholder until laySlots sets it. A DRAW_FACTOR owner gets no entry in
    // ownerFactors, because its factor follows from the group alone.
    Owner owner = {index, 0, group};
    if (factor.kind != DRAW_FACTOR) {
      owner.factor = ownerFactors.size();
      ownerFactors.push_back(factor);
    }
    owners.push_back(owner);
    // ownerTerms grows together with owners; layTerm appends to ownerTerms[o] right after this
    // call.
    ownerTerms.emplace_back();
  }
  return o->second;
}

// Assigns owners to slots, turns the slots into entries by alternative and, for the Hessian, the
// entries into pairs, then chooses between straight text and tables. It compares complete term
// lists, so it must run after all the terms are laid out.
void qelLinearLogitCode::laySlots(qelError*& err) {
  // The slots: one per coefficient for the exact Hessian, otherwise one per
  // list of (alternative, attribute) terms.
  std::map<std::vector<std::pair<std::size_t, unsigned long> >, std::size_t>
      slotOf;
  // With the Hessian the slot number is the parameter's index, which lets the pair cells below be
  // computed straight from slot numbers. Slots of parameters that no term uses keep an empty owner
  // list and are skipped later.
  if (hessian) slots.resize(K);
  for (std::size_t o = 0; o < owners.size(); ++o) {
    std::size_t s = owners[o].index;
    // Owners with identical term lists share a slot, so the sum of exponential times attribute is
    // made once for them. The mean b and the spread s of a random coefficient b * x + s * draw * x
    // have the same list of x terms, for example, and differ just in the factor applied to the
    // sum.
    if (!hessian) {
      auto found = slotOf.find(ownerTerms[o]);
      if (found == slotOf.end()) {
        found = slotOf.emplace(ownerTerms[o], slots.size()).first;
        slots.push_back({true, {}});
      }
      s = found->second;
    } else if (s >= K) {
      err = new qelErrMiscError("A coefficient has no place in the gradient");
      WARNING(err->describe());
      return;
    }
    owners[o].slot = s;
    Slot& slot = slots[s];
    if (slot.owners.empty()) {
      slot.perItem = true;
    }
    slot.owners.push_back(o);
    // One owner whose factor changes by observation is enough to stop the slot from being summed
    // over the whole item before the factor is applied.
    if (!ownerPerItem(owners[o])) slot.perItem = false;
  }
  for (const Slot& slot : slots) {
    if (!slot.owners.empty() && !slot.perItem) observationSlots = qelTRUE;
  }
  // The entries of each alternative, slot by slot: a slot's owners have
  // the same terms, those of its first owner.
  std::vector<std::vector<Entry> > entriesOf(J);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].owners.empty()) continue;
    for (const auto& term : ownerTerms[slots[s].owners[0]]) {
      entriesOf[term.first].push_back({s, term.second});
    }
  }
  entryFirst.assign(1, 0);
  pairFirst.assign(1, 0);
  for (std::size_t j = 0; j < J; ++j) {
    const std::size_t first = entries.size();
    entries.insert(entries.end(), entriesOf[j].begin(), entriesOf[j].end());
    entryFirst.push_back(entries.size());
    // prefix
    if (!hessian) continue;
    // Row-major upper triangle of K by K: (k, l), k <= l, at
    // k K - k (k - 1) / 2 + l - k.
    for (std::size_t e = first; e < entries.size(); ++e) {
      // Starting f at e visits each unordered pair of the alternative's entries once, including an
      // entry with itself.
      for (std::size_t f = e; f < entries.size(); ++f) {
        const unsigned long k = std::min(entries[e].slot, entries[f].slot);
        const unsigned long l = std::max(entries[e].slot, entries[f].slot);
        // With K = 4, the cell of (1, 3) is 1 * 4 - 0 + 2 = 6: row 0 fills cells 0 to 3 and row 1
        // cells 4 to 6. For k = 0 the unsigned k - 1 wraps around, but the product with 0 is still
        // 0.
        const unsigned long cell = k * K - k * (k - 1) / 2 + (l - k);
        // Two entries of one coefficient in one alternative, with attributes a and b, contribute
        // (a + b) * (a + b) = a * a + 2 * a * b + b * b. The mixed pair is visited once, hence the
        // 2. For two different coefficients the cell lies off the diagonal and counts once.
        const unsigned times =
            (e != f && entries[e].slot == entries[f].slot) ? 2 : 1;
        pairs.push_back({e, f, cell, times});
      }
    }
    pairFirst.push_back(pairs.size());
  }
  // Must follow the loop above, as it reads entries and entryFirst for all the alternatives.
  if (hessian) layCentred();
  tables = (J > straightAlternatives ||
            plainTerms.size() + drawTerms.size() + entries.size() +
                    pairs.size() >
                straightTerms)
               ? qelTRUE
               : qelFALSE;
  // The tables hold attributes, coefficients and draws only.
  const bool otherForms = !rowValues.empty() || !ownerFactors.empty() ||
                          gradientCells > 0 || !derivedCodes.empty();
  // Row values, factors other than a draw's and derived coefficients can be written as straight
  // text without the Hessian; any other combination marks the layout as not usable.
  if (otherForms && (tables || hessian)) usableLayout = qelFALSE;
  // These two flags decide whether writeWorkArrays declares observationValue and
  // observationGradient, the arrays by observation that ownerFactorText refers to.
  for (const Owner& o : owners) {
    if (o.factor == noGroup || ownerPerItem(o)) continue;
    if (ownerFactors[o.factor].kind == GROUP_VALUE) observationValues = true;
  }
  for (const Group& g : groups) {
    if (g.derived != noGroup && !g.perItem) observationGradients = true;
  }
}

// Decides whether the Hessian's pairs can work with deviations from the mean. This needs every
// slot in use to appear either in all the alternatives (generic) or in exactly one (specific), and
// no more generic slots than the model's limit. Otherwise the tables are cleared and centred stays
// false.
void qelLinearLogitCode::layCentred() {
  centred = false;
  entryCentred.clear();
  entryLead.clear();
  specificSlots.clear();
  if (J < 2) return;
  // Each slot's alternatives; an alternative's entries of one slot sum
  // into its first, the lead, which alone carries their value in the
  // pairs.
  std::vector<std::size_t> in(slots.size(), 0);
  for (std::size_t j = 0; j < J; ++j) {
    std::vector<std::size_t> lead(slots.size(), noGroup);
    for (std::size_t e = entryFirst[j]; e < entryFirst[j + 1]; ++e) {
      const std::size_t s = entries[e].slot;
      // Leads are positions within the alternative, not in entries. Counting at the lead makes a
      // slot with two entries in the same alternative count that alternative once.
      if (lead[s] == noGroup) {
        lead[s] = e - entryFirst[j];
        ++in[s];
      }
      entryLead.push_back(lead[s]);
    }
  }
  std::size_t generic = 0;
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (in[s] == J) {
      ++generic;
    } else if (in[s] == 1) {
      // With J = 3, a slot found in 3 alternatives is generic and one found in 1 is specific; a
      // slot found in 2 rules centring out for the whole layout.
      specificSlots.push_back(s);
    } else if (in[s] != 0) {
      entryLead.clear();
      specificSlots.clear();
      return;
    }
  }
  if (generic > qelProbaMnlModel::splitGenericLimit) {
    entryLead.clear();
    specificSlots.clear();
    return;
  }
  centred = true;
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t e = entryFirst[j]; e < entryFirst[j + 1]; ++e) {
      // The flag is set just for the lead entry of a generic slot. Further entries of that slot
      // are summed into the lead, and flagging them too would subtract the mean more than once.
      entryCentred.push_back(in[entries[e].slot] == J &&
                             entryLead[e] == e - entryFirst[j]);
    }
  }
}

// Tells whether an owner's factor is constant over the item's observations. An owner without an
// entry in ownerFactors depends on its group, if it has one; a coefficient's value does not vary
// by observation; the other kinds follow their source group.
bool qelLinearLogitCode::ownerPerItem(const Owner& owner) const {
  if (owner.factor == noGroup) {
    return owner.group == noGroup || groups[owner.group].perItem;
  }
  const OwnerFactor& f = ownerFactors[owner.factor];
  return f.kind == COEFFICIENT_VALUE || groups[f.source].perItem;
}

// Gives the factor as text ending in " * ", ready to be put before a sum, or an empty text for the
// factor 1. The strides by observation must match the sizes in writeWorkArrays: observationFactor
// has observationGroups columns indexed by place, observationValue has one column per group, and
// observationGradient has gradientCells columns.
std::string qelLinearLogitCode::ownerFactorText(const Owner& owner) const {
  if (owner.factor == noGroup) {
    if (owner.group == noGroup) return std::string();
    const Group& g = groups[owner.group];
    return g.perItem ? "groupFactor[" + str(owner.group) + "] * "
                     : "observationFactor[t * " + str(observationGroups) +
                           " + " + str(g.place) + "] * ";
  }
  const OwnerFactor& f = ownerFactors[owner.factor];
  if (f.kind == COEFFICIENT_VALUE) return "coefficient[" + str(f.source) + "] * ";
  const Group& g = groups[f.source];
  if (f.kind == GROUP_VALUE) {
    return g.perItem ? "groupValue[" + str(f.source) + "] * "
                     : "observationValue[t * " + str(groups.size()) + " + " +
                           str(f.source) + "] * ";
  }
  const std::string cell = str(g.gradientCell + f.entry);
  return g.perItem ? "derivedGradient[" + cell + "] * "
                   : "observationGradient[t * " + str(gradientCells) + " + " +
                         cell + "] * ";
}

std::string qelLinearLogitCode::coefficientText(std::size_t c) const {
  const Coefficient& b = coefficients[c];
  return b.isFree ? "(*x)[" + str(b.index) + "]" : qelCppLiteral(b.value);
}

// The draw's multiplier as text. Without a draw it is 1.0, so a group with just a zeroDraw is an
// indicator: 0.0 where the test on that draw holds and 1.0 elsewhere.
std::string qelLinearLogitCode::factorText(const Group& g) const {
  const std::string draw = (g.draw == qelBadId)
                               ? std::string("1.0")
                               : qelObservationData::cppDrawText(g.draw);
  if (g.zeroDraw == qelBadId) return draw;
  return "(" + qelObservationData::cppDrawAtZeroText(g.zeroDraw) +
         " ? 0.0 : " + draw + ")";
}

std::string qelLinearLogitCode::attributeText(unsigned long attribute) const {
  // The R written here is the generated pointer to the observation's row values, which
  // writeRowPointer declares, and not the member R, the number of draws. Statements that use this
  // text need that pointer in scope.
  if (attribute >= rowValueBase) return "R[" + str(attribute - rowValueBase) + "]";
  return "a[" + str(attribute) + "].value";
}

// Collects, slot by slot, the products to add up at an observation. A slot with entries in
// alternatives 0 and 2 gets two texts, one starting with expOf[0] and one with expOf[2].
std::vector<std::vector<std::string> > qelLinearLogitCode::slotSummands()
    const {
  std::vector<std::vector<std::string> > summands(slots.size());
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t q = entryFirst[j]; q < entryFirst[j + 1]; ++q) {
      summands[entries[q].slot].push_back(
          "expOf[" + str(j) + "] * " + attributeText(entries[q].attribute));
    }
  }
  return summands;
}

void qelLinearLogitCode::writeRowPointer(std::ostream& out,
                                         const char* indent) const {
  out << indent << "const qelReal* R = &rowValue[t * " << rowValues.size()
      << "] ;" << std::endl;
}

bool qelLinearLogitCode::entriesReadRows() const {
  for (const Entry& e : entries) {
    if (e.attribute >= rowValueBase) return true;
  }
  return false;
}

bool qelLinearLogitCode::entriesReadAttributes() const {
  for (const Entry& e : entries) {
    if (e.attribute < rowValueBase) return true;
  }
  return false;
}

// Both forms open exactly one brace, which the caller closes, and both define t. The same index
// expressions by observation therefore serve a panel individual and a single observation, where t
// is 0.
std::string qelLinearLogitCode::observationLoop() const {
  return panel ? "for (unsigned long t = 0 ; t < nbrOfObservations ; ++t) {"
               : "{ const unsigned long t = 0 ;";
}

// With several draws a derivative is first gathered for the draw, to be weighted by the draw's
// probability; with one draw it goes straight into the result.
std::string qelLinearLogitCode::targetName() const {
  return R > 1 ? "gradientPerDraw" : "gradientLogOneObs";
}

// Writes the body of a failure test; the caller opens the condition before it and closes the brace
// after it.
void qelLinearLogitCode::writeFailure(std::ostream& out,
                                      const char* indent) const {
  out << indent << "  (*success) = qelFALSE ;" << std::endl;
  out << indent << "  return NULL ;" << std::endl;
}

void qelLinearLogitCode::setPreparedSizes(bool prepared) {
  // kestrum prepares an individual whose coefficients of parameters and
  // draws read the individual's draws alone.
  bool derivedOfItem = true;
  for (const Group& g : groups) {
    if (g.derived != noGroup && !g.perItem) derivedOfItem = false;
  }
  preparedSizes = panel && prepared && derivedOfItem;
}

// Writes the statements of one item in order: what does not depend on the draw, then for each draw
// the utilities, the exponentials and the sums, and finally the average over the draws. The
// statements rely on the arrays of writeWorkArrays, which has to be called with matching
// derivatives and sizes.
void qelLinearLogitCode::writeItem(std::ostream& out, qelBoolean derivatives,
                                   qelError*& err, qelBoolean sizes) const {
  if (err != NULL) return;
  // The sizes are gathered along with the derivatives, so they are dropped without them.
  // writeWorkArrays applies the same rule, which keeps declarations and uses in step.
  if (!derivatives) sizes = qelFALSE;
  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelLinearLogitCode" << std::endl;
  out << "    qelReal weight = "
      << (panel ? "individual->getWeight()" : "observation->weight") << " ;"
      << std::endl;
  if (panel) {
    out << "    const unsigned long nbrOfObservations = "
           "individual->theObservations.size() ;"
        << std::endl;
  }
  writeBeforeDraws(out, derivatives);
  if (R > 1) {
    out << "    qelReal sumOfProba = 0.0 ;" << std::endl;
    out << "    qelReal maxLogOfDraws = -HUGE_VAL ;" << std::endl;
    if (derivatives) {
      out << "    fill(sumOfGradient,sumOfGradient + " << K << ",0.0) ;"
          << std::endl;
    }
    if (sizes) {
      out << "    fill(sizeSum,sizeSum + " << K << ",0.0) ;" << std::endl;
    }
    out << "    for (unsigned long drawNumber = 1 ; drawNumber <= " << R
        << " ; ++drawNumber) {" << std::endl;
  } else {
    out << "    {" << std::endl;
    // There is no loop over draws here, so the name drawNumber is declared as a constant, and just
    // when the layout has groups.
    if (!groups.empty()) {
      out << "      const unsigned long drawNumber = 1 ;" << std::endl;
    }
  }
  writeGroupsOfItem(out, derivatives);
  if (derivatives) {
    if (R > 1) {
      out << "      fill(gradientPerDraw,gradientPerDraw + " << K << ",0.0) ;"
          << std::endl;
    }
    if (tables) {
      out << "      fill(drawSlotSum.begin(),drawSlotSum.end(),0.0) ;"
          << std::endl;
    } else {
      // The straight text uses one scalar per slot that can be summed over the whole item. Slots
      // that change by observation get none, since their factor has to be applied observation by
      // observation.
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].perItem && !slots[s].owners.empty()) {
          out << "      qelReal drawSlot" << s << " = 0.0 ;" << std::endl;
        }
      }
    }
  }
  if (sizes) {
    out << "      fill(sizeOfDraw,sizeOfDraw + " << K << ",0.0) ;"
        << std::endl;
  }
  out << "      // The utilities and the packed arguments of the exponentials"
      << std::endl;
  out << "      unsigned long filled = 0 ;" << std::endl;
  out << "      qelReal chosenUtilities = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeUtilities(out, derivatives, sizes);
  out << "      }" << std::endl;
  // Just the `filled` packed arguments go through exp. The largest utility and the unavailable
  // alternatives take theirs from the two constant places at the end of `exponential`.
  out << "      for (unsigned long k = 0 ; k < filled ; ++k) {" << std::endl;
  out << "        exponential[k] = exp(argument[k]) ;" << std::endl;
  out << "      }" << std::endl;
  out << "      // The sums of the exponentials"
      << (derivatives ? " and the derivatives" : "") << std::endl;
  out << "      qelReal productOfSums = 1.0 ;" << std::endl;
  out << "      qelReal logOfProducts = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeSums(out, derivatives, sizes);
  out << "      }" << std::endl;
  // The log of the product of the denominators is held in two parts, a running product and the
  // logs already taken out of it; their starting values 1.0 and 0.0 contribute nothing.
  out << "      const qelReal sumOfLogs = chosenUtilities - (logOfProducts + "
         "log(productOfSums)) ;"
      << std::endl;
  // Runs after the loop over the observations, when the item's sums are complete, and before the
  // draw's derivatives are weighted below.
  if (derivatives) writeItemFlush(out);
  // With logs of -1000 and then -998, the first draw gives a sum of 1. The second rescales it by
  // exp(-2), about 0.135, and adds 1, giving 1.135; the result is -998 + log(1.135) - log(2).
  // Taken directly, both exponentials would underflow to 0.
  if (R > 1) {
    // Relative to the largest sum of logs so far, in double precision.
    out << "      if (sumOfLogs > maxLogOfDraws) {" << std::endl;
    out << "        const qelReal rescale = exp(maxLogOfDraws - sumOfLogs) ;"
        << std::endl;
    out << "        sumOfProba *= rescale ;" << std::endl;
    // The derivatives must be rescaled by the same amount as sumOfProba, because the gradient is
    // their ratio.
    if (derivatives) {
      out << "        for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "          sumOfGradient[k] *= rescale ;" << std::endl;
      out << "        }" << std::endl;
    }
    if (sizes) {
      out << "        for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "          sizeSum[k] *= rescale ;" << std::endl;
      out << "        }" << std::endl;
    }
    out << "        maxLogOfDraws = sumOfLogs ;" << std::endl;
    out << "      }" << std::endl;
    // The test avoids -HUGE_VAL - (-HUGE_VAL), which is NaN, when no draw so far has a positive
    // probability.
    out << "      const qelReal probaPerDraw = (sumOfLogs == -HUGE_VAL) ? 0.0 "
           ": exp(sumOfLogs - maxLogOfDraws) ;"
        << std::endl;
    out << "      sumOfProba += probaPerDraw ;" << std::endl;
    if (derivatives) {
      out << "      for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "        sumOfGradient[k] += probaPerDraw * gradientPerDraw[k] ;"
          << std::endl;
      out << "      }" << std::endl;
    }
    if (sizes) {
      // A draw's sizes weigh as its derivatives.
      out << "      for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "        sizeSum[k] += probaPerDraw * sizeOfDraw[k] ;"
          << std::endl;
      out << "      }" << std::endl;
    }
    out << "    }" << std::endl;
    out << "    logProbaOneObs = weight * (maxLogOfDraws + log(sumOfProba) - "
           "log(qelReal("
        << R << "))) ;" << std::endl;
    // The common scale exp(-maxLogOfDraws) is in both the numerator and the denominator and
    // cancels, so no correction is needed here.
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] = (weight / sumOfProba) * "
             "sumOfGradient[k] ;"
          << std::endl;
      out << "    }" << std::endl;
    }
    // The absolute value keeps the sizes nonnegative when the weight is negative, as they measure
    // magnitude and not direction.
    if (sizes) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      termSizesOneObs[k] = std::fabs(weight / sumOfProba) * "
             "sizeSum[k] ;"
          << std::endl;
      out << "    }" << std::endl;
    }
  } else {
    // sumOfLogs is local to the block, so the log-probability has to be written before the closing
    // brace.
    out << "      logProbaOneObs = weight * sumOfLogs ;" << std::endl;
    out << "    }" << std::endl;
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] *= weight ;" << std::endl;
      out << "    }" << std::endl;
    }
    if (sizes) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      termSizesOneObs[k] = std::fabs(weight) * sizeOfDraw[k] ;"
          << std::endl;
      out << "    }" << std::endl;
    }
  }
  // If all the draws have probability 0, sumOfProba is 0 and its log is minus infinity, so the
  // item ends here as a failure. A weight of 0 does not prevent this, because 0 times infinity is
  // NaN.
  out << "    if (!std::isfinite(logProbaOneObs)) {" << std::endl;
  writeFailure(out, "    ");
  out << "    }" << std::endl;
  out << "    // End of code generated in qelLinearLogitCode" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}
