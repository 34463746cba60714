// The operations that trFunction defines for all its implementations: the
// forward-difference gradient, the combined value-and-gradient call, the
// robust BHHH matrix of unweighted items and the forward-difference Hessian.
#include "trFunction.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "trFinDiffHessian.h"
#include "trHessian.h"

// Supplies base behaviour built on a few evaluations: gradients come from differences of
// getFunction, combined calls from getGradient followed by getFunction, and products with the
// robust BHHH matrix from a full trHessian. The optional services answer that they are
// unavailable, by a false or zero result or by doing nothing. Evaluations report in two ways that
// callers must both check: err for errors, and the success flag for an evaluation that failed
// without one.
trFunction::~trFunction() {}

qelBoolean trFunction::isHessianFromFiniteDifferences() const {
  return qelFALSE;
}

// The answer steers trFinDiffHessian::compute: false makes it difference getGradient, true makes
// it call getProbe instead. An implementation that returns true must therefore have a getProbe
// that leaves its kept Hessian alone.
qelBoolean trFunction::isCheapHessianKept() const { return qelFALSE; }

qelReal trFunction::getProbe(trVector* x, trVector* gradient,
                             qelBoolean* success, qelError*& err) {
  // A null gradient asks for the value alone. Otherwise the gradient comes first, and its error or
  // failure returns qelMaxReal before getFunction can overwrite the flag.
  if (gradient != NULL) {
    getGradient(x, gradient, success, err);
    if (err != NULL || (success != NULL && !*success)) return qelMaxReal;
  }
  return getFunction(x, success, err);
}

