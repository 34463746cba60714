// The minimised objective: minus the sample log-likelihood over the
// estimation vector, its gradient, BHHH matrix and Hessian, with the
// one-point cache of its last result.

#include "qelMinimizedFunction.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelLikelihood.h"
#include "qelMinimizedFunctionParts.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "qelSample.h"
#include "qelLogitHessianTerms.h"
#include "qelScoresFactor.h"
#include "qelSecondDerivatives.h"
#include "trHessian.h"

namespace {

using qelMinimizedFunctionParts::nullPointer;
using qelMinimizedFunctionParts::sizeMismatch;

// Whole-vector equality; a NaN element never matches.
bool samePoint(const trVector& a, const trVector& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace

qelMinimizedFunction::qelMinimizedFunction(qelLikelihood* l)
    : likelihood(l), firstTime(qelTRUE), computeMuDerivative(qelFALSE),
      muDerivative(0.0), computeBhhh(qelTRUE), bhhhEachPass(true),
      derivativesWithValue(qelFALSE), cacheValid(qelFALSE), lastNbrDraws(0),
      lastValue(qelMaxReal), lastSuccess(qelFALSE),
      lastDerivatives(NO_DERIVATIVES), lastFailedRowId(qelBadId),
      gradientValue(qelMaxReal), gradientValueKnown(false),
      gradientsAlone(0) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  // The logit, on cross-section or panel data (with or without draws),
  // computes its gradient and BHHH matrix at about 1.4 to 1.6 times the
  // cost of its value alone.
  if (likelihood != NULL &&
      ((likelihood->getPanelModel() == NULL &&
        dynamic_cast<qelProbaMnlModel*>(likelihood->getModel()) != NULL) ||
       dynamic_cast<qelProbaMnlPanelModel*>(likelihood->getPanelModel()) !=
           NULL)) {
    derivativesWithValue = qelTRUE;
  }
  // The spare derivatives receive those computed with a value, so they
  // are sized only when values come with derivatives.
  served.bhhh.assign(n, qelVariables(n, 0.0));
  if (derivativesWithValue) spare.bhhh.assign(n, qelVariables(n, 0.0));
  if (spec->isSimpleMnlModel() &&
      qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed()) {
    secondDerivatives.reset(new qelSecondDerivatives(spec->getNbrTotalBeta()));
    served.hessian.reset(new trHessian(n));
    served.hessian->setToZero();
    if (derivativesWithValue) spare.hessian.reset(new trHessian(n));
    bhhhEachPass = n < bhhhOnRequestFrom;
    // The sample's ranges tell the logit's pass which Hessian sums to take
    // as each observation's covariances.
    qelProbaMnlModel* mnl =
        dynamic_cast<qelProbaMnlModel*>(likelihood->getModel());
    if (mnl != NULL) mnl->setSample(likelihood->getSample());
  }
}

qelMinimizedFunction::~qelMinimizedFunction() {}

qelBoolean qelMinimizedFunction::hasAnalyticHessian() const {
  return secondDerivatives ? qelTRUE : qelFALSE;
}

trVector qelMinimizedFunction::servedCurvature() const {
  const unsigned long n = served.gradient.size();
  trVector diagonal;
  if (served.withBhhh && served.bhhh.size() == n) {
    for (unsigned long i = 0; i < n; ++i) {
      diagonal.push_back(i < served.bhhh[i].size() ? served.bhhh[i][i] : 0.0);
    }
  } else if (secondDerivatives && served.withHessian && served.hessian &&
             served.hessian->getDimension() == n) {
    qelError* err = NULL;
    for (unsigned long i = 0; i < n && err == NULL; ++i) {
      diagonal.push_back(served.hessian->getElement(i, i, err));
    }
    if (err != NULL) {
      delete err;
      diagonal.clear();
    }
  }
  return diagonal;
}

void qelMinimizedFunction::forgetEvaluations() {
  cacheValid = qelFALSE;
  lastDerivatives = NO_DERIVATIVES;
  for (Derivatives* d : {&served, &spare, &probe}) {
    d->point.clear();
    d->withBhhh = false;
    d->withHessian = false;
  }
  scoresAlongKept.forget();
  gradientValueKnown = false;
  gradientsAlone = 0;
}

unsigned long qelMinimizedFunction::getFailedRowId() const {
  return lastFailedRowId;
}

const qelString& qelMinimizedFunction::getFailureCause() const {
  return lastFailureCause;
}

void qelMinimizedFunction::allocateMemory(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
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

bool qelMinimizedFunction::cachedAt(const trVector& x) const {
  return cacheValid && samePoint(x, lastPoint) &&
         lastNbrDraws == qelModelSpec::the()->getAlgoNumberOfDraws();
}

void qelMinimizedFunction::keep(const trVector& x, qelReal value,
                                qelBoolean success,
                                CachedDerivatives derivatives) {
  lastPoint = x;
  lastNbrDraws = qelModelSpec::the()->getAlgoNumberOfDraws();
  lastValue = value;
  lastSuccess = success;
  lastDerivatives = derivatives;
  lastFailedRowId = likelihood->getFailedRowId();
  lastFailureCause = likelihood->getFailureCause();
  cacheValid = qelTRUE;
}

// Each pass over the sample is named in the debug log (gevLogFilePrintLevel
// 3), as the generated estimator names its own, so that the passes of the
// two objectives on one model can be compared.
qelReal qelMinimizedFunction::valuePass(qelBoolean* success, qelError*& err) {
  DEBUG_MESSAGE("Pass over the sample: value");
  qelModelSpec* spec = qelModelSpec::the();
  const std::vector<qelBoolean> none;
  *success = qelTRUE;
  return likelihood->evaluateLog(
      spec->getPtrBetaParameters(), spec->getPtrMu(),
      spec->getPtrModelParameters(), spec->getPtrScaleParameters(), qelTRUE,
      none, none, qelFALSE, none, NULL, NULL, NULL, NULL, NULL, success, NULL,
      qelFALSE, NULL, NULL, NULL, err);
}

qelMinimizedFunction::Sums qelMinimizedFunction::evaluationSums() const {
  Sums sums;
  sums.bhhh = bhhhEachPass;
  sums.hessian = true;
  return sums;
}

qelReal qelMinimizedFunction::derivativePass(Derivatives& into,
                                             const Sums& which,
                                             qelBoolean* success,
                                             qelError*& err) {
  const bool sums = computeBhhh && (which.bhhh || which.robust);
  const bool robust = sums && which.robust;
  const bool second = secondDerivatives && which.hessian;
  const bool alone = !sums && !second;
  const unsigned long scoreDirections = likelihood->scoreDirections();
  const bool factor = likelihood->fillsScoresFactor();
  if (alone && (factor || scoreDirections != 0)) {
    std::ostringstream along;
    if (scoreDirections != 0) {
      along << ", with scores along " << scoreDirections
            << (scoreDirections == 1 ? " direction" : " directions");
    }
    DEBUG_MESSAGE("Pass over the sample: value and gradient alone"
                  << along.str()
                  << (factor ? ", with the scores' factor" : ""));
  } else if (alone) {
    DEBUG_MESSAGE("Pass over the sample: value and gradient alone");
  } else {
    DEBUG_MESSAGE("Pass over the sample: value and gradient"
                  << (factor ? ", with the scores' factor" : ""));
  }
  if (firstTime) {
    allocateMemory(err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    firstTime = qelFALSE;
  }
  for (qelReal& d : betaDerivatives) d = 0.0;
  for (qelReal& d : modelDerivatives) d = 0.0;
  for (qelReal& d : scaleDerivatives) d = 0.0;
  muDerivative = 0.0;
  into.withBhhh = sums;
  into.withHessian = second;
  if (sums) {
    for (qelVariables& row : into.bhhh) {
      row.assign(into.gradient.size(), 0.0);
    }
  }
  if (robust) {
    robustBhhh.assign(into.gradient.size(),
                      qelVariables(into.gradient.size(), 0.0));
  }
  if (second) {
    into.hessian->setToZero();
    secondDerivatives->setToZero();
  }
  qelModelSpec* spec = qelModelSpec::the();
  *success = qelTRUE;
  return likelihood->evaluateLog(
      spec->getPtrBetaParameters(), spec->getPtrMu(),
      spec->getPtrModelParameters(), spec->getPtrScaleParameters(), qelFALSE,
      computeBetaDerivatives, computeModelDerivatives, computeMuDerivative,
      computeScaleDerivatives, &betaDerivatives, &modelDerivatives,
      &muDerivative, second ? secondDerivatives.get() : NULL,
      &scaleDerivatives, success, &into.gradient, sums ? qelTRUE : qelFALSE,
      &into.bhhh, robust ? &robustBhhh : NULL,
      second ? into.hessian.get() : NULL, err);
}

qelReal qelMinimizedFunction::getFunction(trVector* x, qelBoolean* success,
                                          qelError*& err) {
  return value(x, qelFALSE, success, err);
}

// An optimiser asks for the value at its candidate and then, when it
// accepts the candidate, for the gradient there (and for the BHHH matrix or
// the Hessian of that evaluation). For the logit the pass with the
// gradient and the BHHH matrix costs about 1.6 times a value pass (1.4 for
// a mixture over 1,000 draws), and with the analytic Hessian about 3.5
// times: computing them with the value costs less than the second pass
// that an accepted candidate needs, as long as most candidates are
// accepted, which holds for the concave log-likelihood of a logit.
qelReal qelMinimizedFunction::getFunctionBeforeGradient(trVector* x,
                                                        qelBoolean* success,
                                                        qelError*& err) {
  return value(x, derivativesWithValue, success, err);
}

qelReal qelMinimizedFunction::value(trVector* x, qelBoolean withDerivatives,
                                    qelBoolean* success, qelError*& err) {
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
  if (cachedAt(*x)) {
    // The specification holds the point as after an evaluation.
    spec->setEstimatedCoefficients(x, err);
    if (err != NULL) {
      WARNING(err->describe());
      *success = qelFALSE;
      return 0.0;
    }
    *success = lastSuccess;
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
  cacheValid = qelFALSE;
  if (withDerivatives) {
    // The value with the derivatives: the value of such a pass is that of
    // a value-only pass. A failure may come from a derivative alone, so
    // the value is then computed without them, as asked.
    spare.gradient.assign(x->size(), 0.0);
    spare.point = *x;
    const qelReal L = derivativePass(spare, evaluationSums(), success, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    if (*success) {
      keep(*x, -L, qelTRUE, SPARE_DERIVATIVES);
      return -L;
    }
  }
  const qelReal L = valuePass(success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  const qelReal value = (*success) ? -L : qelMaxReal;
  keep(*x, value, *success, NO_DERIVATIVES);
  return value;
}

bool qelMinimizedFunction::gradientRequestValid(trVector* x, trVector* grad,
                                                qelBoolean* success,
                                                qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (x == NULL || grad == NULL) {
    err = nullPointer("trVector");
    return false;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return false;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    return false;
  }
  if (grad->size() != x->size()) {
    err = sizeMismatch(x, grad);
    return false;
  }
  return true;
}

qelReal qelMinimizedFunction::getFunctionAndGradient(trVector* x,
                                                     trVector* grad,
                                                     qelBoolean* success,
                                                     qelError*& err) {
  if (!gradientRequestValid(x, grad, success, err)) return 0.0;
  return servedGradient(x, grad, evaluationSums(), success, err);
}


// A request at the cached point is answered from its derivatives whatever
// matrices they hold: a gradient alone's are completed when a matrix is
// asked for (servedMatrices), so that the optimiser's end, whose gradient
// the results analysis and the variance-covariance step ask for again,
// takes one pass for all its matrices.
qelReal qelMinimizedFunction::servedGradient(trVector* x, trVector* grad,
                                             const Sums& sums,
                                             qelBoolean* success,
                                             qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->setEstimatedCoefficients(x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelReal value = lastValue;
  if (derivativesCachedAt(*x)) {
    if (lastDerivatives == SPARE_DERIVATIVES) {
      // The value evaluation's derivatives become those of the last
      // value-and-gradient evaluation.
      std::swap(served, spare);
      lastDerivatives = SERVED_DERIVATIVES;
    }
    *success = lastSuccess;
  } else {
    value = servedPass(*x, sums, success, err);
    if (err != NULL) return 0.0;
  }
  *grad = served.gradient;
  gradientValue = value;
  gradientValueKnown = true;
  // A failed evaluation gives qelMaxReal, which the optimiser rejects.
  if (!*success) DEBUG_MESSAGE("Not successfull " << qelMaxReal);
  return value;
}

qelReal qelMinimizedFunction::servedPass(const trVector& x, const Sums& sums,
                                         qelBoolean* success,
                                         qelError*& err) {
  cacheValid = qelFALSE;
  served.gradient.assign(x.size(), 0.0);
  served.point = x;
  // The factor that a reader foresaw at this point is filled in the same
  // pass; the request is taken whatever the pass gives.
  qelScoresFactor* factor = foreseenFactor;
  foreseenFactor = nullptr;
  if (factor != nullptr) likelihood->scoresFactor(factor);
  const qelReal L = derivativePass(served, sums, success, err);
  if (factor != nullptr) likelihood->scoresFactor(NULL);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  const qelReal value = (*success) ? -L : qelMaxReal;
  keep(x, value, *success, SERVED_DERIVATIVES);
  return value;
}

// The gradient serves a caller that reads no matrix at its point (SOLVOPT,
// CFSQP and DONLP2): with the analytic Hessian its pass sums neither
// matrix, unless it may be the optimiser's last. The callers that read the
// matrices of their point (KES, KESSG, KESMC and BTRA, the multipliers and
// the results analysis before the variance step) ask for
// getFunctionAndGradient.
trVector* qelMinimizedFunction::getGradient(trVector* x, trVector* grad,
                                            qelBoolean* success,
                                            qelError*& err) {
  if (!gradientRequestValid(x, grad, success, err)) return NULL;
  // Without the analytic Hessian the BHHH matrix of every pass costs less
  // than the pass that would sum it at the optimiser's end: the gradient
  // comes with it as for getFunctionAndGradient.
  const bool alone = secondDerivatives && !derivativesCachedAt(*x) &&
                     !mayBeLastGradient(*x);
  if (alone) ++gradientsAlone;
  servedGradient(x, grad, alone ? Sums() : evaluationSums(), success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return grad;
}

bool qelMinimizedFunction::derivativesCachedAt(const trVector& x) const {
  return lastDerivatives != NO_DERIVATIVES && cachedAt(x);
}

// The variance-covariance step reads the analytic Hessian and the BHHH
// matrix at the optimiser's end. When the gradient there came alone, they
// take one more pass, which costs a whole pass, while each gradient alone
// saves only the matrices' share of one: about a sixth at 2 coefficients,
// a fifth at 4, a third at 8 and four fifths at 30 for a logit. So a
// gradient that may be the last sums them: one at a point whose value was
// not asked first, or whose value is within lastGradientTolerance of the
// last gradient's (relative to the value, at least 1), as at a maximum,
// where the optimiser may stop at any gradient. A run started at its
// maximum, from its own estimates, stays within 1e-9 of its start's value
// and may end at its first gradient or a few after; a run started
// elsewhere moves it by more than 1e-6 at each of its first six gradients
// (in every logit case measured), which go alone. Once
// gradientsAloneForTheEnd gradients went alone, they have saved that
// pass, and every later gradient goes alone.
bool qelMinimizedFunction::mayBeLastGradient(const trVector& x) const {
  if (gradientsAlone >= gradientsAloneForTheEnd) return false;
  if (!cachedAt(x) || !gradientValueKnown) return true;
  const qelReal scale = std::max(qelReal(1.0), std::fabs(lastValue));
  return std::fabs(lastValue - gradientValue) <= lastGradientTolerance * scale;
}

trVector qelMinimizedFunction::getHessianTimesVector(trVector*,
                                                     const trVector*,
                                                     qelBoolean*,
                                                     qelError*& err) {
  delete err;
  err = new qelErrMiscError("Not implemented");
  WARNING(err->describe());
  return trVector();
}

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
  if (!servedMatrices(false, false, success, err)) return NULL;
  if (served.hessian->getDimension() != n) {
    err = new qelErrMiscError(
        "The number of parameters changed since the objective was built");
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = i; j < n; ++j) {
      hessian.setElement(i, j, served.hessian->getElement(i, j, err), err);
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
  if (!servedMatrices(true, false, success, err)) return NULL;
  return copyBhhh(served.bhhh, hessian, success, err);
}

// The pass of the served derivatives again gives the same gradient: it
// sums the matrices they lack (where the optimiser took gradients alone,
// all of them at once) and leaves those they hold, which are of the same
// point.
bool qelMinimizedFunction::servedMatrices(bool bhhh, bool robust,
                                          qelBoolean* success,
                                          qelError*& err) {
  // Before any value-and-gradient evaluation there is nothing to sum: the
  // matrices are those of no point, zero.
  if (served.point.empty()) {
    *success = qelTRUE;
    return true;
  }
  Sums lacking;
  lacking.hessian = secondDerivatives && !served.withHessian;
  lacking.bhhh = computeBhhh && (bhhh || bhhhEachPass) && !served.withBhhh;
  lacking.robust = robust;
  if (!lacking.hessian && !lacking.bhhh && !lacking.robust) {
    *success = qelTRUE;
    return true;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    return false;
  }
  trVector point = served.point;
  qelModelSpec::the()->setEstimatedCoefficients(&point, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  // The robust sums come with the BHHH matrix's.
  Sums sums = lacking;
  sums.bhhh = sums.bhhh || sums.robust;
  const bool heldBhhh = served.withBhhh;
  const bool heldHessian = served.withHessian;
  servedPass(point, sums, success, err);
  served.withBhhh = served.withBhhh || heldBhhh;
  served.withHessian = served.withHessian || heldHessian;
  return err == NULL && *success;
}

trHessian* qelMinimizedFunction::copyBhhh(
    const std::vector<qelVariables>& bhhh, trHessian& hessian,
    qelBoolean* success, qelError*& err) {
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

// Without weights both matrices are one sum, which the value-and-gradient
// evaluation at x gives (from the cache when x was the last point so
// evaluated, as in the variance-covariance step). With weights, one more
// pass at x sums both, and the analytic Hessian only where the evaluation
// at x left it out.
trHessian* qelMinimizedFunction::getRobustBhhh(trVector* x,
                                               trHessian& hessian,
                                               qelBoolean* success,
                                               qelError*& err) {
  trVector gradient(x != NULL ? x->size() : 0, 0.0);
  getFunctionAndGradient(x, &gradient, success, err);
  if (err != NULL || !*success) return NULL;
  const bool weighted = qelModelSpec::the()->isSampleWeighted();
  if (!servedMatrices(true, weighted, success, err)) return NULL;
  return copyBhhh(weighted ? robustBhhh : served.bhhh, hessian, success, err);
}

qelBoolean qelMinimizedFunction::isCheapHessianAvailable() {
  return computeBhhh;
}

qelBoolean qelMinimizedFunction::isHessianFromFiniteDifferences() const {
  return secondDerivatives ? qelFALSE : qelTRUE;
}

qelBoolean qelMinimizedFunction::isCheapHessianKept() const {
  return (computeBhhh && (bhhhEachPass || served.withBhhh)) ? qelTRUE
                                                            : qelFALSE;
}

qelBoolean qelMinimizedFunction::isGradientAvailable(qelError*&) const {
  return qelTRUE;
}

qelBoolean qelMinimizedFunction::isHessianTimesVectorAvailable(
    qelError*&) const {
  return qelFALSE;
}

qelBoolean qelMinimizedFunction::isHessianAvailable(qelError*&) const {
  return qelTRUE;
}

unsigned long qelMinimizedFunction::getDimension(qelError*&) const {
  return qelModelSpec::the()->getNbrNonFixedParameters();
}
