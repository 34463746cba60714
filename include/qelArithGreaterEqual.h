#ifndef qelArithGreaterEqual_h
#define qelArithGreaterEqual_h

#include "qelArithComparison.h"

/// Comparison ">=" of two operands, exactly and without tolerance
/// (qelArithComparison): 1.0 when the left value is greater than or equal to
/// the right one, else 0.0.
class qelArithGreaterEqual : public qelArithComparison {

 public:
  qelArithGreaterEqual(qelArithNode* par, qelArithNode* left,
                       qelArithNode* right);
  ~qelArithGreaterEqual() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the left one first, before err is tested.
  qelReal getValue(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
