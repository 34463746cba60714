#ifndef qelValueAtSolution_h
#define qelValueAtSolution_h

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelNonLinearProblem;

/// The objective of the problem at an optimiser's solution, as the
/// adaptors' getValueSolution give it: 0.0 with err set (and reported)
/// when there is no problem or no objective or the evaluation fails; a
/// numerical failure is only warned about ("Problem in function
/// evaluation") and its value returned.
qelReal qelValueAtSolution(qelNonLinearProblem* problem, trVector& solution,
                           qelError*& err);

#endif
