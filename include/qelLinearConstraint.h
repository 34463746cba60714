#ifndef qelLinearConstraint_h
#define qelLinearConstraint_h

#include <list>
#include <ostream>

#include "qelConstraintTerm.h"
#include "qelTypes.h"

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

#endif
