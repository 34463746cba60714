// The utility given by the expressions of [GeneralizedUtilities]: value and
// coefficient derivatives (the terms linear in the coefficients from flat
// tables, the rest from flat programs of its operations where they have
// one and from the expression tree otherwise, and the entries of
// [Derivatives] that replace derivatives from their row entries, flat
// programs or trees), the plain terms of the logit's linear pass, the
// terms handed to the linear utility and the errors it asks of them, and
// the C++ texts, which keep the expression form.

#include "qelGeneralizedUtility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelDrawLayout.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "qelFlatFormula.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelRowConstantSubtrees.h"
#include "qelValueVariables.h"

// Evaluates alternatives' utilities and their derivatives from a plan built on the first lookup of
// an alternative: terms that are a coefficient times a factor, plus signed remaining parts. An
// evaluation passes through beginCall, which publishes the parameters, then lookup, then utilityOf
// or addPlanDerivatives. Both try a row entry or a flat program before falling back to the
// expression tree. computeUtilities can leave gradients behind, and the derivative methods reuse
// them when keptFor recognises the same draw. handTermsTo moves terms out of the plans into the
// linear utility, so whatever reads a plan afterwards sees what is left.
#define REPORT(err) reportError((err), __FILE__, __LINE__)

qelGeneralizedUtility::qelGeneralizedUtility()
    : altId(qelBadId), utilityValue(0.0) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  userDerivativesAvailable = spec->utilDerivativesAvailableFromUser();
  nbrBeta = spec->getNbrTotalBeta();
  const unsigned long nAlt = spec->getNbrAlternatives();
  // Starts with null expressions and empty plans; lookup fills an alternative when it is first
  // needed. The vectors share one length, so an index valid for utilExpressions is valid for the
  // plans, the kept gradients and the flags.
  utilExpressions.assign(nAlt, NULL);
  plans.assign(nAlt, Plan());
  keptGradients.assign(nAlt, std::vector<qelReal>());
  keptValid.assign(nAlt, 0);
  lookedUp.assign(nAlt, qelFALSE);
}

// The expression pointers are borrowed from the model specification, so nothing is deleted here.
qelGeneralizedUtility::~qelGeneralizedUtility() {}

qelString qelGeneralizedUtility::getName() const {
  return "Nonlinear stochastic utility function";
}

qelBoolean qelGeneralizedUtility::isLinearUtilitiesSection() const {
  return qelFALSE;
}

// Three-state cache: a negative value means undecided, then 1 or 0. The search through the
// alternatives runs on the first call, and later calls return the stored answer.
qelBoolean qelGeneralizedUtility::evaluatesFromFlatTables() const {
  if (linearInCoefficients < 0) {
    linearInCoefficients = findLinearInCoefficients() ? 1 : 0;
  }
  return linearInCoefficients ? qelTRUE : qelFALSE;
}

// Answers yes when the split of each expression is linear, with no coefficient that depends on
// anything beyond a plain or random one, and no written entry replaces a derivative. An
// alternative without an expression does not count against it. Errors are deleted and turned into
// a no, so the caller goes on with the general evaluation.
bool qelGeneralizedUtility::findLinearInCoefficients() const {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const qelRowConstantSubtrees& analysis = spec->getRowConstantSubtrees();
  for (unsigned long j = 0; j < utilExpressions.size(); ++j) {
    qelError* err = NULL;
    const unsigned long id = spec->getAltId(j, err);
    const qelArithNode* expr =
        (err == NULL) ? spec->getNonLinearUtilExpr(id, err) : NULL;
    if (err != NULL) {
      delete err;
      return false;
    }
    if (expr == NULL) continue;
    const qelLinearTerms* split = analysis.getLinearTerms(expr);
    if (split == NULL || !split->isLinear()) return false;
    // A coefficient of parameters and draws is not linear in them.
    for (const qelLinearTerms::Term& t : split->terms) {
      if (t.coefficient != NULL && !t.isRandomCoefficient()) return false;
    }
    // The terms' derivatives are their factors unless an entry of
    // [Derivatives] replaces one.
    if (!userDerivativesAvailable || writtenSetAside) continue;
    qelWrittenDerivativeEntries written;
    // A failed read and a replaced derivative both rule the flat tables out, since those tables
    // give the factor itself as the derivative. The delete covers both cases, because deleting a
    // null pointer does nothing.
    if (!written.read(j, *split, nbrBeta, err) ||
        !written.replacing().empty()) {
      delete err;
      return false;
    }
  }
  return true;
}

// Lists the terms of the alternatives one after another, with first marking where each alternative
// begins. Alternatives with 2, 0 and 3 terms give first = 0, 2, 2, 5, so alternative j owns the
// terms from first[j] up to but excluding first[j + 1]. After a false result the outputs may be
// partly filled and must not be used.
bool qelGeneralizedUtility::listPlainTerms(std::vector<qelPlainTerm>& terms,
                                           std::vector<std::size_t>& first,
                                           unsigned long& maxBetaId,
                                           unsigned long& maxAttrId) {
  if (!evaluatesFromFlatTables()) return false;
  terms.clear();
  first.assign(1, 0);
  maxBetaId = 0;
  maxAttrId = 0;
  for (unsigned long j = 0; j < utilExpressions.size(); ++j) {
    qelError* err = NULL;
    if (!lookup(j, err)) {
      delete err;
      return false;
    }
    const Plan& plan = plans[j];
    if (!plan.rest.empty()) return false;
    for (const qelLinearTerms::Term& t : plan.terms) {
      // A plain term is one parameter times one column of the attribute block. A factor without a
      // column or a coefficient with its own expression cannot be written that way, and one such
      // term refuses the whole list.
      if (t.column == qelBadId || t.coefficient != NULL) return false;
      terms.push_back({t.betaId, t.column});
      maxBetaId = qelMax(maxBetaId, t.betaId);
      maxAttrId = qelMax(maxAttrId, t.column);
    }
    // Also runs for an alternative with no terms, which repeats the previous offset and keeps
    // first one entry longer than the number of alternatives.
    first.push_back(terms.size());
  }
  return true;
}

