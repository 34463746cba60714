#include "qelArithExp.h"

#include <cmath>

#include "qelDerivativeTerms.h"

qelArithExp::qelArithExp(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithExp::~qelArithExp() {}

qelString qelArithExp::getOperatorName() const { return "exp"; }

// True when exp(x) would overflow: x is NaN, +inf or not below log of the
// largest double. Minus infinity is no overflow: its exponential is 0.
static qelBoolean expOverflows(qelReal x) {
  if (std::isnan(x)) {
    return qelTRUE;
  }
  if (std::isinf(x)) {
    return x > 0.0;
  }
  return x >= qelLogMaxReal::the();
}

qelReal qelArithExp::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  if (expOverflows(x)) {
    return numericalFailure("exp(" + numberText(x) + ")", err);
  }
  return std::exp(x);
}

qelReal qelArithExp::getDerivative(unsigned long index,
                                   qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  // An operand that does not move gives 0 whatever its value.
  if (dx == 0.0) {
    return 0.0;
  }
  if (expOverflows(x)) {
    return numericalFailure("exp(" + numberText(x) + ")", err);
  }
  qelReal result = qelExpDerivative(x, dx);
  if (!std::isfinite(result)) {
    return numericalFailure("exp(" + numberText(x) + ")", err);
  }
  return result;
}

qelArithNode* qelArithExp::getDeepCopy(qelError*& err) {
  return copyAs<qelArithExp>(err);
}

qelString qelArithExp::getCppCode(qelError*& err) {
  return wrapOperandCode("exp(", ")", err);
}

qelString qelArithExp::getCppDerivativeCode(unsigned long index,
                                            qelError*& err) {
  qelString code;
  qelString dCode;
  if (!getOperandCodes(index, code, dCode, err)) {
    return qelString();
  }
  if (dCode == "0.0" || leftChild->isDerivativeStructurallyZero(index, err)) {
    return "0.0";
  }
  if (dCode == "1.0") {
    return "exp(" + code + ")";
  }
  // Computed at run time as the library does: 0 where the operand's
  // derivative is 0, even where exp overflows.
  return "qelExpDerivative(" + code + "," + dCode + ")";
}
