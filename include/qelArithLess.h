#ifndef qelArithLess_h
#define qelArithLess_h

#include "qelArithComparison.h"

/// Comparison "<" of two operands, exactly and without tolerance
/// (qelArithComparison): 1.0 when the left value is less than the right one,
/// else 0.0.
class qelArithLess : public qelArithComparison {

 public:
  qelArithLess(qelArithNode* par, qelArithNode* left,
               qelArithNode* right);
  ~qelArithLess() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the left one first, before err is tested.
  qelReal getValue(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
