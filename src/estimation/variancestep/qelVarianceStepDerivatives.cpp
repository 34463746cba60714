// The derivatives that a round of the variance step takes
// (qelVarianceStep.h): the round's Hessian, or the one taken before where
// the step between them is too short for its differences to tell them
// apart (hessianStands); the steps toward the maximum of the model with
// one member of each invariance of the items' scores fixed, taken from
// the BHHH matrix before the first Hessian (stepBeforeHessian); and the
// curvature gate that the Lagrangian asks whether a verdict at the point
// needs the log-likelihood's own curvature (needsCurvature). The step's
// run (qelVarianceStep.cpp) calls them round after round.

#include "qelVarianceStep.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelCurvatureNeed.h"
#include "qelDisplay.h"
#include "qelInvarianceSteps.h"
#include "qelLagrangian.h"
#include "qelMaxLikeProblem.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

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
  if (round == 0 &&
      takeKeptRound(x, robust, hessian, bhhhMatrix, hessianPoint,
                    hessianGradient, at, err)) {
    kept = true;
    derived = true;
  } else if (err != NULL) {
    return false;
  } else if (round > 0 && !hessianPoint->empty() && hessianAsymmetry != nullptr &&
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

bool qelVarianceStep::takeKeptRound(trVector* x, bool robust,
                                    trHessian& hessian, trHessian& bhhhMatrix,
                                    trVector* hessianPoint,
                                    trVector* hessianGradient,
                                    qelLagrangian::Derivatives* at,
                                    qelError*& err) {
  const bool asked = reuseKeptRound;
  reuseKeptRound = false;
  // The Hessian by differences of the point that the last inversion read,
  // with no constraint whose multipliers its Lagrangian would take again.
  if (!asked || keptRound.hessian == nullptr || keptRound.served != *x ||
      keptRound.robust != robust || keptRound.lagrangian == nullptr ||
      keptRound.asymmetry == nullptr || problem.nNonLinearEq() != 0 ||
      problem.nNonLinearIneq() != 0 ||
      keptRound.hessian->getDimension() != hessian.getDimension()) {
    return false;
  }
  hessian.setToZero();
  hessian.add(1.0, *keptRound.hessian, err);
  if (err != NULL) return false;
  // The value, the gradient and the BHHH matrix of x; the Hessian kept.
  if (!lagrangian.derivativesAt(x, robust, hessian, bhhhMatrix, at, err,
                                true)) {
    return false;
  }
  lagrangianHessian = std::move(keptRound.lagrangian);
  hessianAsymmetry = std::move(keptRound.asymmetry);
  *hessianPoint = keptRound.point;
  *hessianGradient = keptRound.gradient;
  DEBUG_MESSAGE("The Hessian by differences of the point is the one that "
                "its last measure took");
  return true;
}

qelVarianceStep::KeptRound qelVarianceStep::releaseKeptRound() {
  KeptRound round = std::move(keptRound);
  keptRound = KeptRound();
  if (round.hessian != nullptr) {
    round.lagrangian = std::move(lagrangianHessian);
    round.asymmetry = std::move(hessianAsymmetry);
  }
  return round;
}

void qelVarianceStep::keepRound(const trVector& served, bool robust,
                                const trHessian& hessian,
                                const trVector& hessianPoint,
                                const trVector& hessianGradient) {
  keptRound = KeptRound();
  if (hessianAsymmetry == nullptr || lagrangianHessian == nullptr ||
      hessianPoint.empty()) {
    return;
  }
  keptRound.served = served;
  keptRound.point = hessianPoint;
  keptRound.gradient = hessianGradient;
  keptRound.hessian.reset(new trHessian(hessian));
  keptRound.robust = robust;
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
