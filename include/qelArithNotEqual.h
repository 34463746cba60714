#ifndef qelArithNotEqual_h
#define qelArithNotEqual_h

#include "qelArithComparison.h"

/// Comparison "!=" of two operands, exactly and without tolerance
/// (qelArithComparison): 1.0 when the two values differ or either is NaN, else
/// 0.0.
class qelArithNotEqual : public qelArithComparison {

 public:
  qelArithNotEqual(qelArithNode* par, qelArithNode* left,
                   qelArithNode* right);
  ~qelArithNotEqual() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the left one first, before err is tested.
  qelReal getValue(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
