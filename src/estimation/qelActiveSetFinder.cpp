// The active set at the solution of the variance-covariance step: x
// checked against its bounds and inequalities, the variables held at an
// active bound and the gradients of the active constraints
// (qelActiveSetAtSolution), the measure of the point, and the variables
// that are not identified (qelVanishingCurvature, qelUnattainedMaximum,
// qelProbeAlongVariable). Called by the variance step (qelVarianceStep.cpp)
// once per round.

#include "qelActiveSetFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelFreeNewtonStep.h"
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
                              qelLatentClassRules::Merged* merged,
                              Measure* measure) {
  this->active = active;
  if (!readBox(varCovar) || !measureUnits() || !checkBox()) return false;
  if (!readNonLinearEqualities() || !stepWithinReach()) return false;
  addBounds();
  if (!addLinearConstraints() || !addNonLinearConstraints() || !decide()) {
    return false;
  }
  leaveHeld();
  if (!leaveRising()) return false;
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
  // With gevVarCovarFromBHHH the Hessian is the BHHH matrix, whatever the
  // objective computes.
  const qelMyMatrix& hessian = *this->hessian;
  const bool finiteDifferences =
      qelParameters::the()->getgevVarCovarFromBHHH() == 0 &&
      model.objective->isHessianFromFiniteDifferences();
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
  units.assign(n, 1.0);
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    if (k < flat.size() && flat[k] == i) {
      units[i] = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
      ++k;
    } else {
      units[i] = 1.0 / std::sqrt(std::fabs(hessian.rowPtr[i][i]));
    }
  }
  selection.emplace(gradient, units);
  return true;
}

bool qelActiveSetFinder::checkBox() {
  // A bound within reach of the point may be one that the maximum of the
  // model without bounds lies beyond, however far in the standard errors
  // with the others held (a nearly collinear partner makes the free one
  // many times larger).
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
    if (u > l && (qelActiveSetAtSolution::withinReach(x[i], l) ||
                  qelActiveSetAtSolution::withinReach(x[i], u))) {
      withinReach = true;
    }
  }
  return true;
}

bool qelActiveSetFinder::constraintGradient(trFunction* c, trVector* g) {
  if (err != NULL) return reportError(err);
  if (c == NULL) {
    err = new qelErrNullPointer("trFunction");
    return reportError(err);
  }
  g->assign(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  c->getGradient(xp, g, &success, err);
  if (err != NULL) return reportError(err);
  if (!success) return fail(gradientFailure, err);
  if (g->size() < n) {
    std::stringstream str;
    str << "The gradient of a nonlinear constraint has " << g->size()
        << " entries and not " << n;
    return fail(str.str(), err);
  }
  g->resize(n);
  return true;
}

bool qelActiveSetFinder::readNonLinearEqualities() {
  for (unsigned long j = 0; j < model.problem->nNonLinearEq(); ++j) {
    trFunction* c = model.problem->getNonLinEquality(j, err);
    trVector g;
    if (!constraintGradient(c, &g)) return false;
    nonLinearEqualities.push_back(g);
  }
  return true;
}

bool qelActiveSetFinder::modelWithoutBounds(qelActiveSet* unbounded) {
  for (unsigned long j = 0; j < model.problem->nLinearEq(); ++j) {
    std::pair<trVector, qelReal> c = model.problem->getLinEquality(j, err);
    if (err != NULL) return reportError(err);
    unbounded->gradients.push_back(c.first);
  }
  unbounded->gradients.insert(unbounded->gradients.end(),
                              nonLinearEqualities.begin(),
                              nonLinearEqualities.end());
  unbounded->value = value;
  unbounded->point = x;
  unbounded->lower = lower;
  unbounded->upper = upper;
  unbounded->hessian = hessian;
  unbounded->asymmetry = asymmetry;
  return true;
}

bool qelActiveSetFinder::giveFreeNewtonStep() {
  qelActiveSet unbounded;
  if (!modelWithoutBounds(&unbounded)) return false;
  trVector step;
  qelVariables errors;
  if (!model.freeStep->step(unbounded, gradient, flat, &step, &errors, err)) {
    return reportError(err);
  }
  selection->setFreeNewtonStep(step, errors);
  return true;
}

bool qelActiveSetFinder::stepWithinReach() {
  model.freeStep->setTaken(withinReach);
  return !withinReach || giveFreeNewtonStep();
}

void qelActiveSetFinder::addBounds() {
  for (unsigned long i = 0; i < n; ++i) {
    // Where the held point fell short of the optimiser's end, nothing is
    // held there but what cannot move.
    if (model.released && upper[i] > lower[i]) continue;
    selection->addBounds(i, x[i], lower[i], upper[i]);
  }
}

bool qelActiveSetFinder::addLinearConstraints() {
  for (unsigned long j = 0; j < model.problem->nLinearEq(); ++j) {
    std::pair<trVector, qelReal> c = model.problem->getLinEquality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear equality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    active->gradients.push_back(c.first);
    selection->addEquality(c.first);
  }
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
    selection->addInequality(c.first, gap, sides);
  }
  return true;
}

