// Dense symmetric Hessian: storage, product, preconditioner, element
// writes, reduction to the free variables, scaled sum, dense copy and
// singularity correction.
#include "trHessian.h"

#include <cstddef>
#include <limits>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "trSchnabelEskow.h"

namespace {

// The stored matrix counts its rows in unsigned int.
unsigned int storedDimension(unsigned long n) {
  // A plain cast would wrap: with a 32-bit unsigned int, 2^32 + 3 would become 3. The result 0
  // gives an empty matrix instead, on which checkIndices refuses every index.
  if (n > std::numeric_limits<unsigned int>::max()) {
    WARNING("Hessian of dimension " << n << " cannot be stored");
    return 0;
  }
  return static_cast<unsigned int>(n);
}

}  // namespace

trHessian::trHessian(unsigned long n) : matrix(storedDimension(n)) {
  // The product operator accepts only the symmetric and diagonal types, so the type is set before
  // any use.
  matrix.type = qelHybridMatrix::qelSymmetric;
}

// Only the matrix is copied. The reduced Hessian stays with the original, and the copy builds its
// own when asked.
trHessian::trHessian(const trHessian& other)
    : trMatrixVector(), matrix(other.matrix) {}

trHessian::~trHessian() {}

// Computes H v by running over all n * n pairs, so both triangles are read through the matrix's
// own element access. A wrong size or type gives an empty vector with err set, which callers must
// test before indexing the result.
trVector trHessian::operator()(const trVector& v, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  if (matrix.type != qelHybridMatrix::qelSymmetric &&
      matrix.type != qelHybridMatrix::qelDiagonal) {
    err = new qelErrMiscError("Hessian must be a symmetric matrix");
    WARNING(err->describe());
    return trVector();
  }
  const unsigned int n = matrix.dimension;
  if (v.size() != n) {
    err = new qelErrMiscError("Incompatible sizes");
    WARNING(err->describe());
    return trVector();
  }
  trVector r(n, 0.0);
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int j = 0; j < n; ++j) {
      r[i] += matrix(i, j, err) * v[j];
    }
  }
  return r;
}

qelBoolean trHessian::providesPreconditionner() const { return qelTRUE; }

// Each call makes and factorizes a new object that this class does not keep, so the caller must
// delete it. When the factorization fails it is deleted here and NULL is returned.
trPrecond* trHessian::createPreconditionner(qelError*& err) const {
  trSchnabelEskow* precond = new trSchnabelEskow(matrix);
  precond->factorize(err);
  if (err != NULL) {
    WARNING(err->describe());
    delete precond;
    return NULL;
  }
  return precond;
}

// Tests the indices while they are still unsigned long. Once both are below the dimension, itself
// an unsigned int, the casts in the element methods cannot change them.
bool trHessian::checkIndices(unsigned long i, unsigned long j,
                             qelError*& err) const {
  const unsigned long n = matrix.dimension;
  if (i < n && j < n) {
    return true;
  }
  // The message gives the position in a lower triangle packed row by row, the same for (i, j) and
  // (j, i). For (4, 1) it is 1 + 4 * 5 / 2 = 11, while a triangle of dimension 4 has 10 entries.
  const std::size_t hi = (i > j) ? i : j;
  const std::size_t lo = (i > j) ? j : i;
  std::ostringstream str;
  str << "index(" << i << "," << j << ")=" << lo + hi * (hi + 1) / 2
      << " size=" << matrix.data.size();
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return false;
}

qelReal trHessian::getElement(unsigned long i, unsigned long j,
                              qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (!checkIndices(i, j, err)) {
    return 0.0;
  }
  return matrix.getElement(static_cast<unsigned int>(i),
                           static_cast<unsigned int>(j), err);
}

unsigned long trHessian::getDimension() const { return matrix.dimension; }

const qelHybridMatrix& trHessian::getHybridMatrix() const { return matrix; }

void trHessian::setToZero() { matrix.init(0.0); }

