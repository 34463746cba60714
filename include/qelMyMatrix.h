#ifndef qelMyMatrix_h
#define qelMyMatrix_h

#include "qelTypes.h"

/**
 * Dense rows x cols matrix of doubles, row-major in one block. Element
 * (i, j) is rowPtr[i][j], read and written in place without bound check.
 * The matrix owns its storage.
 */
class qelMyMatrix {
 public:
  /// Empty: 0 x 0, no storage.
  qelMyMatrix() : nRows(0), nCols(0), rowPtr(NULL) {}
  /// Storage allocated; the elements are not initialised.
  qelMyMatrix(unsigned long rows, unsigned long cols)
      : nRows(0), nCols(0), rowPtr(NULL) {
    allocate(rows, cols);
  }
  /// Every element equal to `value`.
  qelMyMatrix(unsigned long rows, unsigned long cols, qelReal value)
      : nRows(0), nCols(0), rowPtr(NULL) {
    allocate(rows, cols);
    for (unsigned long k = 0; k < rows * cols; ++k) {
      rowPtr[0][k] = value;
    }
  }
  qelMyMatrix(const qelMyMatrix&) = delete;
  qelMyMatrix& operator=(const qelMyMatrix&) = delete;
  ~qelMyMatrix() {
    if (rowPtr != NULL) {
      delete[] rowPtr[0];
      delete[] rowPtr;
    }
  }

  unsigned long nRows;
  unsigned long nCols;
  qelReal** rowPtr;

 private:
  void allocate(unsigned long rows, unsigned long cols) {
    nRows = rows;
    nCols = cols;
    if (rows == 0) {
      return;
    }
    rowPtr = new qelReal*[rows];
    rowPtr[0] = new qelReal[rows * cols];
    for (unsigned long i = 1; i < rows; ++i) {
      rowPtr[i] = rowPtr[i - 1] + cols;
    }
  }
};

#endif
