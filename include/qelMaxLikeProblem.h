#ifndef qelMaxLikeProblem_h
#define qelMaxLikeProblem_h

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelNonLinearProblem.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "trVector.h"

class qelEstimationResult;
class qelMyMatrix;
class qelSvd;
class trBounds;
class trFunction;
class trHessian;

/**
 * The maximum-likelihood problem of one estimation: minimise the objective
 * (minus the log-likelihood) over the estimation vector, within the box
 * and under the linear constraints and the nonlinear equalities of the
 * model. The run driver builds one per estimation, adds the constraints,
 * hands it to the optimiser and, after the run, asks it for the
 * variance-covariance matrices.
 *
 * The objective, the box and the constraint functions are borrowed; the
 * problem owns only the matrices that computeVarCovar leaves behind.
 *
 * Variance-covariance: the matrix inverted is the bordered matrix of the
 * first-order conditions in the variables x, one slack per inequality and
 * one multiplier per constraint, each inequality written c(x) + s^2 = 0.
 * Index blocks of the order N = 5n + 2p + 2q + e + r (n variables, p
 * linear and q nonlinear inequalities, e linear and r nonlinear
 * equalities):
 *   X 0 | SL n | SU 2n | SLI 3n | SNI 3n+p | CL 3n+p+q | CU 4n+p+q |
 *   CLE 5n+p+q | CLI 5n+p+q+e | CNE 5n+2p+q+e | CNI 5n+2p+q+e+r.
 * The leading n x n block of its inverse is the variance-covariance matrix
 * of the estimates.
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
  /// Refused: reports and ends the process with status -1.
  void addNonLinIneq(trFunction* g);
  unsigned long addLinEq(const trVector& a, qelReal b);
  /// a.x <= b.
  unsigned long addLinIneq(const trVector& a, qelReal b);

  /// Checks the box, the linear equalities and the nonlinear equalities at
  /// x and reports every violation; an error only when a check cannot be
  /// made.
  qelBoolean isFeasible(trVector& x, qelError*& err) const;
  /// N, the order of the bordered matrix and of varCovar.
  unsigned long getSizeOfVarCovar();

  /**
   * The variance-covariance matrix at the solution x, from the inverse of
   * the bordered matrix (varCovar must be N x N, getSizeOfVarCovar()), and
   * the robust matrix V B V (n x n) when robustVarCovar is not null.
   *
   * The bordered matrix is equilibrated before its decomposition, so that
   * its singular values, the smallest one and the directions do not
   * depend on the units of the attributes or of the constraints. The rows
   * and columns of a variable held at an active bound are exact zeros in
   * both matrices.
   *
   * True when the matrices are filled. False with err empty when they are
   * not available: the Hessian could not be computed, the decomposition
   * did not converge, or the equilibrated bordered matrix has a singular
   * value at or below gevSingularValueThreshold; in the last case
   * eigenVectors holds the singular directions. eigenVectors and smallestSingularValue are set
   * whenever the decomposition succeeded (hasSingularValues()). False with
   * err set on an error.
   */
  qelBoolean computeVarCovar(trVector* x, qelMyMatrix* varCovar,
                             qelMyMatrix* robustVarCovar,
                             qelSingularVectors* eigenVectors,
                             qelReal* smallestSingularValue, qelError*& err);
  /// The last computeVarCovar decomposed its bordered matrix.
  qelBoolean hasSingularValues() const;

  /**
   * The variance-covariance part of the results analysis at the solution
   * x: the robust matrix is asked for only when no constraint is active;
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
  std::vector<std::pair<trVector, qelReal> > linEqConstraints;
  std::vector<std::pair<trVector, qelReal> > linIneqConstraints;
  trBounds* bounds;
  std::unique_ptr<qelSvd> svd;
  std::unique_ptr<qelMyMatrix> projectedHessian;
  std::unique_ptr<qelMyMatrix> lagrangianHessian;

  // Phases of computeVarCovar; each reports its failure and returns false.
  bool computeDerivativeMatrices(trVector* x, bool robust, trHessian& hessian,
                                 trHessian& bhhh, std::ostream* hessFile,
                                 qelError*& err);
  bool addConstraintHessians(trVector* x, trHessian& hessian, qelError*& err);
  /// `held` receives the variables held at an active bound.
  bool buildBorderedMatrix(trVector* x, qelMyMatrix* varCovar,
                           std::vector<unsigned long>* held, qelError*& err);
  bool addNonLinearBlocks(trVector* x, unsigned long offset, qelError*& err);
  qelBoolean invertBorderedMatrix(qelMyMatrix* varCovar,
                                  qelMyMatrix* robustVarCovar,
                                  const trHessian& bhhh,
                                  const std::vector<unsigned long>& held,
                                  qelSingularVectors* eigenVectors,
                                  qelReal* smallestSingularValue,
                                  qelError*& err);
};

#endif
