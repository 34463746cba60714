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
// This file holds the entry and its rounds (the arguments, the point taken
// onto its box, the active set, the held point);
// qelVarianceStepDerivatives.cpp the derivatives that a round takes (the
// Hessian kept between rounds, the steps before the first Hessian, the
// curvature gate); qelVarianceStepInversion.cpp the loop of inversions
// that takes out the variables along which the point is not a maximum;
// qelVarianceStepFindings.cpp what the step found, as the run driver and
// the reports read it (the verdicts, the withheld figures, how the held
// point's steps stopped); each part is a class of its own
// (qelVarianceStep.h lists them).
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
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "qelActiveSetFinder.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelLagrangian.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelVarCovarErrors.h"
#include "qelVerdictWords.h"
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
  // A mixture is concave along its class probabilities: the inversion
  // reads a curvature of the other sign along them as rounding.
  std::vector<unsigned long> probabilities;
  for (const std::vector<qelLatentClasses::Class>& d :
       latentClassRules.getClasses().all()) {
    for (const qelLatentClasses::Class& c : d) {
      if (c.probability != qelBadId) probabilities.push_back(c.probability);
    }
  }
  std::sort(probabilities.begin(), probabilities.end());
  probabilities.erase(std::unique(probabilities.begin(), probabilities.end()),
                      probabilities.end());
  hessianInversion.setClassProbabilities(std::move(probabilities));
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
  heldByConstraints.clear();
  withheldWords.clear();
  determinationWords.clear();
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
  bhhhBeyondSums.clear();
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
  // The rounds' derivatives are the step's progress (the Hessian's
  // announcement, how to stop it, its progress lines): shown as they run,
  // whatever waits for the point's verdict.
  std::optional<qelVerdictWords::Progress> progress;
  progress.emplace();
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
    if (factorDeferred && next == qelHeldPointMoves::Outcome::Reached &&
        !decideAgain(round, x, gradient, value, bhhhDiagonal, *varCovar,
                     false, &active, &decision, &inBox, &next, err)) {
      return qelFALSE;
    }
    factorForeseen = factorDeferred && next == qelHeldPointMoves::Outcome::Moved &&
                     inBox != roundPoint;
    // A decision to move off to a bound left the valleys unchecked; where
    // the point stays after all, it is taken again with them checked.
    if (next == qelHeldPointMoves::Outcome::Reached &&
        search.decidedWithValleysDeferred() &&
        !decideAgain(round, x, gradient, value, bhhhDiagonal, *varCovar, true,
                     &active, &decision, &inBox, &next, err)) {
      return qelFALSE;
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
  progress.reset();
  keepRound(inBox, robustVarCovar != NULL, hessian, hessianPoint,
            hessianGradient);
  return judgeAt(inBox, value, active, lower, upper, bhhhMatrix, varCovar,
                 robustVarCovar, eigenVectors, smallestSingularValue, err);
}

qelBoolean qelVarianceStep::judgeAt(const trVector& point, qelReal value,
                                    const qelActiveSet& active,
                                    const trVector& lower,
                                    const trVector& upper,
                                    const trHessian& bhhhMatrix,
                                    qelMyMatrix* varCovar,
                                    qelMyMatrix* robustVarCovar,
                                    qelSingularVectors* eigenVectors,
                                    qelReal* smallestSingularValue,
                                    qelError*& err) {
  pointAtSolution = point;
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

bool qelVarianceStep::decideAgain(int round, trVector* x,
                                  const trVector& gradient, qelReal value,
                                  const trVector& bhhhDiagonal,
                                  const qelMyMatrix& varCovar,
                                  bool valleysAlways, qelActiveSet* active,
                                  qelHeldBoundsSearch::Decision* decision,
                                  trVector* inBox,
                                  qelHeldPointMoves::Outcome* next,
                                  qelError*& err) {
  if (valleysAlways) search.checkValleysAlways(true);
  *active = qelActiveSet();
  const bool found = findActiveSet(round, x, gradient, value, bhhhDiagonal,
                                   varCovar, active, decision, err, false);
  if (valleysAlways) search.checkValleysAlways(false);
  if (!found) return false;
  *next = moves.next(round, *active, *decision, value, inBox, err);
  if (err != NULL) return reportError(err);
  return true;
}
