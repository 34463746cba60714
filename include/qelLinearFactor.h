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
 * failure. It depends on the row only: its derivatives are 0.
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
  /// 0.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// The sum of the products, each as "n * n / d", in parentheses.
  qelString getExpression(qelError*& err) const override;
  /// Not provided: the factor stands in no formula (an error, NULL).
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// The sum of the products in C++, quotients through qelQuotient.
  qelString getCppCode(qelError*& err) override;
  /// "0.0".
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 private:
  /// The text of the sum, each operand's text from `text`.
  qelString compose(bool cpp, qelError*& err) const;

  std::vector<Product> products;
};

#endif
