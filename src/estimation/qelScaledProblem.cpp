// The estimation problem in scaled variables, for the optimisers of a
// problem whose coefficients are badly scaled, and the choice of the
// scales at the starting point.

#include "qelScaledProblem.h"

#include <cmath>

#include "trFunction.h"

// Presents a wrapped problem to an optimiser in the variables y_i = x_i / s_i, with every call
// forwarded to the problem it was built on. Points and bounds are divided by s on the way out and
// multiplied on the way back, while coefficients of linear constraints and multipliers of bounds
// go the opposite way. Values, counts, names and constraint multipliers do not depend on the units
// and pass unchanged. Objective and nonlinear constraints are wrapped once each in a function that
// carries the same s, so all parts must share one set of scales.
qelScaledProblem::qelScaledProblem(qelNonLinearProblem* p,
                                   const trVector& scales)
    : problem(p), s(scales) {}

// A variable's unit is 1 / sqrt(curvature), the step over which a quadratic with that curvature
// changes by 1/2. Variables that fail a test below keep the scale 1. Bounds shorter than the
// curvature give an empty vector, which scalesAny reads as no scaling.
trVector qelScaledProblem::scalesFrom(const trVector& curvature,
                                      const trVector& lower,
                                      const trVector& upper) {
  const unsigned long n = curvature.size();
  if (lower.size() < n || upper.size() < n) return {};
  trVector scales(n, 1.0);
  for (unsigned long i = 0; i < n; ++i) {
    // Written as a negation so that a NaN curvature is skipped along with zero and negative ones.
    if (!(curvature[i] > 0.0) || !std::isfinite(curvature[i])) continue;
    const qelReal unit = 1.0 / std::sqrt(curvature[i]);
    // Only units above the threshold are scaled, and only if the bounds leave more room than one
    // unit. An infinite range passes, a NaN one does not.
    if (!(unit > threshold) || !(upper[i] - lower[i] > unit)) continue;
    // Rounded to a power of two, so that multiplying and dividing by it changes only the exponent
    // and x survives the round trip exactly, short of overflow or underflow. A curvature of 1e-6
    // gives the unit 1000, whose log2 of 9.97 rounds to 10: the scale is 1024.
    scales[i] = std::ldexp(1.0, static_cast<int>(std::lround(std::log2(unit))));
  }
  return scales;
}

bool qelScaledProblem::scalesAny(const trVector& scales) {
  for (qelReal v : scales) {
    // The exact comparison is sound because scalesFrom leaves an unscaled variable at exactly 1.0.
    if (v != 1.0) return true;
  }
  return false;
}

trVector qelScaledProblem::times(const trVector& v) const {
  trVector r = v;
  // Entries beyond the end of s stay as they are, as if their scale were 1.
  for (unsigned long i = 0; i < r.size() && i < s.size(); ++i) r[i] *= s[i];
  return r;
}

trVector qelScaledProblem::dividedBy(const trVector& v) const {
  trVector r = v;
  for (unsigned long i = 0; i < r.size() && i < s.size(); ++i) r[i] /= s[i];
  return r;
}

trVector qelScaledProblem::scaled(const trVector& x) const {
  return dividedBy(x);
}

trVector qelScaledProblem::unscaled(const trVector& y) const {
  return times(y);
}

unsigned long qelScaledProblem::nVariables() { return problem->nVariables(); }
unsigned long qelScaledProblem::nNonLinearIneq() {
  return problem->nNonLinearIneq();
}
unsigned long qelScaledProblem::nNonLinearEq() {
  return problem->nNonLinearEq();
}
unsigned long qelScaledProblem::nLinearIneq() { return problem->nLinearIneq(); }
unsigned long qelScaledProblem::nLinearEq() { return problem->nLinearEq(); }

trVector qelScaledProblem::getLowerBounds(qelError*& err) {
  // Scales from scalesFrom are positive, so lower and upper bounds keep their order and an
  // infinite bound stays infinite.
  return dividedBy(problem->getLowerBounds(err));
}

trVector qelScaledProblem::getUpperBounds(qelError*& err) {
  return dividedBy(problem->getUpperBounds(err));
}

trFunction* qelScaledProblem::scaledFunction(
    std::unique_ptr<qelScaledFunction>& slot, trFunction* f) {
  if (f == NULL) return NULL;
  // The wrapper is built at the first request and belongs to the slot, so callers must not delete
  // it. Later calls ignore which f they bring: the wrapped problem has to hand out the same
  // function each time.
  if (slot == nullptr) slot.reset(new qelScaledFunction(f, s));
  return slot.get();
}

trFunction* qelScaledProblem::getObjective(qelError*& err) {
  trFunction* f = problem->getObjective(err);
  if (err != NULL) return NULL;
  return scaledFunction(objective, f);
}

