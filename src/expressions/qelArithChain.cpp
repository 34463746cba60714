#include "qelArithChain.h"

#include <cassert>
#include <cmath>

#include "qelDerivativeTerms.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelError.h"

qelArithChain::qelArithChain(qelArithNode* par, qelArithNode* first, char op,
                             qelArithNode* second)
    : qelArithNode(par, NULL, NULL) {
  assert(op == '+' || op == '-' || op == '*');
  operands.push_back(first);
  operators.push_back(op == '*' ? '*' : '+');
  if (first != NULL) {
    first->setParent(this);
  }
  append(op, second);
}

qelArithChain::~qelArithChain() {
  for (qelArithNode* operand : operands) {
    deleteChild(operand);
  }
}

void qelArithChain::append(char op, qelArithNode* operand) {
  // One chain is a sum or a product, never both.
  assert(isProduct() ? op == '*' : (op == '+' || op == '-'));
  operands.push_back(operand);
  operators.push_back(op);
  if (operand != NULL) {
    operand->setParent(this);
  }
}

qelBoolean qelArithChain::isProduct() const {
  return (operators.front() == '*') ? qelTRUE : qelFALSE;
}

char qelArithChain::getOperatorOf(unsigned long k) const {
  return (k < operators.size()) ? operators[k] : '\0';
}

unsigned long qelArithChain::getNbrOperands() const { return operands.size(); }

qelArithNode* qelArithChain::getOperand(unsigned long k) const {
  return (k < operands.size()) ? operands[k] : NULL;
}

void qelArithChain::setOperand(unsigned long k, qelArithNode* node) {
  if (k < operands.size()) {
    operands[k] = node;
  }
}

qelArithNode::qelOperatorType qelArithChain::getOperatorType() const {
  return BINARY_OP;
}

qelString qelArithChain::getOperatorName() const {
  return qelString(1, operators.back());
}

qelBoolean qelArithChain::operandValue(unsigned long k, qelReal& value,
                                       qelError*& err) const {
  if (operands[k] == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return qelFALSE;
  }
  value = operands[k]->getValue(err);
  return operandSucceeded(err);
}

qelBoolean qelArithChain::operandDerivative(unsigned long k,
                                            unsigned long index,
                                            qelReal& value,
                                            qelError*& err) const {
  if (operands[k] == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return qelFALSE;
  }
  value = operands[k]->getDerivative(index, err);
  return operandSucceeded(err);
}

qelReal qelArithChain::getValue(qelError*& err) const {
  // Left to right, as the binary operators grouped from the left compute
  // it: each partial result is tested as the node of that operator tests
  // its own.
  qelReal result;
  if (!operandValue(0, result, err)) {
    return 0.0;
  }
  for (unsigned long k = 1; k < operands.size(); ++k) {
    qelReal operand;
    if (!operandValue(k, operand, err)) {
      return 0.0;
    }
    const char op = operators[k];
    const qelReal next = (op == '*')   ? result * operand
                         : (op == '-') ? result - operand
                                       : result + operand;
    if (!std::isfinite(next)) {
      return numericalFailure(
          numberText(result) + " " + op + " " + numberText(operand), err);
    }
    result = next;
  }
  return result;
}

qelReal qelArithChain::getDerivative(unsigned long index,
                                     qelError*& err) const {
  return isProduct() ? productDerivative(index, err)
                     : sumDerivative(index, err);
}

qelReal qelArithChain::sumDerivative(unsigned long index,
                                     qelError*& err) const {
  qelReal result;
  if (!operandDerivative(0, index, result, err)) {
    return 0.0;
  }
  for (unsigned long k = 1; k < operands.size(); ++k) {
    qelReal d;
    if (!operandDerivative(k, index, d, err)) {
      return 0.0;
    }
    result = (operators[k] == '-') ? result - d : result + d;
    if (!std::isfinite(result)) {
      return numericalFailure("the derivative of " + getInfo(), err);
    }
  }
  return result;
}

qelReal qelArithChain::productDerivative(unsigned long index,
                                         qelError*& err) const {
  // The value and the derivative of the partial product travel together,
  // so that each operand is evaluated once.
  qelReal value;
  qelReal derivative;
  if (!operandValue(0, value, err) ||
      !operandDerivative(0, index, derivative, err)) {
    return 0.0;
  }
  for (unsigned long k = 1; k < operands.size(); ++k) {
    qelReal factor;
    qelReal dFactor;
    if (!operandValue(k, factor, err) ||
        !operandDerivative(k, index, dFactor, err)) {
      return 0.0;
    }
    const qelReal next =
        qelProductDerivative(value, factor, derivative, dFactor);
    const qelReal product = value * factor;
    if (!std::isfinite(product)) {
      return numericalFailure(numberText(value) + " * " + numberText(factor),
                              err);
    }
    if (!std::isfinite(next)) {
      return numericalFailure("the derivative of " + getInfo(), err);
    }
    value = product;
    derivative = next;
  }
  return derivative;
}

