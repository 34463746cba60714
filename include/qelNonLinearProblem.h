#ifndef qelNonLinearProblem_h
#define qelNonLinearProblem_h

#include <utility>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelMyMatrix;
class trFunction;

/**
 * The constrained problem that every optimiser works on:
 *   minimise f(x) subject to l <= x <= u, h_j(x) = 0, g_k(x) <= 0,
 *   a.x = b (linear equalities) and a.x <= b (linear inequalities).
 *
 * It gives the sizes, the bounds, the objective and every constraint, keeps
 * the Lagrange multipliers of the six groups once an optimiser or
 * computeLagrangeMultipliers has found them, names its variables and
 * constraints, and counts the active constraints at a point.
 *
 * Signs: the Lagrangian is f + sum_j lambda_j c_j with every inequality
 * written c_j <= 0 (a lower bound as l - x <= 0, an upper bound as
 * x - u <= 0), so that an active inequality has a multiplier >= 0 at a
 * minimum. For the multipliers and the count below, a constraint is active
 * when its gap is at most qelSQRT_EPSILON; the variance-covariance
 * computation of the maximum-likelihood problem decides in the estimates'
 * standard errors (qelActiveSetAtSolution).
 *
 * The optimisers borrow the problem; the implementation (the
 * maximum-likelihood problem) is deleted by its owner.
 */
class qelNonLinearProblem {
 public:
  qelNonLinearProblem();
  virtual ~qelNonLinearProblem();

  virtual unsigned long nVariables() = 0;
  /// 2 nVariables() plus every constraint: both bounds of each variable
  /// count, finite or not.
  virtual unsigned long nConstraints();
  /// The constraints other than the bounds.
  virtual unsigned long nNonTrivialConstraints();
  virtual unsigned long nNonLinearIneq() = 0;
  virtual unsigned long nNonLinearEq() = 0;
  virtual unsigned long nLinearIneq() = 0;
  virtual unsigned long nLinearEq() = 0;

  virtual trVector getLowerBounds(qelError*& err) = 0;
  virtual trVector getUpperBounds(qelError*& err) = 0;
  /// Borrowed by the caller.
  virtual trFunction* getObjective(qelError*& err) = 0;
  virtual trFunction* getNonLinInequality(unsigned long i, qelError*& err) = 0;
  virtual trFunction* getNonLinEquality(unsigned long i, qelError*& err) = 0;
  /// (a, b) with a.x <= b.
  virtual std::pair<trVector, qelReal> getLinInequality(unsigned long i,
                                                        qelError*& err) = 0;
  /// (a, b) with a.x = b.
  virtual std::pair<trVector, qelReal> getLinEquality(unsigned long i,
                                                      qelError*& err) = 0;

  /// Each setter refuses a vector whose size is not its group's count
  /// (the error is stored, not reported) and then keeps the old values.
  virtual void setLagrangeLowerBounds(const trVector& l, qelError*& err);
  virtual void setLagrangeUpperBounds(const trVector& l, qelError*& err);
  virtual void setLagrangeNonLinEq(const trVector& l, qelError*& err);
  virtual void setLagrangeLinEq(const trVector& l, qelError*& err);
  virtual void setLagrangeNonLinIneq(const trVector& l, qelError*& err);
  virtual void setLagrangeLinIneq(const trVector& l, qelError*& err);

  virtual trVector getLagrangeLowerBounds();
  virtual trVector getLagrangeUpperBounds();
  virtual trVector getLagrangeNonLinEq();
  virtual trVector getLagrangeLinEq();
  virtual trVector getLagrangeNonLinIneq();
  virtual trVector getLagrangeLinIneq();

  virtual qelString getProblemName() = 0;
  /// "x3", "nli3", "nle3", "li3", "le3": prefix and index, no range check.
  virtual qelString getVariableName(unsigned long i, qelError*& err);
  virtual qelString getNonLinIneqConstrName(unsigned long i, qelError*& err);
  virtual qelString getNonLinEqConstrName(unsigned long i, qelError*& err);
  virtual qelString getLinIneqConstrName(unsigned long i, qelError*& err);
  virtual qelString getLinEqConstrName(unsigned long i, qelError*& err);

  /// Stores the least-squares multipliers of the constraints active at x,
  /// solving A lambda = -grad f (A: the gradients of the active
  /// constraints, column by column), every equality included whether x
  /// meets it or not; a point outside its bounds by more than
  /// qelSQRT_EPSILON is an error.
  virtual void computeLagrangeMultipliers(trVector& x, qelError*& err);
  /// x lies beyond a bound by more than qelSQRT_EPSILON, the gap within
  /// which computeLagrangeMultipliers takes a point for one on it: such a
  /// point has no multipliers. A problem whose variables are those of
  /// another in other units (qelScaledProblem) judges x in that other
  /// problem's units, the units of the model and of its reports.
  virtual bool isOutsideItsBox(const trVector& x, qelError*& err);
  /// The first constraint that x misses by more than
  /// qelFeasibilityTolerance of its size (qelConstraintViolation; a
  /// nonlinear one measured on its linearisation at x), as the text
  /// "Linear equality constraint le0 not verified" (nonlinear equalities,
  /// nonlinear inequalities, linear equalities, then linear inequalities);
  /// empty when x meets them all, or after an error (in err). The
  /// optimisers' adaptors store the multipliers of a point only when it
  /// is empty; the run driver finds those of any other point by least
  /// squares, and judges every final point in the estimates' standard
  /// errors (qelConstraintMiss). The bounds are not examined.
  qelString unmetConstraint(trVector& x, qelError*& err);
  /// Equalities, plus the bounds and inequalities whose gap is at most
  /// qelSQRT_EPSILON in magnitude; a variable with both bounds active
  /// counts once. 9999 with err set on failure.
  virtual unsigned long getNumberOfActiveConstraints(trVector& x,
                                                     qelError*& err);

 protected:
  trVector lagrangeLowerBounds;
  trVector lagrangeUpperBounds;
  trVector lagrangeNonLinEq;
  trVector lagrangeLinEq;
  trVector lagrangeNonLinIneq;
  trVector lagrangeLinIneq;

 private:
  /// The constraints active at a point beyond the equalities, which are
  /// always active, and how many are active with them: the columns of the
  /// multipliers' system, in the order of its columns.
  struct ActiveConstraints {
    unsigned long count = 0;
    std::vector<unsigned long> nonLinIneq;
    std::vector<unsigned long> linIneq;
    std::vector<unsigned long> lower;
    std::vector<unsigned long> upper;
  };
  /// The first pass of computeLagrangeMultipliers: the constraints active
  /// at x (gap at most tau), the multipliers' vectors sized on the way;
  /// false after an error, a bound that x misses by more than tau
  /// included.
  bool findActiveConstraints(trVector& x, qelReal tau,
                             ActiveConstraints* active, qelError*& err);
  /// The gradients of the active constraints into the columns of A
  /// (n x active.count), in that order; false after an error.
  bool activeGradients(trVector& x, const ActiveConstraints& active,
                       qelMyMatrix& A, qelError*& err);
  /// Replaces `member` by l when l has `count` values; else the error
  /// "<head><count> and not <size>".
  static void setMultipliers(trVector& member, const trVector& l,
                             unsigned long count, const char* head,
                             qelError*& err);
};

#endif
