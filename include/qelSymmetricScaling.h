#ifndef qelSymmetricScaling_h
#define qelSymmetricScaling_h

#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelVariables.h"

/**
 * Symmetric diagonal equilibration D M D of a square symmetric matrix, so
 * that the singular values of the scaled matrix do not depend on the units
 * in which its rows are measured. The variance-covariance computation
 * scales the Hessian of the free variables with it before the
 * decomposition: a threshold on the singular values then tells a model
 * that is not identified from one whose attributes are merely written in
 * other units.
 *
 * D_ii is 1 / sqrt(|M_ii|) for a row with a finite, normal diagonal. A row
 * whose diagonal is 0 (a constraint row) or not usable takes the scale of
 * the rows it couples: D_ii = 1 / max_j |M_ij| D_jj over the rows j scaled
 * before it, so that a constraint written with coefficients 100 times
 * smaller gets a scale 100 times larger and the same scaled row. Such rows
 * are scaled in rounds (a slack row couples only to its constraint row,
 * which couples to the variables); a row that meets no scaled row gets 1.
 */
qelVariables qelSymmetricScales(const qelMyMatrix& m);

/// m(i, j) <- d_i m(i, j) d_j.
void qelScaleSymmetrically(qelMyMatrix& m, const qelVariables& d);

/// The directions of D M D mapped back to M: each vector v becomes D v
/// normalised to unit length; the keys stay.
qelSingularVectors qelUnscaleDirections(const qelSingularVectors& scaled,
                                        const qelVariables& d);

#endif
