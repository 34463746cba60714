// Preconditioned conjugate gradients inside the box of the step.
#include "trPrecondCG.h"

#include <climits>
#include <cmath>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelParameters.h"

namespace {

// Five times the number of variables, saturated at the largest int.
int iterationLimit(unsigned long n) {
  // The limit is tested by division first, so 5 * n is formed only when it fits an int.
  return (n > static_cast<unsigned long>(INT_MAX / 5)) ? INT_MAX
                                                       : static_cast<int>(5 * n);
}

}  // namespace

// On a null H or precond the constructor sets err and returns early, which leaves the zero
// solution, a zero gradient norm and an iteration limit of 0. run() must not be called on such an
// object without looking at err.
trPrecondCG::trPrecondCG(const trVector& gradient, trMatrixVector* H,
                         const trBounds& bounds, const trPrecond* precond,
                         qelError*& err)
    : gradient(gradient),
      H(H),
      precond(precond),
      bounds(bounds),
      statusNames(5),
      maxIter(0),
      status(trUNKNOWN),
      normGradient(0.0),
      fractionGradientRequired(0.0),
      expTheta(0.0),
      solution(gradient.size(), 0.0) {
  if (H == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    WARNING(err->describe());
    return;
  }
  if (precond == NULL) {
    err = new qelErrNullPointer("trPrecond");
    WARNING(err->describe());
    return;
  }
  // Taken once here: run() starts from the zero step, where the residual is the gradient itself,
  // and its tolerance is relative to this norm.
  normGradient = std::sqrt(qelDot(gradient, gradient));
  fractionGradientRequired =
      qelParameters::the()->getTSFractionGradientRequired();
  expTheta = qelParameters::the()->getTSExpTheta();
  maxIter = iterationLimit(gradient.size());
  // The enumerators index this vector of five names, so a new status needs a larger size too. The
  // names are padded to eight characters to keep the log columns aligned.
  statusNames[trUNKNOWN] = "Unknown ";
  statusNames[trNEGCURV] = "NegCurv ";
  statusNames[trOUTTRREG] = "OutTrReg";
  statusNames[trMAXITER] = "MaxIter ";
  statusNames[trCONVERG] = "Converg ";
}