qelString qelArithChain::chainText(qelBoolean gnuplot, qelError*& err) const {
  // The text of the binary tree grouped from the left: each operand that
  // is a binary operator in parentheses, and each partial chain too, as
  // long as the chain is short enough for its text to be read back.
  const unsigned long n = operands.size();
  const bool nested = (n <= maxNestedTextOperands);
  qelString result;
  if (nested) {
    for (unsigned long k = 2; k < n; ++k) {
      result += "( ";
    }
  }
  for (unsigned long k = 0; k < n; ++k) {
    const qelArithNode* operand = operands[k];
    if (operand == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
    const qelString text =
        gnuplot ? operand->getGnuplot(err) : operand->getExpression(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    if (k > 0) {
      if (nested && k >= 2) {
        result += " )";
      }
      result += " ";
      result += operators[k];
      result += " ";
    }
    result += operandText(operand, text);
  }
  return result;
}

qelString qelArithChain::getExpression(qelError*& err) const {
  return chainText(qelFALSE, err);
}

qelString qelArithChain::getGnuplot(qelError*& err) const {
  return chainText(qelTRUE, err);
}

qelArithNode* qelArithChain::getDeepCopy(qelError*& err) {
  std::vector<qelArithNode*> copies(operands.size(), NULL);
  for (unsigned long k = 0; k < operands.size(); ++k) {
    if (operands[k] == NULL) {
      continue;
    }
    copies[k] = operands[k]->getDeepCopy(err);
    if (err == NULL && copies[k] == NULL) {
      err = new qelErrNullPointer("qelArithNode");
    }
    if (err != NULL) {
      WARNING(err->describe());
      // The copies made so far are referenced by nothing else.
      for (qelArithNode* copy : copies) {
        deleteChild(copy);
      }
      return NULL;
    }
  }
  qelArithChain* chain =
      new qelArithChain(NULL, copies[0], operators[1], copies[1]);
  for (unsigned long k = 2; k < copies.size(); ++k) {
    chain->append(operators[k], copies[k]);
  }
  return chain;
}

qelString qelArithChain::getCppCode(qelError*& err) {
  // One level of parentheses around each operand and none around partial
  // chains: C++ groups + - and * from the left as the chain does, and a
  // long chain written as nested parentheses would be refused by the
  // compiler.
  qelString result;
  qelBoolean zero = qelFALSE;
  for (unsigned long k = 0; k < operands.size(); ++k) {
    if (operands[k] == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
    const qelString code = operands[k]->getCppCode(err);
    if (!operandSucceeded(err)) {
      return qelString();
    }
    if (code == "0.0") {
      zero = qelTRUE;
    }
    if (k > 0) {
      result += " ";
      result += operators[k];
      result += " ";
    }
    result += "(" + code + ")";
  }
  // A factor written as 0.0 makes the whole product 0.0.
  return (isProduct() && zero) ? qelString("0.0") : result;
}

qelString qelArithChain::getCppDerivativeCode(unsigned long index,
                                              qelError*& err) {
  // err is not tested by the caller between the operands' texts; each
  // text here is asked only while err is clear.
  for (qelArithNode* operand : operands) {
    if (operand == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
  }
  return isProduct() ? productDerivativeCode(index, err)
                     : sumDerivativeCode(index, err);
}

qelBoolean qelArithChain::movingDerivativeCode(unsigned long k,
                                               unsigned long index,
                                               qelString& code,
                                               qelError*& err) {
  const qelBoolean zero = operands[k]->isDerivativeStructurallyZero(index, err);
  if (err != NULL || zero) {
    return qelFALSE;
  }
  code = operands[k]->getCppDerivativeCode(index, err);
  return (err == NULL) ? qelTRUE : qelFALSE;
}

qelString qelArithChain::sumDerivativeCode(unsigned long index,
                                           qelError*& err) {
  // The terms that are not zero by structure, each with its sign: a single
  // added term stands alone, as in the sum of two operands.
  qelString result;
  unsigned long terms = 0;
  qelString single;
  char singleSign = '+';
  for (unsigned long k = 0; k < operands.size(); ++k) {
    qelString code;
    if (!movingDerivativeCode(k, index, code, err)) {
      if (err != NULL) {
        return qelString();
      }
      continue;
    }
    const char sign = operators[k] == '-' ? '-' : '+';
    if (terms == 0) {
      result = (sign == '-') ? "- ( " + code + ")" : "( " + code + ")";
      single = code;
      singleSign = sign;
    } else {
      result += qelString(" ") + sign + " ( " + code + ")";
    }
    ++terms;
  }
  if (terms == 0) {
    return "0.0";
  }
  if (terms == 1 && singleSign == '+') {
    return single;
  }
  return result;
}

qelString qelArithChain::productDerivativeCode(unsigned long index,
                                               qelError*& err) {
  // The product rule: for each factor whose derivative is not zero, the
  // product of the other factors with that derivative in its place, the
  // last factor's term first (as for the product of two operands).
  const unsigned long n = operands.size();
  std::vector<qelString> codes(n);
  unsigned long zeroFactors = 0;
  for (unsigned long k = 0; k < n; ++k) {
    codes[k] = operands[k]->getCppCode(err);
    if (err != NULL) {
      return qelString();
    }
    if (codes[k] == "0.0") {
      ++zeroFactors;
    }
  }
  qelString result;
  for (unsigned long i = n; i-- > 0;) {
    qelString derivative;
    if (!movingDerivativeCode(i, index, derivative, err)) {
      if (err != NULL) {
        return qelString();
      }
      continue;
    }
    // A factor other than this one written as 0.0 makes the term 0.
    const unsigned long otherZeros =
        zeroFactors - ((codes[i] == "0.0") ? 1 : 0);
    if (derivative == "0.0" || otherZeros > 0) {
      continue;
    }
    qelString term;
    for (unsigned long j = 0; j < n; ++j) {
      if (j > 0) {
        term += " * ";
      }
      term += "(" + (j == i ? derivative : codes[j]) + ")";
    }
    result += result.empty() ? term : " + " + term;
  }
  return result.empty() ? qelString("0.0") : result;
}
