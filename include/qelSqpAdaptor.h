#ifndef qelSqpAdaptor_h
#define qelSqpAdaptor_h

#include "qelError.h"
#include "qelTypes.h"
#include "trNonLinearAlgo.h"
#include "trVector.h"

/**
 * What the adaptors of the external sequential quadratic programming
 * solvers (CFSQP, DONLP2) keep for the run driver: the starting point, the
 * solution and the multipliers of every kind of constraint, sized from the
 * problem. The solvers' own runs, names and texts are the subclasses'.
 * The problem is borrowed.
 */
class qelSqpAdaptor : public trNonLinearAlgo {
 public:
  explicit qelSqpAdaptor(qelNonLinearProblem* p);
  virtual ~qelSqpAdaptor();

  /// 0: the solver's iterations are not counted here.
  virtual unsigned long nbrIter();
  virtual trVector getSolution(qelError*& err);
  /// The objective evaluated again at the solution.
  virtual qelReal getValueSolution(qelError*& err);
  virtual trVector getLowerBoundsLambda();
  virtual trVector getUpperBoundsLambda();
  virtual void defineStartingPoint(const trVector& x0);

  /// Replaces the problem and resizes the solution and the multipliers.
  void setProblem(qelNonLinearProblem* p);
  qelNonLinearProblem* getProblem();
  trVector getStartingPoint();
  trVector getNonLinIneqLambda();
  trVector getLinIneqLambda();
  trVector getNonLinEqLambda();
  trVector getLinEqLambda();

 protected:
  /// Sizes the solution and the multipliers from the problem, multipliers
  /// set to zero. The problem must not be null.
  void resizeFromProblem();
  /// Sets every multiplier to zero, sizes unchanged.
  void clearMultipliers();

  trVector startingPoint;
  trVector solution;
  trVector lowerBoundsLambda;
  trVector upperBoundsLambda;
  trVector nonLinIneqLambda;
  trVector linIneqLambda;
  trVector nonLinEqLambda;
  trVector linEqLambda;
};

#endif
