#include "qelArithSqrt.h"

#include <cmath>

#include "qelDerivativeTerms.h"

qelArithSqrt::qelArithSqrt(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithSqrt::~qelArithSqrt() {}

qelString qelArithSqrt::getOperatorName() const { return "sqrt"; }

qelReal qelArithSqrt::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  // Taken as a power of one half, like the generated code. A negative
  // operand (NaN) or an infinite one is a numerical failure.
  qelReal result = std::pow(x, 0.5);
  if (!std::isfinite(result)) {
    return numericalFailure("sqrt(" + numberText(x) + ")", err);
  }
  return result;
}

qelReal qelArithSqrt::getDerivative(unsigned long index,
                                    qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  // 0 where the operand does not move, whatever its value (a data column
  // at 0 under the root); elsewhere a zero or negative operand has no
  // finite derivative.
  qelReal result = qelSqrtDerivative(x, dx);
  if (!std::isfinite(result)) {
    return numericalFailure("the derivative of sqrt(" + numberText(x) + ")",
                            err);
  }
  return result;
}

qelArithNode* qelArithSqrt::getDeepCopy(qelError*& err) {
  return copyAs<qelArithSqrt>(err);
}

qelString qelArithSqrt::getCppCode(qelError*& err) {
  return wrapOperandCode("pow(", ",0.5)", err);
}

qelString qelArithSqrt::getCppDerivativeCode(unsigned long index,
                                             qelError*& err) {
  qelString code;
  qelString dCode;
  if (!getOperandCodes(index, code, dCode, err)) {
    return qelString();
  }
  return "qelSqrtDerivative(" + code + "," + dCode + ")";
}
