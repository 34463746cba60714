#ifndef trVector_h
#define trVector_h

#include "qelVariables.h"

/// The trust-region library's name for the system's vector of reals:
/// points, gradients, steps and bounds of the optimisers.
typedef qelVariables trVector;

#endif
