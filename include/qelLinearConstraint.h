#ifndef qelLinearConstraint_h
#define qelLinearConstraint_h

#include <list>

#include "qelConstraintTerm.h"
#include "qelTypes.h"

/**
 * One linear constraint of the model file: the sum of its terms, the
 * relation (0 "=", 1 "<=", 2 ">="), the right-hand side.
 */
class qelLinearConstraint {
 public:
  qelLinearConstraint() : relation(0), rightHandSide(0.0) {}

  std::list<qelConstraintTerm> terms;
  int relation;
  qelReal rightHandSide;
};

#endif
