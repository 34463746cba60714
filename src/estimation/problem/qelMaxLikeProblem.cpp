// The maximum-likelihood problem: sizes, bounds, constraints, name and the
// feasibility test of the starting point. The variance-covariance
// computation, with the step that the problem makes and keeps, is in the
// variance step's folder (qelMaxLikeProblemVariance.cpp).

#include "qelMaxLikeProblem.h"

#include "qelEqualityFunction.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelProcessExit.h"
#include "qelScaledConstraint.h"
#include "trBounds.h"
#include "trFunction.h"

// Asks the objective for its dimension and gives 0 when there is none. An error raised by that
// call is deleted here, so the caller gets no sign of it.
unsigned long qelMaxLikeProblem::nVariables() {
  if (objective == NULL) return 0;
  qelError* ignored = NULL;
  const unsigned long n = objective->getDimension(ignored);
  delete ignored;
  return n;
}

// Stays at zero because addNonLinIneq ends the process instead of storing a constraint.
unsigned long qelMaxLikeProblem::nNonLinearIneq() { return 0; }

unsigned long qelMaxLikeProblem::nNonLinearEq() {
  return nonLinEqConstraints.size();
}

unsigned long qelMaxLikeProblem::nLinearIneq() {
  return linIneqConstraints.size();
}

unsigned long qelMaxLikeProblem::nLinearEq() { return linEqConstraints.size(); }

trVector qelMaxLikeProblem::getLowerBounds(qelError*&) {
  // Without bounds, each variable gets the widest range, from -qelMaxReal to qelMaxReal.
  if (bounds == NULL) return trVector(nVariables(), -qelMaxReal);
  return bounds->getLowerVector();
}

trVector qelMaxLikeProblem::getUpperBounds(qelError*&) {
  if (bounds == NULL) return trVector(nVariables(), qelMaxReal);
  return bounds->getUpperVector();
}

trFunction* qelMaxLikeProblem::getObjective(qelError*&) { return objective; }

trFunction* qelMaxLikeProblem::getNonLinInequality(unsigned long, qelError*&) {
  return NULL;
}

// An index out of range sets err and returns NULL. The function returned is the scaled one when
// addScaledNonLinEq has replaced it, so its value must be divided by getNonLinEqScale(i) to get
// the constraint as written.
trFunction* qelMaxLikeProblem::getNonLinEquality(unsigned long i,
                                                 qelError*& err) {
  if (i >= nNonLinearEq()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, nNonLinearEq() - 1);
    WARNING(err->describe());
    return NULL;
  }
  return nonLinEqConstraints[i];
}

std::pair<trVector, qelReal> qelMaxLikeProblem::getLinInequality(
    unsigned long i, qelError*& err) {
  if (i >= nLinearIneq()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, nLinearIneq() - 1);
    WARNING(err->describe());
    // The empty pair fills the return value; the caller must look at err to tell a failure.
    return std::pair<trVector, qelReal>(trVector(), 0.0);
  }
  return linIneqConstraints[i];
}

std::pair<trVector, qelReal> qelMaxLikeProblem::getLinEquality(
    unsigned long i, qelError*& err) {
  if (i >= nLinearEq()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, nLinearEq() - 1);
    WARNING(err->describe());
    return std::pair<trVector, qelReal>(trVector(), 0.0);
  }
  return linEqConstraints[i];
}

qelString qelMaxLikeProblem::getProblemName() {
  qelString name = "Max. likelihood for ";
  if (qelModelSpec::the()->isMNL()) name += "multinomial logit";
  if (qelModelSpec::the()->isNL()) name += "nested logit";
  if (qelModelSpec::the()->isCNL()) name += "cross-nested logit";
  return name;
}

// Both lists grow together, so index i means the same equality in each. The empty entry in
// scaledNonLinEq stands for a factor of 1.
unsigned long qelMaxLikeProblem::addNonLinEq(trFunction* h) {
  nonLinEqConstraints.push_back(h);
  scaledNonLinEq.emplace_back();
  return nonLinEqConstraints.size() - 1;
}

