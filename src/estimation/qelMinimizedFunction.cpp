// The minimised objective: minus the sample log-likelihood over the
// estimation vector, its gradient, BHHH matrix and Hessian, with the
// one-point cache of its last result.

#include "qelMinimizedFunction.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelLikelihood.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSecondDerivatives.h"
#include "trHessian.h"

namespace {

// Logs the error as it builds it, so callers that store the result in err can return without a
// WARNING of their own.
qelError* nullPointer(const char* type) {
  qelError* e = new qelErrNullPointer(type);
  WARNING(e->describe());
  return e;
}

// Whole-vector equality; a NaN element never matches.
bool samePoint(const trVector& a, const trVector& b) {
  // The sizes must agree before the loop, which indexes b with the bounds of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // There is no tolerance: a difference in the last bit makes another point and costs a new
    // evaluation.
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

qelError* sizeMismatch(const trVector* x, const trVector* grad) {
  std::ostringstream str;
  str << "Incompatible sizes between x (" << x->size() << ") and grad ("
      << grad->size() << ")";
  return new qelErrMiscError(str.str());
}

}  // namespace

// The model specification must be complete before construction, because the matrix sizes and the
// choice of an analytic Hessian are taken from it here, once. The flags and derivative buffers
// wait for the first gradient request instead. The likelihood pointer is stored unchecked; the
// evaluations test it for null.
qelMinimizedFunction::qelMinimizedFunction(qelLikelihood* l)
    : likelihood(l), firstTime(qelTRUE), computeMuDerivative(qelFALSE),
      muDerivative(0.0), computeBhhh(qelTRUE), cacheValid(qelFALSE),
      lastNbrDraws(0), lastValue(qelMaxReal), lastSuccess(qelFALSE),
      lastFailedRowId(qelBadId) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  bhhh.assign(n, qelVariables(n, 0.0));
  // The analytic Hessian needs all three conditions: a simple MNL model, a nonzero BTRExactHessian
  // parameter and a fixed mu. If one fails, both pointers stay empty and computeHessian turns to
  // finite differences.
  if (spec->isSimpleMnlModel() &&
      qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed()) {
    secondDerivatives.reset(new qelSecondDerivatives(spec->getNbrTotalBeta()));
    trueHessian.reset(new trHessian(n));
    trueHessian->setToZero();
  }
}

// The two second-derivative objects are released by their smart pointers. The likelihood is not
// deleted here, so its lifetime remains the business of whoever supplied it.
qelMinimizedFunction::~qelMinimizedFunction() {}

// The constructor creates secondDerivatives and trueHessian together, so testing the first answers
// for both.
qelBoolean qelMinimizedFunction::hasAnalyticHessian() const {
  return secondDerivatives ? qelTRUE : qelFALSE;
}

// Reports the failure stored by keep, not the likelihood's current state. After a cache hit it
// therefore still describes the evaluation whose value was returned.
unsigned long qelMinimizedFunction::getFailedRowId() const {
  return lastFailedRowId;
}

const qelString& qelMinimizedFunction::getFailureCause() const {
  return lastFailureCause;
}

// Sizes the derivative buffers and records which parameters are estimated. It runs from the first
// getFunctionAndGradient, so a parameter fixed or freed after that is not noticed by these flags.
void qelMinimizedFunction::allocateMemory(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  // Every flag starts false, so an id that the iterator does not visit has no derivative
  // requested.
  computeBetaDerivatives.assign(spec->getNbrTotalBeta(), qelFALSE);
  betaDerivatives.assign(spec->getNbrTotalBeta(), 0.0);
  computeModelDerivatives.assign(spec->getNbrModelParameters(), qelFALSE);
  modelDerivatives.assign(spec->getNbrModelParameters(), 0.0);
  computeScaleDerivatives.assign(spec->getNbrScaleParameters(), qelFALSE);
  scaleDerivatives.assign(spec->getNbrScaleParameters(), 0.0);

  // One flag per parameter, at its id: set when it is estimated.
  auto walk = [&err](qelIterator<qelBetaLikeParameter>* it,
                     std::vector<qelBoolean>& flags) -> bool {
    if (it == NULL) {
      err = nullPointer("qelIterator<qelBetaLikeParameter>");
      return false;
    }
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      // Ids index the flags directly, so they must lie below the size. With three flags, ids 0 to
      // 2 pass, while id 3 gives an error with bounds 0 and 2. The test for an empty vector keeps
      // size() - 1 from wrapping around to a huge unsigned bound.
      if (p.id >= flags.size()) {
        err = new qelErrOutOfRange<unsigned long>(
            p.id, 0, flags.empty() ? 0 : flags.size() - 1);
        WARNING(err->describe());
        return false;
      }
      flags[p.id] = p.isFixed ? qelFALSE : qelTRUE;
    }
    return true;
  };
  // A failed walk has already set and logged err, so the remaining groups are skipped and the
  // caller sees that first error.
  if (!walk(spec->createAllBetaIterator(), computeBetaDerivatives)) return;
  if (!walk(spec->createAllModelIterator(), computeModelDerivatives)) return;
  if (!walk(spec->createScaleIterator(), computeScaleDerivatives)) return;
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  computeMuDerivative = mu.isFixed ? qelFALSE : qelTRUE;
}

