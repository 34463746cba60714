// The active set at the solution of the variance-covariance step: x
// checked against its bounds and inequalities, the variables that are not
// identified (qelVanishingCurvature, qelUnattainedMaximum,
// qelProbeAlongVariable), the bounds held (the held bounds' search,
// qelHeldBoundsSearch, for those that a Newton step moves; the selection,
// qelActiveSetAtSolution, for the others and the inequalities), the
// gradients of the active constraints and the measure of the point.
// Called by the variance step (qelVarianceStep.cpp) once per round.
//
// This file holds the entry (find), the point read (its box, units and
// constraints) and what the finder leaves in the active set; the held set
// (the selection, the held bounds' search and the one test of the bounds
// beside equalities) is in qelActiveSetFinderHeldSet.cpp, the bounds that
// the values hold in qelActiveSetFinderFalls.cpp, the variables that keep
// rising and the rises across a reach in qelActiveSetFinderRises.cpp, the
// latent classes in qelActiveSetFinderClasses.cpp and the invariances of
// the items' scores in qelActiveSetFinderInvariances.cpp.

#include "qelActiveSetFinder.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelFallIntoBox.h"
#include "qelHeldBoundsSearch.h"
#include "qelHeldByConstraints.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "qelProbeAlongVariable.h"
#include "qelUpwardPairs.h"
#include "qelVanishingCurvature.h"
#include "qelVarCovarErrors.h"
#include "trBounds.h"
#include "trFunction.h"

using qelVarCovarErrors::fail;
using qelVarCovarErrors::reportError;

namespace {

// Beyond this gap a point is not feasible.
const qelReal feasibleGap = qelSQRT_EPSILON;

const char* const gradientFailure = "Error in constraint gradient computation";

// Which parameter of the model file lies outside its bound, and, after
// an optimiser that does not keep the bounds, what to change.
qelString outsideBoundHint(unsigned long i, const char* side, qelReal bound) {
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p =
      qelModelSpec::the()->getParameterFromIndex(i, &found);
  if (!found) return qelString();
  std::ostringstream str;
  str << ": x(" << i << ") is the estimate of " << p.name << ", which lies "
      << side << " bound " << bound;
  const qelString algo = qelParameters::the()->getgevAlgo();
  if (algo == "BTRA") {
    str << ". BTRA does not keep the bounds of the parameters: widen the "
           "bound, or choose an algorithm that keeps it (gevAlgo = \"KES\", "
           "the default)";
  }
  return str.str();
}

}  // namespace

qelActiveSetFinder::qelActiveSetFinder(const Model& model, trVector* xp,
                                       const trVector& gradient, qelReal value,
                                       const trVector& bhhhDiagonal,
                                       const qelMyMatrix* hessian,
                                       const qelMyMatrix* asymmetry,
                                       qelError*& err)
    : model(model),
      xp(xp),
      x(*xp),
      gradient(gradient),
      value(value),
      bhhhDiagonal(bhhhDiagonal),
      hessian(hessian),
      asymmetry(asymmetry),
      err(err),
      n(model.problem->nVariables()) {}