// Measures the gradient's length and the value of h at x0, derives a factor from them, and stores
// h, wrapped if the factor is not 1. The index returned is the one that the other methods on
// nonlinear equalities take.
unsigned long qelMaxLikeProblem::addScaledNonLinEq(trFunction* h,
                                                   trVector& x0) {
  // The size is measured on a copy of the point, and a failure is left to
  // the optimiser's own evaluations, which report it.
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
  qelReal gradientSize = 0.0;
  qelReal value = 0.0;
  if (h != NULL) {
    trVector x = x0;
    trVector g(x.size(), 0.0);
    h->getGradient(&x, &g, &success, err);
    for (const qelReal gi : g) gradientSize += gi * gi;
    gradientSize = std::sqrt(gradientSize);
    // The value is asked for only after the gradient has succeeded, so that measured covers both
    // calls.
    if (err == NULL && success) value = h->getFunction(&x, &success, err);
  }
  const bool measured = (h != NULL && err == NULL && success);
  delete err;
  // If either evaluation failed, the equality is kept unscaled.
  const qelReal factor =
      measured ? qelConstraintScaleFactor(gradientSize, value) : 1.0;
  // Added unscaled first, to obtain the index and the empty entry that the wrapper fills below.
  const unsigned long i = addNonLinEq(h);
  if (measured && !qelConstraintScaleIsKnown(gradientSize, value)) {
    unknownScaleNonLinEq.push_back(i);
  }
  if (factor != 1.0) {
    scaledNonLinEq[i].reset(new qelScaledConstraint(h, factor));
    // This pointer refers to the object held by scaledNonLinEq[i], so that entry must last as long
    // as the list is used.
    nonLinEqConstraints[i] = scaledNonLinEq[i].get();
    DEBUG_MESSAGE("Nonlinear equality " << i << " is multiplied by "
                                        << factor
                                        << " for the optimiser: its gradient "
                                           "has the size "
                                        << gradientSize
                                        << " and its value is " << value
                                        << " at the starting point");
  }
  return i;
}

// An unscaled equality and an index out of range both give 1, so a caller can divide by the result
// without a test.
qelReal qelMaxLikeProblem::getNonLinEqScale(unsigned long i) const {
  if (i >= scaledNonLinEq.size() || scaledNonLinEq[i] == nullptr) return 1.0;
  return scaledNonLinEq[i]->getFactor();
}

// Only indices recorded by addScaledNonLinEq give false. An equality added by addNonLinEq, or one
// whose measure failed, counts as known.
qelBoolean qelMaxLikeProblem::isNonLinEqScaleKnown(unsigned long i) const {
  for (const unsigned long k : unknownScaleNonLinEq) {
    if (k == i) return qelFALSE;
  }
  return qelTRUE;
}

// Does not return: the process ends with status -1.
void qelMaxLikeProblem::addNonLinIneq(trFunction*) {
  WARNING("Sorry. No nonlinear inequality is allowed at this time");
  qelExitProcess(-1);
}

// The pair stands for a'x = b, as isFeasible tests it; the index returned is the one
// getLinEquality takes.
unsigned long qelMaxLikeProblem::addLinEq(const trVector& a, qelReal b) {
  linEqConstraints.push_back(std::make_pair(a, b));
  return linEqConstraints.size() - 1;
}

unsigned long qelMaxLikeProblem::addLinIneq(const trVector& a, qelReal b) {
  linIneqConstraints.push_back(std::make_pair(a, b));
  return linIneqConstraints.size() - 1;
}

// Five places per variable, two per inequality and one per equality: 10 variables, 2 linear
// inequalities, 1 linear equality and 1 nonlinear equality give 50 + 4 + 1 + 1 = 56.
unsigned long qelMaxLikeProblem::getSizeOfVarCovar() {
  unsigned long size = 5 * nVariables();
  size += 2 * nLinearIneq();
  size += 2 * nNonLinearIneq();
  size += nLinearEq();
  size += nNonLinearEq();
  return size;
}