// Rebuilds what the plan derives from its terms, rest and written entries. It must run again
// whenever one of these changes, because the derivative loops visit the ids listed here and the
// bounds checks rely on maxBetaId.
void qelGeneralizedUtility::Plan::findMaxBetaId() {
  ids = movingIds();
  if (!written.replacing().empty()) {
    for (const qelWrittenDerivativeEntries::Entry& e : written.replacing()) {
      // A written entry may set a derivative at a parameter that the expression does not hold, so
      // its id joins the list. Ids 1, 4 with entries at 4 and 2 become 1, 2, 4, and maxBetaId is
      // 4.
      ids.push_back(e.betaId);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  maxBetaId = ids.empty() ? 0 : ids.back();
  rewrites = !written.replacing().empty();
  idle = terms.empty() && rest.empty() && !rewrites;
}

// Copies the split into the plan, so that handTermsTo can later move terms out without touching
// the analysis, and then tries to attach a flat program to each part of the rest.
qelGeneralizedUtility::Plan qelGeneralizedUtility::planOf(
    const qelArithNode* expr) {
  // The analysis of the formulas split the expression; an expression it
  // did not see is split here, its factors all computed by their trees.
  const qelLinearTerms* analysed =
      qelModelSpec::the(qelFALSE)->getRowConstantSubtrees().getLinearTerms(
          expr);
  qelLinearTerms own;
  if (analysed == NULL) {
    own.split(expr);
    // No row entry was prepared for the factors of a split made here, so a column number would
    // point at an unrelated value. Without a column, factorValue computes the factor.
    for (qelLinearTerms::Term& t : own.terms) t.column = qelBadId;
    analysed = &own;
  }
  Plan plan;
  static_cast<qelLinearTerms&>(plan) = *analysed;
  plan.findMaxBetaId();
  // The parts of the rest as flat programs, value and gradient in one
  // pass, where their operations allow it.
  plan.restGradientFirst.assign(1, 0);
  for (const qelLinearTerms::Rest& r : plan.rest) {
    std::shared_ptr<const qelFlatFormula> flat;
    // A part flagged anyParameter has its derivatives taken over the whole coefficient vector
    // rather than over a list of ids, so it gets no flat program and stays with its tree.
    if (!r.anyParameter) flat = qelFlatFormula::buildOfRow(r.node);
    // The gradient is read by position: entry p belongs to r.ids[p]. A program whose parameter
    // list differs, even only in order, would add derivatives to the wrong coefficients and is
    // dropped.
    if (flat != nullptr && flat->getParameterIds() != r.ids) flat.reset();
    plan.restFlat.push_back(flat);
    // Running offsets into the kept gradients of the alternative; a part without a program takes
    // no room. Parts with 3, 2 and 4 ids, the second without a program, give 0, 3, 3, 7, and the
    // last number is the length of the buffer.
    plan.restGradientFirst.push_back(plan.restGradientFirst.back() +
                                     (flat != nullptr ? r.ids.size() : 0));
  }
  return plan;
}

// Tells whether a flat program can run on this row: its largest attribute id lies inside the
// block, and the draws, if it uses them, could be read. The draws are fetched at the first program
// that needs them, so a call without such programs never pays for them.
inline bool qelGeneralizedUtility::readyFor(
    const qelFlatFormula& flat,
    const qelObservationData::qelAttributeBlock& x) {
  const unsigned long largest = flat.getLargestAttributeId();
  if (largest != qelBadId && largest >= x.size()) return false;
  if (flat.getDrawIds().empty()) return true;
  if (drawsRead == 0) readDraws();
  return drawsRead == 1;
}

// The published draw of every draw id that a flat form reads, where the
// observation's layout holds that draw, as the environment reads them.
void qelGeneralizedUtility::readDraws() {
  const qelValueVariables* env = qelValueVariables::the();
  const qelObservationData* o = env->getCurrentObservation();
  const unsigned long r = env->getCurrentDrawNumber();
  const qelDrawLayout* layout = (o != NULL) ? o->drawLayout.get() : NULL;
  // State 1 means the draws are in flatDraws, 2 that they cannot be read, and 0 that nobody has
  // tried yet. The ids are sorted, so testing the last one covers them all. Draw numbers run from
  // 1 to the number of draws inclusive.
  drawsRead = (layout != NULL && flatDrawIds.back() <
                                     layout->getNbrDrawAttributes() &&
               r >= 1 && r <= layout->getNumberOfDraws())
                  ? 1
                  : 2;
  // In state 2 the programs that read draws give way to their trees until the state is reset;
  // programs without draws still run.
  if (drawsRead == 2) return;
  for (unsigned long d : flatDrawIds) {
    flatDraws[d] = o->getDraw(r, d);
    flatAtZero[d] = o->isDrawAtZero(r, d);
  }
}

// Value of one part of the rest, without its sign, which the caller applies. With a gradient
// buffer the program fills value and gradient together; with a null buffer it computes the value
// alone.
qelReal qelGeneralizedUtility::restValue(
    const Plan& plan, std::size_t r, const qelReal* b,
    const qelObservationData::qelAttributeBlock& x, qelReal* gradient,
    bool& kept, qelError*& err) {
  const qelFlatFormula* flat = plan.restFlat[r].get();
  qelReal value = 0.0;
  if (flat != NULL && readyFor(*flat, x)) {
    const qelReal* draws = flatDraws.data();
    const qelBoolean* atZero = flatAtZero.data();
    if (gradient != NULL
            ? flat->evaluate(b, x.data(), draws, atZero, value, gradient)
            : flat->evaluateValue(b, x.data(), draws, atZero, value)) {
      return value;
    }
  }
  // The tree gives no gradient, so one part computed this way makes the kept gradients of the
  // whole alternative unusable. The flag is only ever lowered here, so a later part that succeeds
  // cannot hide it.
  kept = false;
  return plan.rest[r].node->computeValue(err);
}

// Adds the derivatives of one part of the rest from the first source that works: gradients kept by
// the value pass, a fresh run of the flat program, then the tree, one parameter at a time.
bool qelGeneralizedUtility::addRestDerivatives(
    const Plan& plan, std::size_t r, const qelReal* b,
    const qelObservationData::qelAttributeBlock& x, unsigned long n,
    unsigned long altIndex, const qelReal* kept, qelReal* d,
    qelError*& err) {
  const qelLinearTerms::Rest& rest = plan.rest[r];
  const qelFlatFormula* flat = plan.restFlat[r].get();
  if (flat != NULL) {
    const std::size_t P = rest.ids.size();
    if (flatGradient.size() < P) flatGradient.resize(P);
    qelReal value = 0.0;
    const qelReal* g = (kept != NULL) ? kept + plan.restGradientFirst[r]
                                      : flatGradient.data();
    if (kept != NULL ||
        (readyFor(*flat, x) &&
         flat->evaluate(b, x.data(), flatDraws.data(), flatAtZero.data(),
                        value, flatGradient.data()))) {
      // Parameters with a written entry are not skipped here. That does no harm because
      // writeWrittenDerivatives runs afterwards and assigns over whatever was added.
      for (std::size_t p = 0; p < P; ++p) d[rest.ids[p]] += rest.sign * g[p];
      return true;
    }
  }
  const std::size_t count = rest.anyParameter ? n : rest.ids.size();
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long k = rest.anyParameter ? i : rest.ids[i];
    // Skipping a replaced parameter spares the tree a derivative that would be overwritten, and
    // also keeps a failure in that unused derivative from stopping the call.
    if (plan.written.replaces(k)) continue;
    const qelReal v = rest.node->computeDerivative(k, err);
    if (err != NULL) {
      REPORT(err);
      locateFailure(err, altIndex, k);
      return false;
    }
    d[k] += rest.sign * v;
  }
  return true;
}

// Returns the factor with its sign already applied. The row entry holds the signed value and is
// returned as it stands, while the computed one is multiplied by the sign here; callers must not
// apply it again.
inline qelReal qelGeneralizedUtility::factorValue(
    const qelLinearTerms::Term& t,
    const qelObservationData::qelAttributeBlock& x, qelError*& err) {
  // The block of a factor that moves is the linear utility's, filled for
  // the terms handed to it: a term kept here computes its factor.
  if (t.column < x.size() && !t.movesWithParameters()) {
    const qelReal held = x[t.column].value;
    // NaN marks an entry that could not be filled. Computing the factor from its expression then
    // either succeeds or raises the error that explains the failure.
    if (!std::isnan(held)) return held;
  }
  // A term without a factor is the bare coefficient, so its factor is 1 and the sign alone
  // remains.
  if (t.factor == NULL) return t.sign;
  return t.sign * t.factor->computeValue(err);
}

// Short path for an alternative already prepared. An index out of range fails the first test and
// goes to lookupFirst, which reports it.
inline qelBoolean qelGeneralizedUtility::lookup(unsigned long altIndex,
                                                qelError*& err) {
  if (altIndex < lookedUp.size() && lookedUp[altIndex]) return qelTRUE;
  return lookupFirst(altIndex, err);
}

qelBoolean qelGeneralizedUtility::lookupFirst(unsigned long altIndex,
                                              qelError*& err) {
  if (altIndex >= utilExpressions.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        altIndex, 0, static_cast<unsigned long>(utilExpressions.size()) - 1);
    REPORT(err);
    return qelFALSE;
  }
  if (lookedUp[altIndex]) {
    return qelTRUE;
  }
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  altId = spec->getAltId(altIndex, err);
  if (err == NULL) {
    utilExpressions[altIndex] = spec->getNonLinearUtilExpr(altId, err);
  }
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  if (utilExpressions[altIndex] != NULL) {
    plans[altIndex] = planOf(utilExpressions[altIndex]);
    // The written entries must be read before the draw ids are sorted below, since reading them
    // appends the draws of their own flat programs to the same list.
    if (userDerivativesAvailable && !writtenSetAside &&
        !readWrittenDerivatives(altIndex, err)) {
      REPORT(err);
      return qelFALSE;
    }
    // The draws that the flat forms read, read once per call.
    for (const std::shared_ptr<const qelFlatFormula>& f :
         plans[altIndex].restFlat) {
      if (f == nullptr) continue;
      const std::vector<unsigned long>& ids = f->getDrawIds();
      flatDrawIds.insert(flatDrawIds.end(), ids.begin(), ids.end());
    }
    std::sort(flatDrawIds.begin(), flatDrawIds.end());
    flatDrawIds.erase(std::unique(flatDrawIds.begin(), flatDrawIds.end()),
                      flatDrawIds.end());
    // The draw arrays are indexed by draw id, not by position in the list: ids 2 and 7 need eight
    // places. They only grow, so the ids of alternatives looked up earlier keep theirs.
    if (!flatDrawIds.empty() && flatDraws.size() <= flatDrawIds.back()) {
      flatDraws.resize(flatDrawIds.back() + 1, 0.0);
      flatAtZero.resize(flatDrawIds.back() + 1, qelFALSE);
    }
    // A call that read the draws of the others reads them again.
    drawsRead = 0;
    keptGradients[altIndex].assign(plans[altIndex].restGradientFirst.back(),
                                   0.0);
  }
  // Set last, so an alternative whose lookup failed stays unmarked, and the next call tries again
  // and reports the error again. An alternative without an expression is marked too and counts as
  // a utility of zero.
  lookedUp[altIndex] = qelTRUE;
  return qelTRUE;
}

