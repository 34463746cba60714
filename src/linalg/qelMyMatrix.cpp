// Dense matrix: storage, copies, conversion from a packed matrix, printing
// and row and column extraction.

#include "qelMyMatrix.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "qelDisplay.h"
#include "qelHybridMatrix.h"

// Holds a dense matrix as one contiguous block of values, row after row, with a table of row
// pointers into it. allocate builds both, chainRows derives each pointer from the one before, and
// release frees them; constructors, assignments and the destructor rely on these three. rowPtr is
// null exactly when there are no rows, and rowPtr[0] must stay the start of the block, because
// release frees the values through it.
qelMyMatrix::qelMyMatrix() : nRows(0), nCols(0), rowPtr(nullptr) {}

qelMyMatrix::qelMyMatrix(unsigned long rows, unsigned long cols)
    : nRows(0), nCols(0), rowPtr(nullptr) {
  allocate(rows, cols);
}

qelMyMatrix::qelMyMatrix(unsigned long rows, unsigned long cols,
                         qelReal value)
    : nRows(0), nCols(0), rowPtr(nullptr) {
  allocate(rows, cols);
  for (unsigned long i = 0; i < nRows; ++i) {
    for (unsigned long j = 0; j < nCols; ++j) {
      rowPtr[i][j] = value;
    }
  }
}

// Fills both triangles through getElement. An error ends the copy early, and the entries not
// reached stay zero because allocate clears the block.
qelMyMatrix::qelMyMatrix(const qelHybridMatrix& m, qelError*& err)
    : nRows(0), nCols(0), rowPtr(nullptr) {
  unsigned long n = m.dimension;
  allocate(n, n);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      rowPtr[i][j] = m.getElement(static_cast<unsigned int>(i),
                                  static_cast<unsigned int>(j), err);
      if (err != nullptr) {
        WARNING(err->describe());
        return;
      }
    }
  }
}

qelMyMatrix::qelMyMatrix(const qelMyMatrix& other)
    : nRows(0), nCols(0), rowPtr(nullptr) {
  allocate(other.nRows, other.nCols);
  for (unsigned long i = 0; i < nRows; ++i) {
    for (unsigned long j = 0; j < nCols; ++j) {
      rowPtr[i][j] = other.rowPtr[i][j];
    }
  }
}

// Takes over the storage and leaves the source as an empty matrix, so that its destructor frees
// nothing.
qelMyMatrix::qelMyMatrix(qelMyMatrix&& other) noexcept
    : nRows(other.nRows), nCols(other.nCols), rowPtr(other.rowPtr) {
  other.nRows = 0;
  other.nCols = 0;
  other.rowPtr = nullptr;
}

qelMyMatrix::~qelMyMatrix() { release(); }

qelMyMatrix& qelMyMatrix::operator=(qelMyMatrix&& other) noexcept {
  if (this != &other) {
    release();
    nRows = other.nRows;
    nCols = other.nCols;
    rowPtr = other.rowPtr;
    other.nRows = 0;
    other.nCols = 0;
    other.rowPtr = nullptr;
  }
  return *this;
}

qelMyMatrix& qelMyMatrix::operator=(const qelMyMatrix& other) {
  if (this == &other) {
    return *this;
  }
  // Storage of the same shape is reused, so pointers into it stay valid; another shape frees the
  // old block before the new one is requested, and if that request fails the matrix is left empty.
  if (nRows != other.nRows || nCols != other.nCols) {
    release();
    allocate(other.nRows, other.nCols);
  }
  chainRows();
  for (unsigned long i = 0; i < nRows; ++i) {
    for (unsigned long j = 0; j < nCols; ++j) {
      rowPtr[i][j] = other.rowPtr[i][j];
    }
  }
  return *this;
}

// The row is returned as a copy; an index out of range gives a warning and an empty vector.
qelVariables qelMyMatrix::getRow(unsigned long row) const {
  if (row >= nRows) {
    WARNING("Out of bounds");
    return qelVariables();
  }
  return qelVariables(rowPtr[row], rowPtr[row] + nCols);
}

bool qelMyMatrix::isFinite() const {
  for (unsigned long i = 0; i < nRows; ++i) {
    for (unsigned long j = 0; j < nCols; ++j) {
      if (!std::isfinite(rowPtr[i][j])) return false;
    }
  }
  return true;
}

qelVariables qelMyMatrix::getColumn(unsigned long col) const {
  if (col >= nCols) {
    WARNING("Out of bounds");
    return qelVariables();
  }
  qelVariables result(nRows);
  for (unsigned long i = 0; i < nRows; ++i) {
    result[i] = rowPtr[i][col];
  }
  return result;
}

// Two allocations whatever the shape; no storage at all for zero rows, so
// that an empty matrix never reads or writes a row pointer it lacks.
void qelMyMatrix::allocate(unsigned long rows, unsigned long cols) {
  rowPtr = nullptr;
  nRows = rows;
  nCols = cols;
  if (rows == 0) {
    return;
  }
  // A shape whose element count wraps around cannot be allocated: treat it
  // as the memory exhaustion it is rather than build a short block.
  if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() /
                              sizeof(qelReal) / cols) {
    // The test divides because the product itself could wrap. With a 64-bit size_t and 8-byte
    // values, 2^31 columns allow at most 2^30 - 1 rows, so a 2^31 by 2^31 shape ends here.
    nRows = 0;
    nCols = 0;
    throw std::bad_alloc();
  }
  qelReal** rows_ = new qelReal*[rows];
  try {
    // The parentheses set every value to zero. If this request fails, the pointer table must be
    // freed here, as rowPtr does not hold it yet.
    rows_[0] = new qelReal[rows * cols]();
  } catch (...) {
    delete[] rows_;
    nRows = 0;
    nCols = 0;
    throw;
  }
  rowPtr = rows_;
  chainRows();
}

// The dimensions are left as they were, so a caller that goes on using the object must set them
// again, as both assignments do.
void qelMyMatrix::release() {
  if (rowPtr != nullptr) {
    delete[] rowPtr[0];
    delete[] rowPtr;
    rowPtr = nullptr;
  }
}

// Needs rowPtr[0] and nCols set first; with 3 columns, rows 1 and 2 start at offsets 3 and 6.
void qelMyMatrix::chainRows() {
  for (unsigned long i = 1; i < nRows; ++i) {
    rowPtr[i] = rowPtr[i - 1] + nCols;
  }
}

std::ostream& operator<<(std::ostream& out, const qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    for (unsigned long j = 0; j < m.nCols; ++j) {
      if (j > 0) {
        out << '\t';
      }
      out << m.rowPtr[i][j];
    }
    out << std::endl;
  }
  return out;
}
