// The unconstrained trust-region optimiser: construction, start-up at the
// starting point, the iterations with their log, the stopping test and the
// answers to the optimiser interface.
#include "trBasicTrustRegionAlgo.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "trBasicTrustRegionLog.h"
#include "trTointSteihaug.h"

namespace {

// Minimises an objective without constraints. run evaluates the starting point, prepares a model
// matrix, and repeats iterate until the relative gradient is small, the iteration limit is reached
// or the radius is too low. iterate compares the real change of the objective with the change the
// model predicts, then either moves and calls refreshModel, or shrinks the radius. Between
// iterations, solution, functionValue, gradient and the matrix behind hessian belong to the same
// point. Helpers signal failure by returning false with err set, which run turns into the unknown
// ending.
const char* const unknownEnd = "UNKNOWN";
const char* const convergenceEnd = "Convergence reached...";
const char* const maxIterEnd = "Maximum number of iterations reached";
const char* const smallRadiusEnd = "Radius of the trust region is too small";

}  // namespace

// The starting point is not known here, so solution stays empty and defineStartingPoint must be
// called before run.
trBasicTrustRegionAlgo::trBasicTrustRegionAlgo(qelNonLinearProblem* problem,
                                               qelError*& err)
    : trNonLinearAlgo(problem),
      objective(NULL),
      termStatus(0),
      functionValue(0.0),
      radius(0.0),
      hessian(NULL),
      iterCount(0) {
  if (problem == NULL) {
    fail(new qelErrNullPointer("qelNonLinearProblem"), err);
    return;
  }
  objective = problem->getObjective(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (objective == NULL) {
    fail(new qelErrNullPointer("trFunction"), err);
    return;
  }
  // The initial radius comes from the parameters here, while the other constructor receives it
  // from its caller.
  radius = qelReal(qelParameters::the()->getBTRInitRadius());
  gradient.assign(objective->getDimension(err), 0.0);
  createExactHessian(err);
}

// Works on a bare function without a problem object. The gradient is sized from x0, so x0 must
// have the dimension of the objective.
trBasicTrustRegionAlgo::trBasicTrustRegionAlgo(trFunction* f,
                                               const trVector& x0,
                                               qelReal radius, qelError*& err)
    : trNonLinearAlgo(NULL),
      objective(f),
      termStatus(0),
      solution(x0),
      functionValue(0.0),
      gradient(x0.size(), 0.0),
      radius(radius),
      hessian(NULL),
      iterCount(0) {
  if (objective == NULL) {
    fail(new qelErrNullPointer("trFunction"), err);
    return;
  }
  createExactHessian(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trBasicTrustRegionAlgo::~trBasicTrustRegionAlgo() {
  // hessian owns nothing. It points into trueHessian or quasiNewton, so it is cleared before they
  // are released.
  hessian = NULL;
  trueHessian.reset();
  quasiNewton.reset();
  preconditioner.reset();
}

// Decides at construction which kind of matrix the object uses. If the objective has no Hessian or
// the parameter turns it off, trueHessian stays empty, and run takes that as the sign to build a
// BFGS matrix.
void trBasicTrustRegionAlgo::createExactHessian(qelError*& err) {
  if (!objective->isHessianAvailable(err)) {
    return;
  }
  if (qelParameters::the()->getBTRExactHessian() == 0) {
    return;
  }
  trueHessian.reset(new trHessian(objective->getDimension(err)));
  hessian = trueHessian.get();
}

// err is overwritten, not chained, so the last failure is the one the caller sees.
void trBasicTrustRegionAlgo::fail(qelError* newError, qelError*& err) {
  err = newError;
  WARNING(err->describe());
}

int trBasicTrustRegionAlgo::getTermStatus() const { return termStatus; }

// ---------------------------------------------------------------------------
// run

qelString trBasicTrustRegionAlgo::run(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return unknownEnd;
  }
  qelParameters* p = qelParameters::the();
  // The parameters are copied once, so these thresholds stay fixed during a run even if the shared
  // parameter object changes.
  RunSettings settings;
  settings.eta1 = qelReal(p->getBTREta1());
  settings.eta2 = qelReal(p->getBTREta2());
  settings.gamma2 = qelReal(p->getBTRGamma2());
  settings.increase = qelReal(p->getBTRIncreaseTRRadius());
  settings.maxIter = p->getBTRMaxIter();
  settings.minRadius = qelReal(p->getBTRMinTRRadius());

  if (objective == NULL) {
    fail(new qelErrNullPointer("trFunction"), err);
    return unknownEnd;
  }
  qelBoolean success = qelTRUE;
  std::unique_ptr<trHessian> startHessian;
  if (!startUp(&success, startHessian, err)) {
    return unknownEnd;
  }
  // With an exact Hessian the test stops at its first half, since hessian was already set at
  // construction. Otherwise the matrix must exist before choosePreconditioner, which dereferences
  // hessian.
  if (!trueHessian && !createQuasiNewton(startHessian, err)) {
    return unknownEnd;
  }
  if (!choosePreconditioner(err)) {
    return unknownEnd;
  }

  iterCount = 0;
  GENERAL_MESSAGE(trBasicTrustRegionLog::header());
  // Buffers of the candidate, its gradient and the gradient before an
  // accepted step, sized once for the whole run.
  const unsigned long n = solution.size();
  trVector candidate(n, 0.0);
  trVector candidateGradient(n, 0.0);
  trVector oldGradient(n, 0.0);
  // A point whose steps are lost in the rounding of its coordinates or of
  // the objective (a maximum that the relative-gradient test does not see
  // in the units of the variables) shrinks the radius at each rejection;
  // without a floor, the radius reaches 0 and every ratio is 0 / 0.
  const auto radiusLeft = [&]() {
    return radius >= settings.minRadius && radius > 0.0;
  };
  bool converged = false;
  // stop comes first in the condition because it also writes the gmax that opens the log line. The
  // last gmax therefore stands alone on its line, which endLog closes.
  while (!(converged = stop(err)) && iterCount < settings.maxIter &&
         radiusLeft()) {
    if (!iterate(settings, &success, candidate, candidateGradient,
                 oldGradient, err)) {
      return unknownEnd;
    }
  }
  trBasicTrustRegionLog::endLog(std::cout);
  // The limit is tested before converged, so a run that uses its last allowed iteration reports
  // the limit.
  iterationLimitReached = (iterCount == settings.maxIter) ? qelTRUE : qelFALSE;
  if (iterationLimitReached) {
    DEBUG_MESSAGE(maxIterEnd);
    return maxIterEnd;
  }
  if (!converged) {
    DEBUG_MESSAGE(smallRadiusEnd);
    return smallRadiusEnd;
  }
  DEBUG_MESSAGE(convergenceEnd);
  return convergenceEnd;
}

// Evaluates value, gradient and, where needed, Hessian at solution. startHessian is filled when
// there is no exact Hessian but the parameters ask for the secant matrix to start from the true
// one; otherwise it stays empty.
bool trBasicTrustRegionAlgo::startUp(qelBoolean* success,
                                     std::unique_ptr<trHessian>& startHessian,
                                     qelError*& err) {
  functionValue = objective->getFunction(&solution, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  // A failed evaluation is an error here because there is no earlier point to fall back on. In
  // iterate, a failed candidate is merely rejected.
  if (!*success) {
    fail(new qelErrMiscError(
             "Numerical problem during function computation at the "
             "starting point"),
         err);
    return false;
  }
  if (!objective->isGradientAvailable(err)) {
    fail(new qelErrMiscError("Gradient is unavailable"), err);
    return false;
  }
  // The start's Hessian is read next when it is exact or starts the
  // secant update: the request that keeps the matrices of its evaluation.
  if (trueHessian ||
      qelParameters::the()->getBTRInitQuasiNewtonWithTrueHessian() != 0) {
    objective->getFunctionAndGradient(&solution, &gradient, success, err);
  } else {
    objective->getGradient(&solution, &gradient, success, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (!*success) {
    fail(new qelErrMiscError(
             "Numerical problem during gradient computation at the "
             "starting point"),
         err);
    return false;
  }
  trHessian* target = trueHessian.get();
  if (target != NULL) {
    DEBUG_MESSAGE("Use exact hessian");
  } else {
    // Nothing more is needed: with startHessian empty, createQuasiNewton builds its matrix from
    // the dimension alone.
    if (qelParameters::the()->getBTRInitQuasiNewtonWithTrueHessian() == 0) {
      return true;
    }
    const unsigned long n = objective->getDimension(err);
    startHessian.reset(new trHessian(n));
    target = startHessian.get();
  }
  objective->computeHessian(&solution, *target, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    startHessian.reset();
    return false;
  }
  if (!*success) {
    fail(new qelErrMiscError(
             "Numerical problem during hessian computation at the "
             "starting point"),
         err);
    startHessian.reset();
    return false;
  }
  if (trueHessian) {
    DEBUG_MESSAGE("True hessian used");
  }
  return true;
}

// Builds the BFGS matrix from startHessian if it is present, or else from the size of the point.
// The start matrix is released in both cases.
bool trBasicTrustRegionAlgo::createQuasiNewton(
    std::unique_ptr<trHessian>& startHessian, qelError*& err) {
  // A second run on the same object starts from a new matrix.
  hessian = NULL;
  quasiNewton.reset();
  if (startHessian) {
    quasiNewton.reset(new trBFGS(startHessian->getHybridMatrix(), err));
  } else {
    quasiNewton.reset(new trBFGS(solution.size(), err));
  }
  hessian = quasiNewton.get();
  startHessian.reset();
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  DEBUG_MESSAGE("BFGS used");
  return true;
}

// Must run again whenever the model matrix changes, because the preconditioner is derived from it.
// After a rejected step the matrix is unchanged and the present one still fits.
bool trBasicTrustRegionAlgo::choosePreconditioner(qelError*& err) {
  preconditioner.reset();
  if (hessian->providesPreconditionner() &&
      qelParameters::the()->getBTRUsePreconditioner() != 0) {
    preconditioner.reset(hessian->createPreconditionner(err));
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    // A matrix that announces a preconditioner but returns NULL is an error, not a reason to use
    // the default below.
    if (!preconditioner) {
      fail(new qelErrNullPointer("trPrecond"), err);
      return false;
    }
    return true;
  }
  // The plain trPrecond is the default, so the solver receives an object whenever this method
  // succeeds.
  preconditioner.reset(new trPrecond());
  return true;
}

// The ratio is not guarded: over a model value that is 0 or positive, a
// ratio of at least eta1 means that f rose, and such a step is refused.
bool trBasicTrustRegionAlgo::isAccepted(qelReal modelValue, qelReal ratio,
                                        qelReal eta1) {
  return modelValue < 0.0 && ratio >= eta1;
}

// Performs one iteration and writes the rest of its log line. The three vectors are work space
// owned by run. Returning false means the run must end, while a rejected step still returns true.
bool trBasicTrustRegionAlgo::iterate(const RunSettings& settings,
                                     qelBoolean* success, trVector& candidate,
                                     trVector& candidateGradient,
                                     trVector& oldGradient, qelError*& err) {
  std::ostream& log = std::cout;
  ++iterCount;
  trBasicTrustRegionLog::writeIterationHead(log, iterCount, radius);

  trTointSteihaug solver(&gradient, hessian, radius, preconditioner.get(),
                         err);
  const trTointSteihaug::trTermStatus status = solver.run(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  trBasicTrustRegionLog::writeStatus(log, solver.getStatusName(status));

  // The step is kept as a separate vector because refreshModel needs it after solution has moved.
  const trVector step = solver.getSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  // The loop below indexes three vectors by the length of the step, so a mismatch has to stop
  // here.
  if (step.size() != solution.size() || candidate.size() != solution.size()) {
    std::ostringstream str;
    str << "Incompatible sizes between the point (" << solution.size()
        << ") and the step (" << step.size() << ")";
    fail(new qelErrMiscError(str.str()), err);
    return false;
  }
  for (unsigned long i = 0; i < step.size(); ++i) {
    candidate[i] = solution[i] + step[i];
  }

  // The gradient is asked for at an accepted candidate: the objective may
  // compute it with the value.
  qelReal candidateValue =
      objective->getFunctionBeforeGradient(&candidate, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (!*success) {
    // A candidate that cannot be evaluated gets the largest value. With a negative model value the
    // ratio becomes hugely negative, so the step is refused and the radius shrinks.
    candidateValue = qelMaxReal;
  }
  trBasicTrustRegionLog::writeCandidateValue(log, candidateValue);

  const qelReal modelValue = solver.getValue(err);
  // Real change over predicted change. With f falling from 10 to 8 and a model value of -2.5, the
  // ratio is -2 / -2.5 = 0.8. A ratio near 1 means that the model predicted well.
  const qelReal ratio = (candidateValue - functionValue) / modelValue;
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  trBasicTrustRegionLog::writeRatio(log, ratio);

  bool moved = false;
  if (isAccepted(modelValue, ratio, settings.eta1)) {
    trBasicTrustRegionLog::writeAccepted(log);
    // refreshModel reads the exact Hessian of an accepted point.
    if (trueHessian) {
      objective->getFunctionAndGradient(&candidate, &candidateGradient,
                                        success, err);
    } else {
      objective->getGradient(&candidate, &candidateGradient, success, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    // A candidate without a gradient is rejected, whatever eta1 is: the
    // point, the gradient and the matrices stay.
    if (*success) {
      // The order of the swaps matters: the old gradient is saved before the new one takes its
      // place. Swapping copies no elements and leaves the buffers at full size for the next
      // iteration.
      oldGradient.swap(gradient);
      gradient.swap(candidateGradient);
      solution.swap(candidate);
      functionValue = candidateValue;
      moved = true;
    }
  }

  if (!moved) {
    trBasicTrustRegionLog::writeRejected(log);
    // The new radius follows the length of the step, not the old radius. With radius 4, a step of
    // norm 1 and gamma2 = 0.5, it becomes 0.5. Scaling the radius to 2 would leave the same
    // refused step inside the region.
    radius = settings.gamma2 * solver.getNormStep();
  } else {
    // The matrix is refreshed after the swaps, since it must belong to the new point. A ratio from
    // eta1 up to but not including eta2 keeps the radius as it is.
    if (!refreshModel(step, oldGradient, success, err)) {
      return false;
    }
    if (ratio >= settings.eta2) {
      trBasicTrustRegionLog::writeIncreased(log);
      radius *= settings.increase;
    }
  }
  const qelReal maxRadius = qelReal(qelParameters::the()->getBTRMaxTRRadius());
  // The cap is applied after either branch. A radius of 8 doubled to 16 under a maximum of 10
  // becomes 10.
  if (radius > maxRadius) {
    radius = maxRadius;
  }
  trBasicTrustRegionLog::endLine(log);
  return true;
}

// Expects solution and gradient to hold the accepted point already, and oldGradient the gradient
// before the step. The exact Hessian is computed anew, while BFGS is corrected from the step and
// the two gradients.
bool trBasicTrustRegionAlgo::refreshModel(const trVector& step,
                                          const trVector& oldGradient,
                                          qelBoolean* success,
                                          qelError*& err) {
  if (trueHessian) {
    objective->computeHessian(&solution, *trueHessian, success, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    // The point has already moved, so the old Hessian no longer belongs to it and the run cannot
    // simply reject the step.
    if (!*success) {
      fail(new qelErrMiscError("Numerical error in hessian computation"),
           err);
      return false;
    }
  } else {
    if (!quasiNewton) {
      fail(new qelErrNullPointer("trBFGS"), err);
      return false;
    }
    quasiNewton->update(step, gradient, oldGradient, std::cout, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
  }
  return choosePreconditioner(err);
}

// ---------------------------------------------------------------------------
// Stopping test and the rest of the optimiser interface

qelBoolean trBasicTrustRegionAlgo::stop(qelError*&) {
  const qelReal typf = qelReal(qelParameters::the()->getBTRTypf());
  // typf keeps the denominator from becoming tiny when the objective is close to 0.
  const qelReal denominator = qelMax(std::fabs(functionValue), typf);
  qelReal gmax = 0.0;
  bool undefined = false;
  for (unsigned long i = 0; i < gradient.size(); ++i) {
    const qelReal xi = (i < solution.size()) ? solution[i] : 0.0;
    const qelReal scale = qelMax(1.0, std::fabs(xi));
    // Measures relative change, so that the units of variables and objective matter less. With x =
    // (10, 0.5), gradient (0.01, 0.02), f = 4 and typf = 1, the terms are 10 * 0.01 / 4 = 0.025
    // and 1 * 0.02 / 4 = 0.005, and gmax is 0.025.
    const qelReal term = (scale * std::fabs(gradient[i])) / denominator;
    // Comparisons with NaN are false, so a maximum could lose it. The flag makes sure that an
    // undefined gradient does not pass as convergence.
    if (std::isnan(term)) {
      undefined = true;
    }
    gmax = qelMax(gmax, term);
  }
  if (undefined) {
    gmax = std::numeric_limits<qelReal>::quiet_NaN();
  }
  trBasicTrustRegionLog::writeGmax(std::cout, gmax);
  const qelReal tolerance = qelReal(qelParameters::the()->getBTRTolerance());
  // The comparison is strict: a gmax equal to the tolerance does not stop the run.
  return (!undefined && tolerance > gmax) ? qelTRUE : qelFALSE;
}

// Rejected steps are counted too, since iterate increments the counter before it tries a step.
unsigned long trBasicTrustRegionAlgo::nbrIter() {
  return static_cast<unsigned long>(iterCount);
}

trVector trBasicTrustRegionAlgo::getSolution(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  return solution;
}

qelReal trBasicTrustRegionAlgo::getValueSolution(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (objective == NULL) {
    fail(new qelErrNullPointer("qelFunction"), err);
    return 0.0;
  }
  qelBoolean success = qelTRUE;
  // The objective is evaluated again at solution, so this call costs one evaluation and does not
  // read the stored functionValue.
  const qelReal value = objective->getFunction(&solution, &success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  // A numerical failure gives a warning and leaves err unset, so the caller still receives the
  // value returned by the objective.
  if (!success) {
    WARNING("**** Numerical problem in function evaluation");
  }
  return value;
}

trVector trBasicTrustRegionAlgo::getLowerBoundsLambda() {
  WARNING("Not yet implemented");
  return trVector(solution.size(), 0.0);
}

trVector trBasicTrustRegionAlgo::getUpperBoundsLambda() {
  WARNING("Not yet implemented");
  return trVector(solution.size(), 0.0);
}

void trBasicTrustRegionAlgo::defineStartingPoint(const trVector& x0) {
  // run moves this same vector, so a second run without a new starting point continues from where
  // the last one ended.
  solution = x0;
}

qelString trBasicTrustRegionAlgo::getName() { return "BTRA"; }
