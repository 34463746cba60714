// The default simple-bounds optimiser: the shared iteration as it is.
#include "trSimpleBoundsAlgo.h"

trSimpleBoundsAlgo::trSimpleBoundsAlgo(qelNonLinearProblem* problem,
                                       const trVector& x0, qelReal radius,
                                       qelError*& err)
    : trSimpleBoundsCore("trSimpleBoundsAlgo.cpp", problem, x0, radius, err) {}

trSimpleBoundsAlgo::~trSimpleBoundsAlgo() {}

qelString trSimpleBoundsAlgo::getName() {
  return "Trust region algorithm with simple bounds (KRW2000)";
}
