// The estimation problem in scaled variables, for the optimisers of a
// problem whose coefficients are badly scaled, the choice of the scales at
// the starting point and the sizes of the constraints in those variables.

#include "qelScaledProblem.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelScaledConstraint.h"
#include "trFunction.h"

namespace {

// The power of two nearest v > 0, in the sense of its logarithm.
qelReal nearestPowerOfTwo(qelReal v) {
  // The exponent is rounded, not the value: 3 has the logarithm 1.58 and gives 4, 0.3 has -1.74
  // and gives 0.25. Multiplying by a power of two changes no digits of a number, short of overflow
  // or underflow.
  return std::ldexp(1.0, static_cast<int>(std::lround(std::log2(v))));
}

// The median of positive values (the geometric middle of the two middle
// ones for an even count); 0 for none.
qelReal medianOf(std::vector<qelReal> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t m = values.size();
  // For 2 and 8 the middle is 4, not 5: the values are units, which compare by their ratios.
  return (m % 2 == 1) ? values[m / 2]
                      : std::sqrt(values[m / 2 - 1] * values[m / 2]);
}

// A sum of squares that overflows, or a NaN among the components, gives a size that is not finite;
// sizeFactor then answers 1.
qelReal norm(const trVector& v) {
  qelReal squares = 0.0;
  for (qelReal e : v) squares += e * e;
  return std::sqrt(squares);
}

// v multiplied (or divided) by the factors, component by component; a
// component beyond them as it is.
trVector timesFactors(const trVector& v, const trVector& factors) {
  trVector r = v;
  for (unsigned long i = 0; i < r.size() && i < factors.size(); ++i) {
    r[i] *= factors[i];
  }
  return r;
}

trVector dividedByFactors(const trVector& v, const trVector& factors) {
  trVector r = v;
  for (unsigned long i = 0; i < r.size() && i < factors.size(); ++i) {
    r[i] /= factors[i];
  }
  return r;
}

// The row a s and right side b of a linear constraint, multiplied by
// `factor`.
std::pair<trVector, qelReal> sizedRow(std::pair<trVector, qelReal> c,
                                      const trVector& s, qelReal factor) {
  // With x_i = s_i y_i the row a in x becomes a_i s_i in y, and the factor must reach both sides
  // to keep the same solutions. For a = (2, 3), b = 10, s = (4, 1) and factor 0.5 this gives (4,
  // 1.5) and 5; x = (2, 2), which is y = (0.5, 2), meets both.
  c.first = timesFactors(c.first, s);
  for (qelReal& a : c.first) a *= factor;
  c.second *= factor;
  return c;
}

qelReal factorOf(const trVector& factors, unsigned long i) {
  // The list is shorter than the number of constraints when measureConstraints stopped at an
  // error; those without an entry keep their size.
  return i < factors.size() ? factors[i] : 1.0;
}

}  // namespace

qelScaledProblem::qelScaledProblem(qelNonLinearProblem* p,
                                   const trVector& scales,
                                   const trVector& start)
    : problem(p), s(scales) {
  // This needs problem and s already set, as the gradients are measured in both sets of variables.
  // It evaluates the gradient of the nonlinear constraints at the start, and the factors found
  // here then serve the rows, the functions and the multipliers alike.
  measureConstraints(start);
}

// The unit of a variable is 1/sqrt(curvature), the step over which the function changes
// noticeably. Variables whose unit is far out of range are brought to the typical unit of the
// others; the rest keep the scale 1. Bounds that are too few, or an information that is not
// positive and finite, give an empty vector, which scales nothing.
trVector qelScaledProblem::scalesFrom(const trVector& curvature,
                                      const trVector& lower,
                                      const trVector& upper,
                                      qelReal information) {
  const unsigned long n = curvature.size();
  if (lower.size() < n || upper.size() < n) return {};
  if (!(information > 0.0) || !std::isfinite(information)) return {};
  const qelReal observations = std::sqrt(information);
  std::vector<bool> badly(n, false);
  trVector units(n, 0.0);
  std::vector<qelReal> wellScaled;
  for (unsigned long i = 0; i < n; ++i) {
    // Written with a negation so that a NaN curvature is skipped too. Such a variable is neither
    // rescaled nor counted in the median, and its unit of 0 is not used.
    if (!(curvature[i] > 0.0) || !std::isfinite(curvature[i])) continue;
    units[i] = 1.0 / std::sqrt(curvature[i]);
    const qelReal perObservation = units[i] * observations;
    // Being out of range is not enough: a variable whose bounds lie within one unit of each other
    // cannot move that far and keeps its scale. An infinite bound makes the width infinite and
    // passes this test.
    badly[i] = (perObservation > largeUnit || perObservation < smallUnit) &&
               upper[i] - lower[i] > units[i];
    if (!badly[i]) wellScaled.push_back(units[i]);
  }
  qelReal target = medianOf(wellScaled);
  // With no well-scaled variable to follow, the target is the unit that makes perObservation equal
  // to 1.
  if (!(target > 0.0)) target = 1.0 / observations;
  trVector scales(n, 1.0);
  for (unsigned long i = 0; i < n; ++i) {
    if (!badly[i]) continue;
    // The unit in y is units[i] / scales[i], which lies within a factor of sqrt(2) of the target.
    // A unit of 1000 with a target of 0.01 has the ratio 100000 and gets 2^17 = 131072, which
    // leaves about 0.0076.
    scales[i] = nearestPowerOfTwo(units[i] / target);
  }
  return scales;
}

