// The verdict on the reported point once the variance-covariance step has
// measured it: whether it is a maximum (checkSolutionIsMaximum, from the
// step's measure, readings and held point), what a solver's failure at a
// point that meets the constraints leaves (judgeSolverFailure), that
// failure as the run's error, with the correction of the derivatives
// written before its advice (releaseSolverFailure), and the warning with
// what to do where it is not a maximum (warnIfNotMaximum,
// qelNotMaximumAdvice). Called by the analysis of the results
// (qelKestrumResults.cpp) and the steps before it that leave the failure
// as the run's error.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDirectionVerdicts.h"
#include "qelDisplay.h"
#include "qelEstimationResult.h"
#include "qelFlatReading.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelNearlyFlatMessages.h"
#include "qelModelSpec.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelUtility.h"
#include "qelVarianceStep.h"
#include "trNonLinearAlgo.h"

void qelKestrum::checkSolutionIsMaximum() {
  // Every optimiser's stopping test works on the problem as it sees it, in
  // the coefficients' own units: a coefficient of a column in small units
  // (whose gradient is tiny in them), a constraint whose numbers are far
  // from 1, a loosened tolerance or the iteration limit can end it short
  // of the maximum. The variance-covariance step measured the point in the
  // estimates' standard errors, and found the directions along which the
  // log-likelihood curves upward.
  estimationResult.optimalityMeasure = -1.0;
  estimationResult.isNotMaximum = qelFALSE;
  estimationResult.forgetReadingsRise();
  // A point off its constraints is no maximum, whatever it measures.
  const bool offConstraints = !estimationResult.missedConstraints.empty();
  if (offConstraints) estimationResult.isNotMaximum = qelTRUE;
  if (problem == NULL) return;
  // The step decided each direction's verdict, and the rise that the
  // point's verdict says, in one place.
  const qelDirectionVerdicts& verdicts =
      problem->getVarianceStep().getDirectionVerdicts();
  const bool risenWithoutCurvature = verdicts.risenWithoutCurvature();
  const qelDirectionVerdicts::Rise& risen = verdicts.pointRise();
  estimationResult.rise = risen.rise;
  estimationResult.riseAt = risen.riseAt;
  if (risen.rise > 0.0) {
    estimationResult.riseAlong =
        qelNearlyFlatMessages::directionOf(risen.along);
    // The point named gives the rise of its own log-likelihood.
    estimationResult.risePoint = risen.point.words();
    if (!risen.point.empty()) estimationResult.rise = risen.point.rise;
  }
  const qelReal measure = problem->getVarianceStep().getOptimalityMeasure();
  if (measure < 0.0) {
    DEBUG_MESSAGE("The gradient at the solution was not measured");
    return;
  }
  DEBUG_MESSAGE("Projected gradient at the solution, per standard error: "
                << measure);
  estimationResult.optimalityMeasure = measure;
  // The variables taken out along an upward curvature, and the
  // combination, where it is another than those variables.
  if (const qelDirectionVerdict* v = verdicts.takingOut()) {
    estimationResult.notMaximumAlong = v->variables;
    estimationResult.notMaximumAlongNames =
        qelNearlyFlatMessages::namesOf(v->variables);
    if (v->combination.size() > 1 && v->combination != v->variables) {
      estimationResult.upwardAlong =
          qelNearlyFlatMessages::directionOf(v->combination);
    }
    estimationResult.upwardWithoutNegativeVariance =
        problem->getVarianceStep().isUpwardWithoutNegativeVariance()
            ? qelTRUE
            : qelFALSE;
    estimationResult.upwardBesideProbability =
        problem->getVarianceStep().isUpwardBesideProbability() ? qelTRUE
                                                                : qelFALSE;
    estimationResult.upwardFlatAlone =
        problem->getVarianceStep().isUpwardFlatAlone() ? qelTRUE : qelFALSE;
    estimationResult.upwardRise = v->rise;
    estimationResult.upwardRisePoint = v->risePoint.words();
    if (!v->riseHeld.empty()) {
      estimationResult.upwardRiseHeldNames =
          qelNearlyFlatMessages::namesOf(v->riseHeld) +
          (v->riseHeld.size() == 1 ? " kept on its bound"
                                   : " kept on their bounds");
      estimationResult.upwardRiseAlong =
          qelNearlyFlatMessages::directionOf(v->riseAlong);
    }
  }
  estimationResult.risenWithoutCurvature =
      risenWithoutCurvature ? qelTRUE : qelFALSE;
  estimationResult.risenIntoBox =
      risenWithoutCurvature && risen.intoBox ? qelTRUE : qelFALSE;
  estimationResult.isNotMaximum =
      (problem->getVarianceStep().readsNoMaximum() || offConstraints)
          ? qelTRUE
          : qelFALSE;
}

qelError* qelKestrum::releaseSolverFailure() {
  if (solverFailure == nullptr) return NULL;
  checkWrittenDerivativesAtReportedPoint();
  qelError* failure = solverFailure.release();
  if (estimationResult.writtenDerivativesCorrection.empty()) return failure;
  // Before the solver's advice, which closes its words, or after them.
  const qelString words = failure->getComment();
  const qelString advice =
      (algorithm != NULL) ? algorithm->failureAdvice() : qelString();
  const bool closing =
      !advice.empty() && words.size() > advice.size() &&
      words.compare(words.size() - advice.size(), advice.size(), advice) == 0;
  qelString said = closing ? words.substr(0, words.size() - advice.size())
                           : words;
  if (!closing && !said.empty()) said += (said.back() == '.') ? " " : ". ";
  failure->setComment(said + estimationResult.withWrittenDerivativesFirst(
                                 closing ? advice : qelString()));
  return failure;
}

