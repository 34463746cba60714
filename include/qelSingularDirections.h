#ifndef qelSingularDirections_h
#define qelSingularDirections_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelSvd;

/**
 * The singular directions of the matrix that the variance-covariance step
 * of the maximum-likelihood problem decomposes, P = Z' (D H D) Z over the
 * free variables (D the equilibration, Z an orthonormal basis of the
 * directions that the active constraints leave free, given by the rows zt
 * of Z', or none when no constraint is active), read for the reports and
 * for what the data determine (qelMaxLikeProblem::computeVarCovar).
 */

/// The singular directions v of P as directions of the estimation vector
/// of n variables: D Z v, of length 1, with zeros at the variables that
/// are not free.
qelSingularVectors qelDirectionsOverTheVariables(
    const qelSingularVectors& reduced, const qelMyMatrix* zt,
    const qelVariables& scales, const std::vector<unsigned long>& free,
    unsigned long n);

/// The free variables (by their index) whose component reaches
/// gevSingularValueThreshold in one of the singular directions listed
/// (the columns `at` of v), each over the free variables as Z v in the
/// equilibrated units, of length 1; in increasing order.
std::vector<unsigned long> qelVariablesAlong(
    const qelMyMatrix& v, const std::vector<unsigned long>& at,
    const qelMyMatrix* zt, const std::vector<unsigned long>& free);

/// V diag(1 / w) U' of the decomposition over the singular values that are
/// not listed (in increasing order): the inverse of the decomposed matrix
/// on the directions that the listed ones leave.
qelMyMatrix qelPseudoInverse(const qelSvd& svd,
                             const std::vector<unsigned long>& without);

/// Zeros in the rows and columns of the variables listed.
void qelClearVariables(const std::vector<unsigned long>& at, qelMyMatrix& m);

/// The unit direction of each variable listed (of n), with the singular
/// value 0, into the directions; the variables' names.
std::vector<qelString> qelAddUnitDirections(
    const std::vector<unsigned long>& at, unsigned long n,
    qelSingularVectors* eigenVectors);

#endif
