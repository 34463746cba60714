#ifndef qelScaledProblem_h
#define qelScaledProblem_h

#include <memory>
#include <utility>
#include <vector>

#include "qelNonLinearProblem.h"
#include "qelScaledFunction.h"
#include "trHessian.h"
#include "trVector.h"

/**
 * The estimation problem in the variables y = x / s that the optimisers
 * work on when some coefficients are badly scaled: a coefficient of a
 * column in small units has a tiny gradient in its own units, which meets
 * every optimiser's stopping test at any point, its start included. In y,
 * each such coefficient has a standard error near 1, and the optimisers
 * reach the maximum as they would had the column been given in other
 * units.
 *
 * The scales are powers of two (scalesFrom), so that x = s y is exact and the
 * function sees the points an optimiser on x would have chosen; every
 * other variable has the scale 1. Bounds are l / s and u / s, a linear
 * constraint a.x <= b is (a s).y <= b, the objective and the nonlinear
 * constraints are qelScaledFunction's over those of the wrapped problem.
 * The Lagrange multipliers live in the wrapped problem, in x: those of the
 * bounds are divided by s on the way in and multiplied on the way out,
 * the others are the same in both; the multipliers and the count of
 * active constraints are computed by the wrapped problem at x = s y.
 *
 * The run driver builds it over its problem and hands it to the optimiser;
 * the wrapped problem is borrowed.
 */
class qelScaledProblem : public qelNonLinearProblem {
 public:
  qelScaledProblem(qelNonLinearProblem* problem, const trVector& scales);

  /// The scales of the variables at the starting point, from the
  /// diagonal `curvature` of a curvature of the objective there (its BHHH
  /// matrix or its Hessian) and the bounds: a variable whose unit
  /// u = 1 / sqrt(curvature_i) exceeds `threshold` and is less than the
  /// width of its box gets the power of two nearest u; every other one 1
  /// (no information, a variable its box holds within a standard error, or
  /// one well scaled already). Empty when `curvature` is: nothing is scaled.
  static trVector scalesFrom(const trVector& curvature, const trVector& lower,
                             const trVector& upper);
  /// A unit above this makes a variable badly scaled: the relative
  /// gradient tests of the optimisers would pass about a standard error
  /// from the maximum of a log-likelihood of a few thousands.
  static constexpr qelReal threshold = 1e3;
  /// Whether any scale differs from 1.
  static bool scalesAny(const trVector& scales);

  /// y = x / s and x = s y.
  trVector scaled(const trVector& x) const;
  trVector unscaled(const trVector& y) const;
  const trVector& getScales() const { return s; }

  unsigned long nVariables() override;
  unsigned long nNonLinearIneq() override;
  unsigned long nNonLinearEq() override;
  unsigned long nLinearIneq() override;
  unsigned long nLinearEq() override;
  trVector getLowerBounds(qelError*& err) override;
  trVector getUpperBounds(qelError*& err) override;
  trFunction* getObjective(qelError*& err) override;
  trFunction* getNonLinInequality(unsigned long i, qelError*& err) override;
  trFunction* getNonLinEquality(unsigned long i, qelError*& err) override;
  std::pair<trVector, qelReal> getLinInequality(unsigned long i,
                                                qelError*& err) override;
  std::pair<trVector, qelReal> getLinEquality(unsigned long i,
                                              qelError*& err) override;

  void setLagrangeLowerBounds(const trVector& l, qelError*& err) override;
  void setLagrangeUpperBounds(const trVector& l, qelError*& err) override;
  void setLagrangeNonLinEq(const trVector& l, qelError*& err) override;
  void setLagrangeLinEq(const trVector& l, qelError*& err) override;
  void setLagrangeNonLinIneq(const trVector& l, qelError*& err) override;
  void setLagrangeLinIneq(const trVector& l, qelError*& err) override;
  trVector getLagrangeLowerBounds() override;
  trVector getLagrangeUpperBounds() override;
  trVector getLagrangeNonLinEq() override;
  trVector getLagrangeLinEq() override;
  trVector getLagrangeNonLinIneq() override;
  trVector getLagrangeLinIneq() override;

  qelString getProblemName() override;
  qelString getVariableName(unsigned long i, qelError*& err) override;
  qelString getNonLinIneqConstrName(unsigned long i, qelError*& err) override;
  qelString getNonLinEqConstrName(unsigned long i, qelError*& err) override;
  qelString getLinIneqConstrName(unsigned long i, qelError*& err) override;
  qelString getLinEqConstrName(unsigned long i, qelError*& err) override;

  void computeLagrangeMultipliers(trVector& y, qelError*& err) override;
  unsigned long getNumberOfActiveConstraints(trVector& y,
                                             qelError*& err) override;

 private:
  /// The function of y over f, made at the first request and kept.
  trFunction* scaledFunction(std::unique_ptr<qelScaledFunction>& slot,
                             trFunction* f);
  /// v multiplied (or divided) by s, component by component.
  trVector times(const trVector& v) const;
  trVector dividedBy(const trVector& v) const;

  qelNonLinearProblem* problem;
  trVector s;
  std::unique_ptr<qelScaledFunction> objective;
  std::vector<std::unique_ptr<qelScaledFunction> > nonLinearEq;
  std::vector<std::unique_ptr<qelScaledFunction> > nonLinearIneq;
};

#endif
