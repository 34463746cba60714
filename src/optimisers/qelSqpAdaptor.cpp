// Starting point, solution and multipliers kept by the adaptors of the
// external SQP solvers.

#include "qelSqpAdaptor.h"

#include <algorithm>

#include "qelNonLinearProblem.h"
#include "qelValueAtSolution.h"

namespace {

// Holds the vectors that go into and come out of an SQP solve: a starting point, a solution and
// six multiplier vectors, one entry per variable, bound or constraint. The constructor sizes them
// from the problem's counts, and setProblem sizes all but the starting point again when the
// problem changes. The getters return what is stored and solve nothing, so before a solver writes
// its results they give zeros.
unsigned long countOf(qelNonLinearProblem* p,
                      unsigned long (qelNonLinearProblem::*count)()) {
  return (p == nullptr) ? 0 : (p->*count)();
}

}  // namespace

// A null problem is accepted: countOf then yields 0 and each vector starts empty.
qelSqpAdaptor::qelSqpAdaptor(qelNonLinearProblem* p)
    : trNonLinearAlgo(p),
      startingPoint(countOf(p, &qelNonLinearProblem::nVariables), 0.0),
      solution(countOf(p, &qelNonLinearProblem::nVariables), 0.0),
      lowerBoundsLambda(countOf(p, &qelNonLinearProblem::nVariables), 0.0),
      upperBoundsLambda(countOf(p, &qelNonLinearProblem::nVariables), 0.0),
      nonLinIneqLambda(countOf(p, &qelNonLinearProblem::nNonLinearIneq), 0.0),
      linIneqLambda(countOf(p, &qelNonLinearProblem::nLinearIneq), 0.0),
      nonLinEqLambda(countOf(p, &qelNonLinearProblem::nNonLinearEq), 0.0),
      linEqLambda(countOf(p, &qelNonLinearProblem::nLinearEq), 0.0) {}

qelSqpAdaptor::~qelSqpAdaptor() {}

unsigned long qelSqpAdaptor::nbrIter() { return 0; }

trVector qelSqpAdaptor::getSolution(qelError*&) { return solution; }

qelReal qelSqpAdaptor::getValueSolution(qelError*& err) {
  return qelValueAtSolution(theProblem, solution, err);
}

trVector qelSqpAdaptor::getLowerBoundsLambda() { return lowerBoundsLambda; }
trVector qelSqpAdaptor::getUpperBoundsLambda() { return upperBoundsLambda; }
void qelSqpAdaptor::defineStartingPoint(const trVector& x0) { startingPoint = x0; }

// A null problem leaves the vectors at their earlier sizes. The starting point keeps its length in
// either case, until defineStartingPoint replaces it.
void qelSqpAdaptor::setProblem(qelNonLinearProblem* p) {
  theProblem = p;
  if (p != nullptr) resizeFromProblem();
}

qelNonLinearProblem* qelSqpAdaptor::getProblem() { return theProblem; }
trVector qelSqpAdaptor::getStartingPoint() { return startingPoint; }
trVector qelSqpAdaptor::getNonLinIneqLambda() { return nonLinIneqLambda; }
trVector qelSqpAdaptor::getLinIneqLambda() { return linIneqLambda; }
trVector qelSqpAdaptor::getNonLinEqLambda() { return nonLinEqLambda; }
trVector qelSqpAdaptor::getLinEqLambda() { return linEqLambda; }

// Dereferences theProblem unchecked, so the caller must rule out null first.
void qelSqpAdaptor::resizeFromProblem() {
  // resize keeps the leading values, so (1, 2) grown to three variables becomes (1, 2, 0), while
  // the assign calls below discard every old multiplier.
  solution.resize(theProblem->nVariables(), 0.0);
  lowerBoundsLambda.assign(theProblem->nVariables(), 0.0);
  upperBoundsLambda.assign(theProblem->nVariables(), 0.0);
  nonLinIneqLambda.assign(theProblem->nNonLinearIneq(), 0.0);
  linIneqLambda.assign(theProblem->nLinearIneq(), 0.0);
  nonLinEqLambda.assign(theProblem->nNonLinearEq(), 0.0);
  linEqLambda.assign(theProblem->nLinearEq(), 0.0);
}

// Zeroes the values but keeps the lengths. The list holds pointers so that the members themselves
// are changed, not copies.
void qelSqpAdaptor::clearMultipliers() {
  for (trVector* v : {&lowerBoundsLambda, &upperBoundsLambda,
                      &nonLinIneqLambda, &linIneqLambda, &nonLinEqLambda,
                      &linEqLambda}) {
    std::fill(v->begin(), v->end(), 0.0);
  }
}