// Minimises the quadratic model over the step, starting from zero. An ending without error goes
// through stopInside or stopAtBoundary, which bring the step back into the box; a failure returns
// trUNKNOWN with err set.
trPrecondCG::trTermStatus trPrecondCG::run(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  const unsigned long n = gradient.size();
  solution.assign(n, 0.0);
  trVector r = gradient;
  if (precond == NULL) {
    err = new qelErrNullPointer("trPrecond");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  if (H == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  qelReal normR = normGradient;
  trVector z = precond->solve(&r, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  trVector p = -z;
  int k = 0;
  qelReal rho = qelDot(r, z);
  // Counts consecutive trial points outside the box; a feasible one sets it back to 0.
  unsigned int outside = 0;
  trVector trial(n);
  while (true) {
    // A NaN norm would fail the comparison with the tolerance below, and the loop would go on with
    // useless numbers.
    if (!std::isfinite(normR)) {
      err = new qelErrNumerical(
          "Residual of the conjugate gradients is not finite");
      WARNING(err->describe());
      return trUNKNOWN;
    }
    // The smaller factor wins, so the demand tightens near a solution: with fraction 0.1 and
    // exponent 0.5, a norm of 4 gives 0.1 * 4 = 0.4, and a norm of 1e-4 gives 0.01 * 1e-4 = 1e-6.
    // For a zero gradient the zero step is returned at once.
    const qelReal tolerance =
        qelMin(fractionGradientRequired, std::pow(normGradient, expTheta)) *
        normGradient;
    if (normR <= tolerance) {
      // k can be maxIter + 1 here, because the limit is tested before k is raised: with a limit of
      // 10, an eleventh product is still made, and a residual that gets small only then is
      // reported as trMAXITER.
      return stopInside((k <= maxIter) ? trCONVERG : trMAXITER, err);
    }
    if (k > maxIter) {
      return stopInside(trMAXITER, err);
    }
    ++k;
    const trVector q = (*H)(p, err);
    if (err != NULL) {
      WARNING(err->describe());
      return trUNKNOWN;
    }
    const qelReal kappa = qelDot(p, q);
    // Must come before the sign test: a NaN is not <= 0.0 and would pass into alpha and the step.
    if (std::isnan(kappa)) {
      err = new qelErrNumerical(
          "Curvature of the conjugate gradients is not a number");
      WARNING(err->describe());
      return trUNKNOWN;
    }
    // Without positive curvature the model has no minimum along p, so the step follows p to the
    // edge of the box.
    if (kappa <= 0.0) {
      return stopAtBoundary(p, trNEGCURV, err);
    }
    // Exact minimiser of the model along p: rho = 4 and kappa = 2 give a step length of 2.
    const qelReal alpha = rho / kappa;
    for (unsigned long i = 0; i < n; ++i) {
      trial[i] = solution[i] + alpha * p[i];
    }
    const qelBoolean feasible = bounds.isFeasible(trial, err);
    if (err != NULL) {
      WARNING(err->describe());
      return trUNKNOWN;
    }
    if (feasible) {
      outside = 0;
    } else {
      ++outside;
      const unsigned int accepted = static_cast<unsigned int>(
          qelParameters::the()->getBTRUnfeasibleCGIterations());
      // With a setting of 3, two infeasible trials in a row are accepted and the third ends the
      // run; with 0 or 1 the first one does. The rejected trial is dropped, and the ray starts
      // from the last accepted solution.
      if (accepted <= outside) {
        return stopAtBoundary(p, trOUTTRREG, err);
      }
    }
    // From here solution may lie outside the box until one of the stop methods projects it.
    solution = trial;
    for (unsigned long i = 0; i < n; ++i) {
      // The recurrence reuses q = Hp, which saves a second product with H in each pass.
      r[i] += alpha * q[i];
    }
    normR = std::sqrt(qelDot(r, r));
    z = precond->solve(&r, err);
    if (err != NULL) {
      WARNING(err->describe());
      return trUNKNOWN;
    }
    const qelReal rhoNext = qelDot(r, z);
    // Needs the old rho, so it comes before the overwrite; this ratio keeps the new direction
    // conjugate to the previous one with respect to H.
    const qelReal beta = rhoNext / rho;
    rho = rhoNext;
    for (unsigned long i = 0; i < n; ++i) {
      p[i] = -z[i] + beta * p[i];
    }
  }
}

// Solution and status change only after the calls on the box have succeeded, so a failure leaves
// the last iterate in place.
trPrecondCG::trTermStatus trPrecondCG::stopAtBoundary(const trVector& p,
                                                      trTermStatus ending,
                                                      qelError*& err) {
  // An accepted trial point outside the box is first brought back onto it,
  // so that the ray starts from a feasible point.
  const qelBoolean feasible = bounds.isFeasible(solution, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  trVector start = feasible ? solution : bounds.getProjection(solution, err);
  trVector end(solution.size());
  bounds.getMaxStep(start, p, &end, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  solution = end;
  status = ending;
  return ending;
}

// Ends a run that stops at its current iterate instead of following a ray; that iterate may be one
// of the tolerated infeasible points, hence the projection.
trPrecondCG::trTermStatus trPrecondCG::stopInside(trTermStatus ending,
                                                  qelError*& err) {
  const qelBoolean feasible = bounds.isFeasible(solution, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  if (!feasible) {
    solution = bounds.getProjection(solution, err);
  }
  return ending;
}

qelString trPrecondCG::getStatusName(trTermStatus s) const {
  const unsigned int index = static_cast<unsigned int>(s);
  // A value beyond the five names gives an empty string instead of an access out of range.
  return (index < statusNames.size()) ? statusNames[index] : qelString();
}

trPrecondCG::trTermStatus trPrecondCG::getTermStatus(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  return status;
}

trVector trPrecondCG::getSolution(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  return solution;
}

qelReal trPrecondCG::getValue(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (H == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    WARNING(err->describe());
    return 0.0;
  }
  // Evaluated at the final step, after any projection, so it is the model change of the step that
  // getSolution() returns.
  return H->quadraticModel(gradient, solution, err);
}
