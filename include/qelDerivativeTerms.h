#ifndef qelDerivativeTerms_h
#define qelDerivativeTerms_h

#include <cmath>

#include "qelTypes.h"

// Chain-rule terms of the expression nodes whose plain formula would give
// 0 * inf, not a number, where the operand does not move. Each term is
// exactly 0 when the operand's derivative is 0, whatever the operand's
// value: a formula such as B * sqrt(X) has the derivative 0 with respect
// to any other parameter, also on a row where X is 0. The nodes compute
// their derivatives with these functions, and the derivative texts that
// they write for the generated estimator call them, so that both give the
// same numbers.

/// exp(x) * dx.
inline qelReal qelExpDerivative(qelReal x, qelReal dx) {
  return (dx == 0.0) ? 0.0 : std::exp(x) * dx;
}

/// dx / x.
inline qelReal qelLogDerivative(qelReal x, qelReal dx) {
  return (dx == 0.0) ? 0.0 : dx / x;
}

/// x^(-1/2) / 2 * dx, the square root being taken as a power of one half.
inline qelReal qelSqrtDerivative(qelReal x, qelReal dx) {
  return (dx == 0.0) ? 0.0 : (std::pow(x, -0.5) * 0.5) * dx;
}

/// dl * r + dr * l, the derivative of l * r: a factor that does not move
/// adds nothing, whatever the value of the other.
inline qelReal qelProductDerivative(qelReal l, qelReal r, qelReal dl,
                                    qelReal dr) {
  qelReal result = 0.0;
  if (dl != 0.0) {
    result += dl * r;
  }
  if (dr != 0.0) {
    result += dr * l;
  }
  return result;
}

/// (h * dg - dh * g) / h^2, the derivative of g / h.
inline qelReal qelQuotientDerivative(qelReal g, qelReal h, qelReal dg,
                                     qelReal dh) {
  return (dg == 0.0 && dh == 0.0) ? 0.0 : (h * dg - dh * g) / (h * h);
}

/// db * c * b^(c-1), the base's term of the derivative of b^c: no
/// division by the base, so that b^2 at b = 0 has the derivative 0.
inline qelReal qelPowBaseTerm(qelReal b, qelReal c, qelReal db) {
  return (db == 0.0) ? 0.0 : db * c * std::pow(b, c - 1.0);
}

/// log(b) * (b^c * dc), the exponent's term of the derivative of b^c; 0
/// for a base that is 0, where the power is 0 whatever the exponent.
inline qelReal qelPowExponentTerm(qelReal b, qelReal c, qelReal dc) {
  return (dc == 0.0 || b == 0.0) ? 0.0 : std::log(b) * (std::pow(b, c) * dc);
}

#endif