// Must come before any evaluation, because the expression trees take their parameters from the
// published variables and not from an argument. It also forgets the draws of the previous call,
// which may belong to another draw or observation.
bool qelGeneralizedUtility::beginCall(
    qelVariables* beta, qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return false;
  qelValueVariables::the()->setVariables(beta);
  if (err != NULL) {
    REPORT(err);
    return false;
  }
  drawsRead = 0;
  return true;
}

qelReal qelGeneralizedUtility::computeFunction(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long altIndex, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  // Whatever computeUtilities kept is given up before anything else happens, so derivatives asked
  // for after this call are evaluated anew.
  keptDraw.obsId = qelBadId;
  if (!beginCall(beta, attributes, err) || !lookup(altIndex, err)) {
    return 0.0;
  }
  return utilityOf(altIndex, beta, attributes, false, err);
}

void qelGeneralizedUtility::keepForDerivatives(bool keep) {
  keepsGradients = keep;
}

// Makes the derivatives come from the expressions alone. Alternatives looked up later skip the
// reading of the written entries because of the flag, and those already prepared lose theirs here.
// A second call does nothing.
void qelGeneralizedUtility::setAsideWrittenDerivatives() {
  if (!userDerivativesAvailable || writtenSetAside) return;
  writtenSetAside = true;
  // Each alternative's ids are those of its expression alone, found again.
  for (Plan& plan : plans) {
    if (plan.written.replacing().empty()) continue;
    plan.written.clear();
    plan.findMaxBetaId();
  }
}

