// The shared simple-bounds trust-region iteration: construction, the loop
// with its log, the Cauchy and subspace phases, acceptance and radius, the
// ends with the bound multipliers, and the result accessors.
#include "trSimpleBoundsCore.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "trBFGS.h"
#include "trBoxGCP.h"
#include "trFunction.h"
#include "trIterationLog.h"
#include "trPrecondCG.h"
#include "trSR1.h"

#define TR_MESSAGE(level, x)                       \
  do {                                             \
    std::ostringstream trMsgStr_;                  \
    trMsgStr_ << x;                                \
    message(level, trMsgStr_.str(), __LINE__);     \
  } while (0)

// The candidate of one iteration and what the ratio needs of it.
struct trSimpleBoundsCore::Trial {
  trVector candidate;
  qelReal value = 0.0;
  bool failed = false;
  qelReal modelValue = 0.0;
  qelReal stepNorm = 0.0;
};

namespace {

const char* const maxIterText = "Maximum number of iterations reached";
const char* const smallRadiusText = "Radius of the trust region is too small";
const char* const convergenceText = "Convergence reached...";
const char* const interruptedText = "Iterations interrupted by the user";

qelReal largestMagnitude(const trVector& v) {
  qelReal m = 0.0;
  for (qelReal c : v) {
    if (std::fabs(c) > m) m = std::fabs(c);
  }
  return m;
}

qelBoolean stopFileExists() {
  return qelFileExists()(qelParameters::the()->getgevStopFileName());
}

}  // namespace

