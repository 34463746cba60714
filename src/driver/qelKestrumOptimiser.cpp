// The run driver's optimiser: the choice of the algorithm named by the
// setting gevAlgo, built on the maximum-likelihood problem from the
// starting point, and its run with the record of how it ended.

#include <cmath>
#include <sstream>

#include "qelAbsTime.h"
#include "qelAlgorithmNames.h"
#include "qelCfsqp.h"
#include "qelDisplay.h"
#include "qelDonlp2.h"
#include "qelErrMiscError.h"
#include "qelFastKestrum.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelScaledProblem.h"
#include "qelSimBasedMaxLikeOptimization.h"
#include "qelSingularTrustRegion.h"
#include "qelSolvOpt.h"
#include "qelStringUtils.h"
#include "qelTimeInterval.h"
#include "trBasicTrustRegionAlgo.h"
#include "trNonLinearAlgo.h"
#include "trSimBasedSimpleBoundsAlgo.h"
#include "trSimpleBoundsAlgo.h"

namespace {

const char* const simpleBoundsConstraintText =
    "The option gevAlgo=\"KES\" cannot be used in the presence\n\tof non "
    "trivial constraints on the parameters.\n\tUse gevAlgo=\"CFSQP\" or "
    "gevAlgo=\"DONLP2\" instead";

}  // namespace

