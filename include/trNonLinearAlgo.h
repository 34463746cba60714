#ifndef trNonLinearAlgo_h
#define trNonLinearAlgo_h

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelNonLinearProblem;

/**
 * The abstract optimiser. The run driver creates whichever algorithm the
 * settings select, runs it, asks for its solution and deletes it through
 * this interface. The problem is borrowed: no optimiser deletes it.
 */
class trNonLinearAlgo {
 public:
  /// A null problem is allowed and only warned about: each optimiser tests
  /// its problem before it uses it.
  explicit trNonLinearAlgo(qelNonLinearProblem* p);
  virtual ~trNonLinearAlgo();

  /// Runs the whole optimisation and says why the iterations stopped.
  virtual qelString run(qelError*& err) = 0;
  /// Iterations made by the last run; 0 for an optimiser that keeps no count.
  virtual unsigned long nbrIter() = 0;
  /// Whether the last run ended because it reached its iteration limit
  /// (not because the user stopped it): the run driver's advice for a
  /// point that is not a maximum depends on it. Stays qelFALSE for an
  /// optimiser that does not tell.
  qelBoolean reachedIterationLimit() const { return iterationLimitReached; }
  /// Whether the error of the last run is the solver's failure code at the
  /// point that getSolution gives, rather than an error that ended the run
  /// before any such point (an evaluation error, sizes, files): the run
  /// driver then judges that point before the error stands. Stays
  /// qelFALSE for an optimiser that does not tell.
  qelBoolean failedAtItsPoint() const { return failureAtPoint; }
  /// The solver's own words for that failure code ("Unsuccessful
  /// linesearch"), which the diagnostic of a point kept by the run driver
  /// gives without the error's advice; empty for an optimiser whose error
  /// text is its words.
  const qelString& failureWords() const { return failureText; }
  /// The closing words of that failure's error that say what to try
  /// (another optimiser, another start), empty where it says none: the
  /// run driver puts what it found of the cause before them.
  const qelString& failureAdvice() const { return failureAdviceText; }
  /// Whether the run driver writes the reports at the point of a failure
  /// code whatever that point's verdict, the diagnostic giving the
  /// solver's words and the verdict (CFSQP, which gives its point with
  /// every result code); otherwise only a point that meets the constraints
  /// and measures as a maximum is reported, and the failure is the run's
  /// error.
  virtual qelBoolean reportsItsFailure() const { return qelFALSE; }
  virtual trVector getSolution(qelError*& err) = 0;
  virtual qelReal getValueSolution(qelError*& err) = 0;
  virtual trVector getLowerBoundsLambda() = 0;
  virtual trVector getUpperBoundsLambda() = 0;
  /// The point from which the next run starts.
  virtual void defineStartingPoint(const trVector& x0) = 0;
  /// Title of the algorithm, available as soon as it is built.
  virtual qelString getName() = 0;

 protected:
  qelNonLinearProblem* theProblem;
  /// Set by run from the solver's own result code.
  qelBoolean iterationLimitReached = qelFALSE;
  /// Set by run when it returns the solver's failure code as its error.
  qelBoolean failureAtPoint = qelFALSE;
  /// Set with failureAtPoint by an optimiser whose error adds to its
  /// words.
  qelString failureText;
  /// Set with failureAtPoint by an optimiser whose error ends with advice.
  qelString failureAdviceText;
};

#endif
