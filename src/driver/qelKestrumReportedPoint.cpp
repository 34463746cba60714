// The point that the run reports once the optimiser stops: its end, taken
// onto its box and constraints (projectOntoConstraints), or the start
// where that was the better point (keepBestPointMet, keepStartIfBetter,
// with the warning of sayIfFinalIsBelowStart), and the multipliers there
// where the optimiser left none that fit it (findMultipliersAtSolution).
// Called by the estimation chain (qelKestrumEstimation.cpp) and the
// analysis of the results (qelKestrumResults.cpp).

#include <iomanip>
#include <sstream>
#include <utility>

#include "qelDisplay.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFinalBelowStart.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "trNonLinearAlgo.h"

namespace {

// The text with which every optimiser ends after it found the stop file.
const char* const interruptedText = "Iterations interrupted by the user";

// Every multiplier that the variance-covariance step and the check of the
// constraints read is there.
bool hasMultipliers(qelNonLinearProblem& p) {
  return p.getLagrangeNonLinEq().size() == p.nNonLinearEq() &&
         p.getLagrangeLinEq().size() == p.nLinearEq() &&
         p.getLagrangeLinIneq().size() == p.nLinearIneq();
}

}  // namespace

void qelKestrum::keepBestPointMet(qelError*& err) {
  reportsStart = false;
  interruptedRun = (estimationResult.diagnostic == interruptedText);
  reportedPoint = algorithmSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  reportedValue = algorithm->getValueSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // A point a little outside its box or off a linear constraint is
  // reported, and compared with the start, as its projection.
  projectOntoConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  finalLoglikelihood = -reportedValue;
  keepStartIfBetter();
  // The point that a failed solver left is judged first: the screen says
  // where its reports are once they are sure to be written
  // (judgeSolverFailure).
  if (solverFailure == nullptr) sayProjection();
}

void qelKestrum::keepStartIfBetter() {
  // An optimiser that works on a penalty or on its own model of the
  // function (SolvOpt, DONLP2) can end below the point it started from,
  // even from a maximum: the start is then the best point that the run
  // met. A start that misses a constraint pays for meeting it, and is no
  // such point.
  if (!startMeetsConstraints || startingPoint.size() != reportedPoint.size()) {
    return;
  }
  const qelReal initial = estimationResult.initLoglikelihood;
  const qelFinalBelowStart below(
      initial, finalLoglikelihood,
      qelParameters::the()->getgevDecimalDigitsStats());
  if (!below.isBelow()) return;
  reportsStart = true;
  reportedPoint = startingPoint;
  reportedValue = -initial;
  // The figures as the reports give the log-likelihoods, with more
  // decimals where those would write both alike.
  estimationResult.addToDiagnostic(below.endedBelowText(reportsProjection) +
                                   ": the reports give the starting point, "
                                   "the best point it met");
}

void qelKestrum::findMultipliersAtSolution(qelError*& err) {
  // The variance-covariance step forms the Hessian of the Lagrangian with
  // the multipliers of the nonlinear equalities, and the check of the
  // constraints weighs each miss with its multiplier. A solver that failed
  // left none, and the adaptors of SolvOpt and DONLP2 store none for a
  // point that misses a constraint by more than qelFeasibilityTolerance of
  // its size: those of such a point are found here by least squares, as
  // are those of a start that the run reports in place of its final point,
  // or of the projection of that point. An end that boundRefusal refuses
  // is not measured, and needs none.
  if (problem == NULL || interruptedRun || boundRefusal != nullptr) return;
  if (solverFailure == nullptr && !reportsStart && !reportsProjection &&
      hasMultipliers(*problem)) {
    return;
  }
  problem->computeLagrangeMultipliers(reportedPoint, err);
  if (err != NULL && solverFailure != nullptr) {
    // Where they cannot be found, the point cannot be judged: the failure
    // stands.
    delete err;
    err = releaseSolverFailure();
  }
}

void qelKestrum::sayIfFinalIsBelowStart() {
  if (!reportsStart) return;
  // Enough digits that the two log-likelihoods read apart: the drop may
  // lie far below the twelfth digit.
  const std::pair<qelString, qelString> written =
      writtenApart(finalLoglikelihood, estimationResult.initLoglikelihood);
  std::ostringstream str;
  // Where the end missed the constraints, the log-likelihood compared is
  // that of the nearest point that meets them, named as the projection's
  // message names it: the end's own is there.
  str << algorithm->getName()
      << qelFinalBelowStart::endedAt(reportsProjection) << written.first << ", below that of its starting point ("
      << written.second << ") by " << std::setprecision(6)
      << estimationResult.initLoglikelihood - finalLoglikelihood
      << ": the reports give the starting point, whose values are "
      << (startOnEqualities ? "the nearest to those of the model file "
                            : "those of the model file ")
      << qelFileNames::the()->getModFile()
      << (startOnEqualities ? " that meet its equalities" : "")
      << ", the best point that the run met";
  WARNING(str.str());
}
