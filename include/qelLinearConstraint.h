#ifndef qelLinearConstraint_h
#define qelLinearConstraint_h

#include <list>
#include <ostream>

#include "qelConstraintTerm.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/// How the sum of the terms of a linear constraint compares with its
/// right-hand side. Int-sized, so that a record holding another value
/// (which the text form writes " ?? ") is still a valid record.
enum qelConstraintRelation : int {
  qelEQUAL = 0,
  qelLESSEQUAL = 1,
  qelGREATEREQUAL = 2
};

/**
 * One linear constraint of the [LinearConstraints] section as the analyst
 * wrote it: the sum of its terms, the relation and the constant right-hand
 * side. The reader builds the records, the store keeps them and turns them
 * into the coefficient vectors of the estimation problem, and the
 * specification writer prints them in their text form.
 */
class qelLinearConstraint {
 public:
  qelLinearConstraint() : relation(qelEQUAL), rightHandSide(0.0) {}

  std::list<qelConstraintTerm> terms;
  qelConstraintRelation relation;
  qelReal rightHandSide;
};

/// "B1 - B2 + 2.5*B3 <= 3" and a line end, in the stream's number format.
std::ostream& operator<<(std::ostream& str, const qelLinearConstraint& c);

/// The same text without the line end, each number written so that the
/// model file's reader gives back the value it holds (qelSingleText), as
/// the rewritten specification writes it.
qelString qelModelFileText(const qelLinearConstraint& c);

/**
 * How far a point is from meeting a linear constraint sum_k a_k x_k REL b,
 * without units: the violation (for "<=" and ">=", only the excess beyond
 * b) divided by the largest of sum_k |a_k|, sum_k |a_k x_k| and |b|.
 *
 * Multiplying the constraint by any positive number leaves the measure
 * unchanged, so that a constraint written with coefficients of 1e-30 is
 * judged like the same constraint written with coefficients near 1; and
 * the violation is weighed against the largest of the quantities that the
 * constraint adds up, the scale at which its sum is rounded (the
 * coefficients themselves stand for parameters of size 1). A nonlinear
 * constraint h(x) = 0 is measured on its linearisation at x: a = the
 * gradient of h, b = a x - h(x).
 */
class qelConstraintViolation {
 public:
  qelConstraintViolation()
      : sum(0.0), coefficientSize(0.0), termSize(0.0) {}
  /// Adds the term a * x.
  void addTerm(qelReal a, qelReal x);
  /// The relative violation of "sum REL rhs"; infinite when it is not a
  /// number (a non-finite coefficient or value).
  qelReal relative(qelConstraintRelation relation, qelReal rhs) const;
  /// The sum of the terms added.
  qelReal value() const { return sum; }

 private:
  qelReal sum;
  qelReal coefficientSize;
  qelReal termSize;
};

/// The relative violation (qelConstraintViolation) of
/// sum_k a_k x_k REL b, over the indices that a and x both have; a zero
/// coefficient adds no term.
qelReal qelRelativeViolation(const qelVariables& a, const qelVariables& x,
                             qelReal b, qelConstraintRelation relation);

/// The relative violation of c(x) REL 0 measured on the linearisation of
/// c at x, where c has the value `value` and the gradient g: a = g,
/// b = g x - value. Multiplying c by a positive number leaves it unchanged.
qelReal qelRelativeViolationAtPoint(qelReal value, const qelVariables& g,
                                    const qelVariables& x,
                                    qelConstraintRelation relation);

/// The largest relative violation (qelConstraintViolation) that the values
/// of fixed parameters may leave and still meet a constraint, and the one
/// below which an optimiser's adaptor stores the multipliers of its point:
/// about a hundred times the precision of the model file's numbers (single
/// precision, 1.2e-7). Whether an optimiser's final point meets the
/// constraints is judged in the estimates' standard errors
/// (qelConstraintMiss).
const qelReal qelFeasibilityTolerance = 1.0e-5;

/**
 * What a constraint's miss at an optimiser's final point makes of the
 * estimates, in terms that neither the units of the data nor a factor
 * multiplying the constraint change. The run driver judges every
 * optimiser's point by it.
 *
 * Each coefficient is measured in its standard error with the others held,
 * d_i = 1 / sqrt(|H_ii|), H the Hessian of the Lagrangian at the point (the
 * units of the variance-covariance step). With a the gradient of the
 * constraint there, its side moves by sigma = sqrt(sum_i (a_i d_i)^2) when
 * the point moves by one such standard error across it, so that:
 * - the miss in standard errors is m = miss / sigma;
 * - the push of the constraint is |lambda| sigma, lambda its Lagrange
 *   multiplier: the log-likelihood that one standard error across it buys;
 * - the log-likelihood that the miss buys is about |lambda| miss + m^2 / 2:
 *   the multiplier's first order, and the second order of a log-likelihood
 *   that curves by 1 per standard error squared, all that a constraint the
 *   maximum does not press against leaves.
 *
 * A column of the data multiplied by c divides its coefficient and the
 * coefficient's standard error by c and multiplies a_i by c; a constraint
 * multiplied by K multiplies a, the miss and sigma by K and divides lambda
 * by K: neither changes m, the push or the log-likelihood.
 *
 * A coefficient with which the log-likelihood does not change (H_ii = 0)
 * has an infinite unit: a miss through it costs no standard error, and is
 * judged by its multiplier alone. A miss that no unit can move
 * (sigma = 0, the gradient of the constraint vanishing at the point) is
 * infinitely many standard errors.
 */
class qelConstraintMiss {
 public:
  /// gradient: the constraint's gradient at the point; miss: how far its
  /// value is from meeting it (0 when it is met), in its own units;
  /// multiplier: its Lagrange multiplier; units: the d_i, one per
  /// variable.
  qelConstraintMiss(const trVector& gradient, qelReal miss,
                    qelReal multiplier, const qelVariables& units);

  qelReal inStandardErrors() const { return standardErrors; }
  qelReal push() const { return pushPerStandardError; }
  /// Infinite when the measure is not a number.
  qelReal logLikelihood() const { return gain; }
  /// The gain is at most qelMissTolerance.
  bool isMet() const;

 private:
  qelReal standardErrors;
  qelReal pushPerStandardError;
  qelReal gain;
};

/// The largest log-likelihood that a constraint's miss may buy at a point
/// that meets it (qelConstraintMiss): what a point a tenth of a standard
/// error from the maximum loses (0.1^2 / 2), the accuracy to which the
/// optimality test takes a point for the maximum
/// (qelOptimalityTolerance). A constraint that the maximum does not press
/// against may thus be missed by a tenth of a standard error, one that
/// presses by 5 per standard error by a thousandth. The optimisers leave
/// well-scaled problems a few millionths of a standard error or less, whose
/// miss buys 3e-5 of log-likelihood at most.
const qelReal qelMissTolerance = 0.005;

#endif
