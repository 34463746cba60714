// Modified-Cholesky preconditioner of the conjugate-gradient solvers.
#include "trSchnabelEskow.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"

// Keeps its own copy of a symmetric matrix, factorises it with permuted rows and applies the
// inverse of the factorised matrix to vectors. factorize() has to come before solve(), which
// refuses a matrix still marked symmetric or diagonal.
trSchnabelEskow::trSchnabelEskow(const qelHybridMatrix& m) : matrix(m) {}

trSchnabelEskow::~trSchnabelEskow() {}

// A matrix of another type is left alone without an error.
void trSchnabelEskow::factorize(qelError*& err) {
  if (matrix.type != qelHybridMatrix::qelSymmetric &&
      matrix.type != qelHybridMatrix::qelDiagonal) {
    return;
  }
  matrix.cholesky(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trVector trSchnabelEskow::solve(const trVector* v, qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  if (v == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return trVector();
  }
  const unsigned int n = matrix.dimension;
  if (v->size() != n) {
    err = new qelErrMiscError("Incompatible sizes");
    WARNING(err->describe());
    return *v;
  }
  // The permutations are used as indices below, so their lengths are checked along with the type.
  if (matrix.type == qelHybridMatrix::qelSymmetric ||
      matrix.type == qelHybridMatrix::qelDiagonal ||
      matrix.permutation.size() != n || matrix.inversePermutation.size() != n) {
    err = new qelErrMiscError("Matrix must be lower triangular");
    WARNING(err->describe());
    return *v;
  }
  // L y = P v, then L' z = y, then x = P' z.
  trVector y(n, 0.0);
  // Forward substitution. With no reordering, rows (2, 0) and (1, 3) of L and v = (4, 11) give y =
  // (2, 3); the backward pass then gives z = (0.5, 1).
  for (unsigned int i = 0; i < n; ++i) {
    y[i] = (*v)[matrix.permutation[i]];
    for (unsigned int l = 0; l < i; ++l) {
      y[i] -= matrix(i, l, err) * y[l];
    }
    y[i] /= matrix(i, i, err);
  }
  trVector z(n, 0.0);
  // The test happens before the decrement, so the unsigned k runs from n - 1 down to 0, and n = 0
  // skips the loop.
  for (unsigned int k = n; k-- > 0;) {
    z[k] = y[k];
    for (unsigned int j = k + 1; j < n; ++j) {
      z[k] -= matrix(j, k, err) * z[j];
    }
    z[k] /= matrix(k, k, err);
  }
  trVector x(n, 0.0);
  for (unsigned int k = 0; k < n; ++k) {
    x[k] = z[matrix.inversePermutation[k]];
  }
  return x;
}

// After a successful factorize() this is the factor, not the matrix given to the constructor.
qelHybridMatrix trSchnabelEskow::getPrecond() { return matrix; }

std::ostream& operator<<(std::ostream& os, const trSchnabelEskow& p) {
  return os << p.matrix;
}