// The gradients of the parts with a flat form come with the values, for
// the derivatives of the same draw; in a value pass those parts are
// evaluated without their gradients, and nothing is kept.
qelBoolean qelGeneralizedUtility::computeUtilities(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  // Cleared first and set again after the last alternative has succeeded, so a pass that stops
  // halfway cannot pass for a complete one.
  keptDraw.obsId = qelBadId;
  if (!beginCall(beta, attributes, err)) return qelFALSE;
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    if (!lookup(j, err)) return qelFALSE;
    V[j] = utilityOf(j, beta, attributes, keepsGradients, err);
    if (err != NULL) return qelFALSE;
  }
  if (!keepsGradients) return qelTRUE;
  const qelValueVariables* env = qelValueVariables::the();
  keptDraw.obsId = obsId;
  keptDraw.drawNumber = drawNumber;
  keptDraw.generation =
      qelModelSpec::the(qelFALSE)->getParameterGeneration();
  keptDraw.beta = beta;
  keptDraw.attributes = attributes;
  keptDraw.observation = env->getCurrentObservation();
  keptDraw.publishedDraw = env->getCurrentDrawNumber();
  return qelTRUE;
}

// The vectors are compared by address, which does not show that their contents were changed in
// place; the parameter generation is compared as well for that reason. The published observation
// and draw must match too, since the programs read their draws from there.
bool qelGeneralizedUtility::keptFor(
    unsigned long obsId, unsigned long drawNumber, const qelVariables* beta,
    const qelObservationData::qelAttributeBlock* attributes) const {
  const qelValueVariables* env = qelValueVariables::the();
  return keptDraw.obsId == obsId && keptDraw.drawNumber == drawNumber &&
         keptDraw.beta == beta && keptDraw.attributes == attributes &&
         keptDraw.observation == env->getCurrentObservation() &&
         keptDraw.publishedDraw == env->getCurrentDrawNumber() &&
         keptDraw.generation ==
             qelModelSpec::the(qelFALSE)->getParameterGeneration();
}

