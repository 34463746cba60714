// The forward-difference Hessian of a function from its gradient, in the
// scales of its variables, with the asymmetry of the differences.
#include "trFinDiffHessian.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelLoopTime.h"
#include "qelParameters.h"
#include "trFunction.h"
#include "trHessian.h"

trFinDiffHessian::trFinDiffHessian(trFunction& f, const trVector& scales)
    : function(f), s(scales) {}

// The coordinate is moved to t + h, upwards for t >= 0 (-0 included) and
// downwards otherwise, and the step actually taken between the two stored
// values is returned, so that the quotient divides by the exact distance.
qelReal trFinDiffHessian::shift(qelReal& coordinate, qelReal scale) {
  const qelReal eta = std::pow(qelEPSILON, 0.5);
  const qelReal t = coordinate;
  // scale max(|t| / scale, 1), exact for a power of two.
  qelReal h = qelMax(std::fabs(t), scale) * eta;
  h = qelSgn(t) * h;
  coordinate = t + h;
  return coordinate - t;
}

qelReal trFinDiffHessian::step(qelReal x, qelReal scale) {
  qelReal shifted = x;
  return std::fabs(shift(shifted, scale));
}

trHessian* trFinDiffHessian::compute(trVector* x, trHessian& hessian,
                                     qelBoolean* success, qelError*& err) {
  halfDifferences = qelMyMatrix();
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
  function.getGradient(x, &baseGradient, success, err);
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
  // A function that keeps the cheap Hessian of its value-and-gradient
  // evaluations sums it with each gradient, and the differences drop it:
  // they take probes from it, which sum no matrix and leave its last
  // evaluation, at x, as it was. Any other function's gradient is all they
  // need; a probe of it would add its value.
  const bool probes = function.isCheapHessianKept() != qelFALSE;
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
    const qelReal taken = shift(xh[i], (i < s.size()) ? s[i] : 1.0);
    if (probes) {
      function.getProbe(&xh, &shiftedGradient, success, err);
    } else {
      function.getGradient(&xh, &shiftedGradient, success, err);
    }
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
    const qelReal inverse = 1.0 / taken;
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
  halfDifferences = qelMyMatrix(n, n);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      halfDifferences.rowPtr[i][j] = (columns[i][j] - columns[j][i]) * 0.5;
    }
  }
  return &hessian;
}
