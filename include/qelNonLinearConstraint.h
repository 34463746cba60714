#ifndef qelNonLinearConstraint_h
#define qelNonLinearConstraint_h

#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trFunction.h"

class qelArithNode;
class trHessian;

/**
 * One nonlinear constraint of the model file as a function of the
 * estimation vector: the value and the analytic gradient of its expression,
 * a finite-difference Hessian. An equality holds where the value is 0, an
 * inequality where it is at most 0.
 *
 * The expression is borrowed: the specification store owns it and keeps
 * the constraints in its lists; copies share it. The index pass gives the
 * dimension (the number of estimated parameters) and the estimation index
 * of every parameter; a point or gradient of another size is refused.
 */
class qelNonLinearConstraint : public trFunction {
 public:
  explicit qelNonLinearConstraint(qelArithNode* expression);
  virtual ~qelNonLinearConstraint();

  void setDimension(unsigned long n);
  /// Gives the estimation index to every parameter leaf of that name.
  void setVariable(const qelString& name, unsigned long index);
  /// Where the constraint was written, for the errors of its evaluation:
  /// `kind` "nonlinear equality" or "nonlinear inequality", the model file
  /// and the line of its entry.
  void setPlace(const qelString& kind, const qelString& file,
                unsigned long line);

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override;
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  /// Not offered: *success qelFALSE and an empty vector.
  trVector getHessianTimesVector(trVector* x, const trVector* v,
                                 qelBoolean* success, qelError*& err) override;
  /// Forward differences of the analytic gradient.
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override;
  /// True: computeHessian takes finite differences.
  qelBoolean isHessianFromFiniteDifferences() const override;
  /// Not offered: null, nothing written.
  trHessian* getCheapHessian(trVector* x, trHessian& h, qelBoolean* success,
                             qelError*& err) override;
  qelBoolean isCheapHessianAvailable() override;
  qelBoolean isGradientAvailable(qelError*& err) const override;
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override;
  qelBoolean isHessianAvailable(qelError*& err) const override;
  unsigned long getDimension(qelError*& err) const override;
  /// A constraint has no generated code: the error "Not yet implemented".
  void generateCppCode(std::ostream& str, qelError*& err) override;

  /// Names (and values when `values` is not null) of the leaves of the
  /// expression; null and an error when there is no expression.
  std::vector<qelString>* getLiterals(std::vector<qelString>* names,
                                      std::vector<qelReal>* values,
                                      qelBoolean withRandom,
                                      qelError*& err) const;
  qelArithNode* getExpressionNode() const { return expression; }

 private:
  /// The error "Dimension should be <d> and not <size>" for a vector of
  /// another size; false then.
  bool checkSize(const trVector* v, qelBoolean* success, qelError*& err) const;
  /// Adds to the error of an evaluation of the expression at x (of its
  /// derivative along the estimation index `derivative`, unless it is
  /// qelBadId) which constraint it is, where it is written, the values of
  /// its estimated parameters there and what to change; the error keeps
  /// its kind and its own text first.
  void nameIn(qelError* err, const trVector& x,
              unsigned long derivative = qelBadId) const;

  /// An estimated parameter of the expression: its name, its estimation
  /// index and the place of its first leaf in the formula.
  struct Parameter {
    qelString name;
    unsigned long index;
    unsigned long position;
  };

  qelArithNode* expression;
  unsigned long dimension;
  qelString kind;
  qelString file;
  unsigned long line;
  /// In formula order.
  std::vector<Parameter> parameters;
};

/// The infix text of the expression, nothing around it.
std::ostream& operator<<(std::ostream& str, const qelNonLinearConstraint& c);

#endif