bool qelActiveSetFinder::find(const qelMyMatrix& varCovar, qelActiveSet* active,
                              qelHeldBoundsSearch::Decision* decision,
                              qelLatentClassRules::Merged* merged,
                              Measure* measure) {
  this->active = active;
  *decision = qelHeldBoundsSearch::Decision();
  if (!readBox(varCovar) || !measureUnits() || !checkBox() ||
      !readConstraints()) {
    return false;
  }
  keepTiedIdentified();
  empty = model.latentClassRules->emptyClasses(x, lower, units, flat, *hessian,
                                               std::vector<unsigned long>());
  falls.clear();
  // The bounds that the point lies on with the gradient pushing against
  // them: a variable held so is not one along which the log-likelihood
  // keeps rising.
  // The selection's test of the bounds that the equalities let it hold
  // leaves an error of a constraint's evaluation in err.
  const auto select = [this]() {
    startSelection(true);
    heldAtPoint = selection->getHeld();
    startSelection(false);
    return err == NULL || reportError(err);
  };
  const auto hold = [&]() {
    return holdBounds(decision) && (err == NULL || reportError(err));
  };
  if (!select()) return false;
  findUpwardPairs();
  if (!findRising() || !readReaches() || !findTwins()) return false;
  if (!hold()) return false;
  // A variable on its bound that the gradient decides nothing of: the
  // values may hold it there, or rise from it into the box, and the
  // selection and the search are made again with it held, or with it left
  // out where the point is no maximum along it.
  bool changed = false;
  if (!findFalls(*decision, &changed)) return false;
  // The rises that the falls left untold, with a partner that the
  // gradient holds on its bound.
  const unsigned long rises = risesAcrossReach.size();
  if (!model.released && !readReachesWithPartners(readAcross, true)) {
    return false;
  }
  if (risesAcrossReach.size() != rises) {
    dropRisenFromConstant();
    changed = true;
  }
  if (changed) {
    if (!select()) return false;
    *decision = qelHeldBoundsSearch::Decision();
    if (!hold()) return false;
  }
  // The classes whose mass points the point does not see (empty, one with
  // a twin, or of a small probability), read where the held model's steps
  // leave no more to gain than their own rise: a rise no larger than what
  // those steps promise, or than half the square of the end's measure,
  // may be theirs (a mass point short of its own maximum raises the
  // gradient function beside it), and the next round reads again from
  // where the steps go. Where they fell short and the point is the
  // optimiser's end again, no step is to come.
  const qelReal slope = selection->getOptimalityMeasure();
  const qelReal promised =
      std::max(model.released ? 0.0 : decision->promised,
               std::isfinite(slope) ? 0.5 * slope * slope : 0.0);
  bool unseen = false;
  model.latentClassRules->keepRoundGradient(x, gradient);
  if (!readEmptyClasses(promised, &unseen)) return false;
  if (!readMergedTwins(promised, &unseen)) return false;
  if (!readSmallClasses(promised, &unseen)) return false;
  if (unseen) {
    if (!select()) return false;
    *decision = qelHeldBoundsSearch::Decision();
    if (!hold()) return false;
  }
  // An end from whose bound the values rise into the box is no maximum,
  // whatever its measure: the bounds held are those that it lies on with
  // the gradient pushing against them, as at any end that is no maximum,
  // and no point is the maximum of the model with them held.
  const bool risenIntoBox =
      std::any_of(risesAcrossReach.begin(), risesAcrossReach.end(),
                  [](const qelProbeAlongVariable::Rise& r) {
                    return r.intoBox;
                  });
  if (risenIntoBox && !model.released) {
    DEBUG_MESSAGE("The values rise from a bound into the box: the bounds "
                  "held are those that the point lies on with the gradient "
                  "pushing against them");
    startSelection(true);
    *decision = qelHeldBoundsSearch::Decision();
    promisedMeasure = 0.0;
  }
  if (err != NULL) return reportError(err);
  leaveHeld();
  leaveRising();
  leaveOntoBounds();
  leaveActiveInequalities();
  return finish(merged, measure);
}

bool qelActiveSetFinder::readBox(const qelMyMatrix& varCovar) {
  const unsigned long N = model.varCovarSize;
  const bool bordered = varCovar.nRows == N && varCovar.nCols == N;
  const bool estimates = varCovar.nRows == n && varCovar.nCols == n;
  if (!bordered && !estimates) {
    std::stringstream str;
    str << "varCovar should be " << N << "x" << N << " and not "
        << varCovar.nRows << " * " << varCovar.nCols;
    return fail(str.str(), err);
  }
  if (model.bounds == NULL) {
    err = new qelErrNullPointer("trBounds");
    return reportError(err);
  }
  if (hessian == nullptr || hessian->nRows != n) {
    err = new qelErrNullPointer("qelMyMatrix");
    return reportError(err);
  }
  lower.assign(n, 0.0);
  upper.assign(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    lower[i] = model.bounds->getLower(i, err);
    if (err != NULL) return false;
    upper[i] = model.bounds->getUpper(i, err);
    if (err != NULL) return false;
  }
  return true;
}