bool qelActiveSetFinder::addNonLinearConstraints() {
  for (const trVector& g : nonLinearEqualities) {
    active->gradients.push_back(g);
    selection->addEquality(g);
  }
  // Nonlinear inequalities h(x) <= 0.
  for (unsigned long j = 0; j < model.problem->nNonLinearIneq(); ++j) {
    trFunction* c = model.problem->getNonLinInequality(j, err);
    trVector g;
    if (!constraintGradient(c, &g)) return false;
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
    selection->addInequality(g, -h, sides);
  }
  return true;
}

bool qelActiveSetFinder::addBoundsInFreeErrors() {
  // A bound may still lie within a tenth of its coefficient's free
  // standard error, which a nearly collinear partner makes many times the
  // one with the others held, with the free maximum beyond it. The free
  // model is the one the step inverts when no bound holds, so its inverse
  // serves both.
  bool inequalityActive = false;
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    if (selection->isInequalityActive(k)) inequalityActive = true;
  }
  if (withinReach || inequalityActive || model.released ||
      !(selection->getOptimalityMeasure() <= qelOptimalityTolerance)) {
    return true;
  }
  bool bounded = false;
  for (unsigned long i = 0; i < n; ++i) {
    if (upper[i] > lower[i] &&
        (std::isfinite(lower[i]) || std::isfinite(upper[i]))) {
      bounded = true;
    }
  }
  if (!bounded) return true;
  if (!giveFreeNewtonStep()) return false;
  bool added = false;
  for (unsigned long i = 0; i < n; ++i) {
    if (selection->addBoundsInFreeError(i, x[i], lower[i], upper[i])) {
      added = true;
    }
  }
  if (added) selection->decide();
  model.freeStep->setTaken(added);
  return true;
}

std::vector<unsigned long> qelActiveSetFinder::besideTheHeld(
    const std::vector<unsigned long>& held) const {
  std::vector<unsigned long> beside;
  for (unsigned long i = 0; i < n; ++i) {
    if (!(upper[i] > lower[i]) ||
        std::binary_search(held.begin(), held.end(), i)) {
      continue;
    }
    const qelReal e = selection->getFreeError(i);
    const qelReal gap = std::min(x[i] - lower[i], upper[i] - x[i]);
    if (selection->isBoundCandidate(i) ||
        (e > 0.0 && gap <= qelActiveGapTolerance * e)) {
      beside.push_back(i);
    }
  }
  return beside;
}