void trHessian::setElement(unsigned long i, unsigned long j, qelReal value,
                           qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!checkIndices(i, j, err)) {
    WARNING(err->describe());
    return;
  }
  matrix.setElement(static_cast<unsigned int>(i), static_cast<unsigned int>(j),
                    value, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void trHessian::addElement(unsigned long i, unsigned long j, qelReal value,
                           qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!checkIndices(i, j, err)) {
    WARNING(err->describe());
    return;
  }
  matrix.addElement(static_cast<unsigned int>(i), static_cast<unsigned int>(j),
                    value, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

std::ostream& trHessian::print(std::ostream& os) { return os << matrix; }

std::ostream& operator<<(std::ostream& os, const trHessian& h) {
  return os << h.matrix;
}

// Keeps the rows and columns of the free variables, in their order. The result is never the
// caller's to delete: it is this object itself when all variables are free, and otherwise a matrix
// owned by this object.
trHessian* trHessian::getReducedHessian(
    std::vector<trBounds::qelActivityStatus> activity, qelError*& err) {
  const unsigned long n = getDimension();
  if (activity.size() != n) {
    std::ostringstream str;
    str << "Incompatibility between matrix size ( " << n
        << ") and status size ( " << activity.size() << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  unsigned long m = 0;
  for (trBounds::qelActivityStatus status : activity) {
    if (status == trBounds::qelFREE) {
      ++m;
    }
  }
  if (m == n) {
    // No copy is made here, so a change made through the returned pointer changes this Hessian.
    return this;
  }
  // The old reduced matrix is freed before the new one is allocated, so both are never held at
  // once. Pointers from an earlier reducing call are invalid from here on.
  reducedHessian.reset();
  reducedHessian.reset(new trHessian(m));
  unsigned int r = 0;
  for (unsigned int i = 0; i < n; ++i) {
    if (activity[i] != trBounds::qelFREE) {
      continue;
    }
    unsigned int s = 0;
    // Only the lower triangle is visited, as the reduced matrix is symmetric too. With variables 0
    // and 2 of three free, element (2, 0) goes to (1, 0) and (2, 2) to (1, 1).
    for (unsigned int j = 0; j <= i; ++j) {
      if (activity[j] != trBounds::qelFREE) {
        continue;
      }
      const qelReal v = matrix.getElement(i, j, err);
      if (err != NULL) {
        WARNING(err->describe());
        return NULL;
      }
      reducedHessian->matrix.setElement(r, s, v, err);
      if (err != NULL) {
        WARNING(err->describe());
        return NULL;
      }
      // s advances only on free columns, as r does on free rows, so the skipped variables leave no
      // gaps.
      ++s;
    }
    ++r;
  }
  return reducedHessian.get();
}

// The same matrix under its base type, with the same ownership: the pointer lasts until the next
// reduction or the end of this object.
trMatrixVector* trHessian::getReduced(
    std::vector<trBounds::qelActivityStatus> activity, qelError*& err) {
  trHessian* result = getReducedHessian(activity, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return result;
}

// Adds alpha times the other matrix to this one in place. The dimensions are compared first, so a
// mismatch leaves this matrix unchanged.
void trHessian::add(qelReal alpha, const trHessian& other, qelError*& err) {
  if (getDimension() != other.getDimension()) {
    std::ostringstream str;
    str << "Cannot add a " << getDimension() << "x" << getDimension()
        << " matrix with a " << other.getDimension() << "x"
        << other.getDimension() << " matrix";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  // The comparison is exact: only a factor of precisely 1 takes the plain sum.
  if (alpha == 1.0) {
    matrix.add(other.matrix, err);
  } else {
    matrix.addAlpha(alpha, other.matrix, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// Fills both triangles of a full square matrix, for routines that do not know the symmetric
// storage. Later changes to this Hessian do not reach the copy.
qelMyMatrix trHessian::getMatrixForLinAlgPackage(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return qelMyMatrix(0, 0);
  }
  const unsigned int n = matrix.dimension;
  qelMyMatrix dense(n, n);
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int j = 0; j < n; ++j) {
      dense.rowPtr[i][j] = matrix.getElement(i, j, err);
    }
  }
  return dense;
}

// Works on the stored matrix itself, so later products use the corrected values. A qelFALSE result
// also covers an error, so err must be read first.
qelBoolean trHessian::correctForSingularity(qelError*& err) {
  const qelBoolean changed = matrix.correctForSingularity(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  return changed;
}

void trHessian::updatePenalty(const trVector& step, qelError*& err) {
  matrix.updatePenalty(step, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}
