// Null-space directions of a symmetric packed matrix, through the singular
// value decomposition of a dense copy.

#include "qelEigenVectors.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelHybridMatrix.h"

// Does all the numerical work at construction. Each failure is logged and returned through err,
// which the caller must check before using the results.
qelEigenVectors::qelEigenVectors(qelHybridMatrix* matrix, qelError*& err) {
  if (matrix == nullptr) {
    err = new qelErrNullPointer("qelHybridMatrix");
    WARNING(err->describe());
    return;
  }
  denseMatrix.reset(new qelMyMatrix(*matrix, err));
  if (err != nullptr) {
    WARNING(err->describe());
    return;
  }
  // The decomposition is given a bare pointer to the dense copy, which this object owns and must
  // keep alive.
  svd.reset(new qelSvd(denseMatrix.get()));
  svd->computeSvd(err);
  if (err != nullptr) {
    WARNING(err->describe());
    return;
  }
}

qelEigenVectors::~qelEigenVectors() {
  // The decomposition goes first because it was built on a pointer to the dense matrix.
  svd.reset();
  denseMatrix.reset();
}

qelSingularVectors qelEigenVectors::getEigenVector() {
  // Without a decomposition, after an early failure, the answer is an empty set of vectors.
  if (!svd) {
    return qelSingularVectors();
  }
  return svd->getEigenVectorsOfZeroEigenValues();
}

unsigned long qelEigenVectors::getRows() const {
  return denseMatrix ? denseMatrix->nRows : 0;
}

unsigned long qelEigenVectors::getCols() const {
  return denseMatrix ? denseMatrix->nCols : 0;
}
