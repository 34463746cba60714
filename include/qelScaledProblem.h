#ifndef qelScaledProblem_h
#define qelScaledProblem_h

#include <memory>
#include <utility>
#include <vector>

#include "qelNonLinearProblem.h"
#include "qelScaledConstraint.h"
#include "qelScaledFunction.h"
#include "trHessian.h"
#include "trVector.h"

/**
 * The estimation problem in the variables y = x / s that the optimisers
 * work on when some coefficients are badly scaled. A coefficient of a
 * column in small units has a large standard error: its gradient in its
 * own units is tiny, which meets every optimiser's stopping test at any
 * point, its start included, and a trust region needs many radii to reach
 * its maximum. One of a column in large units has a tiny standard error and
 * a curvature far beyond the others', which the quasi-Newton matrices, the
 * trust regions' subproblems and DONLP2's tolerances do not resolve. In y,
 * each such coefficient has the standard error of the model's well-scaled
 * ones, and the optimisers reach the maximum as they would had its column
 * been given in everyday units.
 *
 * The scales are powers of two (scalesFrom), so that x = s y is exact and
 * the function sees the points an optimiser on x would have chosen; every
 * other variable has the scale 1. Bounds are l / s and u / s, the
 * objective and the nonlinear constraints are qelScaledFunction's over
 * those of the wrapped problem, a linear constraint a.x <= b is
 * (a s).y <= b. Each constraint keeps in y the size it has in x: the
 * optimisers' feasibility tests and penalties read a constraint's values
 * against its gradient's size, and a gradient shrunk by the scales (a
 * constraint on a coefficient of unit 1e-6, B_TIME - 0.0001 * B_COST)
 * would let them miss it by that much more. So a constraint whose
 * gradient at the start the scales change is multiplied by the power of
 * two nearest the ratio of its sizes in x and in y (sizeFactor); the
 * others are as they are.
 *
 * The Lagrange multipliers live in the wrapped problem, in x: those of the
 * bounds are divided by s on the way in and multiplied on the way out,
 * those of a constraint multiplied by its factor on the way in and
 * divided on the way out; the multipliers and the count of active
 * constraints are computed by the wrapped problem at x = s y.
 *
 * The run driver builds it over its problem and hands it to the optimiser;
 * the wrapped problem is borrowed.
 */
class qelScaledProblem : public qelNonLinearProblem {
 public:
  /// The problem in y over `problem`, with the sizes of its nonlinear
  /// constraints measured at `start` (a point in x).
  qelScaledProblem(qelNonLinearProblem* problem, const trVector& scales,
                   const trVector& start);

  /// The scales of the variables at the starting point, from the
  /// diagonal `curvature` of a curvature of the objective there (its BHHH
  /// matrix or its Hessian), the bounds and the size of the sample,
  /// `information`, the absolute value of the log-likelihood of the model
  /// with equal shares (which grows as the weighted number of choices).
  ///
  /// A variable's unit u = 1 / sqrt(curvature_i), its standard error at the
  /// start, shrinks as the square root of the sample's size; times the
  /// square root of `information` it is its unit per observation, about 1
  /// over the spread of its column in the data, whatever the size of the
  /// sample or its weights. A variable is badly scaled when its unit per
  /// observation lies above largeUnit or below smallUnit and its box is
  /// wider than u. It gets the power of two nearest u / m, m the median of
  /// the units of the other variables (the geometric middle of the two
  /// middle ones for an even count), so that in y its unit is that of the
  /// model's well-scaled coefficients to a factor of sqrt 2 (1 over the
  /// square root of `information` when none is left). Every other variable
  /// gets 1: no information (a curvature of 0, as at the start of an empty
  /// class), a box that holds it within a standard error, or a unit in
  /// between. The scales depend on ratios of units only, so that a weight
  /// that multiplies every row leaves them as they are. Empty when
  /// `curvature` is, or `information` is not positive: nothing is scaled.
  static trVector scalesFrom(const trVector& curvature, const trVector& lower,
                             const trVector& upper, qelReal information);
  /// A unit per observation above this (2^7) is that of a column spreading
  /// over less than about 1/128, such as times of tens of minutes counted
  /// in units of 10,000 minutes: a trust region, whose radius starts at 1
  /// and doubles, needs many iterations to travel the distances its
  /// coefficient takes (a logit of 300 alternatives with its times divided
  /// by 1000 took KES 169 iterations, 5 in the data's own units). The
  /// constants of alternatives chosen once in a few thousand observations
  /// stay below it.
  static constexpr qelReal largeUnit = 128.0;
  /// A unit per observation below this (2^-12) is that of a column
  /// spreading over more than about 4096, such as times of tens of minutes
  /// counted in thousandths of minutes: its curvature, a million times
  /// that of the others and more, costs the quasi-Newton optimisers and
  /// the trust regions their steps, and DONLP2 and CFSQP lose the run under
  /// constraints. Columns in everyday units (minutes, francs, shares) lie
  /// between the two, where every optimiser resolves them, and their runs
  /// stay as they are.
  static constexpr qelReal smallUnit = 1.0 / 4096.0;
  /// Whether any scale differs from 1.
  static bool scalesAny(const trVector& scales);
  /// The factor that brings a constraint's gradient of size `sizeInY` in
  /// the optimisers' variables back to its size `sizeInX`: the power of two
  /// nearest their ratio, 1 when either size is 0 or not finite.
  static qelReal sizeFactor(qelReal sizeInX, qelReal sizeInY);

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
  /// Judged at x = s y against the wrapped problem's box.
  bool isOutsideItsBox(const trVector& y, qelError*& err) override;
  unsigned long getNumberOfActiveConstraints(trVector& y,
                                             qelError*& err) override;

 private:
  /// The function of y over f, made at the first request and kept.
  trFunction* scaledFunction(std::unique_ptr<qelScaledFunction>& slot,
                             trFunction* f);
  /// That of a constraint, multiplied by `factor` unless it is 1.
  trFunction* sizedConstraint(std::unique_ptr<qelScaledFunction>& slot,
                              std::unique_ptr<qelScaledConstraint>& sized,
                              trFunction* f, qelReal factor);
  /// Factors of the linear constraints, from their rows, and of the
  /// nonlinear ones, from their gradients at `start`.
  void measureConstraints(const trVector& start);
  qelReal nonLinearFactor(trFunction* c, const trVector& start) const;
  qelReal linearFactor(const trVector& a) const;
  /// v multiplied (or divided) by s, component by component.
  trVector times(const trVector& v) const;
  trVector dividedBy(const trVector& v) const;

  qelNonLinearProblem* problem;
  trVector s;
  /// One factor per constraint of each kind (qelScaledProblem's comment).
  trVector nonLinearEqFactor;
  trVector nonLinearIneqFactor;
  trVector linearEqFactor;
  trVector linearIneqFactor;
  std::unique_ptr<qelScaledFunction> objective;
  std::vector<std::unique_ptr<qelScaledFunction> > nonLinearEq;
  std::vector<std::unique_ptr<qelScaledFunction> > nonLinearIneq;
  std::vector<std::unique_ptr<qelScaledConstraint> > sizedNonLinearEq;
  std::vector<std::unique_ptr<qelScaledConstraint> > sizedNonLinearIneq;
};

#endif
