#include "qelArithExp.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrNumerical.h"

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

// Stores the numerical failure "Try to compute exp(x)" in err and reports it.
static void expOverflow(qelReal x, qelError*& err) {
  std::ostringstream text;
  text << "Try to compute exp(" << x << ")";
  err = new qelErrNumerical(text.str());
  WARNING(err->describe());
}

qelReal qelArithExp::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  if (expOverflows(x)) {
    expOverflow(x, err);
    return 0.0;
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
  if (expOverflows(x)) {
    expOverflow(x, err);
    return 0.0;
  }
  qelReal result = std::exp(x) * dx;
  if (!std::isfinite(result)) {
    expOverflow(x, err);
    return 0.0;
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
  return "( " + dCode + " ) * exp(" + code + ")";
}