// Call this only after evaluateLog has returned and before another evaluation, since the failed
// row and its cause are read from the likelihood at this moment. The number of draws is stored
// with the point because the same coefficients under another number of draws must be evaluated
// again.
void qelMinimizedFunction::keep(const trVector& x, qelReal value,
                                qelBoolean success) {
  lastPoint = x;
  lastNbrDraws = qelModelSpec::the()->getAlgoNumberOfDraws();
  lastValue = value;
  lastSuccess = success;
  lastFailedRowId = likelihood->getFailedRowId();
  lastFailureCause = likelihood->getFailureCause();
  cacheValid = qelTRUE;
}

// Returns the value alone, from the cache when the point and the number of draws both match,
// otherwise from one pass without derivatives. Test err before relying on the returned number:
// error paths return 0.0, which is not an objective value.
qelReal qelMinimizedFunction::getFunction(trVector* x, qelBoolean* success,
                                          qelError*& err) {
  if (x == NULL) {
    err = nullPointer("trVector");
    if (success != NULL) *success = qelFALSE;
    return 0.0;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return 0.0;
  }
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return 0.0;
  }
  qelModelSpec* spec = qelModelSpec::the();
  // cacheValid is tested first because lastPoint means nothing until keep has run once.
  if (cacheValid && samePoint(*x, lastPoint) &&
      lastNbrDraws == spec->getAlgoNumberOfDraws()) {
    // The specification holds the point as after an evaluation.
    spec->setEstimatedCoefficients(x, err);
    if (err != NULL) {
      WARNING(err->describe());
      *success = qelFALSE;
      return 0.0;
    }
    *success = lastSuccess;
    // A remembered failure is served too: the flag is then false and the value is qelMaxReal,
    // without another pass over the sample.
    return lastValue;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    *success = qelFALSE;
    return 0.0;
  }
  spec->setEstimatedCoefficients(x, err);
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return 0.0;
  }
  // Empty flag vectors and null outputs go with a pass that computes no derivatives, so the
  // gradient buffers and matrices keep what the last gradient evaluation left there.
  const std::vector<qelBoolean> none;
  *success = qelTRUE;
  const qelReal L = likelihood->evaluateLog(
      spec->getPtrBetaParameters(), spec->getPtrMu(),
      spec->getPtrModelParameters(), spec->getPtrScaleParameters(), qelTRUE,
      none, none, qelFALSE, none, NULL, NULL, NULL, NULL, NULL, success, NULL,
      qelFALSE, NULL, NULL, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  // A log-likelihood of -120.5 becomes 120.5, so a better fit is a smaller value. A failed
  // evaluation becomes qelMaxReal, which a minimiser cannot mistake for an improvement.
  const qelReal value = (*success) ? -L : qelMaxReal;
  keep(*x, value, *success);
  return value;
}

