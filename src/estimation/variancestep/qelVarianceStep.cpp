// Variance-covariance matrices of the estimates at the solution.
//
// The phases: the gradient, the BHHH matrix and the Hessian of the
// objective at x (written to "hess.lis"); the Hessian of the Lagrangian;
// the active set at x (the variables held at an active bound and the
// gradients of the active constraints); the Hessian reduced to the
// directions that the active constraints leave free, its singular value
// decomposition and inverse; the robust matrix V B V.
//
// Equalities are always active; a bound or an inequality is active when
// the point lies within qelActiveGapTolerance of it and the gradient
// pushes against it, both measured in the variables' standard errors
// (qelActiveSetAtSolution), so that the decision does not depend on how
// close the optimiser came. The same step measures the gradient that the
// active constraints leave, for the run driver's check that the point is
// a maximum. A variable held at an active bound drops out: its rows and
// columns of both matrices are exact zeros, and the others get the
// variance-covariance of the model with it fixed. Inactive bounds and
// inequalities have no multiplier at a solution and add nothing to the
// variables' block of the inverse of the bordered matrix of the
// first-order conditions: they are left out, so that neither the
// identification measure nor the standard errors depend on them.
//
// Over the free variables, with D_ii = 1 / sqrt(|H_ii|)
// (qelSymmetricScaling.h) and Z an orthonormal basis of the null space of
// the active constraints' gradients A D, each gradient normalised
// (qelNullSpace.h), the matrix decomposed is the projected Hessian
// Z' (D H D) Z, Z = I when no constraint is active. Its smallest singular
// value is the identification measure compared with
// gevSingularValueThreshold and handed out; it depends neither on the
// units of the attributes nor on those of the constraints. The
// variance-covariance matrix of the free variables is
// D Z (Z' D H D Z)^-1 Z' D, the variables' block of the inverse of the
// bordered matrix.
//
// The singular directions of a singular value at or below
// gevSingularValueThreshold, mapped back to the variables' units and to
// the whole estimation vector, are handed out. A direction whose figures
// the rounding of the Hessian that measured it (its sums over the sample,
// and the asymmetry of its finite differences) could move by more than a
// thousandth is read along itself, from the log-likelihood's values at
// its own standard error (qelCurvatureAlongDirection,
// qelFlatDirectionReader): a curvature that the values
// determine replaces the decomposition's in the inverse, the figures that
// its error leaves uncertain withheld. Values that stay within their
// rounding, or a curvature that no matrix in double precision holds beside
// the others, leave the direction undetermined: the variables whose
// variance it carries a material part of get no figure and the others
// those of the inverse on the other directions, the model with that
// combination held, unless it holds every free variable, which makes the
// matrices unavailable (false with err empty) and the model not
// identified; at a point that is not a maximum (its projected gradient
// beyond the tolerance, or a variable along which it curves upward), a
// direction within the rounding that the values do not determine is not
// judged, no direction is handed out and the matrices are unavailable. No
// entry of varCovar is then written. Values higher than at the point make
// it not a maximum. So does a direction along which the matrix curves
// upward beyond its rounding, whatever its singular value: the inverse of
// a matrix that curves both ways can keep every variance positive, with
// correlations beyond 1 (qelSaddleCheck).
//
// Once the inverse V is formed, the point is measured again, its
// projected gradient p in V's metric, sqrt(p' V p), where that reads more
// than the gradient per standard error with the others held.
//
// Before the inversion, single variables are found not identified and
// leave the model as the held ones do: those with which the function does
// not change (qelVanishingCurvature: no curvature within the rounding of
// the Hessian that measured it, finite differences having their own
// floor, and a gradient or scores within rounding), and those along which
// it keeps rising toward a bound or without end (qelUnattainedMaximum:
// the gradient at least the spread of the items' scores, at a point that
// the curvature reads as a maximum). Both read the BHHH matrix of the
// objective's evaluation at x when it is at hand. Where rounding leaves
// the curvature or the reason open, one evaluation of the objective with
// the variable moved across its box decides (qelProbeAlongVariable).
//
// The finite differences of the Hessians are taken in each variable's
// scale (setVariableScales), and their asymmetry is kept for the floor of
// the rounding.
//
// The bounds held at the solution are the active set of the maximum over
// the box from the optimiser's end (qelHeldBoundsSearch): a variable held
// at a bound that the optimiser left short of it is set on it, and the
// step reads its matrices at the held model's maximum, whose
// log-likelihood is never below the optimiser's end.
//
// This file holds the entry and its rounds (the derivative matrices, the
// active set, the held point), qelVarianceStepInversion.cpp the loop of
// inversions that takes out the variables along which the point is not a
// maximum; each part is a class of its own (qelVarianceStep.h lists them).
//
// varCovar keeps the order N of the bordered matrix
// (qelMaxLikeProblem::getSizeOfVarCovar):
// its leading n x n block is the variance-covariance matrix of the
// estimates, every other entry is 0. A caller that reads only that block
// passes an n x n matrix instead: at n = 1,000, N x N doubles take 200 MB
// for the 8 MB of the block.

#include "qelVarianceStep.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelActiveSetFinder.h"
#include "qelCurvatureNeed.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelEstimationResult.h"
#include "qelHeldModelStep.h"
#include "qelInvarianceSteps.h"
#include "qelLagrangian.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelOptimalityTolerances.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelSvd.h"
#include "qelVarCovarErrors.h"
#include "qelVarianceStepMessages.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

using qelVarCovarErrors::fail;
using qelVarCovarErrors::reportError;

namespace {}  // namespace

