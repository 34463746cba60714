// The simulation-based problem and its maximum-likelihood implementation.

#include "qelSimBasedOptimizationProblem.h"

#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelSimBasedMaxLikeOptimization.h"

// Holds a problem with two numbers of draws that start equal: the user's, which no method here
// changes, and the algorithm's, which the maximum-likelihood class can replace.
qelSimBasedOptimizationProblem::qelSimBasedOptimizationProblem(
    qelNonLinearProblem* p, unsigned long nbrOfDraws)
    : problem(p), userNbrOfDraws(nbrOfDraws), algoNbrOfDraws(nbrOfDraws) {}

qelSimBasedOptimizationProblem::~qelSimBasedOptimizationProblem() {}

unsigned long qelSimBasedOptimizationProblem::getUserNbrOfDraws() const {
  return userNbrOfDraws;
}

unsigned long qelSimBasedOptimizationProblem::getAlgoNbrOfDraws() const {
  return algoNbrOfDraws;
}

qelSimBasedMaxLikeOptimization::qelSimBasedMaxLikeOptimization(
    qelMaxLikeProblem* p, unsigned long nbrOfDraws)
    : qelSimBasedOptimizationProblem(p, nbrOfDraws) {}

void qelSimBasedMaxLikeOptimization::setAlgoNbrOfDraws(unsigned long n) {
  algoNbrOfDraws = n;
  // The model specification keeps its own number, so both must be set together or they would
  // differ.
  qelModelSpec::the()->setAlgoNumberOfDraws(n);
}
