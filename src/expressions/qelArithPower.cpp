#include "qelArithPower.h"

#include <cmath>
#include <sstream>

#include "qelDerivativeTerms.h"
#include "qelDisplay.h"
#include "qelErrNumerical.h"

qelArithPower::qelArithPower(qelArithNode* par, qelArithNode* left,
                             qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {}

qelArithPower::~qelArithPower() {}

qelString qelArithPower::getOperatorName() const { return "^"; }

qelReal qelArithPower::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    WARNING(getInfo());
    return 0.0;
  }
  qelReal base = leftChild->computeValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (base == 0.0) {
    // 0 to any power is 0 here: the exponent is not evaluated.
    return 0.0;
  }
  qelReal exponent = rightChild->computeValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelReal result = std::pow(base, exponent);
  if (std::isfinite(result)) {
    return result;
  }
  // The message lists the current values of the formula's literals first.
  std::ostringstream text;
  printLiterals(text, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  text << "Numerical problem in evaluating " << base << "^" << exponent
       << " within " << getInfo();
  err = new qelErrNumerical(text.str());
  WARNING(err->describe());
  return 0.0;
}

qelReal qelArithPower::getDerivative(unsigned long index,
                                     qelError*& err) const {
  if (isOperandMissing(err)) {
    WARNING(getInfo());
    return 0.0;
  }
  qelReal base;
  qelReal exponent;
  qelReal dBase;
  qelReal dExponent;
  if (!getOperandValuesAndDerivatives(index, base, exponent, dBase, dExponent,
                                      err)) {
    return 0.0;
  }
  // Each term is 0 where its operand does not move; the exponent's term is
  // 0 at a zero base, where the power is 0 whatever the exponent.
  qelReal result = qelPowBaseTerm(base, exponent, dBase) +
                   qelPowExponentTerm(base, exponent, dExponent);
  if (!std::isfinite(result)) {
    return numericalProblem(err);
  }
  return result;
}

qelReal qelArithPower::numericalProblem(qelError*& err) const {
  err = new qelErrNumerical("Numerical problem in evaluating " + getInfo());
  WARNING(err->describe());
  return 0.0;
}

qelString qelArithPower::getGnuplot(qelError*& err) const {
  // gnuplot writes the power as "**".
  return composeText(qelTRUE, "**", err);
}

qelArithNode* qelArithPower::getDeepCopy(qelError*& err) {
  return copyAs<qelArithPower>(err);
}

qelString qelArithPower::getCppCode(qelError*& err) {
  qelString left;
  qelString right;
  if (!getOperandCodes(left, right, err)) {
    return qelString();
  }
  if (left == "0.0") {
    return "0.0";
  }
  if (right == "1.0") {
    return left;
  }
  // qelPow gives 0 for a base that is 0 at run time, as getValue does.
  return "qelPow(" + left + "," + right + ")";
}

qelString qelArithPower::getCppDerivativeCode(unsigned long index,
                                              qelError*& err) {
  if (isOperandMissing(err)) {
    WARNING(getInfo());
    return qelString();
  }
  qelString texts[4];
  for (int i = 0; i < 4; ++i) {
    qelArithNode* operand = (i % 2 == 0) ? leftChild : rightChild;
    texts[i] = (i < 2) ? operand->writeCppCode(err)
                       : operand->writeCppDerivativeCode(index, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
  }
  const qelString& left = texts[0];
  const qelString& right = texts[1];
  const qelString& dLeft = texts[2];
  const qelString& dRight = texts[3];
  if (left == "0.0") {
    return "0.0";
  }
  qelBoolean leftZero = leftChild->isDerivativeStructurallyZero(index, err);
  qelBoolean rightZero = rightChild->isDerivativeStructurallyZero(index, err);
  qelString baseTerm;
  qelString exponentTerm;
  if (!leftZero && dLeft != "0.0" && right != "0.0") {
    // The library's own terms: c * b^(c-1) * b', with no division by the
    // base, and 0 where b' is 0 at run time.
    baseTerm = "qelPowBaseTerm(" + left + "," + right + "," + dLeft + ")";
  }
  if (!rightZero && dRight != "0.0") {
    // log(b) * b^c * c', 0 for a base that is 0 at run time (the library
    // drops the exponent's term there) and where c' is 0.
    exponentTerm =
        "qelPowExponentTerm(" + left + "," + right + "," + dRight + ")";
  }
  if (!baseTerm.empty() && !exponentTerm.empty()) {
    return baseTerm + " + " + exponentTerm;
  }
  if (!baseTerm.empty()) {
    return baseTerm;
  }
  if (!exponentTerm.empty()) {
    return exponentTerm;
  }
  return "0.0";
}