// Tests the bounds, then the linear and the nonlinear equalities. A violated constraint gives a
// warning and the tests go on, so that one call reports them all; an error ends the call at once.
// After a false result, err tells a point that misses a constraint from a test that could not be
// made.
qelBoolean qelMaxLikeProblem::isFeasible(trVector& x, qelError*& err) const {
  qelBoolean result = qelTRUE;
  if (bounds == NULL) {
    err = new qelErrNullPointer("trBounds");
    return qelFALSE;
  }
  if (!bounds->isFeasible(x, err)) {
    result = qelFALSE;
    WARNING("Bounds constraints are not verified");
    if (err != NULL) return qelFALSE;
  }
  for (unsigned long i = 0; i < linEqConstraints.size(); ++i) {
    const trVector& c = linEqConstraints[i].first;
    // A shorter coefficient vector is accepted, its absent entries counting as zero; a longer one
    // would read past the end of x.
    if (c.size() > x.size()) {
      std::stringstream str;
      str << "Linear equality " << i << " has " << c.size()
          << " coefficients for " << x.size() << " variables";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return qelFALSE;
    }
    qelReal lhs = 0.0;
    for (unsigned long k = 0; k < c.size(); ++k) lhs += x[k] * c[k];
    const qelReal rhs = linEqConstraints[i].second;
    // The tolerance is absolute, whatever the size of the terms.
    if (std::fabs(lhs - rhs) >= qelEPSILON) {
      std::ostringstream sides, lhsText, rhsText;
      sides << "Lhs = " << lhs << ", rhs = " << rhs;
      lhsText << lhs;
      rhsText << rhs;
      // Streams print six significant digits by default, so 1 and 1.00000003 both appear as 1 and
      // the warning would show no difference.
      if (lhsText.str() == rhsText.str()) {
        // Sides that print alike: their difference and where it comes from.
        qelReal size = std::fabs(rhs);
        for (unsigned long k = 0; k < c.size(); ++k) size += std::fabs(x[k] * c[k]);
        sides << ": the sides differ by " << lhs - rhs;
        // The difference is judged against the size of the terms summed: with terms and right-hand
        // side adding up to 2, up to 32 qelEPSILON is called rounding.
        if (std::fabs(lhs - rhs) <= 16.0 * qelEPSILON * size) {
          sides << ", a rounding error of double precision";
        } else {
          sides << ", as the numbers of the model file are read in single "
                   "precision (about 7 significant digits)";
        }
      }
      WARNING("Lin. equality " << i << " not verified. " << sides.str());
      DEBUG_MESSAGE("c = " << c);
      DEBUG_MESSAGE("x = " << x);
      result = qelFALSE;
    }
  }
  for (unsigned long j = 0; j < nonLinEqConstraints.size(); ++j) {
    trFunction* h = nonLinEqConstraints[j];
    if (h == NULL) {
      err = new qelErrNullPointer("trFunction");
      return qelFALSE;
    }
    qelBoolean success = qelTRUE;
    const qelReal v = h->getFunction(&x, &success, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    if (!success) {
      // A failed evaluation makes the point infeasible but is no error, so the remaining
      // equalities are still tested.
      WARNING("Unable to evaluate non linear eq. constraint " << j);
      result = qelFALSE;
    }
    // Tested and printed as written, as the reports and the .res show the
    // constraint: the factor is a power of two, so that the division gives
    // back the value of the constraint itself.
    const qelReal written = v / getNonLinEqScale(j);
    // Three ranges are told apart: up to qelEPSILON the equality is met, up to qelSQRT_EPSILON the
    // gradient decides, and beyond that it is missed.
    if (success && std::fabs(written) > qelEPSILON &&
        std::fabs(written) <= qelSQRT_EPSILON) {
      // A small value within the rounding of its evaluation (a start
      // brought onto the equality, whose terms are not small) meets it. The
      // gradient of one that misses it by more is not evaluated: it may not
      // be computable there (a ratio at 0).
      trVector gradient(x.size(), 0.0);
      h->getGradient(&x, &gradient, &success, err);
      if (err != NULL) {
        WARNING(err->describe());
        return qelFALSE;
      }
      // The value v is compared here, not written, because the gradient comes from the same h and
      // so both are in the same units. The negated test also rejects a NaN bound.
      if (!success || !(std::fabs(v) <= qelRoundingOfValue(v, gradient, x))) {
        WARNING("Non linear eq. " << j << " not verifed [" << written
                                  << "]");
        result = qelFALSE;
      }
    } else if (std::fabs(written) > qelEPSILON) {
      WARNING("Non linear eq. " << j << " not verifed [" << written << "]");
      result = qelFALSE;
    }
  }
  return result;
}

