// Packed symmetric matrix: construction, copies, element access, sums,
// sub-matrices, the triangular solve and the stream operators.

#include "qelHybridMatrix.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"
#include "qelMyMatrix.h"

// Computes the length of the packed triangle, or returns false and leaves count alone when a
// vector could not hold it. For n = 4, a = 2 and b = 5 give 10; for n = 5, a = 5 and b = 3 give
// 15.
bool qelHybridMatrix::elementCount(unsigned int n, std::size_t& count) {
  std::size_t size = n;
  std::size_t maxCount = std::vector<qelReal>().max_size();
  // n(n+1)/2 without overflow: halve the even factor first.
  std::size_t a = (size % 2 == 0) ? size / 2 : size;
  std::size_t b = (size % 2 == 0) ? size + 1 : (size + 1) / 2;
  // Dividing the limit avoids the product that might overflow. The test on a keeps n = 0 out of
  // the division, and count is then 0.
  if (a != 0 && b > maxCount / a) {
    return false;
  }
  count = a * b;
  return true;
}

qelHybridMatrix::qelHybridMatrix()
    : type(qelSymmetric),
      dimension(0),
      singularPenalty(0.0) {
  WARNING("Default ctor should never be called");
}

// There is no err argument here, so a refused size shows only as dimension 0. Otherwise all
// elements are zero and both permutations are the identity.
qelHybridMatrix::qelHybridMatrix(unsigned int size)
    : type(qelSymmetric), dimension(0), singularPenalty(0.0) {
  std::size_t count = 0;
  if (!elementCount(size, count)) {
    WARNING("Dimension " << size
                         << " is too large for a packed matrix: an empty "
                            "matrix is built instead");
    return;
  }
  data.assign(count, 0.0);
  dimension = size;
  permutation.resize(size);
  inversePermutation.resize(size);
  for (unsigned int i = 0; i < size; ++i) {
    permutation[i] = i;
    inversePermutation[i] = i;
  }
}

qelHybridMatrix::qelHybridMatrix(const qelVariables& diagonal, qelError*& err)
    : type(qelDiagonal), dimension(0), singularPenalty(0.0) {
  std::size_t count = 0;
  // The range test must come first: the cast would wrap a longer vector to a small size that
  // passes elementCount.
  if (diagonal.size() > std::numeric_limits<unsigned int>::max() ||
      !elementCount(static_cast<unsigned int>(diagonal.size()), count)) {
    // An error already pending is kept rather than replaced, which would lose the first cause.
    if (err == nullptr) {
      std::ostringstream str;
      str << "Dimension " << diagonal.size()
          << " is too large for a packed matrix";
      err = new qelErrMiscError(str.str());
    }
    WARNING(err->describe());
    return;
  }
  unsigned int n = static_cast<unsigned int>(diagonal.size());
  data.assign(count, 0.0);
  dimension = n;
  permutation.assign(n, 0);
  inversePermutation.assign(n, 0);
  // With an error pending on entry, the matrix keeps its size but its elements stay zero.
  if (err != nullptr) {
    WARNING(err->describe());
    return;
  }
  if (n == 0) {
    err = new qelErrMiscError("Data size null at construction");
    WARNING(err->describe());
    return;
  }
  for (unsigned int i = 0; i < n; ++i) {
    setElement(i, i, diagonal[i], err);
  }
}

// The sub-matrix is copied in depth, so the two objects never share one. The singular penalty,
// eigenvectors and basis are not taken over here, whereas operator= carries them across.
qelHybridMatrix::qelHybridMatrix(const qelHybridMatrix& other)
    : data(other.data),
      type(other.type),
      dimension(other.dimension),
      subMatrix(other.subMatrix ? new qelHybridMatrix(*other.subMatrix)
                                : nullptr),
      singularPenalty(0.0),
      permutation(other.permutation),
      inversePermutation(other.inversePermutation) {}

qelHybridMatrix::~qelHybridMatrix() {}

