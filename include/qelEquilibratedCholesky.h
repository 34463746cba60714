#ifndef qelEquilibratedCholesky_h
#define qelEquilibratedCholesky_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * A symmetric matrix S over some of its variables, each in the units in
 * which its diagonal entry is 1, on the directions that a set of
 * constraint gradients leaves free, and the Cholesky factor of that matrix
 * less a multiple of the identity: the one factorisation that tells
 * whether the matrix has no eigenvalue at or below that shift, and gives
 * the inverse of the matrix factored.
 *
 * With D_aa = 1 / sqrt(S_aa) over the variables `over` and Z' the rows of
 * an orthonormal basis of the directions that the gradients leave free in
 * those units (qelNullSpaceBasis of the rows g_a / sqrt(S_aa); every
 * direction without a gradient), the matrix is M = Z' D S D Z, of order k,
 * the directions. Its eigenvalues do not depend on the variables' units,
 * and M - shift I is positive definite exactly where every eigenvalue of
 * M lies beyond the shift.
 *
 * Read by the scores' identification (qelScoreIdentification, whether the
 * BHHH matrix excludes a null direction beyond the rounding of its sums)
 * and by the curvature gate of the variance step (qelCurvatureNeed,
 * whether the BHHH matrix is nearly flat, and its standard errors).
 */
class qelEquilibratedCholesky {
 public:
  /// M over `over` from s (at least as large as the variables listed,
  /// each with a positive and finite diagonal entry), on the directions
  /// that `gradients` (over every variable of s) leave free.
  qelEquilibratedCholesky(const qelMyMatrix& s,
                          const std::vector<unsigned long>& over,
                          const std::vector<trVector>& gradients);

  /// The order k of M: the free directions.
  unsigned long directions() const { return k; }

  /// Factors M - shift I; true where it is positive definite (no
  /// eigenvalue of M at or below the shift), false otherwise.
  bool factor(qelReal shift);

  /// The inverse of the matrix last factored, in the variables' units,
  /// over `over` (order f, the variables listed): D Z (M - shift I)^-1
  /// Z' D. Only after factor() returned true.
  qelMyMatrix inverse() const;

 private:
  unsigned long f = 0;
  unsigned long k = 0;
  /// sqrt(S_aa) over `over`.
  std::vector<qelReal> lengths;
  /// The rows of Z' (k x f), or none where every direction is free.
  qelMyMatrix zt;
  bool projected = false;
  /// M (k x k, row-major; its lower triangle is the one read).
  std::vector<qelReal> m;
  /// The Cholesky factor of M - shift I (lower, row-major), where
  /// factored.
  std::vector<qelReal> l;
};

#endif
