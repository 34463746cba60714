#ifndef qelArithLessEqual_h
#define qelArithLessEqual_h

#include "qelArithComparison.h"

/// Comparison "<=" of two operands, exactly and without tolerance
/// (qelArithComparison): 1.0 when the left value is less than or equal to the
/// right one, else 0.0.
class qelArithLessEqual : public qelArithComparison {

 public:
  qelArithLessEqual(qelArithNode* par, qelArithNode* left,
                    qelArithNode* right);
  ~qelArithLessEqual() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the left one first, before err is tested.
  qelReal getValue(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
