// The factor of a term linear in one coefficient that is not one sub-tree
// of its formula (a product or quotient of row-constant operands, or the
// sum of the factors of one coefficient's terms): built by the split of
// the formula, computed once per row by the sample reader into an entry of
// the observation, and by the flat evaluation of the terms for a row that
// does not hold it. A random coefficient's factor may also move with
// parameters: the linear utility then computes it, and its gradient, once
// per row and evaluation, and its derivative here is the tree's answer
// where the flat form stops.

#include "qelLinearFactor.h"

#include <cmath>
#include <utility>

#include "qelDerivativeTerms.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelQuotient.h"

qelLinearFactor::qelLinearFactor(std::vector<Product> p)
    : qelArithNode(NULL, NULL, NULL), products(std::move(p)) {
  bool rowConstant = true;
  for (const Product& product : products) {
    for (const qelArithNode* n : product.numerators) {
      rowConstant = rowConstant && n->isRowConstant();
    }
    for (const qelArithNode* n : product.denominators) {
      rowConstant = rowConstant && n->isRowConstant();
    }
  }
  setRowConstant(rowConstant ? qelTRUE : qelFALSE);
}

qelLinearFactor::~qelLinearFactor() {}

qelArithNode::qelOperatorType qelLinearFactor::getOperatorType() const {
  return BINARY_OP;
}

unsigned long qelLinearFactor::getNbrOperands() const { return 0; }

qelArithNode* qelLinearFactor::getOperand(unsigned long) const { return NULL; }

qelString qelLinearFactor::getOperatorName() const { return "$FACTOR"; }

qelReal qelLinearFactor::getValue(qelError*& err) const {
  qelReal sum = 0.0;
  for (const Product& p : products) {
    qelReal value = 1.0;
    for (const qelArithNode* n : p.numerators) {
      const qelReal v = n->computeValue(err);
      if (!operandSucceeded(err)) return 0.0;
      const qelReal product = value * v;
      if (!std::isfinite(product)) {
        return numericalFailure(numberText(value) + " * " + numberText(v),
                                err);
      }
      value = product;
    }
    // As "/" computes it: a zero numerator gives 0, whatever follows.
    for (std::size_t k = 0; k < p.denominators.size() && value != 0.0; ++k) {
      const qelReal d = p.denominators[k]->computeValue(err);
      if (!operandSucceeded(err)) return 0.0;
      if (d == 0.0) {
        err = new qelErrNumerical("Divide by zero error");
        WARNING(err->describe());
        return 0.0;
      }
      const qelReal quotient = qelQuotient(value, d);
      if (!std::isfinite(quotient)) {
        return numericalFailure(numberText(value) + " / " + numberText(d),
                                err);
      }
      value = quotient;
    }
    sum += p.sign * value;
  }
  if (!std::isfinite(sum)) {
    return numericalFailure("the sum of the factors of " + getInfo(), err);
  }
  return sum;
}

// The value and the derivative of each partial product travel together,
// as a chain of products computes them; each quotient's derivative is
// that of "/", and a numerator of 0 ends the product at 0 with the
// derivative of its quotients so far, the values of "/" being 0 there.
qelReal qelLinearFactor::getDerivative(unsigned long index,
                                       qelError*& err) const {
  qelReal sum = 0.0;
  for (const Product& p : products) {
    qelReal value = 1.0;
    qelReal derivative = 0.0;
    for (const qelArithNode* n : p.numerators) {
      const qelReal v = n->computeValue(err);
      if (!operandSucceeded(err)) return 0.0;
      const qelReal d = n->computeDerivative(index, err);
      if (!operandSucceeded(err)) return 0.0;
      derivative = qelProductDerivative(value, v, derivative, d);
      value = value * v;
      if (!std::isfinite(value) || !std::isfinite(derivative)) {
        return numericalFailure("the derivative of " + getInfo(), err);
      }
    }
    for (const qelArithNode* n : p.denominators) {
      const qelReal h = n->computeValue(err);
      if (!operandSucceeded(err)) return 0.0;
      const qelReal dh = n->computeDerivative(index, err);
      if (!operandSucceeded(err)) return 0.0;
      if (derivative == 0.0 && dh == 0.0) {
        derivative = 0.0;
      } else if (h == 0.0) {
        err = new qelErrNumerical("Divide by zero error");
        WARNING(err->describe());
        return 0.0;
      } else {
        derivative = qelQuotientDerivative(value, h, derivative, dh);
      }
      value = (value == 0.0 || h == 0.0) ? 0.0 : qelQuotient(value, h);
      if (!std::isfinite(derivative)) {
        return numericalFailure("the derivative of " + getInfo(), err);
      }
    }
    sum += p.sign * derivative;
  }
  if (!std::isfinite(sum)) {
    return numericalFailure("the derivative of " + getInfo(), err);
  }
  return sum;
}

qelString qelLinearFactor::compose(bool cpp, qelError*& err) const {
  qelString text = "(";
  for (std::size_t i = 0; i < products.size(); ++i) {
    const Product& p = products[i];
    qelString product = p.numerators.empty() ? "1.0" : "";
    for (std::size_t k = 0; k < p.numerators.size(); ++k) {
      // The operands are the formula's, whose texts do not change them.
      qelArithNode* n = const_cast<qelArithNode*>(p.numerators[k]);
      const qelString t = cpp ? n->writeCppCode(err) : n->getExpression(err);
      if (err != NULL) return qelString();
      product += (k > 0 ? " * (" : "(") + t + ")";
    }
    for (const qelArithNode* d : p.denominators) {
      qelArithNode* n = const_cast<qelArithNode*>(d);
      const qelString t = cpp ? n->writeCppCode(err) : n->getExpression(err);
      if (err != NULL) return qelString();
      product = cpp ? "qelQuotient(" + product + ", " + t + ")"
                    : product + " / (" + t + ")";
    }
    if (i > 0) text += (p.sign < 0.0) ? " - " : " + ";
    else if (p.sign < 0.0) text += "- ";
    text += product;
  }
  return text + ")";
}

qelString qelLinearFactor::getExpression(qelError*& err) const {
  return compose(false, err);
}

qelArithNode* qelLinearFactor::getDeepCopy(qelError*& err) {
  err = new qelErrMiscError(
      "The factor of a linear term stands in no formula and is not copied");
  WARNING(err->describe());
  return NULL;
}

qelString qelLinearFactor::getCppCode(qelError*& err) {
  return compose(true, err);
}

qelString qelLinearFactor::getCppDerivativeCode(unsigned long,
                                                qelError*& err) {
  if (isRowConstant()) return "0.0";
  err = new qelErrMiscError(
      "The factor of a linear term that moves with parameters has no C++ "
      "derivative of its own: the utility's formula is written instead");
  WARNING(err->describe());
  return qelString();
}
