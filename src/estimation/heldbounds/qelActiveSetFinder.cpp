// The active set at the solution of the variance-covariance step: x
// checked against its bounds and inequalities, the variables that are not
// identified (qelVanishingCurvature, qelUnattainedMaximum,
// qelProbeAlongVariable), the bounds held (the held bounds' search,
// qelHeldBoundsSearch, for those that a Newton step moves; the selection,
// qelActiveSetAtSolution, for the others and the inequalities), the
// gradients of the active constraints and the measure of the point.
// Called by the variance step (qelVarianceStep.cpp) once per round.

#include "qelActiveSetFinder.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelFallIntoBox.h"
#include "qelHeldBoundsSearch.h"
#include "qelHeldByConstraints.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNonLinearProblem.h"
#include "qelNullSpace.h"
#include "qelParameters.h"
#include "qelProbeAlongVariable.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelUnattainedMaximum.h"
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

// Set by the tests alone (reachEveryBoundForTests).
bool everyBoundReached = false;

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
                  [](const qelProbeAlongVariable::Rise& r) { return r.intoBox; });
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
  flat = withoutRoundingColumns(flat);
  constant = withoutRoundingColumns(constant);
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

bool qelActiveSetFinder::isRoundingColumn(unsigned long i) const {
  const std::vector<unsigned long>* r = model.roundingColumns;
  return r != nullptr && std::binary_search(r->begin(), r->end(), i);
}

