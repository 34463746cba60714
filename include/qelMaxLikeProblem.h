#ifndef qelMaxLikeProblem_h
#define qelMaxLikeProblem_h

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelLatentClasses.h"
#include "qelNonLinearProblem.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "trVector.h"

class qelEstimationResult;
class qelMyMatrix;
class qelScaledConstraint;
class qelVarianceStep;
class trBounds;
class trFunction;

/**
 * The maximum-likelihood problem of one estimation: minimise the objective
 * (minus the log-likelihood) over the estimation vector, within the box
 * and under the linear constraints and the nonlinear equalities of the
 * model. The run driver builds one per estimation, adds the constraints,
 * hands it to the optimiser and, after the run, asks it for the
 * variance-covariance matrices.
 *
 * The objective, the box and the constraint functions are borrowed; the
 * problem owns the scaled forms of its nonlinear equalities and the
 * variance step of its last computeVarCovar (qelVarianceStep), which
 * reads the solution: the active set there, the held point, the inversion
 * of the Hessian of the Lagrangian over the free directions, the readings
 * of its nearly flat directions, the saddle check and the latent classes'
 * rules, each in a class of its own (docs/architecture.md).
 */
class qelMaxLikeProblem : public qelNonLinearProblem {
 public:
  qelMaxLikeProblem(trFunction* objective, trBounds* bounds);
  virtual ~qelMaxLikeProblem();

  unsigned long nVariables() override;
  unsigned long nNonLinearIneq() override;
  unsigned long nNonLinearEq() override;
  unsigned long nLinearIneq() override;
  unsigned long nLinearEq() override;
  trVector getLowerBounds(qelError*& err) override;
  trVector getUpperBounds(qelError*& err) override;
  trFunction* getObjective(qelError*& err) override;
  /// Always null: the problem holds no nonlinear inequality.
  trFunction* getNonLinInequality(unsigned long i, qelError*& err) override;
  trFunction* getNonLinEquality(unsigned long i, qelError*& err) override;
  std::pair<trVector, qelReal> getLinInequality(unsigned long i,
                                                qelError*& err) override;
  std::pair<trVector, qelReal> getLinEquality(unsigned long i,
                                              qelError*& err) override;
  /// "Max. likelihood for " and the model family.
  qelString getProblemName() override;

  /// Each returns the index of the new constraint among those of its kind.
  unsigned long addNonLinEq(trFunction* h);
  /// Adds h(x) = 0 as the optimisers are to see it, well scaled: h times
  /// qelConstraintScaleFactor of the size of its gradient at x0, or of its
  /// value there where the gradient vanishes.
  /// The value, gradient, multiplier and Hessian that the problem gives
  /// for it are those of the scaled constraint; the specification and the
  /// reports keep h as written. An evaluation that fails at x0 leaves h
  /// unscaled, as does a constraint whose gradient and value are both 0
  /// there, whose scale is then unknown (isNonLinEqScaleKnown).
  unsigned long addScaledNonLinEq(trFunction* h, trVector& x0);
  /// The factor by which nonlinear equality i is multiplied (1 when it is
  /// not, or for an index out of range).
  qelReal getNonLinEqScale(unsigned long i) const;
  /// False for a nonlinear equality that addScaledNonLinEq found with a
  /// gradient and a value of 0 (or not finite) at the starting point:
  /// nothing there says its scale. True otherwise.
  qelBoolean isNonLinEqScaleKnown(unsigned long i) const;
  /// Refused: reports and ends the process with status -1.
  void addNonLinIneq(trFunction* g);
  unsigned long addLinEq(const trVector& a, qelReal b);
  /// a.x <= b.
  unsigned long addLinIneq(const trVector& a, qelReal b);

  /// Checks the box, the linear equalities and the nonlinear equalities at
  /// x and reports every violation; an error only when a check cannot be
  /// made. A nonlinear equality is checked and its value printed as
  /// written (not multiplied by its scale for the optimisers).
  qelBoolean isFeasible(trVector& x, qelError*& err) const;
  /// N = 5n + 2p + 2q + e + r, the order of the bordered matrix of the
  /// first-order conditions and of varCovar.
  unsigned long getSizeOfVarCovar();