bool qelActiveSetFinder::holdBesideTheHeld() {
  if (model.released || !model.freeStep->isTaken()) return true;
  std::vector<unsigned long> judged;
  for (unsigned long round = 0; round < n; ++round) {
    std::vector<unsigned long> held;
    for (unsigned long i : selection->getHeld()) {
      if (upper[i] > lower[i]) held.push_back(i);
    }
    if (held.empty() || held == judged) return true;
    const std::vector<unsigned long> beside = besideTheHeld(held);
    if (beside.empty()) return true;
    judged = held;
    qelActiveSet unbounded;
    if (!modelWithoutBounds(&unbounded)) return false;
    trVector step;
    qelVariables errors;
    if (!model.freeStep->stepBeside(held, unbounded, gradient, flat, &step,
                                    &errors, err)) {
      return reportError(err);
    }
    for (unsigned long i : beside) {
      DEBUG_MESSAGE("Variable " << i << " beside the held ones: Newton step "
                                << step[i] << ", standard error " << errors[i]);
      selection->setFreeNewtonStepOf(i, step[i], errors[i]);
      if (!selection->isBoundCandidate(i)) {
        selection->addBoundsInFreeError(i, x[i], lower[i], upper[i]);
      }
    }
    selection->decide();
  }
  return true;
}

bool qelActiveSetFinder::decide() {
  selection->decide();
  if (!addBoundsInFreeErrors() || !holdBesideTheHeld()) return false;
  if (model.latentClassRules->holdEmptyClasses(x, lower, units, flat, *hessian,
                                               &*selection)) {
    selection->decide();
  }
  return true;
}

void qelActiveSetFinder::leaveHeld() {
  active->value = value;
  active->point = x;
  active->lower = lower;
  active->upper = upper;
  active->hessian = hessian;
  active->asymmetry = asymmetry;
  active->projected = selection->getProjectedGradient();
  active->held = selection->getHeld();
  for (unsigned long i : active->held) {
    const int side = selection->getHeldSide(i);
    active->heldBounds.push_back(side > 0 ? upper[i]
                                          : (side < 0 ? lower[i] : x[i]));
  }
  // A variable with which the function does not change, that no bound
  // holds, is not identified.
  for (unsigned long i : constant) {
    if (!isHeld(i)) active->notIdentified.push_back(i);
  }
}

std::vector<unsigned long> qelActiveSetFinder::risingCandidates() const {
  // Among the other free variables, but those that curve upward.
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    const bool withoutCurvature = k < flat.size() && flat[k] == i;
    if (withoutCurvature) ++k;
    if (isHeld(i) ||
        std::binary_search(active->notIdentified.begin(),
                           active->notIdentified.end(), i) ||
        std::binary_search(risen.begin(), risen.end(), i)) {
      continue;
    }
    if (withoutCurvature || hessian->rowPtr[i][i] > 0.0) {
      candidates.push_back(i);
    }
  }
  return candidates;
}

bool qelActiveSetFinder::leaveRising() {
  // Nor is a variable identified along which the log-likelihood keeps
  // rising (risingCandidates).
  const qelUnattainedMaximum rising(units, selection->getLagrangianGradient(),
                                    bhhhDiagonal, risingCandidates(), x, flat);
  active->rising = rising.variables();
  for (unsigned long i : risen) {
    if (!isHeld(i)) active->rising.push_back(i);
  }
  // Those along which the point is no maximum, but where the
  // log-likelihood may keep rising beyond it: found so, they leave the
  // measure, which has no maximum to measure them from.
  std::vector<unsigned long> beyond;
  if (!qelProbeAlongVariable::probeBeyondThePoint(
          *model.objective, x, lower, upper, value, rising, &beyond, err)) {
    return false;
  }
  if (!beyond.empty()) {
    for (unsigned long i : beyond) selection->leaveOutOfMeasure(i);
    selection->decide();
    active->projected = selection->getProjectedGradient();
    active->rising.insert(active->rising.end(), beyond.begin(), beyond.end());
  }
  std::sort(active->rising.begin(), active->rising.end());
  return true;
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
  if (selection->getOptimalityMeasure() <= qelOptimalityTolerance &&
      !model.latentClassRules->findMergedClasses(units, active, merged, err)) {
    return false;
  }
  measure->activeCount = selection->getActiveCount();
  measure->optimality = selection->getOptimalityMeasure();
  measure->steepestVariable = selection->getSteepestVariable();
  measure->steepestUnit = selection->getScale(measure->steepestVariable);
  DEBUG_MESSAGE("Active constraints at the solution: "
                << measure->activeCount << " (" << active->held.size()
                << " variables held at a bound); the projected gradient "
                   "per standard error: "
                << measure->optimality);
  return true;
}
