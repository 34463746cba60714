// The operations that trFunction defines for all its implementations: the
// forward-difference gradient, the combined value-and-gradient call, the
// robust BHHH matrix of unweighted items and the forward-difference Hessian.
#include "trFunction.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelLoopTime.h"
#include "qelParameters.h"
#include "trHessian.h"

namespace {

// The forward-difference step of one coordinate: the square root of the
// machine epsilon times the larger of |t| and 1, upwards for t >= 0 (-0
// included) and downwards otherwise. The coordinate is moved to t + h and
// the step actually taken between the two stored values is returned, so
// that the quotient divides by the exact distance.
qelReal moveCoordinate(qelReal& coordinate) {
  const qelReal eta = std::pow(qelEPSILON, 0.5);
  const qelReal t = coordinate;
  qelReal h = qelMax(std::fabs(t), 1.0) * eta;
  h = qelSgn(t) * h;
  coordinate = t + h;
  return coordinate - t;
}

}  // namespace

trFunction::~trFunction() {}

qelReal trFunction::finiteDifferenceStep(qelReal x) {
  qelReal shifted = x;
  return std::fabs(moveCoordinate(shifted));
}

qelBoolean trFunction::isHessianFromFiniteDifferences() const {
  return qelFALSE;
}

qelBoolean trFunction::isCheapHessianKept() const { return qelFALSE; }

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
    const qelReal h = moveCoordinate(xh[i]);
    const qelReal fi = getFunction(&xh, success, err);
    if (err != NULL) {
      WARNING(err->describe());
      return NULL;
    }
    if (*success == qelFALSE) {
      return NULL;
    }
    (*grad)[i] = (fi - f0) / h;
    xh[i] = saved;
  }
  return grad;
}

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
  getGradient(x, grad, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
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

trHessian* trFunction::computeFinDiffHessian(trVector* x, trHessian& hessian,
                                             qelBoolean* success,
                                             qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (x == NULL || success == NULL) {
    err = new qelErrNullPointer((x == NULL) ? "trVector" : "qelBoolean");
    WARNING(err->describe());
    return NULL;
  }
  const unsigned long n = x->size();
  if (hessian.getDimension() != n) {
    std::ostringstream str;
    str << "Incompatible size between hessian (" << hessian.getDimension()
        << ") and variables (" << n << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  trVector baseGradient(n, 0.0);
  getGradient(x, &baseGradient, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  if (*success == qelFALSE) {
    DEBUG_MESSAGE("PROBLEM IN COMPUTING GRADIENT");
    return NULL;
  }
  std::vector<trVector> columns(n, trVector(n, 0.0));
  trVector xh(*x);

  GENERAL_MESSAGE("Compute hessian by finite difference");
  const qelString stopFile = qelParameters::the()->getgevStopFileName();
  GENERAL_MESSAGE("You can interrupt it by creating a file named "
                  << stopFile);
  qelReal threshold = 0.0;
  qelDisplay::the()->initProgressReport("Compute hessian by finite difference",
                                        n);
  trVector shiftedGradient(n, 0.0);
  qelLoopTime loopTime(n);
  for (unsigned long i = 0; i < n; ++i) {
    const qelString stopName = qelParameters::the()->getgevStopFileName();
    if (qelFileExists()(stopName)) {
      WARNING("Computation interrupted by the user with the file "
              << stopName);
      qelDisplay::the()->terminateProgressReport();
      *success = qelFALSE;
      return NULL;
    }
    if (i != 0 && qelReal(i) * 100.0 / qelReal(n) >= threshold) {
      loopTime.setIteration(i);
      GENERAL_MESSAGE(threshold << "%\t" << loopTime);
      threshold += 10.0;
    }
    if (!qelDisplay::the()->updateProgressReport(i)) {
      qelDisplay::the()->terminateProgressReport();
      err = new qelErrMiscError("Interrupted by the user");
      WARNING(err->describe());
      return NULL;
    }
    const qelReal saved = xh[i];
    const qelReal step = moveCoordinate(xh[i]);
    getGradient(&xh, &shiftedGradient, success, err);
    if (err != NULL) {
      WARNING(err->describe());
      qelDisplay::the()->terminateProgressReport();
      return NULL;
    }
    if (*success == qelFALSE) {
      DEBUG_MESSAGE("PROBLEM IN COMPUTING GRADIENT (2)");
      qelDisplay::the()->terminateProgressReport();
      return NULL;
    }
    const qelReal inverse = 1.0 / step;
    for (unsigned long k = 0; k < n; ++k) {
      columns[i][k] = (shiftedGradient[k] - baseGradient[k]) * inverse;
    }
    xh[i] = saved;
  }
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = i; j < n; ++j) {
      hessian.setElement(i, j, (columns[i][j] + columns[j][i]) * 0.5, err);
      if (err != NULL) {
        WARNING(err->describe());
        qelDisplay::the()->terminateProgressReport();
        return NULL;
      }
    }
  }
  qelDisplay::the()->terminateProgressReport();
  return &hessian;
}
