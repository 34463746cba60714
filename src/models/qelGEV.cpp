// What the generating functions share.
//
// The forward finite-difference defaults of the interface: the alternative
// nodes of the network GEV model call them on themselves to obtain check
// values for their analytic derivatives; each one differences the object's
// own operation on a private copy of the moved argument, so the caller's
// vectors and scale never change.

#include "qelGEV.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

namespace {

// The forward difference (op(moved) - op(original)) / h, where `moved` is a
// private copy of the argument whose entry element(moved) has been moved by
// the step h of qelGEV::finDiffStep. An error of either call is reported
// once more and gives 0.0.
template <typename Arg, typename Element, typename Op>
qelReal forwardDifference(const Arg* original, Element element, Op op,
                          qelError*& err) {
  const qelReal f0 = op(original);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  Arg moved(*original);
  qelReal& entry = element(moved);
  const qelReal h = qelGEV::finDiffStep(entry);
  entry += h;
  const qelReal f1 = op(&moved);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return (f1 - f0) / h;
}

// The entry of a vector argument that a difference moves.
struct Entry {
  unsigned long index;
  qelReal& operator()(std::vector<qelReal>& v) const { return v[index]; }
};

// The scale, moved as a whole.
qelReal& scale(qelReal& mu) { return mu; }

typedef const std::vector<qelReal>* Vec;

}  // namespace

qelReal qelGEV::notAvailable(unsigned long i, qelError*& err) {
  std::ostringstream str;
  str << "Alt. " << i << " is not available";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return 0.0;
}

qelReal qelGEV::finDiffStep(qelReal v) {
  const qelReal s = std::pow(qelEPSILON, 0.5);
  return qelSgn(v) * (qelMax(std::fabs(v), 1.0) * s);
}

qelReal qelGEV::getDerivative_xi_finDiff(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (available[i] == 0) {
    return notAvailable(i, err);
  }
  return forwardDifference(
      x, Entry{i},
      [&](Vec y) { return evaluate(y, param, mu, available, err); }, err);
}

qelReal qelGEV::getDerivative_mu_finDiff(
    const std::vector<qelReal>* x, const std::vector<qelReal>* param,
    const qelReal* mu, const qelValueBlock<qelBoolean>& available,
    qelError*& err) {
  return forwardDifference(
      mu, scale,
      [&](const qelReal* m) { return evaluate(x, param, m, available, err); },
      err);
}

qelReal qelGEV::getDerivative_param_finDiff(
    unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  return forwardDifference(
      param, Entry{k},
      [&](Vec p) { return evaluate(x, p, mu, available, err); }, err);
}

qelReal qelGEV::getSecondDerivative_xi_xj_finDiff(
    unsigned long i, unsigned long j, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (available[i] == 0) {
    return notAvailable(i, err);
  }
  if (available[j] == 0) {
    return notAvailable(j, err);
  }
  return forwardDifference(
      x, Entry{j},
      [&](Vec y) { return getDerivative_xi(i, y, param, mu, available, err); },
      err);
}

qelReal qelGEV::getSecondDerivative_xi_mu_finDiff(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  return forwardDifference(
      mu, scale,
      [&](const qelReal* m) {
        return getDerivative_xi(i, x, param, m, available, err);
      },
      err);
}

qelReal qelGEV::getSecondDerivative_param_finDiff(
    unsigned long i, unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  return forwardDifference(
      x, Entry{i},
      [&](Vec y) {
        return getDerivative_param(k, y, param, mu, available, err);
      },
      err);
}

void qelGEV::generateCppCodeWorkArrays(std::ostream&, qelBoolean, qelError*&) {}