void qelKestrum::judgeSolverFailure(qelError*& err) {
  if (solverFailure == nullptr) return;
  const qelReal measure = estimationResult.optimalityMeasure;
  // A point that was not measured cannot be judged: the failure stands.
  // CFSQP gives its point with every result code: that point is reported
  // whatever its verdict, which the diagnostic adds to CFSQP's words (the
  // not-a-maximum text, and the warning of warnIfNotMaximum with what to
  // do), so that the failure never reads as a success.
  const bool reported =
      !estimationResult.isNotMaximum || algorithm->reportsItsFailure();
  if (measure < 0.0 || !reported) {
    err = releaseSolverFailure();
    return;
  }
  // The failure is said once: in the warning below, or in that of a point
  // that is not a maximum (warnIfNotMaximum), which quotes the diagnostic.
  qelString words = solverFailure->getComment();
  if (words.empty()) words = estimationResult.diagnostic;
  solverFailure.reset();
  sayProjection();
  if (estimationResult.isNotMaximum) return;
  std::ostringstream str;
  str << "The point meets the constraints and is a maximum: its gradient is "
      << measure << " per standard error";
  estimationResult.addToDiagnostic(str.str());
  const qelString correction = estimationResult.withWrittenDerivativesFirst(
      qelString());
  WARNING(algorithm->getName()
          << " ended on a failure (\"" << words << "\") "
          << (reportsStart ? "below its starting point, which meets"
                           : "at a point that meets")
          << " the constraints and is a maximum: its gradient is "
          << measure << " per standard error, at most "
          << qelOptimalityTolerance << ". The reports are written"
          << (correction.empty() ? "" : ". ") << correction);
}

void qelKestrum::warnIfNotMaximum(qelError*& err) {
  if (!estimationResult.isNotMaximum) return;
  const qelNotMaximumAdvice::Files files =
      qelNotMaximumAdvice::Files::ofRun(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelNotMaximumAdvice advice = qelNotMaximumAdvice::forAlgorithm(
      qelParameters::the()->getgevAlgo());
  // The coefficient of the largest gradient per standard error.
  qelNotMaximumAdvice::Steepest steepest;
  const qelNotMaximumAdvice::Steepest* named = nullptr;
  if (problem != NULL) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = qelModelSpec::the()->getParameterFromIndex(
        problem->getVarianceStep().getSteepestVariable(), &found);
    if (found) {
      steepest.name = p.name;
      steepest.value = p.estimated;
      steepest.standardError = problem->getVarianceStep().getSteepestUnit();
      named = &steepest;
    }
  }
  if (estimationResult.iterationLimitReached) {
    advice.slowSteps = slowStepsAtSolution();
  }
  // The standard errors that the warning says are not available are the
  // ones that the reports withhold.
  const std::vector<unsigned long> withheld = estimationResult.withheldBelow(
      qelModelSpec::the()->getNbrNonFixedParameters());
  advice.unavailable = estimationResult.unavailableWords(
      withheld, qelNearlyFlatMessages::namesOf(withheld));
  WARNING(advice.warning(algorithm->getName(), estimationResult, files,
                         named));
}

// Why the steps may have crawled to the limit: the BHHH matrix that a
// simple-bounds optimiser takes by default has a rank of at most r - 1 at
// a maximum where r items are no more than the estimated parameters; and
// columns whose scales lie orders of magnitude apart, which the automatic
// scaling would bring near 1, show in the coefficients' standard errors
// with the others held.
qelNotMaximumAdvice::SlowSteps qelKestrum::slowStepsAtSolution() const {
  qelNotMaximumAdvice::SlowSteps slow;
  if (problem == NULL) return slow;
  qelParameters* par = qelParameters::the();
  const qelString algo = par->getgevAlgo();
  const bool simpleBounds =
      algo == "KES" || algo == "KESSG" || algo == "KESMC" || algo == "BTRA";
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<unsigned long>& held = step.getHeldAtSolution();
  const unsigned long parameters =
      dimension > held.size() ? dimension - held.size() : 0;
  const unsigned long items = estimationResult.numberOfIndividuals;
  if (simpleBounds && par->getBTRExactHessian() == 0 && items > 0 &&
      items <= parameters) {
    slow.bhhhRankShort = true;
    slow.items = items;
    slow.parameters = parameters;
    slow.itemsOwn = qelNearlyFlatMessages::rowsOwn(items != 1);
  }
  if (par->getgevAutomaticScalingOfLinearUtility() != 0 || utility == NULL ||
      !utility->isLinearUtilitiesSection()) {
    return slow;
  }
  const qelVariables units = step.getUnitsAtSolution();
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long i = 0; i < units.size(); ++i) {
    if (std::binary_search(held.begin(), held.end(), i)) continue;
    if (!(units[i] > 0.0) || !std::isfinite(units[i])) continue;
    if (slow.smallest.name.empty() || units[i] < slow.smallest.standardError) {
      slow.smallest.name = spec->getEstimatedParameterName(i);
      slow.smallest.standardError = units[i];
    }
    if (slow.largest.name.empty() || units[i] > slow.largest.standardError) {
      slow.largest.name = spec->getEstimatedParameterName(i);
      slow.largest.standardError = units[i];
    }
  }
  slow.scalesApart =
      !slow.smallest.name.empty() &&
      slow.largest.standardError >=
          qelNotMaximumAdvice::farScales * slow.smallest.standardError;
  return slow;
}
