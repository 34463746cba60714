// Lagrange multipliers of the active constraints at a point, by least
// squares on the stationarity condition grad f + A lambda = 0, A holding
// the gradients of the active constraints column by column. The SolvOpt
// and DONLP2 adaptors call it with their solution, and the run driver with
// any final point that has none, whether or not it meets the constraints:
// the driver judges a miss by what the multiplier makes of it
// (qelConstraintMiss).
//
// unmetConstraint measures each constraint relative to its size
// (qelConstraintViolation) against qelFeasibilityTolerance: the adaptors
// store the multipliers of a point that passes it. Which inequalities and
// bounds are active keeps the absolute gap tau.

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelLinearConstraint.h"
#include "qelLu.h"
#include "qelMyMatrix.h"
#include "qelNonLinearProblem.h"
#include "trFunction.h"

namespace {

// Stores a new error with the text and reports it.
void fail(const qelString& text, qelError*& err) {
  delete err;
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

qelReal innerProduct(const trVector& a, const trVector& x) {
  qelReal s = 0.0;
  for (unsigned long r = 0; r < a.size(); ++r) s += a[r] * x[r];
  return s;
}

// A coefficient vector must cover every variable and no more.
bool checkLength(const trVector& a, unsigned long n, const qelString& name,
                 qelError*& err) {
  if (a.size() == n) return true;
  std::stringstream str;
  str << "Constraint " << name << " has " << a.size()
      << " coefficients and not " << n;
  fail(str.str(), err);
  return false;
}

// Value of a constraint function at x; false after a failure (reported).
bool constraintValue(trFunction* f, trVector& x, const qelString& what,
                     qelReal* value, qelError*& err) {
  if (f == NULL) {
    err = new qelErrNullPointer("trFunction");
    WARNING(err->describe());
    return false;
  }
  qelBoolean success = qelTRUE;
  *value = f->getFunction(&x, &success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (!success) {
    fail("Unable to compute " + what, err);
    return false;
  }
  return true;
}

// The gradient of a constraint function at x into g; false after a
// failure (reported).
bool constraintGradient(trFunction* f, trVector& x, const qelString& what,
                        trVector* g, qelError*& err) {
  g->assign(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  f->getGradient(&x, g, &success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (!success) {
    fail("Unable to compute " + what, err);
    return false;
  }
  return true;
}

// The relative violation of f(x) REL 0, f having the value `value` at x,
// measured on its linearisation there; false after a failure (reported).
bool violationAtPoint(trFunction* f, trVector& x, qelReal value,
                      qelConstraintRelation relation, const qelString& what,
                      qelReal* violation, qelError*& err) {
  trVector g;
  if (!constraintGradient(f, x, what, &g, err)) return false;
  *violation = qelRelativeViolationAtPoint(value, g, x, relation);
  return true;
}

// Gradient of a constraint function at x into column `col` of A.
bool gradientColumn(trFunction* f, trVector& x, const qelString& what,
                    qelMyMatrix& A, unsigned long col, qelError*& err) {
  if (f == NULL) {
    err = new qelErrNullPointer("trFunction");
    WARNING(err->describe());
    return false;
  }
  trVector g;
  if (!constraintGradient(f, x, what, &g, err)) return false;
  for (unsigned long r = 0; r < A.nRows; ++r) A.rowPtr[r][col] = g[r];
  return true;
}

}  // namespace

qelString qelNonLinearProblem::unmetConstraint(trVector& x, qelError*& err) {
  const unsigned long n = nVariables();
  for (unsigned long j = 0; j < nNonLinearEq(); ++j) {
    const qelString name = getNonLinEqConstrName(j, err);
    const qelString what = "nonlinear equality constraint " + name;
    trFunction* h = getNonLinEquality(j, err);
    if (err != NULL) return qelString();
    qelReal v = 0.0;
    qelReal violation = 0.0;
    if (!constraintValue(h, x, what, &v, err) ||
        !violationAtPoint(h, x, v, qelEQUAL, what, &violation, err)) {
      return qelString();
    }
    if (violation > qelFeasibilityTolerance) {
      return "Nonlinear equality constraint " + name + " not verified";
    }
  }
  for (unsigned long k = 0; k < nNonLinearIneq(); ++k) {
    const qelString name = getNonLinIneqConstrName(k, err);
    const qelString what = "nonlinear inequality constraint " + name;
    trFunction* g = getNonLinInequality(k, err);
    if (err != NULL) return qelString();
    qelReal v = 0.0;
    if (!constraintValue(g, x, what, &v, err)) return qelString();
    qelReal violation = 0.0;
    if (v > 0.0 &&
        !violationAtPoint(g, x, v, qelLESSEQUAL, what, &violation, err)) {
      return qelString();
    }
    if (violation > qelFeasibilityTolerance) {
      return "Nonlinear inequality constraint " + name + " not verified";
    }
  }
  for (const bool equality : {true, false}) {
    const unsigned long count = equality ? nLinearEq() : nLinearIneq();
    for (unsigned long k = 0; k < count; ++k) {
      const std::pair<trVector, qelReal> c =
          equality ? getLinEquality(k, err) : getLinInequality(k, err);
      if (err != NULL) return qelString();
      const qelString name =
          equality ? getLinEqConstrName(k, err) : getLinIneqConstrName(k, err);
      if (!checkLength(c.first, n, name, err)) return qelString();
      if (qelRelativeViolation(c.first, x, c.second,
                               equality ? qelEQUAL : qelLESSEQUAL) >
          qelFeasibilityTolerance) {
        return (equality ? "Linear equality constraint "
                         : "Linear inequality constraint ") +
               name + " not verified";
      }
    }
  }
  return qelString();
}

bool qelNonLinearProblem::isOutsideItsBox(const trVector& x, qelError*& err) {
  const trVector lower = getLowerBounds(err);
  if (err != NULL) return false;
  const trVector upper = getUpperBounds(err);
  if (err != NULL) return false;
  // The gap of computeLagrangeMultipliers, which refuses a point beyond it.
  const qelReal tau = qelSQRT_EPSILON;
  for (unsigned long i = 0; i < x.size(); ++i) {
    if ((i < lower.size() && lower[i] - x[i] > tau) ||
        (i < upper.size() && x[i] - upper[i] > tau)) {
      DEBUG_MESSAGE("The point lies outside the bounds of variable "
                    << i << ": it has no multipliers");
      return true;
    }
  }
  return false;
}

// Every equality is active; the inequalities and bounds whose gap is at
// most tau.
bool qelNonLinearProblem::findActiveConstraints(trVector& x, qelReal tau,
                                                ActiveConstraints* active,
                                                qelError*& err) {
  const unsigned long n = nVariables();
  active->count = nNonLinearEq() + nLinearEq();
  if (nNonLinearEq() != 0) lagrangeNonLinEq.resize(nNonLinearEq(), 0.0);
  if (nLinearEq() != 0) lagrangeLinEq.resize(nLinearEq(), 0.0);
  if (nNonLinearIneq() != 0) lagrangeNonLinIneq.resize(nNonLinearIneq(), 0.0);
  for (unsigned long k = 0; k < nNonLinearIneq(); ++k) {
    trFunction* g = getNonLinInequality(k, err);
    if (err != NULL) return false;
    qelReal v = 0.0;
    if (!constraintValue(g, x,
                         "nonlinear inequality constraint " +
                             getNonLinIneqConstrName(k, err),
                         &v, err)) {
      return false;
    }
    if (v >= -tau) {
      ++active->count;
      active->nonLinIneq.push_back(k);
    }
  }
  if (nLinearIneq() != 0) lagrangeLinIneq.resize(nLinearIneq(), 0.0);
  for (unsigned long k = 0; k < nLinearIneq(); ++k) {
    std::pair<trVector, qelReal> c = getLinInequality(k, err);
    if (err != NULL) return false;
    if (innerProduct(c.first, x) - c.second >= -tau) {
      ++active->count;
      active->linIneq.push_back(k);
    }
  }
  const trVector l = getLowerBounds(err);
  if (err != NULL) return false;
  const trVector u = getUpperBounds(err);
  if (err != NULL) return false;
  if (l.size() != n || u.size() != n) {
    std::stringstream str;
    str << "Bounds of sizes " << l.size() << " and " << u.size()
        << " for " << n << " variables";
    fail(str.str(), err);
    return false;
  }
  lagrangeLowerBounds.resize(n, 0.0);
  lagrangeUpperBounds.resize(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    std::stringstream str;
    if (std::fabs(l[i] - x[i]) <= tau) {
      ++active->count;
      active->lower.push_back(i);
    } else if (std::fabs(x[i] - u[i]) <= tau) {
      ++active->count;
      active->upper.push_back(i);
    } else if (l[i] > x[i]) {
      str << "Lower bound " << i << " not verified";
      fail(str.str(), err);
      return false;
    } else if (x[i] > u[i]) {
      str << "Upper bound " << i << " not verified";
      fail(str.str(), err);
      return false;
    }
  }
  return true;
}

bool qelNonLinearProblem::activeGradients(trVector& x,
                                          const ActiveConstraints& active,
                                          qelMyMatrix& A, qelError*& err) {
  const unsigned long n = nVariables();
  unsigned long col = 0;
  for (unsigned long j = 0; j < nNonLinearEq(); ++j, ++col) {
    trFunction* h = getNonLinEquality(j, err);
    if (err != NULL) return false;
    if (!gradientColumn(h, x,
                        "nonlinear equality constraint " +
                            getNonLinEqConstrName(j, err),
                        A, col, err)) {
      return false;
    }
  }
  for (unsigned long k : active.nonLinIneq) {
    trFunction* g = getNonLinInequality(k, err);
    if (err != NULL) return false;
    if (!gradientColumn(g, x,
                        "nonlinear inequality constraint " +
                            getNonLinIneqConstrName(k, err),
                        A, col, err)) {
      return false;
    }
    ++col;
  }
  for (unsigned long j = 0; j < nLinearEq(); ++j, ++col) {
    std::pair<trVector, qelReal> c = getLinEquality(j, err);
    if (err != NULL) return false;
    for (unsigned long r = 0; r < n; ++r) A.rowPtr[r][col] = c.first[r];
  }
  for (unsigned long k : active.linIneq) {
    std::pair<trVector, qelReal> c = getLinInequality(k, err);
    if (err != NULL) return false;
    for (unsigned long r = 0; r < n; ++r) A.rowPtr[r][col] = c.first[r];
    ++col;
  }
  for (unsigned long i : active.lower) {
    for (unsigned long r = 0; r < n; ++r) A.rowPtr[r][col] = 0.0;
    A.rowPtr[i][col] = -1.0;
    ++col;
  }
  for (unsigned long i : active.upper) {
    for (unsigned long r = 0; r < n; ++r) A.rowPtr[r][col] = 0.0;
    A.rowPtr[i][col] = 1.0;
    ++col;
  }
  return true;
}

void qelNonLinearProblem::computeLagrangeMultipliers(trVector& x,
                                                     qelError*& err) {
  const qelReal tau = qelSQRT_EPSILON;
  const unsigned long n = nVariables();
  if (x.size() != n) {
    std::stringstream str;
    str << "Incompatible sizes: " << x.size() << " and " << n;
    fail(str.str(), err);
    return;
  }
  ActiveConstraints active;
  if (!findActiveConstraints(x, tau, &active, err)) return;
  DEBUG_MESSAGE("There are " << active.count << " active constraints");
  if (active.count == 0) return;
  qelMyMatrix A(n, active.count);
  if (!activeGradients(x, active, A, err)) return;

  const char* qualification =
      "The constraint qualification condition is not verified. Unable to "
      "compute dual variables from KKT conditions";
  // A zero column makes A'A singular: the gradients are dependent.
  for (unsigned long c = 0; c < active.count; ++c) {
    bool zero = true;
    for (unsigned long r = 0; r < n && zero; ++r) {
      zero = (A.rowPtr[r][c] == 0.0);
    }
    if (zero) {
      WARNING(qualification);
      return;
    }
  }

  // Multipliers: A'A lambda = A'(-g).
  trFunction* f = getObjective(err);
  if (err != NULL) return;
  if (f == NULL) {
    err = new qelErrNullPointer("trFunction");
    WARNING(err->describe());
    return;
  }
  trVector g(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  // At an optimiser's end, whose matrices the variance-covariance step
  // reads next: the request that keeps them.
  f->getFunctionAndGradient(&x, &g, &success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!success) {
    fail("Unable to compute objective function's gradient ", err);
    return;
  }
  for (qelReal& gi : g) gi = -gi;
  trVector b(active.count, 0.0);
  multTranspVec(A, g, b, err);
  if (err != NULL) return;
  qelMyMatrix M(active.count, active.count);
  multATranspB(A, A, M, err);
  if (err != NULL) return;
  qelLu lu(&M);
  const trVector* solution = lu.solve(b, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // A replaced pivot means linearly dependent active gradients.
  bool finite = (solution != NULL) && lu.isSuccessful();
  for (unsigned long k = 0; finite && k < active.count; ++k) {
    finite = std::isfinite((*solution)[k]);
  }
  if (!finite) {
    WARNING(qualification);
    return;
  }
  const trVector& lambda = *solution;
  unsigned long c = 0;
  for (unsigned long j = 0; j < nNonLinearEq(); ++j) {
    lagrangeNonLinEq[j] = lambda[c++];
  }
  for (unsigned long k : active.nonLinIneq) lagrangeNonLinIneq[k] = lambda[c++];
  for (unsigned long j = 0; j < nLinearEq(); ++j) {
    lagrangeLinEq[j] = lambda[c++];
  }
  for (unsigned long k : active.linIneq) lagrangeLinIneq[k] = lambda[c++];
  for (unsigned long i : active.lower) lagrangeLowerBounds[i] = lambda[c++];
  for (unsigned long i : active.upper) lagrangeUpperBounds[i] = lambda[c++];
}
