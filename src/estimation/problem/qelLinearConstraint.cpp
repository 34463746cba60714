// Text form of a linear constraint, as the model file writes it, and the
// measures of how far a point is from meeting one: relative to the
// constraint's size, and in the estimates' standard errors.

#include "qelLinearConstraint.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "qelSinglePrecision.h"

namespace {

// The text of the constraint, each number written by `number`.
template <class NumberWriter>
void writeConstraint(std::ostream& str, const qelLinearConstraint& c,
                     NumberWriter number) {
  // The first term carries its sign without spaces and later ones have theirs set between the
  // terms; a factor of 1 or -1 is left out. Coefficients 2, -1 and -0.5 give "2*a - b - 0.5*c <=
  // 3".
  bool first = true;
  for (const qelConstraintTerm& t : c.terms) {
    if (first) {
      if (t.coefficient == 1.0) {
        str << t.paramName;
      } else if (t.coefficient == -1.0) {
        str << "-" << t.paramName;
      } else {
        number(str, t.coefficient);
        str << "*" << t.paramName;
      }
      first = false;
      continue;
    }
    if (t.coefficient == 1.0) {
      str << " + " << t.paramName;
    } else if (t.coefficient == -1.0) {
      str << " - " << t.paramName;
    } else if (t.coefficient >= 0.0) {
      str << " + ";
      number(str, t.coefficient);
      str << "*" << t.paramName;
    } else {
      str << " - ";
      // The minus sign is already written, so the number goes without its own.
      number(str, std::fabs(t.coefficient));
      str << "*" << t.paramName;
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
  number(str, c.rightHandSide);
}

}  // namespace

std::ostream& operator<<(std::ostream& str, const qelLinearConstraint& c) {
  writeConstraint(str, c, [](std::ostream& s, qelReal v) { s << v; });
  str << std::endl;
  return str;
}

// Differs from the stream operator in that numbers go through qelSingleText and no line end is
// added.
qelString qelModelFileText(const qelLinearConstraint& c) {
  std::ostringstream str;
  writeConstraint(str, c, [](std::ostream& s, qelReal v) {
    s << qelSingleText(v);
  });
  return str.str();
}

// Terms that cancel in the sum still count in the sizes: 1 * 5 and -1 * 5 leave sum 0,
// coefficientSize 2 and termSize 10.
void qelConstraintViolation::addTerm(qelReal a, qelReal x) {
  sum += a * x;
  coefficientSize += std::fabs(a);
  termSize += std::fabs(a * x);
}

// The excess is turned so that a positive one is a miss, then divided by the largest of the sizes.
// A single term 1 * 12 against <= 10 gives 2 / 12, and against >= 10 gives 0.
qelReal qelConstraintViolation::relative(qelConstraintRelation relation,
                                         qelReal rhs) const {
  qelReal excess = sum - rhs;
  switch (relation) {
    case qelEQUAL:
      excess = std::fabs(excess);
      break;
    case qelLESSEQUAL:
      break;
    case qelGREATEREQUAL:
      excess = -excess;
      break;
    default:
      return std::numeric_limits<qelReal>::infinity();
  }
  const qelReal size =
      std::fmax(std::fmax(coefficientSize, termSize), std::fabs(rhs));
  const qelReal infinity = std::numeric_limits<qelReal>::infinity();
  if (std::isnan(excess) || std::isnan(size)) return infinity;
  if (excess <= 0.0) return 0.0;
  if (!std::isfinite(excess) || !std::isfinite(size)) return infinity;
  // A positive excess needs a non-zero term or right-hand side: size > 0.
  return excess / size;
}

qelReal qelRelativeViolation(const qelVariables& a, const qelVariables& x,
                             qelReal b, qelConstraintRelation relation) {
  qelConstraintViolation v;
  for (unsigned long k = 0; k < a.size() && k < x.size(); ++k) {
    // Zero coefficients are skipped, as 0 times an infinite x would give NaN.
    if (a[k] != 0.0) v.addTerm(a[k], x[k]);
  }
  return v.relative(relation, b);
}

// Measures a nonlinear constraint by its tangent at x: with the right-hand side g'x - value, the
// excess is the value itself. Value 0.5, g = 2 and x = 3 give a right-hand side of 5.5 and a
// violation of 0.5 / 6.
qelReal qelRelativeViolationAtPoint(qelReal value, const qelVariables& g,
                                    const qelVariables& x,
                                    qelConstraintRelation relation) {
  qelReal gx = 0.0;
  for (unsigned long k = 0; k < g.size() && k < x.size(); ++k) {
    gx += g[k] * x[k];
  }
  return qelRelativeViolation(g, x, gx - value, relation);
}

