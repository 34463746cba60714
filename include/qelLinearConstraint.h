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

#endif