qelVarianceStep::qelVarianceStep(qelMaxLikeProblem& problem,
                                 trFunction* objective, trBounds* bounds,
                                 const trVector& variableScales,
                                 const qelLatentClasses& latentClasses)
    : problem(problem),
      objective(objective),
      bounds(bounds),
      variableScales(variableScales),
      lagrangian(problem, objective, variableScales),
      latentClassRules(latentClasses,
                       {[this](trVector& at, qelReal* f, qelError*& e) {
                          return lagrangian.value(at, f, e);
                        },
                        [this](trVector& at, qelReal* f, qelError*& e) {
                          return lagrangian.constraintTerms(at, f, e);
                        },
                        [this](trVector& at, trVector* g, qelError*& e) {
                          return lagrangian.gradient(at, g, e);
                        },
                        [this](trVector& at, trVector* g, qelError*& e) {
                          return lagrangian.constraintGradients(at, g, e);
                        },
                        [this](trVector& at, qelReal* f, trVector* g,
                               qelError*& e) {
                          return lagrangian.valueAndGradient(at, f, g, e);
                        }},
                       qelFlatDirectionReader::figurePrecision),
      flatReader(lagrangian),
      scoreIdentification(objective),
      hessianInversion(flatReader, &scoreIdentification),
      search(hessianInversion),
      moves(objective, problem.nNonLinearIneq() != 0),
      othersHeld(hessianInversion) {
  lagrangian.setCurvatureGate([this](trVector* x,
                                     const qelLagrangian::Derivatives& at,
                                     const trHessian& bhhh, qelError*& e) {
    return needsCurvature(x, at, bhhh, e);
  });
  // The usual normalisation of a model whose scale goes with every
  // coefficient: mu fixed, where it is estimated.
  qelError* ignored = NULL;
  const qelBetaLikeParameter mu = qelModelSpec::the()->getMu(ignored);
  delete ignored;
  if (mu.isFixed == qelFALSE) scoreIdentification.preferFirst(mu.index);
}

qelVarianceStep::~qelVarianceStep() {}

unsigned long qelVarianceStep::nVariables() { return problem.nVariables(); }
qelBoolean qelVarianceStep::hasSingularValues() const {
  return inversion.decomposed ? qelTRUE : qelFALSE;
}

bool qelVarianceStep::isMaximumSoFar(
    const std::vector<unsigned long>& upward) const {
  return optimalityMeasure <= qelOptimalityTolerance && upward.empty();
}

std::vector<unsigned long> qelVarianceStep::getUpwardCombination() const {
  const auto isProbability = [this](unsigned long i) {
    return latentClassRules.isProbability(i);
  };
  std::vector<unsigned long> combination = qelUpwardCurvature::combinationOf(
      upwardCombinations, notMaximumAlong, 0.1);
  // A mixture is concave along its class probabilities: the combination
  // that curves upward is named by the coefficients beside them, where it
  // has some.
  std::vector<unsigned long> beside;
  for (unsigned long i : combination) {
    if (!isProbability(i)) beside.push_back(i);
  }
  if (beside.size() > 1 || !upwardFinding.hasDirection ||
      !upwardFinding.withoutNegativeVariance) {
    return beside.empty() ? combination : beside;
  }
  // The probabilities carried all of the saddle's direction but a little
  // (merged classes nearly apart): its coefficients' part names it.
  std::vector<qelVariables> parts =
      upwardCombinations.empty()
          ? std::vector<qelVariables>{upwardFinding.direction.equilibrated}
          : upwardCombinations;
  for (qelVariables& d : parts) {
    for (unsigned long i = 0; i < d.size(); ++i) {
      if (isProbability(i)) d[i] = 0.0;
    }
  }
  const std::vector<unsigned long> named =
      qelUpwardCurvature::combinationOf(parts, beside, 0.1);
  return named.empty() ? combination : named;
}

