#include "qelArithSqrt.h"

#include <cmath>

qelArithSqrt::qelArithSqrt(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithSqrt::~qelArithSqrt() {}

qelString qelArithSqrt::getOperatorName() const { return "sqrt"; }

qelReal qelArithSqrt::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  // Taken as a power of one half, like the generated code.
  return std::pow(x, 0.5);
}

qelReal qelArithSqrt::getDerivative(unsigned long index,
                                    qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  return (std::pow(x, -0.5) * 0.5) * dx;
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
  return "(0.5 * pow(" + code + ",-0.5) * (" + dCode + "))";
}
