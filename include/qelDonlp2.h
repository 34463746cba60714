#ifndef qelDonlp2_h
#define qelDonlp2_h

#include "qelError.h"
#include "qelTypes.h"
#include "qelSqpAdaptor.h"
#include "trVector.h"

struct qelDonlp2State;

/**
 * What the error of a failed DONLP2 run adds to the solver's text: where the
 * run stopped (its iterations, the log-likelihood at the last point, the
 * norms of its gradient and of the gradient of the Lagrangian against the
 * convergence test, the constraint violation when it is not negligible)
 * and what to try: the other optimisers, another starting point and, when
 * the setting differs from it, the default donlp2Epsx, named first when
 * its test would accept the last point. Empty for a run that stopped
 * before its first iteration. The objective is minus the log-likelihood.
 */
qelString donlp2StopDetail(const qelDonlp2State& s);
/// The last sentence of donlp2StopDetail, what to try ("Try ... ."); empty
/// where that is empty.
qelString donlp2StopAdvice(const qelDonlp2State& s);

/**
 * The DONLP2 optimiser seen by the run driver: one run of the sequential
 * quadratic programming solver on the problem from the defined starting
 * point, with its two protocol files "<model>.pro" and "<model>.mes"
 * (numbered names when they exist). The problem is borrowed.
 *
 * `run` works on a solver state made for that run and deleted at its end,
 * so that a second run repeats a first. A problem with more than 110
 * variables or more than 1500 constraints (the two bound rows of every
 * variable included) ends the process with status 1, after a message that
 * gives both counts. A run that ends on a termination code from 0 to 7, or
 * on the iteration limit, returns the solver's text and has the problem
 * compute its Lagrange multipliers at the solution (their failure is the
 * run's error), unless the solution misses a constraint
 * (qelNonLinearProblem::unmetConstraint), which the run driver then
 * refuses; a run ended by the stop file returns its text and
 * computes no multipliers; any other code is the error "DONLP2 failed: ",
 * the solver's text and donlp2StopDetail, at the point the solver reached
 * (failedAtItsPoint); an evaluation error that is not
 * a numerical failure ends the run and is returned as the error. The
 * solver's own multipliers are not passed on: the six multiplier vectors
 * stay zero.
 */
class qelDonlp2 : public qelSqpAdaptor {
 public:
  explicit qelDonlp2(qelNonLinearProblem* p);
  virtual ~qelDonlp2();

  virtual qelString run(qelError*& err);
  /// "DONLP2".
  virtual qelString getName();


 private:

};

#endif
