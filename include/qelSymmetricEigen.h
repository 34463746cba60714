#ifndef qelSymmetricEigen_h
#define qelSymmetricEigen_h

#include <vector>

#include "qelTypes.h"

/**
 * The eigenvalues (into values, m of them) and eigenvectors (the columns
 * of vectors, m x m, row-major) of the symmetric matrix a of order m,
 * given row-major, by cyclic Jacobi rotations: with their signs, which a
 * singular value decomposition does not give. For the small matrices of
 * the variance-covariance step (a plane of singular values equal to
 * rounding): each sweep costs m^3.
 */
void qelSymmetricEigen(std::vector<qelReal> a, unsigned long m,
                       std::vector<qelReal>* values,
                       std::vector<qelReal>* vectors);

#endif