// Always runs a full pass and never reads the cache, but stores its result there, so a following
// getFunction at the same point costs no evaluation. The same pass fills the BHHH matrix and, when
// in use, the analytic Hessian, which getCheapHessian and computeHessian later copy.
qelReal qelMinimizedFunction::getFunctionAndGradient(trVector* x,
                                                     trVector* grad,
                                                     qelBoolean* success,
                                                     qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (x == NULL) {
    err = nullPointer("trVector");
    return 0.0;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return 0.0;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    return 0.0;
  }
  if (grad == NULL) {
    err = nullPointer("trVector");
    return 0.0;
  }
  if (grad->size() != x->size()) {
    err = sizeMismatch(x, grad);
    return 0.0;
  }
  qelModelSpec* spec = qelModelSpec::the();
  spec->setEstimatedCoefficients(x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  // The flag is cleared only after allocateMemory succeeds, so a failed set-up is tried again at
  // the next call.
  if (firstTime) {
    allocateMemory(err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    firstTime = qelFALSE;
  }
  // Everything the pass fills is cleared first, so that no contribution from an earlier point
  // remains in the derivatives or matrices.
  for (qelReal& d : betaDerivatives) d = 0.0;
  for (qelReal& d : modelDerivatives) d = 0.0;
  for (qelReal& d : scaleDerivatives) d = 0.0;
  for (qelReal& g : *grad) g = 0.0;
  muDerivative = 0.0;
  for (qelVariables& row : bhhh) row.assign(grad->size(), 0.0);
  if (secondDerivatives) {
    trueHessian->setToZero();
    secondDerivatives->setToZero();
  }

  *success = qelTRUE;
  const qelReal L = likelihood->evaluateLog(
      spec->getPtrBetaParameters(), spec->getPtrMu(),
      spec->getPtrModelParameters(), spec->getPtrScaleParameters(), qelFALSE,
      computeBetaDerivatives, computeModelDerivatives, computeMuDerivative,
      computeScaleDerivatives, &betaDerivatives, &modelDerivatives,
      &muDerivative, secondDerivatives.get(), &scaleDerivatives, success,
      grad, computeBhhh, &bhhh, trueHessian.get(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (!*success) {
    DEBUG_MESSAGE("Not successfull " << qelMaxReal);
    // The failure is kept as well, so getFunction at this point reports it again from the cache.
    keep(*x, qelMaxReal, qelFALSE);
    return qelMaxReal;
  }
  keep(*x, -L, qelTRUE);
  return -L;
}

// A failed evaluation without an error still returns grad, not NULL, so the caller has to read the
// success flag before using the contents.
trVector* qelMinimizedFunction::getGradient(trVector* x, trVector* grad,
                                            qelBoolean* success,
                                            qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (x == NULL) {
    err = nullPointer("trVector");
    return NULL;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return NULL;
  }
  if (grad == NULL) {
    err = nullPointer("trVector");
    return NULL;
  }
  if (grad->size() != x->size()) {
    err = sizeMismatch(x, grad);
    return NULL;
  }
  getFunctionAndGradient(x, grad, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return grad;
}

trVector qelMinimizedFunction::getHessianTimesVector(trVector*,
                                                     const trVector*,
                                                     qelBoolean*,
                                                     qelError*& err) {
  // Any incoming error is deleted and replaced, so the caller must not hold another pointer to it.
  // Deleting a null pointer has no effect.
  delete err;
  err = new qelErrMiscError("Not implemented");
  WARNING(err->describe());
  return trVector();
}

// With the analytic Hessian only the size of x is checked, not its values: getFunctionAndGradient
// must have been called at the wanted point beforehand. The finite-difference path does receive x.
trHessian* qelMinimizedFunction::computeHessian(trVector* x,
                                                trHessian& hessian,
                                                qelBoolean* success,
                                                qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return NULL;
  }
  if (x == NULL) {
    err = nullPointer("trVector");
    *success = qelFALSE;
    return NULL;
  }
  const unsigned long n = getDimension(err);
  if (x->size() != n) {
    std::ostringstream str;
    str << "Function designed for " << n << " variables, not for "
        << x->size();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  if (hessian.getDimension() != n) {
    std::ostringstream str;
    str << "Function designed for " << n
        << " variables. Hessian designed to store " << hessian.getDimension()
        << " values";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  if (!secondDerivatives) {
    return computeFinDiffHessian(x, hessian, success, err);
  }
  // The analytic Hessian of the last value-and-gradient evaluation, copied
  // into the caller's matrix (which stays independent of it).
  if (trueHessian->getDimension() != n) {
    err = new qelErrMiscError(
        "The number of parameters changed since the objective was built");
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  for (unsigned long i = 0; i < n; ++i) {
    // Only the upper triangle is copied: for n = 3, six elements, from (0,0) to (2,2).
    for (unsigned long j = i; j < n; ++j) {
      hessian.setElement(i, j, trueHessian->getElement(i, j, err), err);
      if (err != NULL) {
        WARNING(err->describe());
        *success = qelFALSE;
        return NULL;
      }
    }
  }
  *success = qelTRUE;
  return &hessian;
}

// Copies the matrix summed by the last getFunctionAndGradient and ignores the point. Before any
// such call it delivers the zeros set by the constructor.
trHessian* qelMinimizedFunction::getCheapHessian(trVector*,
                                                 trHessian& hessian,
                                                 qelBoolean* success,
                                                 qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return NULL;
  }
  const unsigned long n = hessian.getDimension();
  if (n != bhhh.size()) {
    std::ostringstream str;
    str << "Hessian of dimension " << n << " for a BHHH matrix of dimension "
        << bhhh.size();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  // The likelihood sums the upper triangle only.
  for (unsigned long i = 0; i < n; ++i) {
    const qelVariables& row = bhhh[i];
    for (unsigned long j = i; j < n; ++j) {
      hessian.setElement(i, j, j < row.size() ? row[j] : 0.0, err);
      if (err != NULL) {
        WARNING(err->describe());
        return NULL;
      }
    }
  }
  *success = qelTRUE;
  return &hessian;
}

qelBoolean qelMinimizedFunction::isCheapHessianAvailable() {
  return computeBhhh;
}

qelBoolean qelMinimizedFunction::isGradientAvailable(qelError*&) const {
  return qelTRUE;
}

// Keeps callers away from getHessianTimesVector, which only produces an error.
qelBoolean qelMinimizedFunction::isHessianTimesVectorAvailable(
    qelError*&) const {
  return qelFALSE;
}

// True for every model, because computeHessian falls back on finite differences when there is no
// analytic Hessian.
qelBoolean qelMinimizedFunction::isHessianAvailable(qelError*&) const {
  return qelTRUE;
}

// Counts afresh in the specification at each call and leaves the error argument untouched.
unsigned long qelMinimizedFunction::getDimension(qelError*&) const {
  return qelModelSpec::the()->getNbrNonFixedParameters();
}
