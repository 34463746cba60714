#ifndef qelSvd_h
#define qelSvd_h

#include <memory>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelVariables.h"

/// Overflow-safe sqrt(a^2 + b^2).
qelReal qelPythag(qelReal a, qelReal b);

/**
 * Singular value decomposition A = U diag(w) V' of a dense m x n matrix by
 * Householder bidiagonalisation and implicit-shift QR sweeps. It works in
 * place: the caller's matrix becomes U, so the caller keeps it alive while
 * the decomposition lives and frees it afterwards. V, the singular values
 * and the inverse belong to the decomposition. The singular values are not
 * sorted: w[k] belongs to column k of U and of V.
 *
 * Used by the variance-covariance computation (inverse, null space,
 * smallest singular value) and by qelEigenVectors.
 */
class qelSvd {
 public:
  /// Borrows A; reads the iteration limit `svdMaxIter`.
  explicit qelSvd(qelMyMatrix* A);
  qelSvd(const qelSvd&) = delete;
  qelSvd& operator=(const qelSvd&) = delete;
  ~qelSvd();

  /// Decomposes; non-convergence is a warning and leaves `success` clear.
  /// A null matrix is an error.
  void computeSvd(qelError*& err);
  qelBoolean isSuccessful() const { return success; }

  /// Null unless the decomposition succeeded.
  qelMyMatrix* getU() const;
  qelMyMatrix* getV() const;
  qelVariables* getSingularValues() const;
  /// x with A x = b (least squares for a rectangular A); empty unless the
  /// decomposition succeeded; b must have m values, else an error.
  qelVariables backSubstitution(const qelVariables& b, qelError*& err);
  /// V diag(1/w) U' with non-finite entries clipped to +-sqrt(qelMaxReal);
  /// null unless square and successful.
  qelMyMatrix* computeInverse();
  qelMyMatrix* getInverse() const;
  /// Right singular vectors whose singular value is at most
  /// `gevSingularValueThreshold`, every one of a repeated value kept; empty
  /// unless square and successful.
  qelSingularVectors getEigenVectorsOfZeroEigenValues();
  /// The singular value of smallest magnitude; qelMaxReal unless
  /// successful.
  qelReal getSmallestSingularValue();

 private:
  qelBoolean success;
  qelMyMatrix* U;
  std::unique_ptr<qelMyMatrix> V;
  std::unique_ptr<qelVariables> singularValues;
  unsigned long nRows;
  unsigned long nCols;
  std::unique_ptr<qelMyMatrix> inverse;
  qelReal smallestValue;
  qelBoolean smallestKnown;
  std::unique_ptr<qelVariables> superDiagonal;
  long maxIterations;

  void bidiagonalise(qelReal& anorm);
  void accumulateRight();
  void accumulateLeft();
  bool diagonalise(qelReal anorm, qelMyMatrix& ut);
};

#endif