// Sums the terms and then the rest for one alternative. The caller must have run beginCall and
// lookup. Any failure gives 0.0 with err set, so the result means nothing until err has been
// checked.
qelReal qelGeneralizedUtility::utilityOf(
    unsigned long altIndex, const qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes, bool keep,
    qelError*& err) {
  const qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    return 0.0;
  }
  const Plan& plan = plans[altIndex];
  // A plan without ids has maxBetaId 0, which would fail against an empty vector although no
  // coefficient is read, hence the second condition. With maxBetaId 5, a vector of 5 entries is
  // refused, as its last index is 4.
  if (plan.maxBetaId >= beta->size() &&
      (!plan.terms.empty() || !plan.restIds.empty())) {
    err = new qelErrOutOfRange<unsigned long>(plan.maxBetaId, 0,
                                              beta->size() - 1);
    REPORT(err);
    return 0.0;
  }
  const qelReal* b = beta->data();
  qelReal sum = 0.0;
  for (const qelLinearTerms::Term& t : plan.terms) {
    const qelReal f = factorValue(t, *attributes, err);
    if (err != NULL) break;
    if (t.coefficient == NULL) {
      sum += b[t.betaId] * f;
      continue;
    }
    const qelReal c = t.coefficient->computeValue(err);
    if (err != NULL) break;
    sum += c * f;
  }
  bool kept = keep;
  qelReal* gradients = keep ? keptGradients[altIndex].data() : NULL;
  for (std::size_t r = 0; r < plan.rest.size() && err == NULL; ++r) {
    qelReal* g = keep ? gradients + plan.restGradientFirst[r] : NULL;
    const qelReal v = restValue(plan, r, b, *attributes, g, kept, err);
    sum += plan.rest[r].sign * v;
  }
  if (keep) keptValid[altIndex] = kept ? 1 : 0;
  utilityValue = sum;
  if (err != NULL) {
    // Numerical errors carry their place through locateFailure, which ignores other kinds; for
    // those, the printed expression is what shows where the trouble lies.
    if (dynamic_cast<qelErrNumerical*>(err) == NULL) {
      WARNING("Error in evaluating expression " << *expr);
    }
    REPORT(err);
    locateFailure(err, altIndex);
    return 0.0;
  }
  if (!std::isfinite(utilityValue)) {
    err = notFiniteUtility(altIndex, utilityValue);
    return 0.0;
  }
  return utilityValue;
}

qelError* qelGeneralizedUtility::notFiniteUtility(unsigned long altIndex,
                                                  qelReal value) {
  qelError* idErr = NULL;
  const unsigned long userId =
      qelModelSpec::the(qelFALSE)->getAltId(altIndex, idErr);
  delete idErr;
  std::ostringstream text;
  text << "Numerical problem when computing the utility of alternative "
       << userId << ": " << value;
  qelError* err = new qelErrNumerical(text.str());
  locateFailure(err, altIndex);
  return err;
}

// Gives the linear utility the terms it can evaluate from a column and whose derivatives no
// written entry changes. The terms are moved, so from then on they are counted there and not here.
void qelGeneralizedUtility::handTermsTo(qelLinearUtility& linear) {
  const unsigned long nAlt = static_cast<unsigned long>(plans.size());
  handed.assign(nAlt, std::vector<qelLinearTerms::Term>());
  zero = true;
  for (unsigned long j = 0; j < nAlt; ++j) {
    qelError* err = NULL;
    if (!lookup(j, err)) {
      // Looked up again, and reported, when it is evaluated.
      delete err;
      zero = false;
      continue;
    }
    if (utilExpressions[j] == NULL) continue;
    Plan& plan = plans[j];
    std::vector<qelLinearTerms::Term> kept;
    for (qelLinearTerms::Term& t : plan.terms) {
      if (t.column != qelBadId && plan.written.leaves(t)) {
        handed[j].push_back(std::move(t));
      } else {
        kept.push_back(std::move(t));
      }
    }
    plan.terms.swap(kept);
    // The ids of the terms just moved must leave the plan, or the derivative loops would go on
    // visiting them. A plan left with nothing becomes idle and is skipped.
    plan.findMaxBetaId();
    zero = zero && plan.terms.empty() && plan.rest.empty();
    std::vector<const qelLinearTerms::Term*> terms;
    // The linear utility receives pointers into handed[j], so that vector must be complete before
    // this loop and must not be resized while the pointers are in use.
    for (const qelLinearTerms::Term& t : handed[j]) terms.push_back(&t);
    linear.takeGeneralizedTerms(j, std::move(terms), this);
  }
}

qelBoolean qelGeneralizedUtility::isZero() const {
  return zero ? qelTRUE : qelFALSE;
}

// Called for a handed term whose row entry could not be used: computes the factor once more for
// the sake of its error message. The returned error belongs to the caller.
qelError* qelGeneralizedUtility::failedFactor(
    unsigned long altIndex, const qelLinearTerms::Term& t) const {
  qelError* err = NULL;
  if (t.factor != NULL) t.factor->computeValue(err);
  if (err != NULL) {
    failedIn(err, altIndex, qelBadId);
    return err;
  }
  // The reader computes the factor as its expression does: an expression
  // that does not fail gives the NaN of the entry.
  return notFiniteUtility(altIndex, std::numeric_limits<qelReal>::quiet_NaN());
}

qelError* qelGeneralizedUtility::failedFactorDerivative(
    unsigned long altIndex, const qelLinearTerms::Term& t,
    unsigned long betaId) const {
  qelError* err = NULL;
  if (t.factor != NULL) t.factor->computeDerivative(betaId, err);
  if (err != NULL) {
    failedIn(err, altIndex, betaId);
    return err;
  }
  notFiniteDerivative(altIndex, betaId,
                      std::numeric_limits<qelReal>::quiet_NaN(), err);
  return err;
}

