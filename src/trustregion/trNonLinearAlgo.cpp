// Base of every optimiser: keeps the borrowed problem.
#include "trNonLinearAlgo.h"

#include "qelDisplay.h"

trNonLinearAlgo::trNonLinearAlgo(qelNonLinearProblem* p) : theProblem(p) {
  if (p == NULL) {
    WARNING("No problem specified");
  }
}

trNonLinearAlgo::~trNonLinearAlgo() {}
