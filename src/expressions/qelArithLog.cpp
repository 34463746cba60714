#include "qelArithLog.h"

#include <cmath>

qelArithLog::qelArithLog(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithLog::~qelArithLog() {}

qelString qelArithLog::getOperatorName() const { return "log"; }

qelReal qelArithLog::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  // log(0) = -inf and log(x < 0) = NaN pass on; whoever uses the formula
  // tests the result.
  return std::log(x);
}

qelReal qelArithLog::getDerivative(unsigned long index,
                                   qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  return dx / x;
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
  return "(" + dCode + ") / (" + code + ")";
}
