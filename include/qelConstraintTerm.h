#ifndef qelConstraintTerm_h
#define qelConstraintTerm_h

#include "qelTypes.h"

/// One term of a linear constraint: a coefficient times a parameter.
class qelConstraintTerm {
 public:
  qelConstraintTerm() : coefficient(0.0) {}
  qelConstraintTerm(qelReal c, const qelString& name)
      : coefficient(c), parameterName(name) {}

  qelReal coefficient;
  qelString parameterName;
};

#endif