qelHybridMatrix& qelHybridMatrix::operator=(const qelHybridMatrix& other) {
  if (this == &other) {
    return *this;
  }
  // Build the owned copies first, so that a failed allocation leaves this
  // matrix as it was.
  std::unique_ptr<qelHybridMatrix> sub(
      other.subMatrix ? new qelHybridMatrix(*other.subMatrix) : nullptr);
  std::unique_ptr<qelMyMatrix> basis(
      other.singularBasis ? new qelMyMatrix(*other.singularBasis) : nullptr);
  data = other.data;
  type = other.type;
  dimension = other.dimension;
  subMatrix = std::move(sub);
  singularPenalty = other.singularPenalty;
  singularEigenVectors = other.singularEigenVectors;
  singularBasis = std::move(basis);
  permutation = other.permutation;
  inversePermutation = other.inversePermutation;
  return *this;
}

// Fills the stored triangle, diagonal included, without changing the dimension.
void qelHybridMatrix::init(const qelReal& value) {
  data.assign(data.size(), value);
}

// The error must be non-null, as it is dereferenced; the callers test it first.
void qelHybridMatrix::reportPending(qelError*& err) const {
  WARNING(err->describe());
}

void qelHybridMatrix::failPosition(unsigned int i, unsigned int j,
                                   std::size_t k, qelError*& err) const {
  std::ostringstream str;
  str << "index(" << i << "," << j << ")=" << k << " size=" << data.size();
  // The callers get here only with a null err, so no earlier error is overwritten.
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}

// Does nothing but log when an error is already pending, so a run of calls can share one err and
// be checked at the end. setElement follows the same rule.
void qelHybridMatrix::addElement(unsigned int i, unsigned int j,
                                 const qelReal& value, qelError*& err) {
  if (err != nullptr) {
    reportPending(err);
    return;
  }
  std::size_t k = packedPosition(i, j);
  if (k >= data.size()) {
    failPosition(i, j, k, err);
    return;
  }
  data[k] += value;
}

void qelHybridMatrix::setElement(unsigned int i, unsigned int j,
                                 const qelReal& value, qelError*& err) {
  if (err != nullptr) {
    reportPending(err);
    return;
  }
  std::size_t k = packedPosition(i, j);
  if (k >= data.size()) {
    failPosition(i, j, k, err);
    return;
  }
  data[k] = value;
}

void qelHybridMatrix::add(const qelHybridMatrix& other, qelError*& err) {
  addAlpha(1.0, other, err);
}