// The simulation-based optimiser works on the simulated form of the
// problem, with the requested number of draws.
void qelKestrum::createSimulationBasedAlgorithm(const trVector& x0,
                                                qelReal radius,
                                                qelError*& err) {
  simulatedProblem = new qelSimBasedMaxLikeOptimization(
      problem, qelModelSpec::the()->getNumberOfDraws());
  algorithm = new trSimBasedSimpleBoundsAlgo(simulatedProblem, x0, radius, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

qelNonLinearProblem* qelKestrum::optimiserProblem(trVector& x0,
                                                  qelError*& err) {
  scaledProblem.reset();
  // The objective was last evaluated at x0, for the log-likelihood at the
  // start: the curvature that pass computed needs no pass of its own. A
  // compiled estimator gives its own, so that it works in the units of
  // kestrum and takes its path.
  const qelMinimizedFunction* own =
      dynamic_cast<const qelMinimizedFunction*>(minimizedFunction);
  const qelFastKestrum* compiled =
      dynamic_cast<const qelFastKestrum*>(minimizedFunction);
  if (own == NULL && compiled == NULL) return problem;
  const trVector curvature =
      (own != NULL) ? own->servedCurvature() : compiled->servedCurvature();
  const trVector lower = problem->getLowerBounds(err);
  if (err != NULL) return problem;
  const trVector upper = problem->getUpperBounds(err);
  if (err != NULL) return problem;
  // The size of the sample: the log-likelihood of equal shares, computed
  // before the start's pass; the start's own where it has none.
  qelReal information = std::fabs(estimationResult.nullLoglikelihood);
  if (!(information > 0.0) || !std::isfinite(information)) {
    information = std::fabs(estimationResult.initLoglikelihood);
  }
  const trVector scales =
      qelScaledProblem::scalesFrom(curvature, lower, upper, information);
  if (!qelScaledProblem::scalesAny(scales)) return problem;
  scaledProblem.reset(new qelScaledProblem(problem, scales, x0));
  // The variance-covariance step takes its finite differences in the same
  // units.
  problem->setVariableScales(scales);
  std::vector<qelString> names;
  for (unsigned long i = 0; i < scales.size(); ++i) {
    if (scales[i] == 1.0) continue;
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  DETAILED_MESSAGE("The optimiser works on "
                   << joinNames(names)
                   << " in other units: their standard errors at the start, "
                      "times the square root of the sample's size, are far "
                      "from 1");
  x0 = scaledProblem->scaled(x0);
  return scaledProblem.get();
}

trVector qelKestrum::algorithmSolution(qelError*& err) {
  const trVector y = algorithm->getSolution(err);
  return (scaledProblem != nullptr) ? scaledProblem->unscaled(y) : y;
}

void qelKestrum::initAlgorithm(qelError*& err) {
  trVector x0 = qelModelSpec::the()->getEstimatedCoefficients(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelParameters* par = qelParameters::the();
  const qelString algo = par->getgevAlgo();
  const qelReal radius = par->getBTRInitRadius();
  scaledProblem.reset();
  problem->setVariableScales(trVector());
  if (algo == "KESMC" || algo == "KES" || algo == "KESSG") {
    if (problem->nNonTrivialConstraints() > 0) {
      // Then which optimisers take the constraints, and where to say so.
      err = new qelErrMiscError(
          qelString(simpleBoundsConstraintText) +
          ",\n\tor gevAlgo=\"SOLVOPT\": the three take constraints. Set "
          "gevAlgo in the section [GEV] of " +
          qelFileNames::the()->getParFile());
      if (algo == "KESMC") {
        WARNING(err->describe());
      }
      return;
    }
    if (algo == "KESMC" && qelModelSpec::the()->isMixedLogit()) {
      createSimulationBasedAlgorithm(x0, radius, err);
      return;
    }
    qelNonLinearProblem* target = optimiserProblem(x0, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (algo == "KESSG") {
      algorithm = new qelSingularTrustRegion(target, x0, radius, err);
    } else {
      algorithm = new trSimpleBoundsAlgo(target, x0, radius, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
    }
    return;
  }
  if (algo == "KESLS") {
    err = new qelErrMiscError(
        "Algorithm KESLS is not available in this version of KESTRUM");
    WARNING(err->describe());
    return;
  }
  if (algo == "CFSQP") {
    DETAILED_MESSAGE("Use CFSQP");
    qelNonLinearProblem* target = optimiserProblem(x0, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    algorithm = new qelCfsqp(target);
    algorithm->defineStartingPoint(x0);
    return;
  }
  if (algo == "SOLVOPT") {
    DEBUG_MESSAGE("Use SolvOpt algorithm");
    qelNonLinearProblem* target = optimiserProblem(x0, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    algorithm = new qelSolvOpt(target);
    algorithm->defineStartingPoint(x0);
    return;
  }
  if (algo == "DONLP2") {
    DEBUG_MESSAGE("Use DONLP2 algorithm");
    qelNonLinearProblem* target = optimiserProblem(x0, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    algorithm = new qelDonlp2(target);
    algorithm->defineStartingPoint(x0);
    return;
  }
  if (algo == "BTRA") {
    if (problem->nNonTrivialConstraints() > 0) {
      err = new qelErrMiscError(
          "BTRA can only be used when no constraint are defined\nSelect "
          "another algorithm in " +
          qelFileNames::the()->getParFile());
      WARNING(err->describe());
      return;
    }
    DEBUG_MESSAGE("Use BTRA algorithm");
    qelNonLinearProblem* target = optimiserProblem(x0, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    algorithm = new trBasicTrustRegionAlgo(target, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    algorithm->defineStartingPoint(x0);
    return;
  }
  err = new qelErrMiscError(
      qelUnknownAlgorithmText(algo, qelFileNames::the()->getParFile()));
  WARNING(err->describe());
}

void qelKestrum::runAlgorithm(qelError*& err) {
  qelAbsTime start;
  qelAbsTime end;
  start.setTimeOfDay();
  DEBUG_MESSAGE("About to run algorithm: " << algorithm->getName());
  solverFailure.reset();
  qelString diagnostic = algorithm->run(err);
  if (err != NULL) {
    if (!algorithm->failedAtItsPoint()) {
      WARNING(err->describe());
      return;
    }
    // The solver's failure code at the point it reached: that point may
    // still meet the constraints and be a maximum, which the chain judges
    // once it has measured it. The failure's words are the diagnostic, and
    // they are said once, where the chain judges it: as the run's error,
    // or beside the reports that it writes at that point.
    DEBUG_MESSAGE("The optimiser's failure, judged once its point is "
                  "measured: "
                  << err->getComment());
    solverFailure.reset(err);
    err = NULL;
    diagnostic = algorithm->failureWords();
    if (diagnostic.empty()) diagnostic = solverFailure->getComment();
    if (diagnostic.empty()) diagnostic = solverFailure->describe();
  }
  end.setTimeOfDay();
  qelTimeInterval interval(start, end);
  // Printing the interval also writes it on standard output, whatever
  // the level of the message that shows it.
  std::ostringstream printed;
  printed << interval;
  DEBUG_MESSAGE("Run time interval: " << printed.str());
  estimationResult.runTime = interval.getLength();
  estimationResult.diagnostic = diagnostic;
  estimationResult.iterations = algorithm->nbrIter();
  estimationResult.iterationLimitReached = algorithm->reachedIterationLimit();
  GENERAL_MESSAGE("Run time: " << estimationResult.runTime);
}