std::vector<unsigned long> qelActiveSetFinder::withoutRoundingColumns(
    std::vector<unsigned long> variables) const {
  variables.erase(std::remove_if(variables.begin(), variables.end(),
                                 [this](unsigned long i) {
                                   return isRoundingColumn(i);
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

bool qelActiveSetFinder::beyondReach(unsigned long i) const {
  const qelReal reach = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
  if (!equalityMoves().ties(i)) return units[i] > reach;
  // Moved within the equalities, with the held bounds held: the others
  // that they tie to it move with it, and their curvature is its own
  // (PUBLIC_Plane, whose alpha^10 term leaves it none alone, moves FAST_
  // Plane, which the data see).
  const trVector d = equalityMoves().along(i, heldAtPoint);
  return !d.empty() && qelEqualityMoves::unitAlong(d, *hessian) > reach;
}

bool qelActiveSetFinder::inConstraint(unsigned long i) const {
  const auto touches = [i](const trVector& a) {
    return i < a.size() && a[i] != 0.0;
  };
  return std::any_of(equalities.begin(), equalities.end(), touches) ||
         std::any_of(inequalities.begin(), inequalities.end(), touches);
}

bool qelActiveSetFinder::decidedBySelection(unsigned long i) const {
  return !(upper[i] > lower[i]) ||
         std::binary_search(flat.begin(), flat.end(), i) ||
         std::binary_search(risen.begin(), risen.end(), i) ||
         std::binary_search(empty.begin(), empty.end(), i) ||
         sideOfFall(i) != 0 || isPartnerAcrossReach(i);
}

int qelActiveSetFinder::sideOfFall(unsigned long i) const {
  for (const qelFallIntoBox::Held& h : falls) {
    if (h.variable == i) return h.side;
  }
  return 0;
}

bool qelActiveSetFinder::findFalls(
    const qelHeldBoundsSearch::Decision& decision, bool* changed) {
  falls.clear();
  *changed = false;
  if (model.released) return true;
  // The search's decision holds what it holds at the end (it may release
  // a bound that the selection handed it); the values may contradict a
  // bound that it holds by a multiplier within the push tolerance.
  const auto heldAlready = [&](unsigned long i) {
    return std::find(decision.held.begin(), decision.held.end(), i) !=
           decision.held.end();
  };
  // Only a variable that no other rule decides, and that no constraint
  // ties to others: moved alone, it reads the function along itself.
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; i < n; ++i) {
    if (decidedBySelection(i) || inConstraint(i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        std::binary_search(across.begin(), across.end(), i)) {
      continue;
    }
    candidates.push_back(i);
  }
  // The bounds that the search holds by a multiplier within the push
  // tolerance: a bound across a combination that the items' scores do
  // not see holds nothing where the values neither fall nor rise.
  std::vector<unsigned long> weaklyHeld;
  for (unsigned long k = 0; k < decision.held.size(); ++k) {
    const qelReal push =
        k < decision.pushes.size() ? decision.pushes[k] : qelReal(0.0);
    if (std::fabs(push) <= qelActivePushTolerance) {
      weaklyHeld.push_back(decision.held[k]);
    }
  }
  std::sort(weaklyHeld.begin(), weaklyHeld.end());
  if (!keepWeakAcrossInvariances(&weaklyHeld)) return false;
  // A bound that the search holds otherwise pushes outward beyond the
  // push tolerance, or beyond rounding beside a partner that the data
  // see: its values into the box can only fall, and are not read (but
  // beside unseen coefficients, below).
  candidates.erase(
      std::remove_if(candidates.begin(), candidates.end(),
                     [&](unsigned long i) {
                       return heldAlready(i) &&
                              !std::binary_search(weaklyHeld.begin(),
                                                  weaklyHeld.end(), i);
                     }),
      candidates.end());
  // The others that the re-estimation leaves where they are: those
  // without curvature, those that other rules decide, and the bounds that
  // the search holds.
  std::vector<unsigned long> still = flat;
  still.insert(still.end(), constant.begin(), constant.end());
  still.insert(still.end(), risen.begin(), risen.end());
  still.insert(still.end(), empty.begin(), empty.end());
  still.insert(still.end(), across.begin(), across.end());
  still.insert(still.end(), decision.held.begin(), decision.held.end());
  // Nor the division of merged twins' probability, along which the values
  // are flat: a Newton step along it has no length to keep.
  still.insert(still.end(), twinsDivision.begin(), twinsDivision.end());
  std::sort(still.begin(), still.end());
  still.erase(std::unique(still.begin(), still.end()), still.end());
  qelFallIntoBox::Point p;
  p.objective = model.objective;
  p.x = &x;
  p.value = value;
  p.gradient = &gradient;
  p.hessian = hessian;
  p.lower = &lower;
  p.upper = &upper;
  p.units = &units;
  p.constraints = &equalities;
  p.equalityMoves = &equalityMoves();
  p.still = &still;
  // Those that the point does not see, read across their box: without
  // curvature, or with a standard error (the others held) beyond their
  // reach, where the data at the point cannot tell where in the box they
  // lie (a nest's coefficient beside an alpha a hair above 0).
  std::vector<unsigned long> unseen;
  for (unsigned long i = 0; i < n; ++i) {
    const bool without =
        std::binary_search(flat.begin(), flat.end(), i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        beyondReach(i);
    if (without && !heldAlready(i) && upper[i] > lower[i]) unseen.push_back(i);
  }
  std::sort(unseen.begin(), unseen.end());
  unseen.erase(std::unique(unseen.begin(), unseen.end()), unseen.end());
  p.unseen = &unseen;
  p.weaklyHeld = &weaklyHeld;
  std::vector<unsigned long> besideUnseen;
  if (!unseen.empty()) {
    for (unsigned long i : decision.held) {
      if (!std::binary_search(weaklyHeld.begin(), weaklyHeld.end(), i) &&
          !inConstraint(i) &&
          !std::binary_search(across.begin(), across.end(), i)) {
        besideUnseen.push_back(i);
      }
    }
    std::sort(besideUnseen.begin(), besideUnseen.end());
    for (unsigned long i : besideUnseen) {
      if (!std::binary_search(candidates.begin(), candidates.end(), i)) {
        candidates.insert(
            std::lower_bound(candidates.begin(), candidates.end(), i), i);
      }
    }
  }
  p.besideUnseen = &besideUnseen;
  qelFallIntoBox local;
  qelFallIntoBox& reader =
      model.fallIntoBox != nullptr ? *model.fallIntoBox : local;
  if (!reader.find(p, candidates, &falls, err)) return reportError(err);
  for (const qelFallIntoBox::Held& h : falls) {
    if (!heldAlready(h.variable)) *changed = true;
  }
  for (const qelProbeAlongVariable::Rise& r : reader.risen()) {
    risesAcrossReach.push_back(r);
    *changed = true;
  }
  std::vector<unsigned long> flatHeld;
  for (unsigned long i : reader.flatIntoBox()) {
    if (heldAlready(i)) flatHeld.push_back(i);
  }
  const unsigned long before = leftFree.size();
  if (!releaseAcrossInvariances(flatHeld, reader)) return false;
  if (leftFree.size() != before) *changed = true;
  sortRisesAcrossReach();
  return true;
}

void qelActiveSetFinder::reachEveryBoundForTests(bool every) {
  everyBoundReached = every;
}

bool qelActiveSetFinder::reaches(
    const std::vector<std::pair<unsigned long, int>>& bounds) {
  if (err != NULL) return false;
  if (everyBoundReached) return true;
  std::vector<std::pair<unsigned long, qelReal>> at;
  for (const std::pair<unsigned long, int>& b : bounds) {
    if (b.first < n) {
      at.emplace_back(b.first, b.second > 0 ? upper[b.first] : lower[b.first]);
    }
  }
  return equalityMoves().reaches(x, at, lower, upper, err) && err == NULL;
}

void qelActiveSetFinder::startSelection(bool everyBound) {
  selection.emplace(gradient, units);
  if (!equalityMoves().empty()) {
    selection->reachOnly(
        [this](const std::vector<std::pair<unsigned long, int>>& bounds) {
          return reaches(bounds);
        });
  }
  for (const trVector& a : equalities) selection->addEquality(a);
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    selection->addInequality(inequalities[k], inequalityGaps[k].first,
                             inequalityGaps[k].second);
  }
  const std::vector<unsigned long> across = risenAcrossReach();
  for (unsigned long i = 0; i < n; ++i) {
    // Where the search fell short of the optimiser's end, nothing is held
    // there but what cannot move.
    if (model.released && upper[i] > lower[i]) continue;
    // Nor a bound from which the values rise into the box, nor one that
    // they leave free.
    if (std::binary_search(across.begin(), across.end(), i) ||
        std::binary_search(leftFree.begin(), leftFree.end(), i)) {
      continue;
    }
    // A bound that the values hold is held as the search's are.
    const int fall = sideOfFall(i);
    if (fall != 0) {
      selection->holdAt(i, fall);
      continue;
    }
    if (everyBound || decidedBySelection(i)) {
      selection->addBounds(i, x[i], lower[i], upper[i]);
    }
  }
  for (unsigned long i : empty) {
    if (!model.released) selection->holdUnlessPulledIn(i);
  }
  // Along those the log-likelihood keeps rising beyond the point: the
  // measure has no maximum to measure them from.
  for (unsigned long i : beyond) selection->leaveOutOfMeasure(i);
  // Nor from a variable whose scores are their terms' rounding.
  if (model.roundingColumns != nullptr) {
    for (unsigned long i : *model.roundingColumns) {
      selection->leaveOutOfMeasure(i);
    }
  }
  selection->decide();
}

bool qelActiveSetFinder::findRising() {
  // Not identified either is a variable along which the log-likelihood
  // keeps rising (risingCandidates).
  // Items no more than the variables (one person's panel) sum scores
  // that push one way at any point: they tell no rise.
  const unsigned long items = model.objective->scoresItems();
  const bool scoresTell = items == 0 || items > x.size();
  rising.emplace(units, selection->getLagrangianGradient(), bhhhDiagonal,
                 risingCandidates(), x, flat, scoresTell);
  // Nor those along which the point is no maximum, but where the
  // log-likelihood may keep rising beyond it: found so, they leave the
  // measure.
  if (!qelProbeAlongVariable::probeBeyondThePoint(
          *model.objective, x, lower, upper, value, *rising, &beyond, err)) {
    return false;
  }
  std::sort(beyond.begin(), beyond.end());
  if (!beyond.empty()) {
    for (unsigned long i : beyond) selection->leaveOutOfMeasure(i);
    selection->decide();
  }
  return true;
}

bool qelActiveSetFinder::readReaches() {
  // A variable said not identified because the log-likelihood does not
  // change with it, or keeps rising along it, is no maximum where the
  // values are higher elsewhere over its reach (a coefficient that its
  // class saturates at -500, whose log-likelihood is 3 higher near 0).
  // Only those without a curvature of their own: one that has one (a
  // never-chosen constant, whose log-likelihood is concave along it) falls
  // away from its ascent, and its reach needs no reading.
  std::vector<unsigned long> all = flat;
  all.insert(all.end(), constant.begin(), constant.end());
  const std::vector<unsigned long>& rises = rising->variables();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<unsigned long> candidates;
  for (const unsigned long i : all) {
    if (upper[i] > lower[i] &&
        !std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) &&
        !std::binary_search(empty.begin(), empty.end(), i)) {
      candidates.push_back(i);
    }
  }
  // Those known to rise away from 0: toward a bound, or to the point.
  std::vector<unsigned long> away = rises;
  away.insert(away.end(), risen.begin(), risen.end());
  away.insert(away.end(), beyond.begin(), beyond.end());
  std::sort(away.begin(), away.end());
  if (!qelProbeAlongVariable::probeReaches(*model.objective, x, lower, upper,
                                           value, candidates, away,
                                           &risesAcrossReach, err)) {
    return false;
  }
  readAcross = candidates;
  if (!readReachesWithPartners(candidates, false)) return false;
  dropRisenFromConstant();
  return true;
}

void qelActiveSetFinder::dropRisenFromConstant() {
  // A variable of a rise is no maximum along it: not "not identified".
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> kept;
  std::set_difference(constant.begin(), constant.end(), across.begin(),
                      across.end(), std::back_inserter(kept));
  constant = kept;
}

void qelActiveSetFinder::sortRisesAcrossReach() {
  std::sort(risesAcrossReach.begin(), risesAcrossReach.end(),
            [](const qelProbeAlongVariable::Rise& a,
               const qelProbeAlongVariable::Rise& b) {
              return a.variable < b.variable;
            });
}

bool qelActiveSetFinder::readReachesWithPartners(
    const std::vector<unsigned long>& candidates, bool pushed) {
  // The variables that no rise alone told: a variable on its bound may
  // switch their effect on (an alpha at 0 beside the coefficient of a nest
  // that it leaves with one alternative), and the rise may need both to
  // move, one from the bound and the other across its box.
  // So too a coefficient whose standard error with the others held lies
  // beyond its reach: the point hardly sees it (a nest's coefficient
  // beside an alpha a hair above 0).
  std::vector<unsigned long> unseen = candidates;
  for (unsigned long i = 0; i < n; ++i) {
    if (upper[i] > lower[i] && beyondReach(i) &&
        !std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) &&
        !std::binary_search(empty.begin(), empty.end(), i)) {
      unseen.push_back(i);
    }
  }
  std::sort(unseen.begin(), unseen.end());
  unseen.erase(std::unique(unseen.begin(), unseen.end()), unseen.end());
  std::vector<unsigned long> without;
  for (unsigned long i : unseen) {
    bool alone = false;
    for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
      alone = alone || r.variable == i;
    }
    if (!alone) without.push_back(i);
  }
  if (without.empty()) return true;
  std::vector<unsigned long> partners;
  std::vector<int> sides;
  for (unsigned long i = 0; i < n; ++i) {
    // A gradient that pushes the partner against its bound is that of the
    // candidates where they stand, which they do not decide (an alpha at
    // 0 beside its nest's coefficient at mu, where the alpha's term has
    // its limit's derivative, and none above mu).
    const bool decided =
        std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) ||
        !(std::fabs(gradient[i] * units[i]) <= qelActivePushTolerance);
    // Nor one from whose bound the values already rise into the box (the
    // fall's reading): the point is no maximum along it, and a second
    // rise from it would say no more.
    const bool risenIntoBox = std::any_of(
        risesAcrossReach.begin(), risesAcrossReach.end(),
        [i](const qelProbeAlongVariable::Rise& r) {
          return r.intoBox && r.variable == i;
        });
    if (!(upper[i] > lower[i]) || inConstraint(i) || decided != pushed ||
        std::binary_search(empty.begin(), empty.end(), i) ||
        isPartnerAcrossReach(i) || risenIntoBox) {
      continue;
    }
    const int side = qelFallIntoBox::sideOn(x[i], lower[i], upper[i], units[i]);
    if (side == 0) continue;
    partners.push_back(i);
    sides.push_back(side);
  }
  if (partners.empty()) return true;
  std::vector<qelProbeAlongVariable::Rise> found;
  if (!qelProbeAlongVariable::probeReachesWithPartners(
          *model.objective, x, lower, upper, value, without, partners, sides,
          &found, err, &equalityMoves(), heldAtPoint)) {
    return false;
  }
  // One rise for each partner: the largest.
  for (const qelProbeAlongVariable::Rise& r : found) {
    bool larger = true;
    for (const qelProbeAlongVariable::Rise& o : found) {
      larger = larger && !(o.partner == r.partner && o.rise > r.rise);
    }
    if (larger && !isPartnerAcrossReach(r.partner)) {
      risesAcrossReach.push_back(r);
    }
  }
  sortRisesAcrossReach();
  return true;
}

