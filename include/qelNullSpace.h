#ifndef qelNullSpace_h
#define qelNullSpace_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * Orthonormal basis of the vectors of length n orthogonal to every one of
 * `rows` (each of length n): the directions that a set of constraint
 * gradients leaves free. The variance-covariance computation restricts the
 * Hessian to them.
 *
 * Each row is normalised to unit length first, so that the units in which
 * a constraint is written do not matter, and a row of zeros constrains
 * nothing. The rank of the rows is found by Householder QR with column
 * pivoting: a row whose part orthogonal to the rows already taken is at
 * most `tolerance` long (relative to its unit length) is redundant and
 * leaves the basis unchanged. Where a variable's column of the basis is
 * small beside 1 but beyond the reflections' rounding (a variable tied by
 * a factor of 1e-7 to another), each basis vector is projected once more
 * onto the complement from the rows themselves (z - A'(AA')^-1 Az) in
 * those variables' entries, where that correction is the reflections'
 * rounding: they keep their relative precision, which the reflections'
 * absolute rounding of eps would take.
 *
 * Returns a k x n matrix, k = n - rank, whose rows are the basis vectors
 * (a 0 x n matrix when the rows leave no direction free). Every row must
 * hold n finite values.
 */
qelMyMatrix qelNullSpaceBasis(const std::vector<qelVariables>& rows,
                              unsigned long n, qelReal tolerance);

/// The rows of Z', the directions over the variables `over`, each in
/// units of `lengths` (y_a = lengths_a x_a), that the constraints'
/// `gradients` (over every variable) leave free: a'x = (a / lengths)'y,
/// with the rank tolerance of the Hessian's projection (sqrt(eps)); the
/// identity, every direction, without a gradient.
qelMyMatrix qelFreeDirections(const std::vector<trVector>& gradients,
                              const std::vector<unsigned long>& over,
                              const std::vector<qelReal>& lengths);

#endif