// Gives the factor that brings a gradient in y back to about its size in x, so that scaling the
// variables does not inflate or shrink the constraint. Sizes 6 in x and 40 in y have the ratio
// 0.15 and give 0.125, which turns 40 into 5.
qelReal qelScaledProblem::sizeFactor(qelReal sizeInX, qelReal sizeInY) {
  const bool measured = sizeInX > 0.0 && std::isfinite(sizeInX) &&
                        sizeInY > 0.0 && std::isfinite(sizeInY);
  if (!measured) return 1.0;
  return nearestPowerOfTwo(sizeInX / sizeInY);
}

bool qelScaledProblem::scalesAny(const trVector& scales) {
  for (qelReal v : scales) {
    // The exact comparison works for the scales of scalesFrom, where an unscaled variable has
    // exactly 1. An empty vector scales nothing.
    if (v != 1.0) return true;
  }
  return false;
}

qelReal qelScaledProblem::linearFactor(const trVector& a) const {
  // The gradient of a'x in y is a times s by the chain rule, so times() serves for gradients as
  // well as for points.
  return sizeFactor(norm(a), norm(times(a)));
}

qelReal qelScaledProblem::nonLinearFactor(trFunction* c,
                                          const trVector& start) const {
  // A constraint that cannot be evaluated at the start keeps its size: the
  // optimiser's own evaluations report the failure.
  if (c == NULL || start.size() != s.size()) return 1.0;
  // The error stays local and is deleted below, so a failed measurement does not stop the
  // construction.
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
  trVector x = start;
  trVector g(x.size(), 0.0);
  // The gradient is read from g; the returned pointer is not used.
  c->getGradient(&x, &g, &success, err);
  const bool measured = (err == NULL && success);
  delete err;
  return measured ? sizeFactor(norm(g), norm(times(g))) : 1.0;
}

void qelScaledProblem::measureConstraints(const trVector& start) {
  qelError* err = NULL;
  // Entry i of each list belongs to constraint i, so the order of the loops over i matters. All
  // four loops share err: after the first error no more entries are added, in this list or the
  // later ones.
  for (unsigned long i = 0; i < problem->nNonLinearEq() && err == NULL; ++i) {
    nonLinearEqFactor.push_back(
        nonLinearFactor(problem->getNonLinEquality(i, err), start));
  }
  for (unsigned long i = 0; i < problem->nNonLinearIneq() && err == NULL;
       ++i) {
    nonLinearIneqFactor.push_back(
        nonLinearFactor(problem->getNonLinInequality(i, err), start));
  }
  for (unsigned long i = 0; i < problem->nLinearEq() && err == NULL; ++i) {
    linearEqFactor.push_back(linearFactor(problem->getLinEquality(i, err).first));
  }
  for (unsigned long i = 0; i < problem->nLinearIneq() && err == NULL; ++i) {
    linearIneqFactor.push_back(
        linearFactor(problem->getLinInequality(i, err).first));
  }
  // A constraint the problem cannot give is refused again, with its
  // error, when the optimiser asks for it; until then it keeps its size.
  delete err;
}

trVector qelScaledProblem::times(const trVector& v) const {
  return timesFactors(v, s);
}

trVector qelScaledProblem::dividedBy(const trVector& v) const {
  return dividedByFactors(v, s);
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
  // Dividing keeps lower below upper only because the scales are positive; infinite bounds stay
  // infinite.
  return dividedBy(problem->getLowerBounds(err));
}

trVector qelScaledProblem::getUpperBounds(qelError*& err) {
  return dividedBy(problem->getUpperBounds(err));
}

trFunction* qelScaledProblem::scaledFunction(
    std::unique_ptr<qelScaledFunction>& slot, trFunction* f) {
  if (f == NULL) return NULL;
  // The wrapper is made once and kept in the slot, which owns it. Later calls return it whatever f
  // they bring, so the problem must give the same function for the same index each time.
  if (slot == nullptr) slot.reset(new qelScaledFunction(f, s));
  return slot.get();
}

trFunction* qelScaledProblem::sizedConstraint(
    std::unique_ptr<qelScaledFunction>& slot,
    std::unique_ptr<qelScaledConstraint>& sized, trFunction* f,
    qelReal factor) {
  trFunction* inY = scaledFunction(slot, f);
  if (inY == NULL || factor == 1.0) return inY;
  // The factor goes around the function already in y, so the wrapper in `slot` must live as long
  // as the one in `sized`.
  if (sized == nullptr) sized.reset(new qelScaledConstraint(inY, factor));
  return sized.get();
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
  // The vectors grow on demand. Resizing moves the owning pointers and not the wrappers, so
  // functions handed out earlier stay valid.
  if (nonLinearIneq.size() <= i) nonLinearIneq.resize(i + 1);
  if (sizedNonLinearIneq.size() <= i) sizedNonLinearIneq.resize(i + 1);
  return sizedConstraint(nonLinearIneq[i], sizedNonLinearIneq[i], f,
                         factorOf(nonLinearIneqFactor, i));
}