bool qelActiveSetFinder::measureUnits() {
  // The variables measured in their standard errors with the others held,
  // as the equilibration of the variance-covariance computation measures
  // them; a variable with which the function does not change has no such
  // unit and is measured in its reach, so that its infinite standard error
  // does not turn every constraint through it into a constraint on it
  // alone.
  // Where the BHHH matrix stands for the Hessian, its entries are no
  // finite differences.
  const qelMyMatrix& hessian = *this->hessian;
  const bool finiteDifferences =
      model.ownCurvature && model.objective->isHessianFromFiniteDifferences();
  const qelVanishingCurvature vanishing(hessian, gradient, x, lower, upper,
                                        value, bhhhDiagonal, finiteDifferences,
                                        *model.variableScales);
  flat = vanishing.withoutCurvature();
  constant = vanishing.notIdentified();
  if (!qelProbeAlongVariable::probeRoundingVariables(
          *model.objective, x, lower, upper, value, gradient, bhhhDiagonal,
          vanishing.undecided(), &flat, &constant, &risen, err)) {
    return false;
  }
  // The variables whose scores lie within their terms' rounding are the
  // scores' identification's, unless their values rose across the box (a
  // separating attribute's, whose scores saturate): neither without a
  // curvature nor not identified here.
  flat = without(std::move(flat), model.roundingColumns);
  constant = without(std::move(constant), model.roundingColumns);
  units.assign(n, 1.0);
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    if (k < flat.size() && flat[k] == i) {
      units[i] = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
      ++k;
    } else if (isRoundingColumn(i)) {
      units[i] = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
    } else {
      units[i] = 1.0 / std::sqrt(std::fabs(hessian.rowPtr[i][i]));
    }
  }
  return true;
}

void qelActiveSetFinder::findUpwardPairs() {
  // Before any variable is judged alone: a pair along which the Hessian
  // curves upward makes the point a saddle along a combination of them,
  // which the inversion reads, whatever each is alone. Not across a bound
  // or a constraint, which the combination may not cross, nor the latent
  // classes' probabilities, whose rules read them. A variable whose scores
  // lie within their terms' rounding (B in B exp(G x) at G = 0 exactly)
  // stays the scores' identification's, which reads it at a second point
  // where its partner moves too.
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; i < n; ++i) {
    if (std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) ||
        std::binary_search(empty.begin(), empty.end(), i) || inConstraint(i) ||
        model.latentClassRules->isProbability(i) ||
        qelFallIntoBox::sideOn(x[i], lower[i], upper[i], units[i]) != 0) {
      continue;
    }
    candidates.push_back(i);
  }
  qelActiveSet at;
  describePoint(&at);
  at.curvatureFromBhhh = !model.ownCurvature;
  upwardPairs = qelUpwardPairs::find(at, candidates);
  if (upwardPairs.empty()) return;
  DEBUG_MESSAGE("The Hessian curves upward over pairs of variables of which "
                "one at least has no unit of its own within its reach: "
                << upwardPairs.size()
                << " variables are read along their combinations, not alone");
  // Neither not identified nor risen alone.
  constant = without(std::move(constant), &upwardPairs);
  risen = without(std::move(risen), &upwardPairs);
}

bool qelActiveSetFinder::inUpwardPair(unsigned long i) const {
  return std::binary_search(upwardPairs.begin(), upwardPairs.end(), i);
}


bool qelActiveSetFinder::isRoundingColumn(unsigned long i) const {
  const std::vector<unsigned long>* r = model.roundingColumns;
  return r != nullptr && std::binary_search(r->begin(), r->end(), i);
}

std::vector<unsigned long> qelActiveSetFinder::without(
    std::vector<unsigned long> variables,
    const std::vector<unsigned long>* listed) {
  if (listed == nullptr) return variables;
  variables.erase(std::remove_if(variables.begin(), variables.end(),
                                 [listed](unsigned long i) {
                                   return std::binary_search(
                                       listed->begin(), listed->end(), i);
                                 }),
                  variables.end());
  return variables;
}

