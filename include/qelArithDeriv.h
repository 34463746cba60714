#ifndef qelArithDeriv_h
#define qelArithDeriv_h

#include "qelArithUnaryNode.h"

/**
 * The "$DERIV" operator of the derivative formulas: its value is the
 * analytic derivative of its operand with respect to the beta parameter it
 * names. computeParamId must find the parameter's id before the value
 * means anything; a deep copy has to find it again.
 */
class qelArithDeriv : public qelArithUnaryNode {

 public:
  /// The operand becomes the left child; its parent is not set here.
  qelArithDeriv(qelArithNode* par, qelArithNode* child, qelString name);
  ~qelArithDeriv() override;

  /// "$DERIV".
  qelString getOperatorName() const override;
  /// The operand's derivative with respect to the named parameter.
  qelReal getValue(qelError*& err) const override;
  /// Refused: a derivative formula is not differentiated again.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// "$DERIV(", operand text, " , ", parameter name, " )".
  qelString getExpression(qelError*& err) const override;
  /// Looks the parameter's id up until one lookup has succeeded; the
  /// operand is not visited.
  void computeParamId(qelError*& err) override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// Refused: not available in the generated estimator.
  qelString getCppCode(qelError*& err) override;
  /// Refused: not available in the generated estimator.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 private:
  qelString paramName;
  /// True until a lookup of paramName has succeeded; paramId is qelBadId
  /// before the first lookup and 0 after a failed one.
  qelBoolean paramIdPending;
  unsigned long paramId;
};

#endif
