// The run driver's variance-covariance step at the reported point
// (qelMaxLikeProblem::computeVarCovar), and what the results take from it
// where coefficients are held at their bounds: the held model's maximum
// as the reported point, or, where no such point reached the optimiser's
// end, the rise that the search met there. Called by analyzeResults
// (qelKestrumResults.cpp) and checkSolutionIsMaximum
// (qelKestrumMaximumCheck.cpp).

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelFileExists.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelTimeInterval.h"
#include "trNonLinearAlgo.h"

qelBoolean qelKestrum::computeVarianceCovariance(trVector& x,
                                                qelBoolean* robustComputed,
                                                qelError*& err) {
  *robustComputed = qelFALSE;
  estimationResult.boundActive = qelFALSE;
  estimationResult.activeBoundsText.clear();
  estimationResult.activeBoundsMany = false;
  using Shown = qelEstimationResult::ShownPoint;
  estimationResult.shownPoint =
      reportsStart ? Shown::Start
                   : (reportsProjection ? Shown::Projection : Shown::End);
  // The estimates' block of the inverse of the bordered matrix (whose
  // order getSizeOfVarCovar() is 5 n at least), all that the results read.
  delete varCovarMatrix;
  varCovarMatrix = new qelMyMatrix(dimension, dimension);
  delete robustVarCovarMatrix;
  robustVarCovarMatrix = new qelMyMatrix(dimension, dimension);
  qelMyMatrix* robustTarget = NULL;
  qelBoolean computed = qelFALSE;
  const qelString stopFile = qelParameters::the()->getgevStopFileName();
  if (boundRefusal == nullptr &&
      (qelFileExists()(stopFile) || interruptedRun)) {
    // The estimates are those of the last accepted point: the reports show
    // them without standard errors.
    WARNING("KESTRUM has been interrupted by the user.\n\tThe "
            "variance-covariance matrix is not computed");
  } else {
    DEBUG_MESSAGE("Compute variance-covariance matrix");
    // Kept only when no constraint is active at x.
    if (problem->isRobustMatrixPossible()) {
      robustTarget = robustVarCovarMatrix;
    }
    qelAbsTime start;
    start.setTimeOfDay();
    if (boundRefusal != nullptr) {
      // BTRA's end lies beyond its box by more than a point on the bound
      // may (projectOntoConstraints): no point outside the box is
      // measured, and that refusal is the step's error.
      err = boundRefusal.release();
    } else {
      computed = problem->computeVarCovar(
          &x, varCovarMatrix, robustTarget, &estimationResult.eigenVectors,
          &estimationResult.smallestSingularValue, err);
    }
    qelAbsTime end;
    end.setTimeOfDay();
    qelTimeInterval interval(start, end);
    // Printing the interval also writes it on standard output, whatever
    // the level of the message that shows it.
    std::ostringstream printed;
    printed << interval;
    DEBUG_MESSAGE("Run time interval: " << printed.str());
    GENERAL_MESSAGE("Run time for var/covar computation: "
                    << interval.getLength());
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    estimationResult.isSmallestSingularValueAvailable =
        problem->getVarianceStep().hasSingularValues();
    estimationResult.notIdentified = problem->getVarianceStep().getNotIdentified();
    estimationResult.withheldFigures = problem->getVarianceStep().getWithheld();
    estimationResult.robustImpreciseFigures = problem->getVarianceStep().getRobustImprecise();
    estimationResult.determinedFlatText = problem->getVarianceStep().getDeterminedFlatText();
    DEBUG_MESSAGE("Number of active constraints at the solution: "
                  << problem->getVarianceStep().getActiveConstraintsAtSolution());
    // A coefficient held at a bound that the optimiser left short of it is
    // reported on it, with the log-likelihood there.
    if (problem->getVarianceStep().isPointMovedOntoBounds() &&
        problem->getVarianceStep().getPointAtSolution().size() == x.size()) {
      adoptHeldPoint(x);
    }
    estimationResult.boundActive =
        isBoundActive(x)
            ? qelTRUE
            : qelFALSE;
  }
  *robustComputed = (computed && robustTarget != NULL &&
                     problem->getVarianceStep().isRobustMatrixKept())
                        ? qelTRUE
                        : qelFALSE;
  return computed;
}

