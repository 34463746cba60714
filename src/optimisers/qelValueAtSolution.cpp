// The objective at an optimiser's solution, shared by the adaptors of the
// CFSQP, SolvOpt and DONLP2 solvers.
#include "qelValueAtSolution.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelNonLinearProblem.h"
#include "trFunction.h"

// Evaluates the objective of a problem at the solver's solution. A null problem, a null objective
// or a reported error is logged, stays in err and gives 0.0, so only err tells a failure from a
// true 0.
qelReal qelValueAtSolution(qelNonLinearProblem* problem, trVector& solution,
                           qelError*& err) {
  if (problem == nullptr) {
    err = new qelErrNullPointer("qelNonLinearProblem");
    WARNING(err->describe());
    return 0.0;
  }
  trFunction* f = problem->getObjective(err);
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  if (f == nullptr) {
    err = new qelErrNullPointer("trFunction");
    WARNING(err->describe());
    return 0.0;
  }
  qelBoolean success = qelTRUE;
  const qelReal value = f->getFunction(&solution, &success, err);
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  // A cleared success flag is only logged: the value is still returned and err stays null.
  if (!success) WARNING("Problem in function evaluation");
  return value;
}
