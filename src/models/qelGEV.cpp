// Forward finite-difference defaults of the generating-function interface.
// The alternative nodes of the network GEV model call them on themselves to
// obtain check values for their analytic derivatives; each one differences
// the object's own operation on a private copy of the moved argument, so
// the caller's vectors and scale never change.

#include "qelGEV.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"

namespace {

// Stores and reports "Alt. i is not available"; the result is 0.0.
qelReal notAvailable(unsigned long i, qelError*& err) {
  std::ostringstream str;
  str << "Alt. " << i << " is not available";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return 0.0;
}

}  // namespace

qelReal qelGEV::finDiffStep(qelReal v) {
  const qelReal s = std::pow(qelEPSILON, 0.5);
  return qelSgn(v) * (qelMax(std::fabs(v), 1.0) * s);
}

qelReal qelGEV::getDerivative_xi_finDiff(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const std::vector<qelBoolean>& available, qelError*& err) {
  if (available[i] == 0) {
    return notAvailable(i, err);
  }
  const qelReal g0 = evaluate(x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  std::vector<qelReal> moved(*x);
  const qelReal h = finDiffStep(moved[i]);
  moved[i] += h;
  const qelReal g1 = evaluate(&moved, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (g1 - g0) / h;
}

qelReal qelGEV::getDerivative_mu_finDiff(
    const std::vector<qelReal>* x, const std::vector<qelReal>* param,
    const qelReal* mu, const std::vector<qelBoolean>& available,
    qelError*& err) {
  const qelReal g0 = evaluate(x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelReal moved = *mu;
  const qelReal h = finDiffStep(moved);
  moved += h;
  const qelReal g1 = evaluate(x, param, &moved, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (g1 - g0) / h;
}

qelReal qelGEV::getDerivative_param_finDiff(
    unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const std::vector<qelBoolean>& available, qelError*& err) {
  const qelReal g0 = evaluate(x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  std::vector<qelReal> moved(*param);
  const qelReal h = finDiffStep(moved[k]);
  moved[k] += h;
  const qelReal g1 = evaluate(x, &moved, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (g1 - g0) / h;
}

qelReal qelGEV::getSecondDerivative_xi_xj_finDiff(
    unsigned long i, unsigned long j, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const std::vector<qelBoolean>& available, qelError*& err) {
  if (available[i] == 0) {
    return notAvailable(i, err);
  }
  if (available[j] == 0) {
    return notAvailable(j, err);
  }
  const qelReal d0 = getDerivative_xi(i, x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  std::vector<qelReal> moved(*x);
  const qelReal h = finDiffStep(moved[j]);
  moved[j] += h;
  const qelReal d1 = getDerivative_xi(i, &moved, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (d1 - d0) / h;
}

qelReal qelGEV::getSecondDerivative_xi_mu_finDiff(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const std::vector<qelBoolean>& available, qelError*& err) {
  const qelReal d0 = getDerivative_xi(i, x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelReal moved = *mu;
  const qelReal h = finDiffStep(moved);
  moved += h;
  const qelReal d1 = getDerivative_xi(i, x, param, &moved, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (d1 - d0) / h;
}

qelReal qelGEV::getSecondDerivative_param_finDiff(
    unsigned long i, unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const std::vector<qelBoolean>& available, qelError*& err) {
  const qelReal d0 = getDerivative_param(k, x, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  std::vector<qelReal> moved(*x);
  const qelReal h = finDiffStep(moved[i]);
  moved[i] += h;
  const qelReal d1 = getDerivative_param(k, &moved, param, mu, available, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (d1 - d0) / h;
}