bool qelKestrum::isBoundActive(const trVector& x) {
  bool readingMetBound = false;
  for (const qelFlatReading& f : problem->getVarianceStep().getFlatReadings()) {
    readingMetBound = readingMetBound || f.reading.boxed || f.reading.oneSided;
  }
  qelError* err = NULL;
  const trVector lower = problem->getLowerBounds(err);
  const trVector upper = problem->getUpperBounds(err);
  delete err;
  const std::vector<qelNotMaximumAdvice::ActiveBound> on =
      qelNotMaximumAdvice::activeBounds(x, lower, upper);
  std::vector<qelString> named;
  for (const qelNotMaximumAdvice::ActiveBound& b : on) {
    std::ostringstream one;
    one << (named.empty() ? "the " : "") << (b.upper ? "upper" : "lower")
        << " bound " << b.bound << " of "
        << qelModelSpec::the()->getEstimatedParameterName(b.index);
    named.push_back(one.str());
  }
  estimationResult.activeBoundsText = joinNames(named);
  estimationResult.activeBoundsMany = named.size() > 1;
  return qelNotMaximumAdvice::isBoundActive(x, lower, upper,
                                                  readingMetBound);
}

void qelKestrum::adoptHeldPoint(trVector& x) {
  const trVector& held = problem->getVarianceStep().getPointAtSolution();
  const qelReal before = reportedValue;
  qelError* err = NULL;
  const trVector lower = problem->getLowerBounds(err);
  const trVector upper = problem->getUpperBounds(err);
  delete err;
  std::vector<qelString> names;
  std::vector<qelReal> bounds;
  for (unsigned long i : problem->getVarianceStep().getHeldAtSolution()) {
    const bool onBound = (i < lower.size() && held[i] == lower[i]) ||
                         (i < upper.size() && held[i] == upper[i]);
    if (i >= x.size() || !onBound) continue;
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
    bounds.push_back(held[i]);
  }
  x = held;
  reportedPoint = x;
  using Shown = qelEstimationResult::ShownPoint;
  // The point that the step started from, named as the screen names it:
  // where that is the projection or the start, the optimiser's end has a
  // log-likelihood of its own, which the projection's message gives.
  const Shown from = estimationResult.shownPoint;
  const char* const fromName =
      from == Shown::Projection ? "the nearest point that meets the constraints"
      : from == Shown::Start    ? "the starting point"
                                : "the optimiser's point";
  const qelVarianceStep& step = problem->getVarianceStep();
  estimationResult.shownPoint =
      step.isHeldPointAtMaximum()
          ? Shown::Held
          : (step.isHeldPointShortOfMaximum() ? Shown::HeldSteps
                                              : Shown::HeldFollow);
  reportedValue = problem->getVarianceStep().getValueAtSolution();
  estimationResult.loglikelihood = -reportedValue;
  std::ostringstream str;
  str.precision(12);
  const bool one = (names.size() == 1);
  // Both log-likelihoods with the digits that tell the two points apart.
  const std::pair<qelString, qelString> apart =
      writtenApart(-reportedValue, -before);
  str << "With " << joinNames(names) << " held at "
      << (one ? "its bound " : "their bounds");
  if (one) str << bounds.front();
  // The held model's maximum only where its steps reached it; where the
  // optimiser's end was no maximum, the others only followed.
  if (step.isHeldPointAtMaximum()) {
    str << ", the reports give the maximum of the model with "
        << (one ? "it" : "them") << " held";
  } else if (step.isHeldPointShortOfMaximum()) {
    str << ", the reports give the point where the steps of the model with "
        << (one ? "it" : "them")
        << " held stopped, short of its maximum (they gained much less "
           "than they promised)";
  } else {
    str << ", the reports give " << fromName << " taken onto "
        << (one ? "it" : "them")
        << ", the others following as the model with "
        << (one ? "it" : "them") << " held has them follow";
  }
  str << ", whose log-likelihood is " << apart.first << " (" << apart.second
      << " at " << fromName << ")";
  // A move that leaves the log-likelihood as the reports write it only
  // goes to the debug log.
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const qelReal shown =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  if (!names.empty() && std::fabs(reportedValue - before) > shown) {
    GENERAL_MESSAGE(str.str());
  } else {
    DEBUG_MESSAGE(str.str());
  }
}

bool qelKestrum::keepHeldPointRise(bool risenWithoutCurvature) {
  if (problem == NULL) return false;
  const qelReal rise = problem->getVarianceStep().getHeldPointRise();
  if (!(rise > 0.0)) return false;
  if (risenWithoutCurvature || !(rise > estimationResult.rise)) return true;
  const qelVariables& along = problem->getVarianceStep().getHeldPointRiseAlong();
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  std::vector<qelString> names;
  for (unsigned long i = 0; i < along.size(); ++i) {
    if (std::fabs(along[i]) >= threshold) {
      names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
    }
  }
  estimationResult.rise = rise;
  estimationResult.riseAt = 0.0;
  estimationResult.riseAlongNames = joinNames(names);
  return true;
}
