#ifndef qelEigenVectors_h
#define qelEigenVectors_h

#include <memory>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelSvd.h"

class qelHybridMatrix;

/**
 * Eigenvectors of the near-zero eigenvalues of a symmetric packed matrix:
 * an orthonormal basis of its numerical null space, found through the
 * singular value decomposition of a dense copy (the right singular vectors
 * whose singular values are at most `gevSingularValueThreshold`).
 *
 * Built on the stack by qelHybridMatrix::correctForSingularity; the
 * decomposition runs in the constructor.
 */
class qelEigenVectors {
 public:
  /// Copies and decomposes the matrix; a failed copy leaves the error in
  /// err. A null matrix is an error.
  qelEigenVectors(qelHybridMatrix* matrix, qelError*& err);
  qelEigenVectors(const qelEigenVectors&) = delete;
  qelEigenVectors& operator=(const qelEigenVectors&) = delete;
  ~qelEigenVectors();

  /// Singular value -> unit vector, increasing keys; empty without a
  /// successful decomposition.
  qelSingularVectors getEigenVector();
  /// Size of the dense copy; 0 when there is none.
  unsigned long getRows() const;
  unsigned long getCols() const;

 private:
  // Declared in this order so that the decomposition, which borrows the
  // copy, is destroyed first.
  std::unique_ptr<qelMyMatrix> denseMatrix;
  std::unique_ptr<qelSvd> svd;
};

#endif
