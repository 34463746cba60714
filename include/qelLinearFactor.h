#ifndef qelLinearFactor_h
#define qelLinearFactor_h

#include <vector>

#include "qelArithNode.h"

/**
 * The factor of a term linear in one coefficient when it is not one
 * sub-tree of the formula: a sum of signed products and quotients of
 * row-constant sub-trees,
 *   sum over products p of sign_p * (n_p1 * n_p2 * ...) / d_p1 / d_p2 ...,
 * as for `B * X / 60` (the factor X / 60), `B * X * Y` (X * Y) or the
 * terms of one coefficient merged (`B * X + B * Y / 2`: X + Y / 2). A
 * product without numerator is its sign alone.
 *
 * The sub-trees are the formula's own, borrowed; the node has no child
 * and owns nothing. Its value reads each sub-tree as an operator does
 * (computeValue, a kept part from the row), with the checks of "*" and
 * "/": a numerator of 0 gives 0 whatever the denominators, a denominator
 * of 0 is a division by zero, a value that is not finite a numerical
 * failure. It is row-constant when every sub-tree is; the factor of a
 * random coefficient's term may also hold sub-trees of the row and of
 * parameters (a Box-Cox transform), whose derivatives its own derivative
 * takes, as the products and quotients of the formula would.
 */
class qelLinearFactor : public qelArithNode {

 public:
  struct Product {
    qelReal sign;
    std::vector<const qelArithNode*> numerators;
    std::vector<const qelArithNode*> denominators;
  };

  explicit qelLinearFactor(std::vector<Product> products);
  ~qelLinearFactor() override;

  const std::vector<Product>& getProducts() const { return products; }

  /// BINARY_OP, with no operand slot: walks over trees see a leaf.
  qelOperatorType getOperatorType() const override;
  unsigned long getNbrOperands() const override;
  qelArithNode* getOperand(unsigned long k) const override;
  /// "$FACTOR".
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// The derivative of the sum of the products, each product's and
  /// quotient's chain-rule terms those of "*" and "/"; 0 for a
  /// row-constant factor.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// The sum of the products, each as "n * n / d", in parentheses.
  qelString getExpression(qelError*& err) const override;
  /// Not provided: the factor stands in no formula (an error, NULL).
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// The sum of the products in C++, quotients through qelQuotient.
  qelString getCppCode(qelError*& err) override;
  /// "0.0" for a row-constant factor; otherwise not provided (an error):
  /// the C++ texts of a utility write its formula, not its factors.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 private:
  /// The text of the sum, each operand's text from `text`.
  qelString compose(bool cpp, qelError*& err) const;

  std::vector<Product> products;
};

#endif