// The variables of the lists, each once, in increasing order.
std::vector<unsigned long> qelVarianceStep::unionOf(
    std::initializer_list<const std::vector<unsigned long>*> lists) {
  std::vector<unsigned long> all;
  for (const std::vector<unsigned long>* l : lists) {
    all.insert(all.end(), l->begin(), l->end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::vector<unsigned long> qelVarianceStep::getWithheld() const {
  return unionOf({&inversion.imprecise, &inversion.risen, &correlationWithheld,
                  &tiedWithoutVariance, &untiedWithoutVariance,
                  &unpinnedWithheld, &bhhhWithoutVariance,
                  &nullsHeld.heldSorted});
}

std::vector<unsigned long> qelVarianceStep::getRobustImprecise() const {
  return unionOf(
      {&robustImprecise, &robustCorrelationWithheld, &robustRankWithheld});
}

qelVariables qelVarianceStep::getUnitsAtSolution() const {
  if (lagrangianHessian == nullptr) return qelVariables();
  const qelMyMatrix& h = *lagrangianHessian;
  qelVariables units(h.nRows, 0.0);
  for (unsigned long i = 0; i < h.nRows; ++i) {
    units[i] = 1.0 / std::sqrt(std::fabs(h.rowPtr[i][i]));
  }
  return units;
}

bool qelVarianceStep::findActiveSet(int round, trVector* x,
                                    const trVector& gradient, qelReal value,
                                    const trVector& bhhhDiagonal,
                                    const qelMyMatrix& varCovar,
                                    qelActiveSet* active,
                                    qelHeldBoundsSearch::Decision* decision,
                                    qelError*& err, bool mayDeferFactor) {
  factorDeferred = false;
  qelActiveSetFinder::Model model;
  model.problem = &problem;
  model.bounds = bounds;
  model.objective = objective;
  model.variableScales = &variableScales;
  model.search = &search;
  model.latentClassRules = &latentClassRules;
  model.fallIntoBox = &fallIntoBox;
  model.identification = &scoreIdentification;
  model.released = moves.isReleased();
  model.endMeasuredMaximum = moves.isEndMeasuredMaximum();
  model.round = round;
  model.varCovarSize = problem.getSizeOfVarCovar();
  model.ownCurvature = !curvatureFromBhhh;
  model.equalityMoves = &equalityMoves;
  model.mayDeferFactor = mayDeferFactor;
  hessianTermSizes.clear();
  // The sizes bound an analytic Hessian's terms; the BHHH matrix, where
  // it stands for the Hessian, sums the scores' products and rounds as
  // they do.
  if (objective != nullptr && hessianAsymmetry == nullptr &&
      !curvatureFromBhhh &&
      objective->getHessianTermSizes(&hessianTermSizes, &hessianWeightsRoot) &&
      hessianTermSizes.size() == nVariables()) {
    model.hessianTermSizes = &hessianTermSizes;
    model.hessianWeightsRoot = hessianWeightsRoot;
  }
  // The variables whose scores lie within their terms' rounding, which
  // the factor at the point tells where the matrices at hand cannot.
  qelActiveSet at;
  at.point = *x;
  at.value = value;
  at.hessian = lagrangianHessian.get();
  at.asymmetry = hessianAsymmetry.get();
  at.hessianTermSizes = model.hessianTermSizes;
  at.hessianWeightsRoot = model.hessianWeightsRoot;
  at.curvatureFromBhhh = curvatureFromBhhh;
  std::vector<unsigned long> movable;
  for (unsigned long i = 0; i < nVariables() && bounds != nullptr; ++i) {
    movable.push_back(i);
    at.lower.push_back(bounds->getLower(i, err));
    at.upper.push_back(bounds->getUpper(i, err));
    if (err != NULL) return false;
  }
  std::vector<unsigned long> rounding =
      scoreIdentification.roundingColumns(movable, at, err);
  if (err != NULL) return false;
  // Those that the curvature gate found at this point from the BHHH
  // matrix, whose scores' factor is kept, stay the scores' beside the
  // Hessian's.
  if (!gateRoundingColumns.empty() && gatePoint == *x) {
    rounding = unionOf({&rounding, &gateRoundingColumns});
  }
  model.roundingColumns = &rounding;
  qelActiveSetFinder finder(model, x, gradient, value, bhhhDiagonal,
                            lagrangianHessian.get(), hessianAsymmetry.get(),
                            err);
  qelActiveSetFinder::Measure measure;
  if (!finder.find(varCovar, active, decision, &mergedClasses, &measure)) {
    return false;
  }
  activeAtSolution = measure.activeCount;
  factorDeferred = measure.factorDeferred;
  optimalityMeasure = measure.optimality;
  steepestVariable = measure.steepestVariable;
  steepestUnit = measure.steepestUnit;
  return true;
}

// Over a step of at most a hundredth of a standard error that sets no
// variable on a bound and takes none off one, the gradient at `to` is what
// the Hessian taken at `from` predicts, g0 + H (to - from), within what the
// asymmetry of its differences leaves along that step, or within a
// hundred-thousandth of the step, each in the variables' standard errors:
// along the step the Hessian there differs from it by no more than its
// differences could tell, or by a hundred-thousandth of its curvature, which
// moves no standard error beyond a few parts in a hundred thousand.
bool qelVarianceStep::hessianStands(const trVector& from, const trVector& g0,
                                    const trVector& to, const trVector& g1,
                                    const trVector& lower,
                                    const trVector& upper,
                                    bool promiseKept) const {
  const qelMyMatrix& h = *lagrangianHessian;
  const qelMyMatrix& a = *hessianAsymmetry;
  const unsigned long n = from.size();
  if (to.size() != n || g0.size() != n || g1.size() != n || h.nRows != n ||
      a.nRows != n || lower.size() != n || upper.size() != n) {
    return false;
  }
  // A variable set on a bound or taken off one changes what the Hessian
  // is of (a class of probability 0 has no curvature along its own
  // coefficients), but for one that a step within tinyStep of every
  // coefficient's size sets on its bound, which then holds it (an alpha
  // taken onto 0 from 3e-6): its own row is read no more, and the others
  // change by no more than their differences tell.
  bool tiny = true;
  for (unsigned long i = 0; i < n; ++i) {
    tiny = tiny && std::fabs(to[i] - from[i]) <=
                       tinyStep * std::max(1.0, std::fabs(to[i]));
  }
  std::vector<bool> setOnBound(n, false);
  for (unsigned long i = 0; i < n; ++i) {
    const bool wasOn = !(from[i] > lower[i]) || !(from[i] < upper[i]);
    const bool isOn = !(to[i] > lower[i]) || !(to[i] < upper[i]);
    if (wasOn == isOn && !(isOn && from[i] != to[i])) continue;
    // A class probability's move onto 0 empties its class.
    const bool probability = latentClassRules.isProbability(i);
    if (!(tiny && isOn && !wasOn && !probability)) return false;
    setOnBound[i] = true;
  }
  std::vector<qelReal> units(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal d = std::fabs(h.rowPtr[i][i]);
    if (d > 0.0 && std::isfinite(d)) {
      units[i] = 1.0 / std::sqrt(d);
    } else if (to[i] != from[i]) {
      // A move along a variable without curvature has no standard error
      // to be measured in: the Hessian is taken again.
      return false;
    }
  }
  qelReal missed = 0.0;
  qelReal noise = 0.0;
  qelReal length = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    if (setOnBound[i]) continue;
    qelReal predicted = g0[i];
    qelReal asymmetric = 0.0;
    for (unsigned long j = 0; j < n; ++j) {
      const qelReal step = to[j] - from[j];
      predicted += h.rowPtr[i][j] * step;
      asymmetric += std::fabs(a.rowPtr[i][j] * step);
    }
    const qelReal r = (g1[i] - predicted) * units[i];
    missed += r * r;
    if (units[i] > 0.0) {
      const qelReal step = (to[i] - from[i]) / units[i];
      length += step * step;
    }
    noise += asymmetric * units[i] * asymmetric * units[i];
  }
  const qelReal within =
      std::max(noise, keptCurvatureChange * keptCurvatureChange * length);
  // A step of the held model that gained what that Hessian promised
  // found the point that it predicts: the Hessian there is that one to
  // within what the promise tells.
  const bool stands = std::isfinite(missed) &&
                      (missed <= within || promiseKept) &&
                      length <= keptStep * keptStep;
  DEBUG_MESSAGE("The gradient after the step misses what the Hessian before "
                "it predicts by "
                << std::sqrt(missed) << " per standard error, where its "
                << "differences leave " << std::sqrt(noise) << " and the step "
                << "is " << std::sqrt(length)
                << (stands ? ": that Hessian stands" : ": taken again"));
  return stands;
}

// False after a message (reportError and fail give false).
bool qelVarianceStep::argumentsAreSound(const trVector* x,
                                        const qelMyMatrix* varCovar,
                                        const qelMyMatrix* robustVarCovar,
                                        const qelSingularVectors* eigenVectors,
                                        const qelReal* smallestSingularValue,
                                        qelError*& err) {
  if (objective == NULL) {
    err = new qelErrNullPointer("trFunction");
    return reportError(err);
  }
  if (!objective->isHessianAvailable(err)) {
    WARNING("Hessian is not available. Unable to compute var-covar matrix");
    return false;
  }
  if (err != NULL) return reportError(err);
  if (varCovar == NULL) {
    err = new qelErrNullPointer("qelMyMatrix");
    return reportError(err);
  }
  if (x == NULL) {
    err = new qelErrNullPointer("trVector");
    return reportError(err);
  }
  if (eigenVectors == NULL || smallestSingularValue == NULL) {
    err = new qelErrNullPointer(eigenVectors == NULL ? "qelSingularVectors"
                                                     : "qelReal");
    return reportError(err);
  }
  const unsigned long n = nVariables();
  if (x->size() != n) {
    std::stringstream str;
    str << "x is of size " << x->size() << " and should be " << n;
    return fail(str.str(), err);
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (!std::isfinite((*x)[i])) {
      std::stringstream str;
      str << "x(" << i << ")=" << (*x)[i] << " is not a finite number";
      return fail(str.str(), err);
    }
  }

  if (robustVarCovar != NULL &&
      (robustVarCovar->nRows != n || robustVarCovar->nCols != n)) {
    std::stringstream str;
    str << "robustVarCovar should be " << n << "x" << n << " and not "
        << robustVarCovar->nRows << " * " << robustVarCovar->nCols;
    return fail(str.str(), err);
  }
  return true;
}

void qelVarianceStep::clearFindings() {
  const unsigned long n = nVariables();
  optimalityMeasure = -1.0;
  steepestVariable = n;
  steepestUnit = 1.0;
  activeAtSolution = 0;
  notMaximumAlong.clear();
  tiedWithoutVariance.clear();
  untiedWithoutVariance.clear();
  flatWithoutVariance.clear();
  unpinnedWithoutVariance.clear();
  unpinnedWithheld.clear();
  withheldWords.clear();
  inversion = qelInverse();
  robustImprecise.clear();
  robustImpreciseError = 0.0;
  robustRankWithheld.clear();
  robustFigureLeft = true;
  flatText.clear();
  upwardCombinations.clear();
  upwardFinding = qelSaddleCheck::Finding();
  correlationWithheld.clear();
  robustCorrelationWithheld.clear();
  bhhhWithoutVariance.clear();
  nullsHeld = NullsHeld();
  directionVerdicts = qelDirectionVerdicts();
}

// A point that an optimiser left outside its box by less than the
// feasibility tolerance (a class probability of -2e-37) is taken on the
// box: the function there is the one whose derivatives the step reads (a
// latent class of probability exactly 0 keeps its derivative). A point
// farther out is refused with the bounds' message.
bool qelVarianceStep::takeOntoBox(trVector* inBox, trVector* lower,
                                  trVector* upper, qelError*& err) const {
  if (bounds == NULL) return true;
  const qelReal tolerance = qelSQRT_EPSILON;
  for (unsigned long i = 0; i < inBox->size(); ++i) {
    (*lower)[i] = bounds->getLower(i, err);
    if (err != NULL) return false;
    (*upper)[i] = bounds->getUpper(i, err);
    if (err != NULL) return false;
    const qelReal l = (*lower)[i];
    const qelReal u = (*upper)[i];
    qelReal& v = (*inBox)[i];
    if (v < l && l - v <= tolerance) v = l;
    if (v > u && v - u <= tolerance) v = u;
  }
  return true;
}

// A Hessian of finite differences costs a gradient for each variable.
// Where the optimiser's end lies short of the maximum of the model with a
// member of each invariance fixed (its steps stall along a combination
// that no score sees) by more than the Hessian taken there could stand
// after the rounds' step (keptStep), the rounds would take it twice: the
// steps toward that maximum need no Hessian, since the invariances are the
// scores' and the directions that they leave the BHHH matrix's, so they
// are taken first, and the first round's Hessian is that of the point
// whose figures are read. The steps go where the rounds would step, nothing
// held: an end that the BHHH matrix measures a maximum, no constraint and
// no latent class, every bound beyond a standard error of the free model.
bool qelVarianceStep::stepBeforeHessian(trVector* x, const trVector& lower,
                                        const trVector& upper,
                                        qelError*& err) {
  const unsigned long n = nVariables();
  if (objective == nullptr || !objective->isHessianFromFiniteDifferences() ||
      !objective->isCheapHessianKept() ||
      !objective->isScoresFactorAvailable() ||
      qelParameters::the()->getgevVarCovarFromBHHH() != 0 ||
      problem.nLinearEq() + problem.nLinearIneq() + problem.nNonLinearEq() +
              problem.nNonLinearIneq() !=
          0 ||
      !latentClassRules.getClasses().empty()) {
    return false;
  }
  qelInvarianceSteps::Point start;
  start.x = *x;
  start.gradient.assign(n, 0.0);
  qelBoolean success = qelTRUE;
  start.value = objective->getFunctionAndGradient(&start.x, &start.gradient,
                                                  &success, err);
  if (err != NULL || !success) return false;
  trHessian products(n);
  if (objective->getCheapHessian(&start.x, products, &success, err) == NULL ||
      err != NULL || !success) {
    return false;
  }
  const qelMyMatrix bhhh = products.getMatrixForLinAlgPackage(err);
  if (err != NULL) return false;
  std::vector<unsigned long> free;
  for (unsigned long i = 0; i < n; ++i) {
    if (upper[i] > lower[i]) free.push_back(i);
  }
  // The end measured a maximum, the gradient per standard error with the
  // others held within the tolerance.
  for (unsigned long i : free) {
    const qelReal b = bhhh.rowPtr[i][i];
    if (!(b > 0.0) || !std::isfinite(b) ||
        !(std::fabs(start.gradient[i]) / std::sqrt(b) <=
          qelOptimalityTolerance)) {
      return false;
    }
  }
  // The step of the rounds, which holds a member of each invariance, from
  // the BHHH matrix with its nearly null directions' pivots held.
  std::vector<qelVariables> nulls;
  if (!qelInvarianceSteps::nearlyNull(bhhh, free, &nulls) || nulls.empty()) {
    return false;
  }
  const std::vector<unsigned long> pivots =
      scoreIdentification.pivotsOf(free, nulls, nullNoise);
  if (pivots.size() != nulls.size()) return false;
  std::vector<unsigned long> moving;
  std::set_difference(free.begin(), free.end(), pivots.begin(), pivots.end(),
                      std::back_inserter(moving));
  const qelInvarianceSteps::Step predicted = qelInvarianceSteps::newtonStep(
      start, bhhh, moving, qelInvarianceSteps::over(bhhh, moving));
  if (!predicted.valid) return false;
  DEBUG_MESSAGE("The BHHH matrix at the optimiser's end, a member of each of "
                << nulls.size()
                << " nearly null directions held, promises "
                << predicted.promised << " along " << predicted.length
                << " standard errors");
  const qelReal rounding =
      qelHeldBoundsSearch::valueRounding(start.value, start.x, bhhh);
  if (!(predicted.promised > qelHeldPointMoves::leastToldGainOf(rounding)) ||
      !(predicted.length > keptStep)) {
    return false;
  }
  // Every bound beyond reach, from the point and from the end of the step
  // (the held ones' in their standard errors with the others held).
  std::vector<qelReal> units;
  for (unsigned long i : pivots) {
    units.push_back(1.0 / std::sqrt(bhhh.rowPtr[i][i]));
  }
  if (!qelInvarianceSteps::insideBox(start.x, moving, predicted.errors, lower,
                                     upper) ||
      !qelInvarianceSteps::insideBox(predicted.to, moving, predicted.errors,
                                     lower, upper) ||
      !qelInvarianceSteps::insideBox(start.x, pivots, units, lower, upper)) {
    return false;
  }
  // The directions along which the items' scores do not move at the end,
  // which the steps hold; the first round's find at the point reached
  // tells whether they are invariances.
  qelActiveSet at;
  at.point = start.x;
  at.value = start.value;
  at.hessian = &bhhh;
  at.curvatureFromBhhh = true;
  at.lower = lower;
  at.upper = upper;
  qelScoreIdentification::Finding found;
  scoreIdentification.knowProducts(start.x, products);
  const bool told = scoreIdentification.nullsAtPoint(free, at, &found, err);
  scoreIdentification.forgetProducts();
  if (!told || err != NULL || found.cannotTell() ||
      found.directions.size() != nulls.size()) {
    return false;
  }
  moving.clear();
  std::set_difference(free.begin(), free.end(), found.pivots.begin(),
                      found.pivots.end(), std::back_inserter(moving));
  qelInvarianceSteps::Reached reached;
  if (!qelInvarianceSteps::take(objective, scoreIdentification, start, bhhh,
                                moving, lower, upper, &reached, err) ||
      reached.steps == 0) {
    return false;
  }
  DEBUG_MESSAGE("Before the Hessian, "
                << reached.steps
                << " steps of the BHHH matrix along the directions that "
                << found.directions.size()
                << " invariances leave gain "
                << start.value - reached.point.value
                << " of log-likelihood, where the first promised "
                << predicted.promised << "; the next promises "
                << reached.promised);
  moves.startFrom(start.x, start.value);
  *x = reached.point.x;
  return true;
}

bool qelVarianceStep::stepsStand(
    const qelActiveSet& active, const qelHeldBoundsSearch::Decision& decision) {
  for (unsigned long i : active.held) {
    if (i < active.upper.size() && active.upper[i] > active.lower[i]) {
      return false;
    }
  }
  return decision.taken && decision.held.empty() && decision.invariances;
}

// The round's derivatives at x. After a step so short that the
// differences of the Hessian taken before cannot tell the one at its end
// from it, that Hessian stands (hessianStands): a Hessian of differences
// costs a gradient for each variable. The point and the gradient at which
// the Hessian in hand was taken follow it.
bool qelVarianceStep::roundDerivatives(
    int round, trVector* x, const trVector& lower, const trVector& upper,
    bool robust, trHessian& hessian, trHessian& bhhhMatrix,
    trVector* hessianPoint, trVector* hessianGradient,
    qelLagrangian::Derivatives* at, qelError*& err) {
  bool kept = false;
  bool derived = false;
  if (round > 0 && !hessianPoint->empty() && hessianAsymmetry != nullptr &&
      lagrangianHessian != nullptr && problem.nNonLinearEq() == 0 &&
      problem.nNonLinearIneq() == 0) {
    derived = lagrangian.derivativesAt(x, robust, hessian, bhhhMatrix, at, err,
                                       true);
    kept = derived &&
           hessianStands(*hessianPoint, *hessianGradient, *x, at->gradient,
                         lower, upper, moves.pendingStepKeptPromise(at->value));
    if (derived && !kept) {
      *at = qelLagrangian::Derivatives();
      derived = lagrangian.derivativesAt(x, robust, hessian, bhhhMatrix, at, err);
    }
  } else {
    derived = lagrangian.derivativesAt(x, robust, hessian, bhhhMatrix, at, err);
  }
  curvatureFromBhhh = derived && at->curvatureFromBhhh;
  if (!kept) {
    hessianAsymmetry = std::move(at->asymmetry);
    if (at->hessian != nullptr) lagrangianHessian = std::move(at->hessian);
    *hessianPoint = *x;
    *hessianGradient = at->gradient;
  }
  bhhhFigures = std::move(at->figures);
  return derived;
}

// The BHHH matrix, never negative and blind to a kink, stands for the
// Hessian wherever no verdict at x needs the log-likelihood's own
// curvature (qelCurvatureNeed): the objective's Hessian is then not
// computed. The variables whose scores lie within their terms' rounding,
// which the predicate asks the scores' factor for where the BHHH matrix's
// entries leave them open (one of 0, or one that moves the function by no
// more than its rounding over the reach), are kept for the point.
bool qelVarianceStep::needsCurvature(trVector* x,
                                     const qelLagrangian::Derivatives& at,
                                     const trHessian& bhhh, qelError*& err) {
  // The merged classes' curvature apart is read from the values, whichever
  // matrix the round has.
  latentClassRules.setOwnCurvature(false);
  if (curvatureNeeded) return true;
  const unsigned long n = nVariables();
  const qelMyMatrix b = bhhh.getMatrixForLinAlgPackage(err);
  if (err != NULL) return false;
  trVector lower(n, -qelMaxReal);
  trVector upper(n, qelMaxReal);
  for (unsigned long i = 0; i < n && bounds != nullptr; ++i) {
    lower[i] = bounds->getLower(i, err);
    if (err != NULL) return false;
    upper[i] = bounds->getUpper(i, err);
    if (err != NULL) return false;
  }
  qelCurvatureNeed::Point p;
  p.x = x;
  p.lower = &lower;
  p.upper = &upper;
  p.gradient = &at.gradient;
  p.bhhh = &b;
  for (unsigned long i = 0; i < problem.nLinearEq(); ++i) {
    p.equalities.push_back(problem.getLinEquality(i, err).first);
    if (err != NULL) return false;
  }
  for (unsigned long i = 0; i < problem.nNonLinearEq(); ++i) {
    trFunction* c = problem.getNonLinEquality(i, err);
    if (err != NULL) return false;
    trVector g(n, 0.0);
    qelBoolean success = qelTRUE;
    if (c != nullptr) c->getGradient(x, &g, &success, err);
    if (err != NULL) return false;
    p.equalities.push_back(g);
  }
  for (unsigned long i = 0; i < problem.nLinearIneq(); ++i) {
    p.inequalities.push_back(problem.getLinInequality(i, err));
    if (err != NULL) return false;
  }
  p.nonLinearInequalities = problem.nNonLinearIneq();
  p.items = objective->scoresItems();
  p.classes = &latentClassRules.getClasses();
  p.roundingColumns = [&](std::vector<unsigned long>* columns,
                          qelError*& e) {
    qelActiveSet a;
    a.point = *x;
    a.value = at.value;
    a.hessian = &b;
    a.curvatureFromBhhh = true;
    a.lower = lower;
    a.upper = upper;
    std::vector<unsigned long> movable;
    for (unsigned long i = 0; i < n; ++i) movable.push_back(i);
    *columns = scoreIdentification.roundingColumns(movable, a, e);
    return e == NULL;
  };
  qelCurvatureNeed::Decision decision = qelCurvatureNeed::need(p, err);
  if (err != NULL) return false;
  const qelCurvatureNeed::Reason reason = decision.reason;
  gateRoundingColumns = std::move(decision.roundingColumns);
  gatePoint = *x;
  DEBUG_MESSAGE("Under the BHHH matrix: " << qelCurvatureNeed::describe(reason)
                << (reason == qelCurvatureNeed::Reason::None
                        ? ": the BHHH matrix stands for the Hessian"
                        : ": the Hessian gives the verdicts"));
  curvatureNeeded = reason != qelCurvatureNeed::Reason::None;
  return curvatureNeeded;
}

// Each direction's verdict in one place (qelDirectionVerdicts::decide),
// and what is said of the variables that it leaves not identified, of the
// merged classes and of those along which the point is not a maximum,
// whatever became of the matrix of the others.
void qelVarianceStep::decideVerdicts(const qelActiveSet& active, bool inverted,
                                     qelMyMatrix* varCovar,
                                     qelMyMatrix* robustVarCovar,
                                     qelSingularVectors* eigenVectors,
                                     qelReal* smallestSingularValue,
                                     qelError*& err) {
  const unsigned long n = nVariables();
  qelDirectionVerdicts::Found found;
  found.inversion = &inversion;
  found.active = &active;
  found.unseen = &flatWithoutVariance;
  found.takenOut = &notMaximumAlong;
  const std::vector<unsigned long> combination = getUpwardCombination();
  found.combination = &combination;
  found.upward = &upwardFinding;
  found.merged = &mergedClasses;
  found.heldRise = moves.getRise();
  found.heldRiseAlong = &moves.getRiseAlong();
  found.nullDirections = &nullsHeld.directions;
  found.nullMembers = &nullsHeld.members;
  found.nullHeld = &nullsHeld.held;
  directionVerdicts = qelDirectionVerdicts::decide(
      found, n, qelParameters::the()->getgevSingularValueThreshold());
  // Whatever became of the matrix of the others, these are not identified,
  // and the point is not a maximum along these: as the verdicts say.
  if (err == NULL) {
    using Kind = qelDirectionVerdict::Kind;
    const qelDirectionVerdicts& verdicts = directionVerdicts;
    // What is said of the variables not identified joins the reports'
    // words below the listing of the directions, as their own directions
    // join that listing.
    qelString notIdentifiedWords;
    qelVarianceStepMessages::reportNotIdentified(
        verdicts.variablesOf({Kind::Unseen}),
        verdicts.variablesOf({Kind::Unattained}), n, eigenVectors,
        smallestSingularValue, &notIdentifiedWords);
    // The parameters of merged classes are not identified either.
    const std::vector<unsigned long> merged = verdicts.variablesOf({Kind::Merged});
    latentClassRules.withholdMergedClasses(merged, inverted, varCovar,
                                           robustVarCovar);
    qelVarianceStepMessages::reportMergedClasses(
        verdicts, n, eigenVectors, smallestSingularValue, &notIdentifiedWords);
    if (!notIdentifiedWords.empty()) appendLine(&flatText, notIdentifiedWords);
    const qelString nullWords = qelVarianceStepMessages::reportNullsAtPoint(
        verdicts, n);
    if (!nullWords.empty()) withheldWords.push_back(nullWords);
    for (const qelDirectionVerdict& v : verdicts) {
      if (!v.takesOut) continue;
      qelVarianceStepMessages::reportNotMaximumAlong(
          v.variables, v.combination, upwardFinding.withoutNegativeVariance,
          upwardFinding.direction, v.rise, inverted, v.riseHeld, v.riseAlong,
          upwardFinding.besideProbability);
    }
  }
}

qelBoolean qelVarianceStep::run(trVector* x, qelMyMatrix* varCovar,
                                qelMyMatrix* robustVarCovar,
                                qelSingularVectors* eigenVectors,
                                qelReal* smallestSingularValue,
                                qelError*& err) {
  if (!argumentsAreSound(x, varCovar, robustVarCovar, eigenVectors,
                         smallestSingularValue, err)) {
    return qelFALSE;
  }
  const unsigned long n = nVariables();
  clearFindings();
  trVector inBox(*x);
  trVector lower(n, -qelMaxReal);
  trVector upper(n, qelMaxReal);
  if (!takeOntoBox(&inBox, &lower, &upper, err)) return reportError(err);
  x = &inBox;
  // Classes written with a class index: their own coefficients, read once.
  if (!latentClassRules.readOwnCoefficients(*x, lower, upper, err) &&
      err != NULL) {
    return reportError(err);
  }
  heldAtSolution.clear();
  heldAtBounds.clear();
  fallIntoBox.forget();
  curvatureNeeded = false;
  curvatureFromBhhh = false;
  gateRoundingColumns.clear();
  gatePoint.clear();
  latentClassRules.setOwnCurvature(true);
  trHessian hessian(n);
  trHessian bhhhMatrix(n);
  // The identification borrows the round's BHHH matrix for the step only.
  struct ForgetProducts {
    qelScoreIdentification& identification;
    ~ForgetProducts() { identification.forgetProducts(); }
  } forgetProducts{scoreIdentification};
  trVector gradient(n, 0.0);
  trVector bhhhDiagonal;
  qelReal value = 0.0;
  qelActiveSet active;
  qelHeldBoundsSearch::Decision decision;
  // The bounds held are the active set of the maximum over the box that
  // the point leads to (qelHeldBoundsSearch): where the optimiser left a
  // held variable a little short of its bound (SolvOpt's penalty, a class
  // probability of 4e-9 beside 0), or short of the held model's maximum,
  // the step reads its derivatives at that maximum once more, so that a
  // class left empty has no curvature along its own coefficients, and the
  // run reports that point, whose log-likelihood the search checked.
  // The point and the objective's gradient at which the Hessian in hand
  // was taken by finite differences.
  trVector hessianPoint;
  trVector hessianGradient;
  const trVector end = inBox;
  bool stepped = stepBeforeHessian(&inBox, lower, upper, err);
  if (err != NULL) return reportError(err);
  // The point at which a round's question waits for the scores' factor,
  // which the next round's pass there fills.
  bool factorForeseen = false;
  for (int round = 0;; ++round) {
    qelLagrangian::Derivatives at;
    if (factorForeseen) scoreIdentification.foreseeFactor(*x);
    const bool derived =
        roundDerivatives(round, x, lower, upper, robustVarCovar != NULL,
                         hessian, bhhhMatrix, &hessianPoint, &hessianGradient,
                         &at, err);
    if (factorForeseen) scoreIdentification.keepForeseenFactor();
    factorForeseen = false;
    // Where a step of the held bounds' search ended at a point whose
    // derivatives fail, the round reads the point it started from again.
    if (!derived && err == NULL && moves.stepFailed(&inBox)) continue;
    if (!derived) return qelFALSE;
    gradient = std::move(at.gradient);
    value = at.value;
    bhhhDiagonal = std::move(at.bhhhDiagonal);
    // The BHHH matrix, where the round has it, tells the scores'
    // identification where no invariance can be.
    if (!bhhhDiagonal.empty() && bhhhMatrix.getDimension() == n) {
      scoreIdentification.knowProducts(*x, bhhhMatrix);
    } else {
      scoreIdentification.forgetProducts();
    }
    active = qelActiveSet();
    if (!findActiveSet(round, x, gradient, value, bhhhDiagonal, *varCovar,
                       &active, &decision, err, true)) {
      return qelFALSE;
    }
    const trVector roundPoint = inBox;
    qelHeldPointMoves::Outcome next =
        moves.next(round, active, decision, value, &inBox, err);
    if (err != NULL) return reportError(err);
    // A question that waited for the scores' factor: where the point
    // moves, the next round's pass fills it; where it stays, the factor is
    // taken here and the round decides again.
    if (factorDeferred && next == qelHeldPointMoves::Outcome::Reached) {
      active = qelActiveSet();
      if (!findActiveSet(round, x, gradient, value, bhhhDiagonal, *varCovar,
                         &active, &decision, err, false)) {
        return qelFALSE;
      }
      next = moves.next(round, active, decision, value, &inBox, err);
      if (err != NULL) return reportError(err);
    }
    factorForeseen = factorDeferred && next == qelHeldPointMoves::Outcome::Moved &&
                     inBox != roundPoint;
    // A decision to move off to a bound left the valleys unchecked; where
    // the point stays after all, it is taken again with them checked.
    if (next == qelHeldPointMoves::Outcome::Reached &&
        search.decidedWithValleysDeferred()) {
      search.checkValleysAlways(true);
      active = qelActiveSet();
      const bool found = findActiveSet(round, x, gradient, value, bhhhDiagonal,
                                       *varCovar, &active, &decision, err,
                                       false);
      search.checkValleysAlways(false);
      if (!found) return qelFALSE;
      next = moves.next(round, active, decision, value, &inBox, err);
      if (err != NULL) return reportError(err);
    }
    // Steps before the Hessian that the round at their point does not
    // judge as they did: the rounds start again from the optimiser's end.
    if (stepped && round == 0 && !stepsStand(active, decision)) {
      DEBUG_MESSAGE("The first round does not take the steps before the "
                    "Hessian: the rounds start again from the optimiser's "
                    "end");
      stepped = false;
      factorForeseen = false;
      inBox = end;
      moves.forget();
      fallIntoBox.forget();
      hessianPoint.clear();
      hessianGradient.clear();
      activeAtSolution = 0;
      optimalityMeasure = -1.0;
      round = -1;
      continue;
    }
    if (next == qelHeldPointMoves::Outcome::Reached) break;
    activeAtSolution = 0;
    optimalityMeasure = -1.0;
  }
  pointAtSolution = inBox;
  valueAtSolution = value;
  heldAtBounds = active.held;
  for (unsigned long i : active.held) {
    if (upper[i] > lower[i]) heldAtSolution.push_back(i);
  }
  const qelBoolean ok =
      invertProjectedHessian(varCovar, robustVarCovar, bhhhMatrix, active,
                             eigenVectors, smallestSingularValue, err);
  decideVerdicts(active, ok != qelFALSE, varCovar, robustVarCovar,
                 eigenVectors, smallestSingularValue, err);
  // The move is said once the point's verdict is known: the words for
  // where the held steps stopped depend on it.
  if (moveListener && moves.isPointMoved()) moveListener(*this);
  return ok;
}

qelHeldPointMoves::Stop qelVarianceStep::getHeldPointStop() const {
  const qelHeldPointMoves::Stop stop = moves.getStop();
  if (stop != qelHeldPointMoves::Stop::AtMaximum) return stop;
  // A point that the held variables on their bounds leave off an equality
  // is no maximum of the held model, whatever its steps promise.
  return readsNoMaximum() || moves.isOffEqualities()
             ? qelHeldPointMoves::Stop::Stopped
             : stop;
}

bool qelVarianceStep::readsNoMaximum() const {
  return optimalityMeasure > qelOptimalityTolerance ||
         directionVerdicts.takingOut() != nullptr ||
         directionVerdicts.risenWithoutCurvature() ||
         directionVerdicts.heldPointFellShort();
}