bool qelActiveSetFinder::isPartnerAcrossReach(unsigned long i) const {
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    if (r.hasPartner() && r.partner == i) return true;
  }
  return false;
}

std::vector<unsigned long> qelActiveSetFinder::risenAcrossReach() const {
  // The variables of the rises, and the partners that moved with them.
  std::vector<unsigned long> variables;
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    variables.push_back(r.variable);
    if (r.hasPartner()) variables.push_back(r.partner);
    variables.insert(variables.end(), r.others.begin(), r.others.end());
  }
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()),
                  variables.end());
  return variables;
}

std::vector<unsigned long> qelActiveSetFinder::risingVariables() const {
  const std::vector<unsigned long>& rises = rising->variables();
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> kept;
  std::set_difference(rises.begin(), rises.end(), across.begin(), across.end(),
                      std::back_inserter(kept));
  return kept;
}

bool qelActiveSetFinder::holdBounds(qelHeldBoundsSearch::Decision* decision) {
  if (model.released) return true;
  if (model.round > 0 && !model.endMeasuredMaximum) {
    // The end was no maximum: its held variables only move onto their
    // bounds.
    startSelection(true);
    return true;
  }
  // The model that the search maximises over the box: the variables that
  // the inversion would take with nothing held by it, those among them
  // whose bounds it holds, and the constraints active at the point.
  qelActiveSet at;
  describeSearchModel(&at);
  const std::vector<unsigned long>& heldBySelection = selection->getHeld();
  qelHeldBoundsSearch::Model m;
  m.model = &at;
  m.gradient = &gradient;
  m.units = &units;
  m.heldBesideUnseen = !flat.empty() || !constant.empty();
  if (!equalityMoves().empty()) {
    m.reaches = [this](const std::vector<std::pair<unsigned long, int>>& b) {
      return reaches(b);
    };
  }
  for (unsigned long i : searchFree()) {
    m.free.push_back(i);
    if (!decidedBySelection(i) &&
        !std::binary_search(leftFree.begin(), leftFree.end(), i)) {
      m.candidates.push_back(i);
    }
    if (std::binary_search(flat.begin(), flat.end(), i)) m.still.push_back(i);
  }
  for (unsigned long i : heldBySelection) {
    m.held.push_back(i);
    m.sides.push_back(selection->getHeldSide(i));
  }
  if (!model.search->decide(m, decision, err) || err != NULL) {
    return reportError(err);
  }
  promisedMeasure = std::sqrt(2.0 * std::max(0.0, decision->modelled));
  // An optimiser's end whose gradient, with the search's bounds that it
  // lies on held, is within the tolerance is one from which the search's
  // steps go on to the maximum over the box, however far along a nearly
  // flat combination it lies; until they reach it, the rise that the
  // model promises joins the measure.
  const auto holdDecided = [&](bool onlyNear) {
    for (unsigned long k = 0; k < decision->held.size(); ++k) {
      const unsigned long i = decision->held[k];
      const qelReal bound = decision->sides[k] > 0 ? upper[i] : lower[i];
      if (onlyNear && !qelActiveSetAtSolution::withinReach(x[i], bound)) {
        selection->addBounds(i, x[i], lower[i], upper[i], false);
        continue;
      }
      selection->holdAt(i, decision->sides[k]);
    }
    for (unsigned long i : m.candidates) {
      if (!std::binary_search(decision->held.begin(), decision->held.end(),
                              i)) {
        selection->addBounds(i, x[i], lower[i], upper[i], false);
      }
    }
    selection->decide();
  };
  bool endIsMaximum = true;
  if (model.round == 0) {
    holdDecided(true);
    endIsMaximum = selection->getOptimalityMeasure() <= qelOptimalityTolerance;
    startSelection(false);
  }
  if (endIsMaximum) {
    holdDecided(false);
    // The held set as the search decided it, said once, where it stands.
    if (decision->held.empty()) {
      DEBUG_MESSAGE("No bound held, the model's maximum over the box "
                    "promising "
                    << decision->promised << " of log-likelihood");
    } else {
      DEBUG_MESSAGE("The held bounds: " << decision->held.size()
                                        << " held, the held model's maximum "
                                           "promising "
                                        << decision->promised
                                        << " of log-likelihood");
    }
    return true;
  }
  // An end that is no maximum: the bounds that it lies on, with the
  // gradient pushing against them there, are held, and the others follow
  // the held ones onto their bounds; no step is taken toward a maximum,
  // and the search's maximum over the box, which would take one, is not
  // the held set.
  DEBUG_MESSAGE("The optimiser's end is no maximum: the bounds held are "
                "those that it lies on with the gradient pushing against "
                "them, not those of the maximum over the box");
  startSelection(true);
  *decision = qelHeldBoundsSearch::Decision();
  promisedMeasure = 0.0;
  return true;
}

