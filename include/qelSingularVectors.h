#ifndef qelSingularVectors_h
#define qelSingularVectors_h

#include <map>

#include "qelVariables.h"

/// Directions of a numerical null space: each entry holds a singular value
/// (the key, in increasing order) and its unit right singular vector. A
/// multimap, so that a repeated singular value keeps every one of its
/// vectors and the entries span the whole null space.
typedef std::multimap<qelReal, qelVariables> qelSingularVectors;

#endif