trFunction* qelScaledProblem::getNonLinEquality(unsigned long i,
                                                qelError*& err) {
  trFunction* f = problem->getNonLinEquality(i, err);
  if (err != NULL) return NULL;
  if (nonLinearEq.size() <= i) nonLinearEq.resize(i + 1);
  if (sizedNonLinearEq.size() <= i) sizedNonLinearEq.resize(i + 1);
  return sizedConstraint(nonLinearEq[i], sizedNonLinearEq[i], f,
                         factorOf(nonLinearEqFactor, i));
}

std::pair<trVector, qelReal> qelScaledProblem::getLinInequality(
    unsigned long i, qelError*& err) {
  return sizedRow(problem->getLinInequality(i, err), s,
                  factorOf(linearIneqFactor, i));
}

std::pair<trVector, qelReal> qelScaledProblem::getLinEquality(unsigned long i,
                                                              qelError*& err) {
  return sizedRow(problem->getLinEquality(i, err), s,
                  factorOf(linearEqFactor, i));
}

// The multiplier of a bound on y_i is s_i times that of the same bound on
// x_i: the gradient of the objective in y is s times that in x. That of a
// constraint multiplied by a factor is the one in x divided by it.
void qelScaledProblem::setLagrangeLowerBounds(const trVector& l,
                                              qelError*& err) {
  // A multiplier of 8 on a bound of y_i with s_i = 4 is one of 2 on the bound of x_i.
  problem->setLagrangeLowerBounds(dividedBy(l), err);
}
void qelScaledProblem::setLagrangeUpperBounds(const trVector& l,
                                              qelError*& err) {
  problem->setLagrangeUpperBounds(dividedBy(l), err);
}
void qelScaledProblem::setLagrangeNonLinEq(const trVector& l, qelError*& err) {
  // The Lagrangian holds l times (factor h), so the multiplier of h itself is l times factor: 6
  // with a factor of 0.5 becomes 3.
  problem->setLagrangeNonLinEq(timesFactors(l, nonLinearEqFactor), err);
}
void qelScaledProblem::setLagrangeLinEq(const trVector& l, qelError*& err) {
  problem->setLagrangeLinEq(timesFactors(l, linearEqFactor), err);
}
void qelScaledProblem::setLagrangeNonLinIneq(const trVector& l,
                                             qelError*& err) {
  problem->setLagrangeNonLinIneq(timesFactors(l, nonLinearIneqFactor), err);
}
void qelScaledProblem::setLagrangeLinIneq(const trVector& l, qelError*& err) {
  problem->setLagrangeLinIneq(timesFactors(l, linearIneqFactor), err);
}
trVector qelScaledProblem::getLagrangeLowerBounds() {
  // The getters undo the conversions of the setters, so that the wrapped problem holds multipliers
  // in x and the optimiser sees them in y.
  return times(problem->getLagrangeLowerBounds());
}
trVector qelScaledProblem::getLagrangeUpperBounds() {
  return times(problem->getLagrangeUpperBounds());
}
trVector qelScaledProblem::getLagrangeNonLinEq() {
  return dividedByFactors(problem->getLagrangeNonLinEq(), nonLinearEqFactor);
}
trVector qelScaledProblem::getLagrangeLinEq() {
  return dividedByFactors(problem->getLagrangeLinEq(), linearEqFactor);
}
trVector qelScaledProblem::getLagrangeNonLinIneq() {
  return dividedByFactors(problem->getLagrangeNonLinIneq(),
                          nonLinearIneqFactor);
}
trVector qelScaledProblem::getLagrangeLinIneq() {
  return dividedByFactors(problem->getLagrangeLinIneq(), linearIneqFactor);
}

qelString qelScaledProblem::getProblemName() {
  return problem->getProblemName();
}
qelString qelScaledProblem::getVariableName(unsigned long i, qelError*& err) {
  // Scaling neither reorders nor drops variables or constraints, so indices go through unchanged
  // here and in the names below.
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
  // The wrapped problem works on a local copy in x; whatever it changes there does not come back
  // into y.
  trVector x = unscaled(y);
  problem->computeLagrangeMultipliers(x, err);
}

bool qelScaledProblem::isOutsideItsBox(const trVector& y, qelError*& err) {
  // The box is judged in x, by the wrapped problem's own bounds, not by the divided ones.
  return problem->isOutsideItsBox(unscaled(y), err);
}

unsigned long qelScaledProblem::getNumberOfActiveConstraints(trVector& y,
                                                             qelError*& err) {
  trVector x = unscaled(y);
  return problem->getNumberOfActiveConstraints(x, err);
}