bool qelActiveSetFinder::checkBox() {
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal l = lower[i];
    const qelReal u = upper[i];
    const qelReal lowerGap = x[i] - l;
    const qelReal upperGap = u - x[i];
    if (lowerGap < -feasibleGap) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " less then lower bound " << l
          << outsideBoundHint(i, "below its lower", l);
      return fail(str.str(), err);
    }
    if (upperGap < -feasibleGap) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " greater then upper bound " << u
          << outsideBoundHint(i, "above its upper", u);
      return fail(str.str(), err);
    }
  }
  return true;
}

void qelActiveSetFinder::keepTiedIdentified() {
  // One with which the function does not change, but that the equalities
  // cannot move unless variables that it does change with move too (K read
  // only as 0 * K, with B_X - K = 0), is no invariance of the model: the
  // equalities give it from those, and the others' figures are those of
  // the model without it, where nothing ties them.
  if (constant.empty() || equalities.empty()) return;
  const std::vector<bool> tied =
      qelHeldByConstraints::pinnedOver(constant, equalities);
  std::vector<unsigned long> alone;
  for (unsigned long a = 0; a < constant.size(); ++a) {
    if (!tied[a]) alone.push_back(constant[a]);
  }
  constant.swap(alone);
}

bool qelActiveSetFinder::readConstraints() {
  // The equalities, and the moves that keep them, which every reading at
  // a bound takes.
  if (!equalityMoves().at(*model.problem, x, units, err)) return false;
  equalities = equalityMoves().gradientsAtPoint();
  // Linear inequalities c'x <= d.
  for (unsigned long j = 0; j < model.problem->nLinearIneq(); ++j) {
    std::pair<trVector, qelReal> c = model.problem->getLinInequality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear inequality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    qelReal cx = 0.0;
    qelReal sides = std::fabs(c.second);
    for (unsigned long i = 0; i < n; ++i) {
      cx += c.first[i] * x[i];
      sides += std::fabs(c.first[i] * x[i]);
    }
    const qelReal gap = c.second - cx;
    if (gap < -feasibleGap) {
      std::stringstream str;
      str << "c'x = " << cx << " should be less than d = " << c.second;
      return fail(str.str(), err);
    }
    inequalities.push_back(c.first);
    inequalityGaps.push_back(std::make_pair(gap, sides));
  }
  // Nonlinear inequalities h(x) <= 0.
  for (unsigned long j = 0; j < model.problem->nNonLinearIneq(); ++j) {
    trFunction* c = model.problem->getNonLinInequality(j, err);
    trVector g;
    if (!qelEqualityMoves::constraintGradient(c, x, n, &g, err)) return false;
    qelBoolean success = qelTRUE;
    const qelReal h = c->getFunction(xp, &success, err);
    if (err != NULL) return reportError(err);
    if (!success) return fail(gradientFailure, err);
    if (h > feasibleGap) {
      std::stringstream str;
      str << "h(x) = " << h << " and should be negative";
      return fail(str.str(), err);
    }
    qelReal sides = std::fabs(h);
    for (unsigned long i = 0; i < n; ++i) sides += std::fabs(g[i] * x[i]);
    inequalities.push_back(g);
    inequalityGaps.push_back(std::make_pair(-h, sides));
  }
  active->gradients = equalities;
  // The active set outlives the finder: it borrows the step's moves only.
  active->equalityMoves = model.equalityMoves;
  return true;
}

bool qelActiveSetFinder::inConstraint(unsigned long i) const {
  const auto touches = [i](const trVector& a) {
    return i < a.size() && a[i] != 0.0;
  };
  return std::any_of(equalities.begin(), equalities.end(), touches) ||
         std::any_of(inequalities.begin(), inequalities.end(), touches);
}

void qelActiveSetFinder::describePoint(qelActiveSet* at) const {
  at->equalityMoves = model.equalityMoves;
  at->upwardPairs = upwardPairs;
  at->value = value;
  at->point = x;
  at->lower = lower;
  at->upper = upper;
  at->hessian = hessian;
  at->asymmetry = asymmetry;
  at->gradient = &gradient;
  at->hessianTermSizes = asymmetry == nullptr ? model.hessianTermSizes : nullptr;
  at->hessianWeightsRoot = model.hessianWeightsRoot;
}