void qelActiveSetFinder::describePoint(qelActiveSet* at) const {
  at->equalityMoves = model.equalityMoves;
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

std::vector<unsigned long> qelActiveSetFinder::risingCandidates() const {
  // Among the other free variables, but those that curve upward and those
  // that lie on a bound that the gradient pushes against.
  std::vector<unsigned long> candidates;
  const std::vector<unsigned long>& held = heldAtPoint;
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    const bool withoutCurvature = k < flat.size() && flat[k] == i;
    if (withoutCurvature) ++k;
    // Scores within their terms' rounding (and so still with the variable
    // at 0, where a separating attribute's scores no longer saturate) sum
    // to a gradient of rounding, of either sign: no rise.
    if (std::binary_search(held.begin(), held.end(), i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        std::binary_search(risen.begin(), risen.end(), i) ||
        isRoundingColumn(i)) {
      continue;
    }
    if (withoutCurvature || hessian->rowPtr[i][i] > 0.0) {
      candidates.push_back(i);
    }
  }
  return candidates;
}

void qelActiveSetFinder::leaveRising() {
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    if (!isHeld(r.variable) && !(r.hasPartner() && isHeld(r.partner))) {
      active->risenAcrossReach.push_back(r);
    }
  }
  for (unsigned long i : risingVariables()) {
    if (!isHeld(i)) active->rising.push_back(i);
  }
  const std::vector<unsigned long> risenThere = risenAcrossReach();
  const auto acrossReach = [&risenThere](unsigned long i) {
    return std::binary_search(risenThere.begin(), risenThere.end(), i);
  };
  for (unsigned long i : risen) {
    if (!isHeld(i) && !acrossReach(i)) active->rising.push_back(i);
  }
  for (unsigned long i : beyond) {
    if (!acrossReach(i)) active->rising.push_back(i);
  }
  std::sort(active->rising.begin(), active->rising.end());
  active->rising.erase(std::unique(active->rising.begin(), active->rising.end()),
                       active->rising.end());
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
