#ifndef qelDonlp2Callbacks_h
#define qelDonlp2Callbacks_h

#include <utility>
#include <vector>

#include "qelDonlp2State.h"
#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelNonLinearProblem;
class trFunction;

/**
 * The problem's functions as the DONLP2 solver sees them, over a
 * qelNonLinearProblem, for one run (the adaptor makes one object per run
 * and points the run's state at it; both pointers are borrowed).
 *
 * Numbering: equalities 1..nh are the nonlinear equalities c(x) = 0 (value
 * c(x)), then the linear equalities a.x = b (value a.x - b); inequalities
 * 1..ng are the nonlinear inequalities c(x) <= 0 (value -c(x)), the linear
 * inequalities a.x <= b (value b - a.x), then x_k minus its lower bound and
 * its upper bound minus x_k for every variable. A solver inequality holds
 * when its value is 0 or more.
 *
 * Every call counts itself in the state (icf, icgf, cres, cgres). A
 * numerical failure (success flag false, a value or gradient that is not
 * finite, an error of kind qelErrNumerical) sets the state's ffuerr
 * (objective) or cfuerr[number] (constraint) and gives the failure value:
 * qelMaxReal, or -qelMaxReal for an inequality; a failed gradient leaves
 * its output as it was. Any other error is kept (the first one), sets the
 * state's abortRun and is handed back by takeError; from then on every
 * call fails at once without evaluating anything.
 */
class qelDonlp2Callbacks : public qelDonlp2UserFunctions {
 public:
  qelDonlp2Callbacks(qelNonLinearProblem* problem, qelDonlp2State* state);
  virtual ~qelDonlp2Callbacks();

  void ef(double x[], double* fx) override;
  void egradf(double x[], double gradf[]) override;
  void eh(int i, double x[], double* hxi) override;
  void egradh(int i, double x[], double gradhi[]) override;
  void eg(int i, double x[], double* gxi) override;
  void egradg(int i, double x[], double gradgi[]) override;
  /// Block evaluation is never switched on: nothing to do.
  void eval_extern(int mode) override;

  /// The kept error (null when none); the caller owns it afterwards.
  qelError* takeError();
  /// The text of the last numerical failure of a constraint's evaluation
  /// (empty when none), which says which constraint failed and where: the
  /// solver's own end text for such a failure names none.
  const qelString& lastConstraintFailure() const { return constraintFailure; }

 private:
  typedef std::pair<trVector, qelReal> Linear;

  // What the evaluation of one function gave.
  enum Outcome { OK, NUMERICAL, FAILED };

  void keep(qelError* e);
  // True once an error has been kept: every later call fails at once.
  bool aborted() const;
  // Reports err and clears it; a numerical failure gives NUMERICAL, any
  // other error is kept and gives FAILED. `constraint`: the failure is a
  // constraint's, whose text is kept for the end of the run.
  Outcome absorb(qelError*& err, bool constraint = false);
  trVector& pointOf(const double x[]);
  // The nonlinear constraint or objective given by the problem; null (the
  // error kept) when the problem cannot give it.
  trFunction* given(trFunction* f, qelError*& err);
  Outcome value(trFunction* f, const double x[], qelReal* v,
               bool constraint = false);
  Outcome gradient(trFunction* f, const double x[], double out[],
                   bool constraint = false);
  // The linear constraints and the bounds, fetched once per run; false
  // (error kept) when the problem cannot give them in full.
  bool linearEqualities();
  bool linearInequalities();
  bool bounds();
  static qelReal linearValue(const Linear& c, const double x[]);
  // Row k (from 0) of the equalities h = 0 (`equality`) or of the
  // inequalities g >= 0 that the problem's constraints give: the nonlinear
  // ones first, then the linear ones, in the solver's sign (the problem's
  // inequalities are <= 0). FAILED for a row beyond them.
  Outcome rowValue(bool equality, unsigned long k, const double x[],
                   qelReal* v);
  Outcome rowGradient(bool equality, unsigned long k, const double x[],
                      double out[]);

  qelNonLinearProblem* problem;
  qelDonlp2State* state;
  qelError* kept;
  qelString constraintFailure;
  unsigned long nvar;
  // Point and gradient as the problem's functions take them, sized once.
  trVector point;
  trVector grad;
  bool haveLinEq, haveLinIneq, haveBounds;
  std::vector<Linear> linEq;
  std::vector<Linear> linIneq;
  trVector lower;
  trVector upper;
};

#endif