// Takes n + 1 function values: one at x, then one for each coordinate moved alone. The point x is
// not modified, since the moves are made on a copy. After a failure part way, grad holds new
// values only for the coordinates already done.
trVector* trFunction::getFinDiffGradient(trVector* x, trVector* grad,
                                         qelBoolean* success, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (x == NULL || grad == NULL || success == NULL) {
    const char* type = (x == NULL || grad == NULL) ? "trVector" : "qelBoolean";
    err = new qelErrNullPointer(type);
    WARNING(err->describe());
    return NULL;
  }
  // The sizes are checked before anything is evaluated: a wrong size is a
  // caller's mistake that no evaluation should run with.
  const unsigned long n = getDimension(err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (x->size() != n || grad->size() != n) {
    std::ostringstream str;
    str << "Problem dimension is " << n << ", not "
        << ((x->size() != n) ? x->size() : grad->size());
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  const qelReal f0 = getFunction(x, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (*success == qelFALSE) {
    return NULL;
  }
  trVector xh(*x);
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal saved = xh[i];
    // shift changes xh[i] in place and returns the signed step, negative for a negative
    // coordinate, so the quotient keeps the right sign.
    const qelReal h = trFinDiffHessian::shift(xh[i]);
    const qelReal fi = getFunction(&xh, success, err);
    if (err != NULL) {
      WARNING(err->describe());
      return NULL;
    }
    if (*success == qelFALSE) {
      return NULL;
    }
    (*grad)[i] = (fi - f0) / h;
    // The saved value is put back, as subtracting h could leave a rounding error in the later
    // evaluations.
    xh[i] = saved;
  }
  return grad;
}

// The two unsuccessful outcomes return different values: 0.0 with err set, and qelMaxReal when
// only the success flag is false, which a minimiser cannot take for a good value.
qelReal trFunction::getFunctionAndGradient(trVector* x, trVector* grad,
                                           qelBoolean* success,
                                           qelError*& err) {
  if (success == NULL) {
    err = new qelErrNullPointer("qelBoolean");
    WARNING(err->describe());
    return 0.0;
  }
  if (grad == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return 0.0;
  }
  // An error of the gradient is the caller's to report, as after
  // getGradient.
  getGradient(x, grad, success, err);
  if (err != NULL) return 0.0;
  // A gradient that failed fails the evaluation: the value's flag would
  // hide it.
  if (!*success) return qelMaxReal;
  return getFunction(x, success, err);
}

qelReal trFunction::getFunctionBeforeGradient(trVector* x, qelBoolean* success,
                                              qelError*& err) {
  return getFunction(x, success, err);
}

trHessian* trFunction::getRobustBhhh(trVector* x, trHessian& hessian,
                                     qelBoolean* success, qelError*& err) {
  return getCheapHessian(x, hessian, success, err);
}

// Gives B d for each direction d, and the products of all pairs of directions through B, where B
// is the robust BHHH matrix at x. This version builds the whole n by n matrix first, so its memory
// grows with the square of n however few directions there are.
bool trFunction::getRobustBhhhAlong(
    trVector* x, const std::vector<trVector>& directions,
    std::vector<trVector>* products,
    std::vector<std::vector<qelReal> >* alongBoth, qelBoolean* success,
    qelError*& err) {
  if (x == NULL || products == NULL || alongBoth == NULL || success == NULL) {
    err = new qelErrNullPointer(x == NULL         ? "trVector"
                                : success == NULL ? "qelBoolean"
                                                  : "std::vector");
    WARNING(err->describe());
    return false;
  }
  const unsigned long n = x->size();
  const unsigned long m = directions.size();
  trHessian b(n);
  // A false result can come with err still null, when the evaluation merely failed. The output
  // vectors have not been touched at this point.
  if (getRobustBhhh(x, b, success, err) == NULL || err != NULL ||
      !*success) {
    return false;
  }
  products->assign(m, trVector(n, 0.0));
  alongBoth->assign(m, std::vector<qelReal>(m, 0.0));
  for (unsigned long k = 0; k < m; ++k) {
    const trVector& d = directions[k];
    // The outputs are already resized here, so after a false return their contents must not be
    // used.
    if (d.size() != n) {
      err = new qelErrMiscError("A direction of another size than the point");
      WARNING(err->describe());
      return false;
    }
    (*products)[k] = b(d, err);
    if (err != NULL) return false;
  }
  for (unsigned long k = 0; k < m; ++k) {
    // Entry [k][l] is direction l times B times direction k. With B = diag(2, 3), d0 = (1, 0) and
    // d1 = (1, 1), the products are (2, 0) and (2, 3), and the entries are 2, 2 in row 0 and 2, 5
    // in row 1.
    for (unsigned long l = 0; l < m; ++l) {
      qelReal sum = 0.0;
      for (unsigned long i = 0; i < n; ++i) {
        sum += directions[l][i] * (*products)[k][i];
      }
      (*alongBoth)[k][l] = sum;
    }
  }
  return true;
}

trHessian* trFunction::computeFinDiffHessian(trVector* x, trHessian& hessian,
                                             qelBoolean* success,
                                             qelError*& err) {
  // The trFinDiffHessian is a temporary, so the asymmetry it keeps in halfDifferences is lost
  // here. A caller that needs it must hold its own object.
  return trFinDiffHessian(*this).compute(x, hessian, success, err);
}

bool trFunction::isScoresFactorAvailable() const { return false; }

bool trFunction::getScoresFactor(trVector*, qelScoresFactor*,
                                 qelBoolean* success, qelError*&) {
  // The refusal is reported through the flag and the result, without setting err; the factor is
  // left as it was.
  if (success != NULL) *success = qelFALSE;
  return false;
}

unsigned long trFunction::scoresRowsAtMost() const { return 0; }
unsigned long trFunction::scoresItems() const { return 0; }

// False means that neither output has been filled.
bool trFunction::getHessianTermSizes(std::vector<qelReal>*, qelReal*) const {
  return false;
}

void trFunction::foreseeScoresAlong(const std::vector<trVector>&) {}

void trFunction::foreseeScoresFactor(qelScoresFactor*) {}

bool trFunction::getSlopesAlong(trVector*, const std::vector<trVector>&,
                                std::vector<qelReal>*, qelBoolean* success,
                                qelError*&) {
  if (success != NULL) *success = qelFALSE;
  return false;
}