void qelGeneralizedUtility::failedIn(qelError* err, unsigned long altIndex,
                                     unsigned long betaId) const {
  const qelArithNode* expr =
      (altIndex < utilExpressions.size()) ? utilExpressions[altIndex] : NULL;
  // No parameter id means that a value was being computed, not a derivative; the expression is
  // printed in that case alone.
  if (betaId == qelBadId && expr != NULL &&
      dynamic_cast<qelErrNumerical*>(err) == NULL) {
    WARNING("Error in evaluating expression " << *expr);
  }
  REPORT(err);
  locateFailure(err, altIndex, betaId);
}

qelVariables* qelGeneralizedUtility::computeBetaDerivative(
    unsigned long obsId, unsigned long drawNumber,
    unsigned long altIndex, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelVariables* betaDerivatives, qelError*& err) {
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return betaDerivatives;
  }
  const unsigned long n = beta->size();
  if (!fitsWrittenDerivatives(n, err) || !beginCall(beta, attributes, err) ||
      !lookup(altIndex, err)) {
    return betaDerivatives;
  }
  const qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    return betaDerivatives;
  }
  qelReal* d = betaDerivatives->data();
  // addPlanDerivatives adds to what it finds, so the vector has to start from zero.
  std::fill(d, d + n, 0.0);
  addPlanDerivatives(altIndex, beta->data(), *attributes, n,
                     keptFor(obsId, drawNumber, beta, attributes), d, err);
  return betaDerivatives;
}

// Adds the derivatives of one alternative into d, which must hold zero at the plan's ids. A
// written entry is assigned and not added, so d must belong to this alternative alone; the
// weighted sums therefore go through a scratch row. A false result comes with err set and may
// leave d partly filled.
bool qelGeneralizedUtility::addPlanDerivatives(
    unsigned long altIndex, const qelReal* b,
    const qelObservationData::qelAttributeBlock& x, unsigned long n,
    bool useKept, qelReal* d, qelError*& err) {
  const Plan& plan = plans[altIndex];
  // Every term handed: nothing is left to add.
  if (plan.idle) return true;
  const qelReal* kept = (useKept && keptValid[altIndex])
                            ? keptGradients[altIndex].data()
                            : NULL;
  if (plan.maxBetaId >= n && (!plan.terms.empty() || !plan.restIds.empty())) {
    err = new qelErrOutOfRange<unsigned long>(plan.maxBetaId, 0, n - 1);
    REPORT(err);
    return false;
  }
  // A term adds its factor at its coefficient, or times the derivatives
  // of its coefficient at the parameters that this one holds; the rest
  // adds its derivatives for the coefficients it holds.
  for (const qelLinearTerms::Term& t : plan.terms) {
    const qelReal f = factorValue(t, x, err);
    if (err != NULL) {
      REPORT(err);
      locateFailure(err, altIndex, t.betaId);
      return false;
    }
    if (t.coefficient == NULL) {
      d[t.betaId] += f;
      continue;
    }
    // First half of the product rule; addFactorDerivatives adds the other half. With coefficient
    // 2, signed factor 3 and derivatives 1 and 0.5 at the same parameter, this adds 3 * 1 and the
    // other 2 * 0.5, giving 4.
    for (unsigned long k : t.coefficientIds) {
      if (plan.written.replaces(k)) continue;
      const qelReal dk = t.coefficient->computeDerivative(k, err);
      if (err != NULL) {
        REPORT(err);
        locateFailure(err, altIndex, k);
        return false;
      }
      d[k] += f * dk;
    }
    if (t.movesWithParameters() &&
        !addFactorDerivatives(t, plan.written, altIndex, d, err)) {
      return false;
    }
  }
  for (std::size_t r = 0; r < plan.rest.size(); ++r) {
    if (!addRestDerivatives(plan, r, b, x, n, altIndex, kept, d, err)) {
      return false;
    }
  }
  // Has to follow the terms and the rest, whose sums it overwrites, and precede the finiteness
  // checks, so that these judge the final values.
  if (plan.rewrites &&
      !writeWrittenDerivatives(plan, altIndex, b, x, d, err)) {
    return false;
  }
  // Checked once the sums are complete, because several terms may share a parameter and finite
  // parts can still overflow together.
  for (const qelLinearTerms::Term& t : plan.terms) {
    if (t.coefficient == NULL) {
      if (!std::isfinite(d[t.betaId])) {
        notFiniteDerivative(altIndex, t.betaId, d[t.betaId], err);
        return false;
      }
      continue;
    }
    for (const std::vector<unsigned long>* ids :
         {&t.coefficientIds, &t.factorIds}) {
      for (unsigned long k : *ids) {
        if (!std::isfinite(d[k])) {
          notFiniteDerivative(altIndex, k, d[k], err);
          return false;
        }
      }
    }
  }
  if (!plan.rest.empty()) {
    const std::size_t count = plan.restAnyParameter ? n : plan.restIds.size();
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned long k = plan.restAnyParameter ? i : plan.restIds[i];
      if (!std::isfinite(d[k])) {
        notFiniteDerivative(altIndex, k, d[k], err);
        return false;
      }
    }
  }
  return true;
}

// Tells callers that this utility accepts a request for one set of terms;
// addWeightedBetaDerivatives then answers for the fixed terms with nothing and counts everything
// as depending on the draw.
qelBoolean qelGeneralizedUtility::separatesDrawTerms() const {
  return qelTRUE;
}

