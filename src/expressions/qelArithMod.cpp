/*
 * Computes a remainder through qelModulo, both here and in generated code. The result moves only
 * in jumps, so its derivative is taken as 0, and the derivative methods merely check that no
 * operand is missing.
 */
#include "qelArithMod.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelModulo.h"

qelArithMod::qelArithMod(qelArithNode* par, qelArithNode* left,
                         qelArithNode* right)
    : qelArithBinaryOperator(par, left, right) {
}

qelArithMod::~qelArithMod() {
}

qelString qelArithMod::getOperatorName() const {
  return "%";
}

qelReal qelArithMod::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getBothOperands(qelFALSE, 0, left, right, err)) {
    return 0.0;
  }
  qelReal result = qelModulo(left, right);
  // NaN is how qelModulo reports an undefined remainder, such as 5 % 0. By the rule in the
  // message, 7.9 % 3.2 is 7 % 3, which is 1.
  if (std::isnan(result)) {
    std::ostringstream text;
    text << "Remainder " << left << " % " << right
         << " is undefined: the operands truncated to 32-bit integers must "
            "exist and the right one must not be 0";
    err = new qelErrNumerical(text.str());
    WARNING(err->describe());
    return 0.0;
  }
  return result;
}

qelString qelArithMod::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

qelArithNode* qelArithMod::getDeepCopy(qelError*& err) {
  return copyAs<qelArithMod>(err);
}

qelString qelArithMod::getCppCode(qelError*& err) {
  return joinOperandCodes("qelModulo((", "),(", "))", err);
}

qelReal qelArithMod::getDerivative(unsigned long, qelError*& err) const {
  // Called for its effect on err alone; the result is 0 either way.
  isOperandMissing(err);
  return 0.0;
}

qelBoolean qelArithMod::isDerivativeStructurallyZero(unsigned long,
                                                     qelError*& err) {
  // A zero derivative is claimed only for a node with its operands in place.
  return !isOperandMissing(err);
}

qelString qelArithMod::getCppDerivativeCode(unsigned long, qelError*& err) {
  if (isOperandMissing(err)) {
    return qelString();
  }
  return "0.0";
}
