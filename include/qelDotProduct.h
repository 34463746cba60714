#ifndef qelDotProduct_h
#define qelDotProduct_h

#include "qelVariables.h"

/// The dot product of a and b, summed from 0 in the order of the indices
/// (so that every caller's figures are those of one and the same sum),
/// over the length of the shorter of the two.
qelReal qelDot(const qelVariables& a, const qelVariables& b);

#endif
