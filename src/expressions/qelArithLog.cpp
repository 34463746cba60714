#include "qelArithLog.h"

#include <cmath>

#include "qelDerivativeTerms.h"

qelArithLog::qelArithLog(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithLog::~qelArithLog() {}

qelString qelArithLog::getOperatorName() const { return "log"; }

qelReal qelArithLog::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  // log(0) = -inf, log(x < 0) = NaN: a numerical failure, like log(inf).
  qelReal result = std::log(x);
  if (!std::isfinite(result)) {
    return numericalFailure("log(" + numberText(x) + ")", err);
  }
  return result;
}

qelReal qelArithLog::getDerivative(unsigned long index,
                                   qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  // 0 where the operand does not move, whatever its value; elsewhere an
  // operand that is not positive has no derivative (no value either).
  if (dx == 0.0) {
    return 0.0;
  }
  qelReal result = qelLogDerivative(x, dx);
  if (!(x > 0.0) || !std::isfinite(result)) {
    return numericalFailure("the derivative of log(" + numberText(x) + ")",
                            err);
  }
  return result;
}

qelArithNode* qelArithLog::getDeepCopy(qelError*& err) {
  return copyAs<qelArithLog>(err);
}

qelString qelArithLog::getCppCode(qelError*& err) {
  return wrapOperandCode("log(", ")", err);
}

qelString qelArithLog::getCppDerivativeCode(unsigned long index,
                                            qelError*& err) {
  qelString code;
  qelString dCode;
  if (!getOperandCodes(index, code, dCode, err)) {
    return qelString();
  }
  return "qelLogDerivative(" + code + "," + dCode + ")";
}
