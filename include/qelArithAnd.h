#ifndef qelArithAnd_h
#define qelArithAnd_h

#include "qelArithLogicalNode.h"

/// Logical connective "&&": 1.0 when both operands are true (unequal to 0.0); the right operand
/// is evaluated only when the left one is true.
class qelArithAnd : public qelArithLogicalNode {

 public:
  qelArithAnd(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  ~qelArithAnd() override;

  qelString getOperatorName() const override;
  /// Both operands must exist, even when the left one decides; err is
  /// tested once, after the operands that were evaluated.
  qelReal getValue(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
