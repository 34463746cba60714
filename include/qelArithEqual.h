#ifndef qelArithEqual_h
#define qelArithEqual_h

#include "qelArithComparison.h"

/// Comparison "==" of two operands, exactly and without tolerance
/// (qelArithComparison): 1.0 when the two values are equal, else 0.0.
class qelArithEqual : public qelArithComparison {

 public:
  qelArithEqual(qelArithNode* par, qelArithNode* left,
                qelArithNode* right);
  ~qelArithEqual() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the left one first, before err is tested.
  qelReal getValue(qelError*& err) const override;
  /// Stops at the first operand whose copy fails (an error, or NULL for an
  /// existing operand), reports it and returns NULL.
  qelArithNode* getDeepCopy(qelError*& err) override;
};

#endif
