#ifndef qelConstraintTerm_h
#define qelConstraintTerm_h

#include "qelTypes.h"

/// One term of a linear constraint of the model file: a signed coefficient
/// times the parameter named `paramName`.
class qelConstraintTerm {
 public:
  qelConstraintTerm() : coefficient(0.0) {}
  qelConstraintTerm(qelReal c, const qelString& name)
      : coefficient(c), paramName(name) {}

  qelReal coefficient;
  qelString paramName;
};

#endif