trSimpleBoundsCore::trSimpleBoundsCore(const char* source,
                                       qelNonLinearProblem* problem,
                                       const trVector& x0, qelReal r,
                                       qelError*& err)
    : trNonLinearAlgo(problem),
      termStatus(0),
      objective(NULL),
      solution(x0),
      functionValue(0.0),
      radius(r),
      modelHessian(NULL),
      initSecantUpdate(qelTRUE),
      exactHessian(qelFALSE),
      iterNumber(0),
      interrupted(false),
      messageSource(source),
      preconditionedStep(false),
      preconditionerSwitchedOff(false),
      preconditionerSetting(0) {
  if (err != NULL) {
    // Pending on entry (a variant found its own argument unusable).
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  if (theProblem == NULL) {
    err = new qelErrNullPointer("qelNonLinearProblem");
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  objective = theProblem->getObjective(err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  if (objective == NULL) {
    err = new qelErrNullPointer("trFunction");
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  trVector lower = theProblem->getLowerBounds(err);
  trVector upper = theProblem->getUpperBounds(err);
  if (err == NULL) {
    bounds.reset(new trBounds(lower, upper, err));
  }
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  const qelBoolean feasible = bounds->isFeasible(x0, err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  if (!feasible) {
    TR_MESSAGE(qelImportance::qelWARNING,
               "Initial solution not feasible. Its projection onto the "
               "feasible set is sued instead.");
    solution = bounds->getProjection(x0, err);
    if (err != NULL) {
      TR_MESSAGE(qelImportance::qelWARNING, err->describe());
      return;
    }
  }
  qelParameters* settings = qelParameters::the();
  const qelBoolean offersHessian = objective->isHessianAvailable(err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return;
  }
  exactHessian = (offersHessian && settings->getBTRExactHessian() != 0)
                     ? qelTRUE
                     : qelFALSE;
  const bool cheap = !exactHessian && objective->isCheapHessianAvailable() &&
                     settings->getBTRCheapHessian() != 0;
  if (exactHessian || cheap) {
    const unsigned long n = objective->getDimension(err);
    if (err != NULL) {
      TR_MESSAGE(qelImportance::qelWARNING, err->describe());
      return;
    }
    objectiveHessian.reset(new trHessian(n));
  }
}

trSimpleBoundsCore::~trSimpleBoundsCore() {}

void trSimpleBoundsCore::message(qelImportance::type level,
                                 const qelString& text, long line) const {
  std::ostringstream where;
  where << line << " ";
  qelDisplay::the()->addMessage(qelImportance(level), text, messageSource,
                                where.str());
}

qelString trSimpleBoundsCore::fail(qelError*& err) const {
  TR_MESSAGE(qelImportance::qelWARNING, err->describe());
  return err->describe();
}

// ---------------------------------------------------------------- hooks

bool trSimpleBoundsCore::loopContinues(const Settings& s, qelReal& gmax,
                                       qelError*& err) {
  if (stop(gmax, err)) {
    return false;
  }
  return iterNumber < s.maxIter && radius >= s.minRadius;
}

void trSimpleBoundsCore::onIterationStart(qelError*&) {}

void trSimpleBoundsCore::beforeLoop(qelError*&) {}

void trSimpleBoundsCore::onStart() {}

void trSimpleBoundsCore::onNewModelMatrix(qelError*&) {}

trMatrixVector* trSimpleBoundsCore::reduceModel(
    const std::vector<trBounds::qelActivityStatus>& activity,
    qelError*& err) {
  return modelHessian->getReduced(activity, err);
}

void trSimpleBoundsCore::onSubspaceStep(const trVector&, qelError*&) {}

void trSimpleBoundsCore::onConvergence() {}

bool trSimpleBoundsCore::switchesPreconditionerOff() const { return true; }

bool trSimpleBoundsCore::endsInterruptedRun() const { return true; }

const char* trSimpleBoundsCore::logHeader() const {
  return trIterationLog::header();
}

void trSimpleBoundsCore::writeLineHead(std::ostream& line, qelReal gmax) {
  trIterationLog::writeHead(line, gmax, iterNumber, radius, functionValue);
}

void trSimpleBoundsCore::writeStatus(std::ostream& line,
                                     const qelString& name) {
  trIterationLog::writeStatus(line, name);
}

void trSimpleBoundsCore::reportSolutionAndGradient() const {
  std::ostringstream x;
  x << "Solution = " << solution;
  TR_MESSAGE(qelImportance::qelDETAILED, x.str());
  std::ostringstream g;
  g << "gk=" << gradient;
  TR_MESSAGE(qelImportance::qelDETAILED, g.str());
}

// ------------------------------------------------------------- the run

namespace {

// Puts BTRUsePreconditioner back when a run that switched it off ends, on
// every way out of the run.
class PreconditionerRestore {
 public:
  PreconditionerRestore(bool& switchedOff, long& value)
      : switchedOff(switchedOff), value(value) {
    switchedOff = false;
  }
  ~PreconditionerRestore() {
    if (switchedOff) {
      qelParameters::the()->setBTRUsePreconditioner(value);
      switchedOff = false;
    }
  }

 private:
  bool& switchedOff;
  long& value;
};

}  // namespace

qelString trSimpleBoundsCore::run(qelError*& err) {
  if (err != NULL) {
    return fail(err);
  }
  qelParameters* p = qelParameters::the();
  Settings s;
  s.eta1 = p->getBTREta1();
  s.eta2 = p->getBTREta2();
  s.gamma2 = p->getBTRGamma2();
  s.increase = p->getBTRIncreaseTRRadius();
  s.maxIter = static_cast<unsigned long>(p->getBTRMaxIter());
  s.minRadius = p->getBTRMinTRRadius();
  PreconditionerRestore restore(preconditionerSwitchedOff,
                                preconditionerSetting);
  interrupted = false;
  if (!startRun(err)) {
    return fail(err);
  }
  s.lower = bounds->getLowerVector();
  s.upper = bounds->getUpperVector();

  iterNumber = 0;
  TR_MESSAGE(qelImportance::qelGENERAL, logHeader());
  preconditionedStep = false;
  beforeLoop(err);
  if (err != NULL) {
    return fail(err);
  }
  qelReal gmax = 0.0;
  while (!interrupted) {
    const bool more = loopContinues(s, gmax, err);
    if (err != NULL) {
      return fail(err);
    }
    if (!more) {
      break;
    }
    iterate(s, gmax, err);
    if (err != NULL) {
      return fail(err);
    }
  }
  return finish(s, err);
}

bool trSimpleBoundsCore::startRun(qelError*& err) {
  if (objective == NULL) {
    err = new qelErrNullPointer("trFunction");
    return false;
  }
  if (bounds == NULL) {
    err = new qelErrNullPointer("trBounds");
    return false;
  }
  if (!objective->isGradientAvailable(err)) {
    if (err == NULL) {
      err = new qelErrMiscError("Gradient is unavailable");
    }
    return false;
  }
  const unsigned long n = objective->getDimension(err);
  if (err != NULL) {
    return false;
  }
  if (solution.size() != n || bounds->getDimension() != n) {
    std::ostringstream str;
    str << "The starting point has " << solution.size()
        << " components, the box " << bounds->getDimension()
        << " and the objective " << n;
    err = new qelErrMiscError(str.str());
    return false;
  }
  // A start given by defineStartingPoint is not checked there: the step
  // box needs a feasible centre.
  if (!bounds->isFeasible(solution, err)) {
    if (err != NULL) {
      return false;
    }
    TR_MESSAGE(qelImportance::qelWARNING,
               "Initial solution not feasible. Its projection onto the "
               "feasible set is sued instead.");
    solution = bounds->getProjection(solution, err);
    if (err != NULL) {
      return false;
    }
  }
  gradient.resize(n);
  lowerBoundsLambda.assign(n, 0.0);
  upperBoundsLambda.assign(n, 0.0);
  qelBoolean success = qelFALSE;
  functionValue =
      objective->getFunctionAndGradient(&solution, &gradient, &success, err);
  if (err != NULL) {
    return false;
  }
  if (!success) {
    err = new qelErrMiscError(
        "Numerical problem in function and gradient evaluation at the "
        "starting point");
    return false;
  }
  onStart();
  trVector none;
  modelHessian = computeHessian(none, none, solution, gradient, err);
  if (err != NULL) {
    return false;
  }
  if (modelHessian != NULL) {
    onNewModelMatrix(err);
    if (err != NULL) {
      return false;
    }
  }
  return true;
}

// One iteration: Cauchy point, free variables, the candidate (subspace
// step, or the Cauchy point itself when nothing is left to improve), the
// ratio and the decision.
void trSimpleBoundsCore::iterate(const Settings& s, qelReal& gmax,
                                 qelError*& err) {
  iterLog.reset(new std::stringstream);
  ++iterNumber;
  writeLineHead(*iterLog, gmax);
  onIterationStart(err);
  // The hook may have rebuilt the model; a finite-difference Hessian
  // stopped by the stop file ends the run as interrupted.
  if (err != NULL || interrupted) return;

  const trVector direction = -gradient;
  trBoxGCP gcp(*bounds, radius, solution, direction, gradient, *modelHessian);
  const trVector cauchyPoint = gcp.computeGCP(err);
  if (err != NULL) return;
  if (cauchyPoint.size() != solution.size()) {
    err = new qelErrMiscError("The generalized Cauchy point is unavailable");
    return;
  }
  qelBoolean success = qelFALSE;
  trVector evaluated = cauchyPoint;
  const qelReal cauchyValue = objective->getFunction(&evaluated, &success, err);
  if (err != NULL) return;
  if (!success) {
    TR_MESSAGE(qelImportance::qelDEBUG, "Error in fct evaluation at the GCP");
  }
  // A failed evaluation is no decrease, whatever value came back.
  if (!success || !(cauchyValue < functionValue)) {
    *iterLog << " - ";
    radius *= s.gamma2;
    endIteration();
    return;
  }

  trVector onBounds = cauchyPoint;
  const std::vector<trBounds::qelActivityStatus> activity =
      bounds->getActivity(onBounds, err);
  if (err != NULL) return;
  trVector freeValues;
  trVector freeGradient;
  for (unsigned long i = 0; i < activity.size(); ++i) {
    if (activity[i] == trBounds::qelFREE) {
      freeValues.push_back(solution[i]);
      freeGradient.push_back(gradient[i]);
    }
  }
  const unsigned long nFree = freeGradient.size();
  const bool optimal =
      nFree == 0 || checkOpt(freeValues, freeGradient, gmax, err);
  if (err != NULL) return;

  Trial trial;
  if (optimal) {
    cauchyCandidate(cauchyPoint, cauchyValue, onBounds, trial, err);
  } else {
    subspaceStep(s, activity, freeGradient, trial, err);
  }
  if (err != NULL) return;
  decide(s, trial, nFree, err);
  if (err != NULL) return;
  endIteration();
}

// The line goes out with the radius the iteration started with; the cap
// shows in the next line.
void trSimpleBoundsCore::endIteration() {
  if (preconditionedStep) {
    *iterLog << " P";
  }
  TR_MESSAGE(qelImportance::qelGENERAL, iterLog->str());
  const qelReal maxRadius = qelParameters::the()->getBTRMaxTRRadius();
  if (radius > maxRadius) radius = maxRadius;
}

// Conjugate gradients on the free variables from the current point, inside
// the step box; the candidate is clamped onto the box as it is formed.
void trSimpleBoundsCore::subspaceStep(
    const Settings& s, const std::vector<trBounds::qelActivityStatus>& activity,
    const trVector& freeGradient, Trial& trial, qelError*& err) {
  trMatrixVector* reduced = reduceModel(activity, err);
  if (err != NULL) return;
  if (reduced == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    return;
  }
  preconditioner.reset();
  qelParameters* p = qelParameters::the();
  if (reduced->providesPreconditionner() &&
      p->getBTRUsePreconditioner() != 0) {
    preconditioner.reset(reduced->createPreconditionner(err));
    if (err != NULL) return;
    preconditionedStep = true;
  } else {
    preconditioner.reset(new trPrecond);
    preconditionedStep = false;
  }
  trBounds stepBox(*bounds, solution, activity, radius, err);
  if (err != NULL) return;
  trPrecondCG solver(freeGradient, reduced, stepBox, preconditioner.get(),
                     err);
  if (err != NULL) return;
  const trPrecondCG::trTermStatus status = solver.run(err);
  if (err != NULL) return;
  writeStatus(*iterLog, solver.getStatusName(status));
  const trVector step = solver.getSolution(err);
  if (err != NULL) return;

  const unsigned long n = solution.size();
  trial.candidate.assign(n, 0.0);
  trVector fullStep(n, 0.0);
  std::size_t k = 0;
  for (unsigned long i = 0; i < n; ++i) {
    if (activity[i] != trBounds::qelFREE) {
      trial.candidate[i] = solution[i];
      continue;
    }
    if (k >= step.size()) {
      std::ostringstream str;
      str << "Inconsistency with activity status."
          << " Subspace solution has only " << step.size() << " elements";
      err = new qelErrMiscError(str.str());
      return;
    }
    const qelReal x = std::min(std::max(solution[i] + step[k], s.lower[i]),
                               s.upper[i]);
    trial.candidate[i] = x;
    fullStep[i] = x - solution[i];
    ++k;
  }
  trial.stepNorm = largestMagnitude(fullStep);
  onSubspaceStep(fullStep, err);
  if (err != NULL) return;

  // decide() asks for the gradient at an accepted candidate: the objective
  // may compute it with the value.
  qelBoolean success = qelFALSE;
  trial.value =
      objective->getFunctionBeforeGradient(&trial.candidate, &success, err);
  if (err != NULL) return;
  if (!success) {
    trial.failed = true;
    trial.value = qelMaxReal;
  }
  trial.modelValue = solver.getValue(err);
  if (err != NULL) return;
  if (switchesPreconditionerOff() &&
      std::fabs(trial.modelValue) <= qelEPSILON) {
    const long use = p->getBTRUsePreconditioner();
    if (use != 0) {
      // A preconditioned model that predicts nothing: the preconditioner is
      // switched off for the rest of the run and the step is rejected.
      if (!preconditionerSwitchedOff) {
        preconditionerSwitchedOff = true;
        preconditionerSetting = use;
      }
      p->setBTRUsePreconditioner(0);
      trial.modelValue = qelMaxReal;
    }
  }
}

// Nothing left to improve on the free variables: the Cauchy point itself
// is the candidate, with its own model change. Rejecting the iteration
// instead would keep a variable that only the Cauchy point puts on its
// bound forever short of it, in ever shorter steps, while its gradient
// component still counts in full in the optimality test: a solution on a
// vertex of the box would end with a too small radius.
void trSimpleBoundsCore::cauchyCandidate(const trVector& cauchyPoint,
                                         qelReal cauchyValue,
                                         const trVector& onBounds,
                                         Trial& trial, qelError*& err) {
  trial.candidate = onBounds;
  trial.value = cauchyValue;
  if (onBounds != cauchyPoint) {
    // The activity moved components onto their bounds: evaluate there.
    qelBoolean success = qelFALSE;
    trial.value =
        objective->getFunctionBeforeGradient(&trial.candidate, &success, err);
    if (err != NULL) return;
    if (!success) {
      trial.failed = true;
      trial.value = qelMaxReal;
    }
  }
  const trVector step = trial.candidate - solution;
  trial.stepNorm = largestMagnitude(step);
  const trVector hs = (*modelHessian)(step, err);
  if (err != NULL) return;
  qelReal gs = 0.0;
  qelReal shs = 0.0;
  for (std::size_t i = 0; i < step.size() && i < hs.size(); ++i) {
    gs += gradient[i] * step[i];
    shs += step[i] * hs[i];
  }
  trial.modelValue = gs + 0.5 * shs;
}

// Ratio, acceptance or rejection, the new model matrix and the radius.
void trSimpleBoundsCore::decide(const Settings& s, const Trial& trial,
                                unsigned long nFree, qelError*& err) {
  qelReal rho = computeRhoK(functionValue, trial.value, trial.modelValue);
  trIterationLog::writeRatio(*iterLog, rho, nFree);
  // A ratio that is not a number neither accepts nor rejects: no mark, and
  // the point and the radius stay. A failed candidate is rejected whatever
  // the model predicted.
  if (std::isnan(rho) && !trial.failed) {
    return;
  }
  bool accepted = !trial.failed && rho >= s.eta1;
  trVector candidateGradient(gradient.size(), 0.0);
  if (accepted) {
    qelBoolean success = qelFALSE;
    trVector point = trial.candidate;
    // The model matrix of an accepted point is the objective's Hessian or
    // BHHH matrix there, which that request keeps; a secant update reads
    // the gradient alone.
    if (objectiveHessian != NULL) {
      objective->getFunctionAndGradient(&point, &candidateGradient, &success,
                                        err);
    } else {
      objective->getGradient(&point, &candidateGradient, &success, err);
    }
    if (err != NULL) return;
    if (!success) {
      TR_MESSAGE(qelImportance::qelDEBUG,
                 "Error in grad eval at the candidate");
      rho = -1.0;
      accepted = false;
    }
  }
  if (!accepted) {
    // A step of no length leaves the radius as it is.
    *iterLog << " - ";
    if (trial.stepNorm > qelEPSILON) {
      radius = s.gamma2 * trial.stepNorm;
    }
    return;
  }
  oldGradient = gradient;
  oldSolution = solution;
  solution = trial.candidate;
  functionValue = trial.value;
  gradient = candidateGradient;
  *iterLog << " +";
  modelHessian = refreshModel(err);
  if (err != NULL) return;
  if (rho >= s.eta2) {
    *iterLog << "+";
    radius = s.increase * radius;
  } else {
    *iterLog << " ";
  }
}

trMatrixVector* trSimpleBoundsCore::refreshModel(qelError*& err) {
  trMatrixVector* m =
      computeHessian(oldSolution, oldGradient, solution, gradient, err);
  if (err == NULL && m != NULL) {
    onNewModelMatrix(err);
  }
  return m;
}

void trSimpleBoundsCore::endOfLoop(const char* text) {
  std::cout.precision(7);
  std::cout << std::endl;
  TR_MESSAGE(qelImportance::qelGENERAL, text);
}

qelString trSimpleBoundsCore::finish(const Settings& s, qelError*& err) {
  iterationLimitReached = qelFALSE;
  if (interrupted) {
    termStatus = 0;
    if (endsInterruptedRun()) {
      endOfLoop(interruptedText);
    }
    return interruptedText;
  }
  int status = 2;
  const char* text = convergenceText;
  if (iterNumber >= s.maxIter) {
    status = 1;
    text = maxIterText;
    iterationLimitReached = qelTRUE;
  } else if (!(radius >= s.minRadius)) {
    status = 3;
    text = smallRadiusText;
  }
  endOfLoop(text);
  termStatus = status;
  if (status == 2) {
    onConvergence();
    storeMultipliers(err);
    if (err != NULL) {
      return fail(err);
    }
  }
  return text;
}

// At a converged point: g_i at an active lower bound, -g_i at an active
// upper bound, 0 elsewhere (grad f - lambdaL + lambdaU = 0), the signs of
// qelNonLinearProblem::computeLagrangeMultipliers: both are non-negative
// at a minimum.
void trSimpleBoundsCore::storeMultipliers(qelError*& err) {
  const std::vector<trBounds::qelActivityStatus> activity =
      bounds->getActivity(solution, err);
  if (err != NULL) return;
  lowerBoundsLambda.assign(solution.size(), 0.0);
  upperBoundsLambda.assign(solution.size(), 0.0);
  for (unsigned long i = 0; i < activity.size() && i < gradient.size(); ++i) {
    if (activity[i] == trBounds::qelLOWER) {
      lowerBoundsLambda[i] = gradient[i];
    } else if (activity[i] == trBounds::qelUPPER) {
      upperBoundsLambda[i] = -gradient[i];
    }
  }
  theProblem->setLagrangeLowerBounds(lowerBoundsLambda, err);
  if (err != NULL) return;
  theProblem->setLagrangeUpperBounds(upperBoundsLambda, err);
}

// ------------------------------------------------- stop and optimality

qelBoolean trSimpleBoundsCore::stop(qelReal& gmax, qelError*& err) {
  if (stopFileExists()) {
    TR_MESSAGE(qelImportance::qelWARNING,
               "Iterations interrupted by the user with the file "
                   << qelParameters::the()->getgevStopFileName());
    interrupted = true;
    return qelTRUE;
  }
  return projectedGradientTest(gmax, err);
}

qelBoolean trSimpleBoundsCore::projectedGradientTest(qelReal& gmax,
                                                     qelError*& err) {
  // The gradient with the components that push a variable out of the box
  // from its bound set to 0. P(x - g) - x would be capped by the distance
  // to the bounds, and with a large |f| (a weighted or a very large sample)
  // pass the relative test at any point of a narrow box.
  const trVector d = bounds->getProjectedGradient(solution, gradient, err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return qelTRUE;
  }
  return checkOpt(solution, d, gmax, err);
}

qelBoolean trSimpleBoundsCore::checkOpt(const trVector& x, const trVector& g,
                                        qelReal& gmax, qelError*&) {
  qelParameters* p = qelParameters::the();
  // BTRTypf with its sign. The run driver stores the log-likelihood at the
  // start there: by its magnitude it would bound the denominator from
  // below, and a run whose |f| falls by orders of magnitude (a very heavy
  // row) would pass the test far from the maximum.
  const qelReal scale =
      qelMax(std::fabs(functionValue), qelReal(p->getBTRTypf()));
  gmax = 0.0;
  bool undefined = false;
  for (std::size_t i = 0; i < g.size() && i < x.size(); ++i) {
    const qelReal q =
        qelMax(1.0, std::fabs(x[i])) * std::fabs(g[i]) / scale;
    if (std::isnan(q)) undefined = true;
    gmax = qelMax(gmax, q);
  }
  if (undefined) {
    gmax = std::numeric_limits<qelReal>::quiet_NaN();
  }
  const qelReal tolerance = p->getBTRTolerance();
  return (!undefined && tolerance > gmax) ? qelTRUE : qelFALSE;
}

qelReal trSimpleBoundsCore::computeRhoK(qelReal f, qelReal fCandidate,
                                        qelReal modelChange) {
  const qelReal c = 10.0 * qelEPSILON;
  const qelReal t = c * qelMax(1.0, std::fabs(f));
  const qelReal num = (fCandidate - f) - t;
  const qelReal den = modelChange - t;
  if (std::fabs(num) < c && std::fabs(den) < c) {
    return 1.0;
  }
  return num / den;
}

// --------------------------------------------------------- the model

bool trSimpleBoundsCore::hessianInterrupted(qelBoolean success) {
  if (!success && stopFileExists()) {
    interrupted = true;
    return true;
  }
  return false;
}

trMatrixVector* trSimpleBoundsCore::computeHessian(
    trVector& previousX, trVector& previousGradient, trVector& currentX,
    trVector& currentGradient, qelError*& err) {
  qelBoolean success = qelFALSE;
  if (objectiveHessian != NULL) {
    if (exactHessian) {
      objective->computeHessian(&currentX, *objectiveHessian, &success, err);
    } else {
      objective->getCheapHessian(&currentX, *objectiveHessian, &success, err);
    }
    if (err != NULL) {
      TR_MESSAGE(qelImportance::qelWARNING, err->describe());
      return NULL;
    }
    if (exactHessian && hessianInterrupted(success)) {
      return NULL;
    }
    if (!success) {
      err = new qelErrMiscError("Numerical problem in hessian computation");
      TR_MESSAGE(qelImportance::qelWARNING, err->describe());
      return NULL;
    }
    return objectiveHessian.get();
  }
  qelParameters* p = qelParameters::the();
  if (initSecantUpdate) {
    initSecantUpdate = qelFALSE;
    secantUpdate.reset();
    if (p->getBTRInitQuasiNewtonWithTrueHessian() != 0) {
      const unsigned long n = objective->getDimension(err);
      if (err != NULL) {
        TR_MESSAGE(qelImportance::qelWARNING, err->describe());
        return NULL;
      }
      trHessian start(n);
      objective->computeHessian(&currentX, start, &success, err);
      if (err != NULL) {
        TR_MESSAGE(qelImportance::qelWARNING, err->describe());
        return NULL;
      }
      if (hessianInterrupted(success)) {
        return NULL;
      }
      if (!success) {
        err = new qelErrMiscError("Numerical problem in hessian computation");
        TR_MESSAGE(qelImportance::qelWARNING, err->describe());
        return NULL;
      }
      if (p->getBTRQuasiNewtonUpdate() == 2) {
        secantUpdate.reset(new trSR1(start.getHybridMatrix(), err));
      } else {
        secantUpdate.reset(new trBFGS(start.getHybridMatrix(), err));
      }
    } else if (p->getBTRQuasiNewtonUpdate() == 2) {
      secantUpdate.reset(new trSR1(solution.size(), err));
    } else {
      secantUpdate.reset(new trBFGS(solution.size(), err));
    }
    if (err != NULL) {
      TR_MESSAGE(qelImportance::qelWARNING, err->describe());
      return NULL;
    }
    return secantUpdate.get();
  }
  if (secantUpdate == NULL) {
    err = new qelErrNullPointer("trSecantUpdate");
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return NULL;
  }
  if (previousX.size() != currentX.size() ||
      previousGradient.size() != currentGradient.size()) {
    // No previous point (a new run on the same object): nothing to update.
    return secantUpdate.get();
  }
  const trVector step = currentX - previousX;
  std::stringstream noLine;
  std::ostream& log = iterLog != NULL ? static_cast<std::ostream&>(*iterLog)
                                      : static_cast<std::ostream&>(noLine);
  secantUpdate->update(step, currentGradient, previousGradient, log, err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return NULL;
  }
  return secantUpdate.get();
}

// ---------------------------------------------------------- accessors

unsigned long trSimpleBoundsCore::nbrIter() { return iterNumber; }

int trSimpleBoundsCore::getTermStatus() const { return termStatus; }

trVector trSimpleBoundsCore::getLowerBoundsLambda() {
  return lowerBoundsLambda;
}

trVector trSimpleBoundsCore::getUpperBoundsLambda() {
  return upperBoundsLambda;
}

void trSimpleBoundsCore::defineStartingPoint(const trVector& x0) {
  solution = x0;
}

trVector trSimpleBoundsCore::getSolution(qelError*& err) {
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return trVector();
  }
  return solution;
}

qelReal trSimpleBoundsCore::getValueSolution(qelError*& err) {
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return 0.0;
  }
  if (objective == NULL) {
    err = new qelErrNullPointer("qelFunction");
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return 0.0;
  }
  qelBoolean success = qelFALSE;
  const qelReal value = objective->getFunction(&solution, &success, err);
  if (err != NULL) {
    TR_MESSAGE(qelImportance::qelWARNING, err->describe());
    return 0.0;
  }
  if (!success) {
    TR_MESSAGE(qelImportance::qelWARNING,
               "Numerical problem in evaluating the function at the solution");
  }
  return value;
}