trFunction* qelScaledProblem::getNonLinInequality(unsigned long i,
                                                  qelError*& err) {
  trFunction* f = problem->getNonLinInequality(i, err);
  if (err != NULL) return NULL;
  // Growing the vector moves the owning pointers, not the wrappers, so functions handed out
  // earlier stay valid. An index that the wrapped problem reports as an error returns before this.
  if (nonLinearIneq.size() <= i) nonLinearIneq.resize(i + 1);
  return scaledFunction(nonLinearIneq[i], f);
}

trFunction* qelScaledProblem::getNonLinEquality(unsigned long i,
                                                qelError*& err) {
  trFunction* f = problem->getNonLinEquality(i, err);
  if (err != NULL) return NULL;
  if (nonLinearEq.size() <= i) nonLinearEq.resize(i + 1);
  return scaledFunction(nonLinearEq[i], f);
}

std::pair<trVector, qelReal> qelScaledProblem::getLinInequality(
    unsigned long i, qelError*& err) {
  std::pair<trVector, qelReal> c = problem->getLinInequality(i, err);
  // Since a_i x_i = (a_i s_i) y_i, the coefficients take the scale and the right-hand side stays.
  // With a = 3, s = 4 and x = 8, y is 2 and both 3 * 8 and 12 * 2 give 24.
  c.first = times(c.first);
  return c;
}

std::pair<trVector, qelReal> qelScaledProblem::getLinEquality(unsigned long i,
                                                              qelError*& err) {
  std::pair<trVector, qelReal> c = problem->getLinEquality(i, err);
  c.first = times(c.first);
  return c;
}

// The multiplier of a bound on y_i is s_i times that of the same bound on
// x_i: the gradient of the objective in y is s times that in x.
void qelScaledProblem::setLagrangeLowerBounds(const trVector& l,
                                              qelError*& err) {
  problem->setLagrangeLowerBounds(dividedBy(l), err);
}
void qelScaledProblem::setLagrangeUpperBounds(const trVector& l,
                                              qelError*& err) {
  problem->setLagrangeUpperBounds(dividedBy(l), err);
}
void qelScaledProblem::setLagrangeNonLinEq(const trVector& l, qelError*& err) {
  // A constraint has the same value in x and in y, so its multiplier needs no conversion, unlike
  // that of a bound.
  problem->setLagrangeNonLinEq(l, err);
}
void qelScaledProblem::setLagrangeLinEq(const trVector& l, qelError*& err) {
  problem->setLagrangeLinEq(l, err);
}
void qelScaledProblem::setLagrangeNonLinIneq(const trVector& l,
                                             qelError*& err) {
  problem->setLagrangeNonLinIneq(l, err);
}
void qelScaledProblem::setLagrangeLinIneq(const trVector& l, qelError*& err) {
  problem->setLagrangeLinIneq(l, err);
}
trVector qelScaledProblem::getLagrangeLowerBounds() {
  // Undoes the division of the setter, so a multiplier set in y is read back in y.
  return times(problem->getLagrangeLowerBounds());
}
trVector qelScaledProblem::getLagrangeUpperBounds() {
  return times(problem->getLagrangeUpperBounds());
}
trVector qelScaledProblem::getLagrangeNonLinEq() {
  return problem->getLagrangeNonLinEq();
}
trVector qelScaledProblem::getLagrangeLinEq() {
  return problem->getLagrangeLinEq();
}
trVector qelScaledProblem::getLagrangeNonLinIneq() {
  return problem->getLagrangeNonLinIneq();
}
trVector qelScaledProblem::getLagrangeLinIneq() {
  return problem->getLagrangeLinIneq();
}

qelString qelScaledProblem::getProblemName() {
  return problem->getProblemName();
}
qelString qelScaledProblem::getVariableName(unsigned long i, qelError*& err) {
  return problem->getVariableName(i, err);
}
qelString qelScaledProblem::getNonLinIneqConstrName(unsigned long i,
                                                    qelError*& err) {
  return problem->getNonLinIneqConstrName(i, err);
}
qelString qelScaledProblem::getNonLinEqConstrName(unsigned long i,
                                                  qelError*& err) {
  return problem->getNonLinEqConstrName(i, err);
}
qelString qelScaledProblem::getLinIneqConstrName(unsigned long i,
                                                 qelError*& err) {
  return problem->getLinIneqConstrName(i, err);
}
qelString qelScaledProblem::getLinEqConstrName(unsigned long i,
                                               qelError*& err) {
  return problem->getLinEqConstrName(i, err);
}

void qelScaledProblem::computeLagrangeMultipliers(trVector& y,
                                                  qelError*& err) {
  // The wrapped problem works on a local copy in its own units: anything it writes to x is not
  // carried back to y.
  trVector x = unscaled(y);
  problem->computeLagrangeMultipliers(x, err);
}

unsigned long qelScaledProblem::getNumberOfActiveConstraints(trVector& y,
                                                             qelError*& err) {
  // Activity is judged at x against the original bounds and constraints, so the wrapped problem's
  // own criteria apply in the units of x.
  trVector x = unscaled(y);
  return problem->getNumberOfActiveConstraints(x, err);
}