  /**
   * The variance-covariance matrix at the solution x into the leading
   * n x n block of varCovar, which must be N x N (getSizeOfVarCovar(), the
   * order of the bordered matrix; its other entries are set to 0) or
   * n x n (that block alone), and the robust matrix V B V (n x n) when
   * robustVarCovar is not null; smallestSingularValue receives the
   * identification measure, eigenVectors the nearly flat directions.
   * A variance step of its own (qelVarianceStep) reads the solution; what
   * it found stays for the run driver (getVarianceStep()). True when the
   * matrices are filled; false with err empty when they are not
   * available, false with err set on an error.
   */
  qelBoolean computeVarCovar(trVector* x, qelMyMatrix* varCovar,
                             qelMyMatrix* robustVarCovar,
                             qelSingularVectors* eigenVectors,
                             qelReal* smallestSingularValue, qelError*& err);
  /// The scale of each variable in which the finite differences of the
  /// variance-covariance step are taken (trFinDiffHessian): the scales
  /// that the start's scaling gave the optimisers (qelScaledProblem), so
  /// that a coefficient of a column in other units is stepped as it would
  /// be in everyday units; empty (every scale 1) by default.
  void setVariableScales(const trVector& scales) { variableScales = scales; }
  const trVector& getVariableScales() const { return variableScales; }
  /// The latent classes of the model (none by default): a class's
  /// probability that the optimiser leaves a hair above 0 is held there,
  /// and classes that the point merges are one (see computeVarCovar).
  void setLatentClasses(const qelLatentClasses& classes) {
    latentClasses = classes;
  }

  /// Called by each computeVarCovar's step where its rounds moved the
  /// point, before its inversion (qelVarianceStep::setMoveListener); none
  /// by default.
  void setPointMoveListener(std::function<void(const qelVarianceStep&)> l) {
    pointMoveListener = std::move(l);
  }

  /// What the last computeVarCovar found: the point and value at which
  /// it took its matrices, the active constraints, the variables that are
  /// not identified or withheld, and the readings of the flat directions.
  /// Before any call, a step that found nothing.
  const qelVarianceStep& getVarianceStep() const { return *varianceStep; }
  /// The next computeVarCovar, where it starts at the point that the last
  /// one's inversion read, takes the Hessian that the last one took by
  /// differences there in place of differencing it again (the run
  /// driver's measure of the search's verdict at the same point).
  void reuseDerivativesOnce() { reuseDerivatives = true; }
  /// A robust matrix can stand at a solution: the problem has no equality
  /// (whether a bound or an inequality is active, computeVarCovar finds).
  qelBoolean isRobustMatrixPossible() {
    return (nLinearEq() + nNonLinearEq() == 0) ? qelTRUE : qelFALSE;
  }

  /**
   * The variance-covariance part of the results analysis at the solution
   * x: the robust matrix is kept only when no constraint is active;
   * the record receives copies of the matrices that were computed, their
   * availability, the singular directions and the smallest singular value
   * (with isSmallestSingularValueAvailable). Same result as
   * computeVarCovar.
   */
  qelBoolean computeVarCovar(trVector& x, qelEstimationResult* result,
                             qelError*& err);

 private:
  trFunction* objective;
  std::vector<trFunction*> nonLinEqConstraints;
  /// The scaled forms of the nonlinear equalities that addScaledNonLinEq
  /// scaled, which nonLinEqConstraints points to; null for the others.
  std::vector<std::unique_ptr<qelScaledConstraint> > scaledNonLinEq;
  /// The indices of the nonlinear equalities of unknown scale.
  std::vector<unsigned long> unknownScaleNonLinEq;
  std::vector<std::pair<trVector, qelReal> > linEqConstraints;
  std::vector<std::pair<trVector, qelReal> > linIneqConstraints;
  trBounds* bounds;
  /// The scales of the finite differences (setVariableScales).
  trVector variableScales;
  /// The latent classes of the model (setLatentClasses).
  qelLatentClasses latentClasses;
  /// The step of the last computeVarCovar.
  std::unique_ptr<qelVarianceStep> varianceStep;
  bool reuseDerivatives = false;
  std::function<void(const qelVarianceStep&)> pointMoveListener;
};

#endif
