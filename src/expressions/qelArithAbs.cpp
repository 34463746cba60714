#include "qelArithAbs.h"

#include "qelAbs.h"

qelArithAbs::qelArithAbs(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithAbs::~qelArithAbs() {}

qelString qelArithAbs::getOperatorName() const { return "abs"; }

qelReal qelArithAbs::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  return qelAbs(x);
}

// The slope of |x| is qelSgn(x): +1 for x >= 0, -1 below. It is the
// derivative wherever |x| is differentiable; at x = 0 it takes the slope on
// the right, as the generated code does.
qelReal qelArithAbs::getDerivative(unsigned long index,
                                   qelError*& err) const {
  qelReal x;
  qelReal dx;
  if (!getOperandValueAndDerivative(index, x, dx, err)) {
    return 0.0;
  }
  return qelSgn(x) * dx;
}

qelArithNode* qelArithAbs::getDeepCopy(qelError*& err) {
  return copyAs<qelArithAbs>(err);
}

qelString qelArithAbs::getCppCode(qelError*& err) {
  return wrapOperandCode("qelAbs(", ")", err);
}

qelString qelArithAbs::getCppDerivativeCode(unsigned long index,
                                            qelError*& err) {
  qelString code;
  qelString dCode;
  if (!getOperandCodes(index, code, dCode, err)) {
    return qelString();
  }
  if (dCode == "0.0" || leftChild->isDerivativeStructurallyZero(index, err)) {
    return "0.0";
  }
  return "(qelSgn(" + code + ") * (" + dCode + "))";
}