void qelHybridMatrix::addAlpha(qelReal alpha, const qelHybridMatrix& other,
                               qelError*& err) {
  // Comparing the entry counts is enough to compare dimensions, since n(n+1)/2 grows strictly with
  // n. The matrix is left unchanged on a mismatch.
  if (data.size() != other.data.size()) {
    std::ostringstream str;
    str << "Cannot add a matrix with " << data.size()
        << " entries with a matrix with " << other.data.size() << " entries";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  const std::size_t count = data.size();
  if (alpha == 1.0) {
    for (std::size_t k = 0; k < count; ++k) {
      data[k] = data[k] + other.data[k];
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      data[k] = alpha * other.data[k] + data[k];
    }
  }
}

// Extracts the rows and columns listed, in increasing order whatever the order of the list: 3, 1
// gives row 1 and then row 3. This matrix owns the result, so the caller must not delete it, and
// the next successful extraction, an assignment or the destructor makes the pointer invalid.
qelHybridMatrix* qelHybridMatrix::getSubMatrix(std::list<unsigned int> indices,
                                               qelError*& err) {
  const unsigned int n = dimension;
  std::vector<qelBoolean> flags(n, qelFALSE);
  unsigned int count = 0;
  for (unsigned int k : indices) {
    if (k >= n) {
      err = new qelErrOutOfRange<unsigned int>(k, 0, n - 1);
      WARNING(err->describe());
      return nullptr;
    }
    flags[k] = qelTRUE;
    ++count;
  }
  // The old sub-matrix is released only after all the indices have been checked, so an index out
  // of range leaves it in place.
  subMatrix.reset();
  subMatrix.reset(new qelHybridMatrix(count));
  subMatrix->type = type;
  // r and c count the kept rows and columns, and so give the position in the smaller matrix.
  // Keeping 0 and 2 sends element (2, 0) to (1, 0) and (2, 2) to (1, 1). Stopping j at i fills the
  // lower triangle only.
  unsigned int r = 0;
  for (unsigned int i = 0; i < n; ++i) {
    if (!flags[i]) {
      continue;
    }
    unsigned int c = 0;
    for (unsigned int j = 0; j <= i; ++j) {
      if (!flags[j]) {
        continue;
      }
      qelReal v = getElement(i, j, err);
      if (err == nullptr) {
        subMatrix->setElement(r, c, v, err);
      }
      if (err != nullptr) {
        WARNING(err->describe());
        return nullptr;
      }
      ++c;
    }
    ++r;
  }
  return subMatrix.get();
}

// Reads this matrix as a factor L and solves L L' x = b by two substitutions. The diagonal must be
// non-zero. The permutation is not applied, so after a pivoted cholesky() both b and x are in the
// pivoted order, and the caller has to reorder them.
qelVariables qelHybridMatrix::solve(const qelVariables& b, qelError*& err) {
  if (err != nullptr) {
    reportPending(err);
    return qelVariables();
  }
  if (type != qelLowerTriangular && type != qelDiagonal) {
    err = new qelErrMiscError("Matrix must be lower triangular");
    WARNING(err->describe());
    return qelVariables();
  }
  const unsigned int n = dimension;
  if (b.size() != n) {
    std::ostringstream str;
    str << "Incompatible sizes: " << b.size() << "<>" << n;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return qelVariables();
  }
  qelVariables y(n, 0.0);
  // Forward step, L y = b. With rows (2) and (1, 3) in L and b = (4, 11), y = (2, 3).
  for (unsigned int i = 0; i < n; ++i) {
    qelReal s = b[i];
    for (unsigned int j = 0; j < i; ++j) {
      s -= getElement(i, j, err) * y[j];
      if (err != nullptr) {
        WARNING(err->describe());
        return qelVariables();
      }
    }
    y[i] = s / getElement(i, i, err);
    if (err != nullptr) {
      WARNING(err->describe());
      return qelVariables();
    }
  }
  qelVariables x(n, 0.0);
  // The decrement inside the condition lets the unsigned index run from n - 1 down to 0 and stop
  // there. This is the backward step, L' x = y, reading L' as the element (j, i) of L; the example
  // above ends with x = (0.5, 1).
  for (unsigned int i = n; i-- > 0;) {
    qelReal s = y[i];
    for (unsigned int j = i + 1; j < n; ++j) {
      s -= getElement(j, i, err) * x[j];
      if (err != nullptr) {
        WARNING(err->describe());
        return qelVariables();
      }
    }
    x[i] = s / getElement(i, i, err);
    if (err != nullptr) {
      WARNING(err->describe());
      return qelVariables();
    }
  }
  return x;
}

std::ostream& operator<<(std::ostream& str, const qelHybridMatrix& m) {
  // The stream operator has no err argument, so an error from getElement is held here and deleted
  // at the end.
  qelError* e = nullptr;
  str << std::endl;
  str << "Size = " << m.dimension << std::endl;
  str << "Data size = " << m.data.size() << std::endl;
  str << "[ ";
  for (unsigned int i = 0; i < m.dimension; ++i) {
    for (unsigned int j = 0; j < m.dimension; ++j) {
      str << m.getElement(i, j, e) << " ";
    }
    str << ";" << std::endl;
  }
  str << "]" << std::endl;
  delete e;
  return str;
}

std::ostream& operator<<(std::ostream& str,
                         const qelHybridMatrix::qelMatrixType& t) {
  int code = static_cast<int>(t);
  // A value outside the four known codes writes nothing.
  if (code >= 0 && code <= 3) {
    str << code;
  }
  return str;
}

// Reads the numeric code that operator<< writes. On a failed read, or a code outside 0 to 3, t
// keeps its value; an unknown code does not put the stream in a failed state.
std::istream& operator>>(std::istream& str,
                         qelHybridMatrix::qelMatrixType& t) {
  short code = 0;
  if (str >> code) {
    if (code >= 0 && code <= 3) {
      t = static_cast<qelHybridMatrix::qelMatrixType>(code);
    }
  }
  return str;
}
