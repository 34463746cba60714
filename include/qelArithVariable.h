#ifndef qelArithVariable_h
#define qelArithVariable_h

#include "qelArithNode.h"

/**
 * Leaf for a name that is a parameter, a named value of the evaluation
 * environment or a named expression. `id` is the position of the
 * parameter's value in the published parameter vector, `index` its
 * position in the estimation vector (found from the specification on the
 * first request that needs it).
 */
class qelArithVariable : public qelArithNode {

 public:
  explicit qelArithVariable(qelArithNode* par);
  ~qelArithVariable() override;

  void setName(qelString n);
  /// The position of the parameter in the published parameter vector
  /// (qelBadId for a name that is no bound parameter).
  unsigned long getId() const;

  qelOperatorType getOperatorType() const override;
  /// The name.
  qelString getOperatorName() const override;
  /// Through the linked expression, else the parameter vector entry `id`
  /// when a vector is published, else the named value.
  qelReal getValue(qelError*& err) const override;
  /// 1.0 for the leaf's own `id`, 0.0 otherwise.
  qelReal getDerivative(unsigned long k, qelError*& err) const override;
  qelBoolean isDerivativeStructurallyZero(unsigned long k,
                                          qelError*& err) override;
  qelString getExpression(qelError*& err) const override;
  /// Links the leaf to the named expression of its name.
  void expand(qelError*& err) override;
  /// Takes `index` as its `id` when `name` is its own.
  void setVariable(const qelString& name, unsigned long index) override;
  void replaceInLiterals(qelString find, qelString replacement) override;
  /// Name and id only: no link, parameter not resolved.
  qelArithNode* getDeepCopy(qelError*& err) override;
  qelString getCppCode(qelError*& err) override;
  qelString getCppDerivativeCode(unsigned long k, qelError*& err) override;

  /// The named expression this leaf stands for (borrowed), or NULL.
  qelArithNode* getLinkedExpression() const;
  /// Whether the leaf reads a column of the published data rows: no
  /// parameter and no named expression of its name.
  qelBoolean readsCell() const override;

 private:
  /// Copies `index` and `defaultValue` of the parameter whose id is `id`
  /// from the specification, unless `index` is already known.
  qelBoolean resolveParameter(qelError*& err);

  qelString name;
  unsigned long id;
  unsigned long index;
  qelReal defaultValue;
  qelArithNode* linkedExpression;
  /// Data column of `name` while data rows are published.
  mutable qelValueVariables::qelColumnSlot columnSlot;
};

#endif