void qelActiveSetFinder::leaveHeld() {
  describePoint(active);
  active->projected = selection->getProjectedGradient();
  active->held = selection->getHeld();
  for (unsigned long i : active->held) {
    const int side = selection->getHeldSide(i);
    active->heldBounds.push_back(side > 0 ? upper[i]
                                          : (side < 0 ? lower[i] : x[i]));
  }
  // A variable with which the function does not change, that no bound
  // holds, is not identified, unless the equalities hold it at one value
  // with the held variables held (a nest of one alternative tied to a nest
  // coefficient held at 1): it is then as fixed.
  if (constant.empty()) return;
  const std::vector<unsigned long> free =
      qelActiveSet::complementOf(active->held, n);
  const std::vector<bool> pinned =
      qelHeldByConstraints::pinnedOver(free, active->gradients);
  for (unsigned long i : constant) {
    const auto at = std::lower_bound(free.begin(), free.end(), i);
    const bool tied = at != free.end() && *at == i &&
                      pinned[static_cast<unsigned long>(at - free.begin())];
    if (!isHeld(i) && !tied) active->notIdentified.push_back(i);
  }
}

void qelActiveSetFinder::leaveOntoBounds() {
  // A variable that a rise reads from its bound, where the optimiser left
  // it a hair from it (SolvOpt's penalty leaves an alpha at 6e-7 beside its
  // unseen nest): the model with it held is the model at its bound, whose
  // invariances (an alternative's other alpha a shift of its constant) the
  // scores see there and only nearly a hair away, as an optimiser that
  // ends on the bound has it. The point is taken onto the bound; but not
  // a variable that a constraint ties to others (a latent class's
  // probability), which the constraint would leave off, nor one within
  // the scores' own rounding of the bound, relative to its size (DONLP2
  // leaves an alpha at 3e-22): its term, that distance to the power
  // mu_m / mu, moves no observation's probability that they could tell,
  // and a round at the bound would read the same figures again.
  for (const qelProbeAlongVariable::Rise& r : active->risenAcrossReach) {
    const unsigned long i = r.hasPartner() ? r.partner : r.variable;
    if (i >= n || (!r.hasPartner() && !r.intoBox) || inConstraint(i)) {
      continue;
    }
    const int side = qelFallIntoBox::sideOn(x[i], lower[i], upper[i], units[i]);
    const qelReal bound = side > 0 ? upper[i] : lower[i];
    const qelReal hair = qelScoreIdentification::roundingBound() *
                         std::max(1.0, std::fabs(bound));
    if (side == 0 || (r.intoBox && !r.hasPartner() && bound != r.bound) ||
        !(std::fabs(x[i] - bound) > hair)) {
      continue;
    }
    active->ontoBounds.emplace_back(i, bound);
  }
}

void qelActiveSetFinder::leaveActiveInequalities() {
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    if (selection->isInequalityActive(k)) {
      active->gradients.push_back(inequalities[k]);
    }
  }
}

bool qelActiveSetFinder::finish(qelLatentClassRules::Merged* merged,
                                Measure* measure) {
  const qelReal optimality =
      std::max(selection->getOptimalityMeasure(), promisedMeasure);
  if (optimality <= qelOptimalityTolerance &&
      !model.latentClassRules->findMergedClasses(units, active, merged, err)) {
    return false;
  }
  measure->activeCount = selection->getActiveCount();
  measure->optimality = optimality;
  measure->steepestVariable = selection->getSteepestVariable();
  measure->steepestUnit = selection->getScale(measure->steepestVariable);
  measure->factorDeferred = factorDeferred;
  DEBUG_MESSAGE("Active constraints at the solution: "
                << measure->activeCount << " (" << active->held.size()
                << " variables held at a bound); the projected gradient "
                   "per standard error with the others held: "
                << selection->getOptimalityMeasure()
                << ", and sqrt(2 x the rise that the held model's steps "
                   "still promise): "
                << promisedMeasure << "; the measure, the larger, is "
                << measure->optimality
                << " (measured again in the inverse once it is known)");
  return true;
}
