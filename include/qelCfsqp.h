#ifndef qelCfsqp_h
#define qelCfsqp_h

#include "qelError.h"
#include "qelTypes.h"
#include "trNonLinearAlgo.h"
#include "trVector.h"

/**
 * The CFSQP optimiser seen by the run driver: one call of the solver entry
 * `cfsqp` with the problem's sizes, bounds and starting point, the settings
 * of section [cfsqp] and the callbacks of qelCfsqpInterface.h, then the
 * solver's final point, result code and multipliers turned into the
 * solution, the termination text and the multipliers of the adaptor and
 * of the problem. The problem is borrowed.
 *
 * A result code other than a normal end or the iteration limit is a
 * failure: `err` is set to "CFSQP failed with code C: " and the code's
 * text, and no multipliers are kept. A run ended by the stop file is
 * complete, with the text "Iterations interrupted by the user" and no
 * multipliers.
 */
class qelCfsqp : public trNonLinearAlgo {
 public:
  explicit qelCfsqp(qelNonLinearProblem* p);
  virtual ~qelCfsqp();

  virtual qelString run(qelError*& err);
  /// 0: the solver's iterations are not counted here.
  virtual unsigned long nbrIter();
  virtual trVector getSolution(qelError*& err);
  /// The objective evaluated again at the solution.
  virtual qelReal getValueSolution(qelError*& err);
  virtual trVector getLowerBoundsLambda();
  virtual trVector getUpperBoundsLambda();
  virtual void defineStartingPoint(const trVector& x0);
  virtual qelString getName();

  /// Replaces the problem and resizes the solution and the multipliers.
  void setProblem(qelNonLinearProblem* p);
  qelNonLinearProblem* getProblem();
  trVector getStartingPoint();
  trVector getNonLinIneqLambda();
  trVector getLinIneqLambda();
  trVector getNonLinEqLambda();
  trVector getLinEqLambda();

  /// Whether the CFSQP solver routines take part in the build.
  static qelBoolean isAvailable();

 private:
  void resizeFromProblem();
  void clearMultipliers();
  /// Termination text of a solver result code.
  static qelString terminationText(int inform);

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
