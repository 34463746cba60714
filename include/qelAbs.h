#ifndef qelAbs_h
#define qelAbs_h

#include "qelTypes.h"

/// Absolute value as the expression node "abs" computes it: x when x >= 0
/// (a negative zero stays as it is), -x otherwise (a NaN stays a NaN).
/// The generated estimator calls it for "abs" in a formula.
inline qelReal qelAbs(qelReal x) { return (x >= 0.0) ? x : -x; }

#endif