// Adds, for each available alternative, its weight times its derivatives to betaDerivatives at the
// flagged coefficients. Existing contents are kept, so the caller clears them when a new sum
// begins.
qelBoolean qelGeneralizedUtility::addWeightedBetaDerivatives(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
    qelBoolean& finite, qelError*& err, qelTermSet terms) {
  finite = qelTRUE;
  // Every part is a part of the draw's.
  if (terms == qelFIXED_TERMS) return qelTRUE;
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err) ||
      !fitsWrittenDerivatives(beta->size(), err) ||
      !beginCall(beta, attributes, err)) {
    return qelFALSE;
  }
  const unsigned long n = beta->size();
  if (compBeta.size() < n) {
    err = new qelErrMiscError(
        "The derivative flags must cover every coefficient");
    REPORT(err);
    return qelFALSE;
  }
  // The scratch row is all zero between uses. Setting only the visited ids back to zero keeps that
  // true without clearing n entries for each alternative.
  if (derivativeScratch.size() != n) derivativeScratch.assign(n, 0.0);
  qelReal* row = derivativeScratch.data();
  const bool useKept = keptFor(obsId, drawNumber, beta, attributes);
  qelReal* d = betaDerivatives->data();
  const qelReal* b = beta->data();
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    if (!lookup(j, err)) return qelFALSE;
    if (utilExpressions[j] == NULL) continue;
    const Plan& plan = plans[j];
    // The row's entries at the plan's ids, which are the only ones it
    // writes, cleared before and after.
    const std::size_t count = plan.idCount(n);
    if (!addPlanDerivatives(j, b, *attributes, n, useKept, row, err)) {
      // The failed alternative may have written part of its row; without this the leftovers would
      // enter the next sum.
      for (std::size_t i = 0; i < count; ++i) row[plan.idAt(i)] = 0.0;
      return qelFALSE;
    }
    const qelReal weight = weights[j];
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned long k = plan.idAt(i);
      if (compBeta[k]) {
        const qelReal added = weight * row[k];
        // The derivatives themselves have passed their checks, so this catches an overflowing
        // product or a weight that is not finite. It lowers a flag for the caller and does not
        // stop the sum.
        if (!std::isfinite(added)) finite = qelFALSE;
        d[k] += added;
      }
      row[k] = 0.0;
    }
  }
  return qelTRUE;
}

// Like the weighted sum, but with absolute values, so that opposite contributions do not cancel.
// Weights 0.5 and -0.5 on derivatives of 2 give a size of 2 where the signed sum is 0.
qelBoolean qelGeneralizedUtility::addWeightedDerivativeSizes(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelReal* sizes,
    qelError*& err) {
  // Without coefficients, or with too few flags, the call goes to the base class, because the
  // loops below index compBeta by coefficient id.
  if (beta == NULL || compBeta.size() < beta->size()) {
    return qelUtility::addWeightedDerivativeSizes(
        obsId, drawNumber, beta, attributes, availability, weights, compBeta,
        sizes, err);
  }
  if (!argumentsGiven(beta, attributes, err) ||
      !fitsWrittenDerivatives(beta->size(), err) ||
      !beginCall(beta, attributes, err)) {
    return qelFALSE;
  }
  const unsigned long n = beta->size();
  if (derivativeScratch.size() != n) derivativeScratch.assign(n, 0.0);
  qelReal* row = derivativeScratch.data();
  const bool useKept = keptFor(obsId, drawNumber, beta, attributes);
  const qelReal* b = beta->data();
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j] || weights[j] == 0.0) continue;
    if (!lookup(j, err)) return qelFALSE;
    if (utilExpressions[j] == NULL) continue;
    const Plan& plan = plans[j];
    // The row's entries at the plan's ids, which are the only ones it
    // writes, cleared after.
    const std::size_t count = plan.idCount(n);
    const bool done = addPlanDerivatives(j, b, *attributes, n, useKept, row,
                                         err);
    const qelReal weight = std::fabs(weights[j]);
    // Runs after a failure as well, to clear the row; done then keeps the incomplete derivatives
    // out of the sizes.
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned long k = plan.idAt(i);
      if (done && compBeta[k]) sizes[k] += weight * std::fabs(row[k]);
      row[k] = 0.0;
    }
    if (!done) return qelFALSE;
  }
  return qelTRUE;
}

// The coefficient times the derivatives of the signed factor, at the
// factor's parameters.
bool qelGeneralizedUtility::addFactorDerivatives(
    const qelLinearTerms::Term& t, const qelWrittenDerivativeEntries& written,
    unsigned long altIndex, qelReal* d, qelError*& err) {
  const qelReal c = t.coefficient->computeValue(err);
  if (err != NULL) {
    REPORT(err);
    locateFailure(err, altIndex);
    return false;
  }
  for (unsigned long k : t.factorIds) {
    if (written.replaces(k)) continue;
    const qelReal dk = t.factor->computeDerivative(k, err);
    if (err != NULL) {
      REPORT(err);
      locateFailure(err, altIndex, k);
      return false;
    }
    // The tree gives the derivative of the unsigned factor, so the sign is applied here, unlike
    // for the value that factorValue returns.
    d[k] += c * (t.sign * dk);
  }
  return true;
}

void qelGeneralizedUtility::notFiniteDerivative(unsigned long altIndex,
                                                unsigned long betaId,
                                                qelReal value,
                                                qelError*& err) {
  std::ostringstream text;
  text << "Numerical problem when computing derivative " << betaId << ": "
       << value;
  err = new qelErrNumerical(text.str());
  locateFailure(err, altIndex, betaId);
}

