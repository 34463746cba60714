#include "qelArithInt.h"

#include <cmath>

qelArithInt::qelArithInt(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithInt::~qelArithInt() {}

qelString qelArithInt::getOperatorName() const { return "int"; }

qelReal qelArithInt::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  // Rounding in floating point under the default mode (to nearest, ties to
  // even): no range limit, and the same result as rint in generated code.
  return std::rint(x);
}

// The rounded value is constant between the jumps, so the derivative is 0
// wherever it exists; a formula such as B * int(X) stays differentiable.
qelReal qelArithInt::getDerivative(unsigned long, qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  return 0.0;
}

qelBoolean qelArithInt::isDerivativeStructurallyZero(unsigned long,
                                                     qelError*& err) {
  return !isOperandMissing(err);
}

qelArithNode* qelArithInt::getDeepCopy(qelError*& err) {
  return copyAs<qelArithInt>(err);
}

qelString qelArithInt::getCppCode(qelError*& err) {
  return wrapOperandCode("rint(", ")", err);
}

qelString qelArithInt::getCppDerivativeCode(unsigned long, qelError*& err) {
  if (isOperandMissing(err)) {
    return qelString();
  }
  return "0.0";
}
