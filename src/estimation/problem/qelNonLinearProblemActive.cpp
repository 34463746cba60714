// Number of the constraints active at a point by their gaps alone: the
// rule of the least-squares multipliers, a gap of at most qelSQRT_EPSILON
// in magnitude, a variable on both of its bounds counted once. The
// variance-covariance computation, whose count decides whether the robust
// matrix is kept, measures the gaps in the estimates' standard errors and
// the gradient's push instead (qelActiveSetAtSolution), so that its
// decision does not depend on how close the optimiser came.

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelNonLinearProblem.h"
#include "trFunction.h"

namespace {

const unsigned long failureCount = 9999;

unsigned long failWith(qelError* e, qelError*& err) {
  if (e != NULL) {
    delete err;
    err = e;
  }
  WARNING(err->describe());
  return failureCount;
}

}  // namespace

unsigned long qelNonLinearProblem::getNumberOfActiveConstraints(
    trVector& x, qelError*& err) {
  const qelReal tau = qelSQRT_EPSILON;
  const unsigned long n = nVariables();
  if (x.size() != n) {
    std::stringstream str;
    str << "Incompatible sizes: " << x.size() << " and " << n;
    return failWith(new qelErrMiscError(str.str()), err);
  }
  unsigned long count = nNonLinearEq() + nLinearEq();
  const trVector l = getLowerBounds(err);
  if (err != NULL) return failWith(NULL, err);
  const trVector u = getUpperBounds(err);
  if (err != NULL) return failWith(NULL, err);
  if (l.size() != n || u.size() != n) {
    std::stringstream str;
    str << "Bounds of sizes " << l.size() << " and " << u.size() << " for "
        << n << " variables";
    return failWith(new qelErrMiscError(str.str()), err);
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (std::fabs(x[i] - l[i]) <= tau || std::fabs(u[i] - x[i]) <= tau) {
      ++count;
    }
  }
  for (unsigned long j = 0; j < nLinearIneq(); ++j) {
    std::pair<trVector, qelReal> c = getLinInequality(j, err);
    if (err != NULL) return failWith(NULL, err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Constraint " << getLinIneqConstrName(j, err) << " has "
          << c.first.size() << " coefficients and not " << n;
      return failWith(new qelErrMiscError(str.str()), err);
    }
    qelReal s = 0.0;
    for (unsigned long i = 0; i < n; ++i) s += x[i] * c.first[i];
    if (std::fabs(s - c.second) <= tau) ++count;
  }
  for (unsigned long k = 0; k < nNonLinearIneq(); ++k) {
    trFunction* g = getNonLinInequality(k, err);
    if (err != NULL) return failWith(NULL, err);
    if (g == NULL) return failWith(new qelErrNullPointer("trFunction"), err);
    qelBoolean success = qelTRUE;
    const qelReal v = g->getFunction(&x, &success, err);
    if (err != NULL) return failWith(NULL, err);
    if (!success) {
      std::stringstream str;
      str << "Computation of nonlinear inequality constraint " << k
          << " was unsuccessful";
      return failWith(new qelErrMiscError(str.str()), err);
    }
    if (std::fabs(v) <= tau) ++count;
  }
  return count;
}
