// Text form of a linear constraint, as the model file writes it.

#include "qelLinearConstraint.h"

#include <cmath>

// Writes the terms in stored order, then relation and right-hand side: coefficients 1 and -2.5 on
// x and y, at most 3, give "x - 2.5*y <= 3"; without terms, only the last two appear.
std::ostream& operator<<(std::ostream& str, const qelLinearConstraint& c) {
  bool first = true;
  for (const qelConstraintTerm& t : c.terms) {
    if (first) {
      if (t.coefficient == 1.0) {
        str << t.paramName;
      } else if (t.coefficient == -1.0) {
        str << "-" << t.paramName;
      } else {
        str << t.coefficient << "*" << t.paramName;
      }
      first = false;
      continue;
    }
    if (t.coefficient == 1.0) {
      str << " + " << t.paramName;
    } else if (t.coefficient == -1.0) {
      str << " - " << t.paramName;
    } else if (t.coefficient >= 0.0) {
      str << " + " << t.coefficient << "*" << t.paramName;
    } else {
      // The separator already carries the sign; the signed coefficient would give " - -2.5*y".
      str << " - " << std::fabs(t.coefficient) << "*" << t.paramName;
    }
  }
  switch (c.relation) {
    case qelEQUAL:
      str << " = ";
      break;
    case qelLESSEQUAL:
      str << " <= ";
      break;
    case qelGREATEREQUAL:
      str << " >= ";
      break;
    default:
      str << " ?? ";
  }
  // The text includes its line end, and the stream is flushed each time.
  str << c.rightHandSide << std::endl;
  return str;
}
