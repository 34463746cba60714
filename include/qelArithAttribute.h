#ifndef qelArithAttribute_h
#define qelArithAttribute_h

#include "qelArithNode.h"

/**
 * Leaf for a data attribute: entry `id` of the current observation's
 * attribute vector, or the named expression of the same name once linked.
 */
class qelArithAttribute : public qelArithNode {

 public:
  explicit qelArithAttribute(qelArithNode* par);
  ~qelArithAttribute() override;

  void setName(const qelString& n);
  void setId(unsigned long i);
  /// The attribute id (qelBadId until set).
  unsigned long getId() const;

  qelOperatorType getOperatorType() const override;
  /// The name.
  qelString getOperatorName() const override;
  /// Through the linked expression, else the attribute `id` of the
  /// published observation, else the named value.
  qelReal getValue(qelError*& err) const override;
  /// 0.0: data do not depend on the parameters.
  qelReal getDerivative(unsigned long k, qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  /// Links the leaf to the named expression of its name.
  void expand(qelError*& err) override;
  /// Takes `attrId` as its `id` when `name` is its own.
  void setAttribute(const qelString& name, unsigned long attrId) override;
  void replaceInLiterals(qelString find, qelString replacement) override;
  /// Name and id only, no link.
  qelArithNode* getDeepCopy(qelError*& err) override;
  qelString getCppCode(qelError*& err) override;
  /// "0.0".
  qelString getCppDerivativeCode(unsigned long k, qelError*& err) override;

  /// The named expression this leaf stands for (borrowed), or NULL.
  qelArithNode* getLinkedExpression() const;
  /// Whether the leaf reads the attribute of a data column (a header of
  /// the data, no named expression of its name), as the rows hold it.
  qelBoolean readsCell() const override;

 private:
  qelString name;
  unsigned long id;
  qelArithNode* linkedExpression;
  /// Data column of `name` while data rows are published.
  mutable qelValueVariables::qelColumnSlot columnSlot;
  /// Whether `name` is a header of the data: -1 until asked.
  mutable signed char header = -1;
};

#endif