// Attaches the alternative, under its user id, and the parameter to a numerical error. Errors of
// other kinds are left as they are. A failure to find the user id is discarded so that it cannot
// replace the error being located.
void qelGeneralizedUtility::locateFailure(qelError* err,
                                          unsigned long altIndex,
                                          unsigned long betaId) {
  qelErrNumerical* numerical = dynamic_cast<qelErrNumerical*>(err);
  if (numerical == NULL) return;
  qelError* idErr = NULL;
  const unsigned long userId =
      qelModelSpec::the(qelFALSE)->getAltId(altIndex, idErr);
  delete idErr;
  numerical->setFailedUtility(qelFailedUtility(
      qelFailedUtility::GENERALIZED_UTILITIES, userId, betaId));
}

bool qelGeneralizedUtility::readWrittenDerivatives(unsigned long altIndex,
                                                   qelError*& err) {
  Plan& plan = plans[altIndex];
  if (!plan.written.read(altIndex, plan, nbrBeta, err)) return false;
  // The entries just read can add parameters to the plan, so its ids and its largest id are worked
  // out again.
  plan.findMaxBetaId();
  for (const qelWrittenDerivativeEntries::Entry& e :
       plan.written.replacing()) {
    if (e.flat == nullptr) continue;
    const std::vector<unsigned long>& ids = e.flat->getDrawIds();
    flatDrawIds.insert(flatDrawIds.end(), ids.begin(), ids.end());
  }
  return true;
}

// Sets the error and returns false, so that a size check can hand the result straight back to its
// caller.
bool qelGeneralizedUtility::refuseWrittenSize(unsigned long n,
                                              qelError*& err) const {
  std::ostringstream text;
  text << "The coefficient vector has " << n
       << " entries; the derivatives of the generalized utilities are set "
          "up for "
       << nbrBeta << " coefficients";
  err = new qelErrMiscError(text.str());
  REPORT(err);
  return false;
}

// An entry of the row holds a derivative that reads the row only, unless
// the reader could not compute it; the tree then fails with its message.
bool qelGeneralizedUtility::writeWrittenDerivatives(
    const Plan& plan, unsigned long altIndex, const qelReal* b,
    const qelObservationData::qelAttributeBlock& x, qelReal* d,
    qelError*& err) {
  for (const qelWrittenDerivativeEntries::Entry& e :
       plan.written.replacing()) {
    qelReal value = std::numeric_limits<qelReal>::quiet_NaN();
    if (e.column < x.size()) value = x[e.column].value;
    const qelFlatFormula* flat = e.flat.get();
    // The sources are tried in order of cost: the row entry, the flat program, then the tree. NaN
    // stands for no value yet, so an infinite row entry is not recomputed but refused by the check
    // below.
    if (std::isnan(value) &&
        !(flat != NULL && readyFor(*flat, x) &&
          flat->evaluateValue(b, x.data(), flatDraws.data(),
                              flatAtZero.data(), value))) {
      value = e.node->getValue(err);
      if (err != NULL) {
        REPORT(err);
        locateFailure(err, altIndex, e.betaId);
        return false;
      }
    }
    if (!std::isfinite(value)) {
      notFiniteDerivative(altIndex, e.betaId, value, err);
      return false;
    }
    // Assigned, not added: the entry takes the place of anything the terms or the rest put at this
    // parameter.
    d[e.betaId] = value;
  }
  return true;
}

qelVariables qelGeneralizedUtility::computeCharDerivative(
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

// Writes the expression as a C++ value ended by a semicolon, or 0.0 for an alternative without
// one. The opening lines go out before the lookup, so after an error the stream already holds an
// unfinished piece and the caller must check err.
void qelGeneralizedUtility::generateCppCode(std::ostream& cppFile,
                                            unsigned long altIndex,
                                            qelError*& err) {
  cppFile << "    //////////////////////////////////" << std::endl;
  cppFile << "    // Code generated in qelGeneralizedUtility" << std::endl;
  if (!lookup(altIndex, err)) {
    return;
  }
  qelArithNode* expr = utilExpressions[altIndex];
  if (expr != NULL) {
    const qelString text = expr->writeCppCode(err);
    if (err != NULL) {
      REPORT(err);
      return;
    }
    cppFile << text << " ; " << std::endl;
  } else {
    cppFile << "0.0 ;" << std::endl;
  }
  cppFile << "    // end of code generated in qelGeneralizedUtility"
          << std::endl;
  cppFile << "    /////////////////////////////////////////////////"
          << std::endl;
}

// Writes the derivative for parameter k without a closing semicolon, unlike generateCppCode, so
// the caller's surrounding text has to complete the statement.
void qelGeneralizedUtility::generateCppDerivativeCode(std::ostream& cppFile,
                                                      unsigned long altIndex,
                                                      unsigned long k,
                                                      qelError*& err) {
  cppFile << "////////////////////////////////" << std::endl;
  cppFile << "/// Code in qelGeneralizedUtility" << std::endl;
  if (!lookup(altIndex, err)) {
    return;
  }
  qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    cppFile << "0.0" << std::endl;
    return;
  }
  const qelString text = expr->writeCppDerivativeCode(k, err);
  if (err != NULL) {
    REPORT(err);
    return;
  }
  cppFile << text << std::endl;
  cppFile << "/// end of code in qelGeneralizedUtility" << std::endl;
  cppFile << "////////////////////////////////" << std::endl;
}
