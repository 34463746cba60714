#ifndef qelCfsqp_h
#define qelCfsqp_h

#include "qelError.h"
#include "qelTypes.h"
#include "qelSqpAdaptor.h"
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
 * failure at the point the solver reached (failedAtItsPoint): `err` is
 * set to "CFSQP failed with code C: " and the code's text, and no
 * multipliers are kept; the run driver reports that point with those
 * words and its verdict (reportsItsFailure). The code 8, "Iterations are
 * stucked" (the new iterate equals the previous one to the solver's
 * precision while its stopping test is not met), is such a failure: the
 * same run may end there or normally by rounding alone (the rows in
 * another order, the generated estimator's sums), and the verdict that
 * follows the words says whether the point is a maximum either way. A
 * run ended by the stop file is complete, with the text "Iterations
 * interrupted by the user" and no multipliers. Inconsistent input (code
 * 7) is such a failure at the start: its words also name the inputs that
 * the solver's check refused, the settings of section [cfsqp] with their
 * values and what CFSQP takes.
 */
class qelCfsqp : public qelSqpAdaptor {
 public:
  explicit qelCfsqp(qelNonLinearProblem* p);
  virtual ~qelCfsqp();

  virtual qelString run(qelError*& err);
  virtual qelString getName();
  virtual qelBoolean reportsItsFailure() const { return qelTRUE; }


  /// Whether the CFSQP solver routines take part in the build.
  static qelBoolean isAvailable();

 private:
  /// Termination text of a solver result code.
  static qelString terminationText(int inform);
  /// The inputs that the solver's check of the last run refused, named as
  /// the run passed them, for a problem of `nVariables` estimated
  /// parameters and `nLinearEq` linear equalities; empty when it refused
  /// none that the run can name.
  static qelString refusedInputWords(unsigned long nVariables,
                                     unsigned long nLinearEq);

};

#endif
