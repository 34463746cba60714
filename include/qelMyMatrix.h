#ifndef qelMyMatrix_h
#define qelMyMatrix_h

#include <ostream>

#include "qelError.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelHybridMatrix;

/**
 * Dense rows x cols matrix of doubles, row-major in one block. Element
 * (i, j) is rowPtr[i][j], read and written in place without bound check;
 * rowPtr[i] = rowPtr[0] + i * nCols. The matrix owns its storage and a
 * copy never shares it. A matrix with zero rows holds no storage at all
 * (rowPtr null), so it touches no memory.
 *
 * Used for variance-covariance matrices, the factors of the singular value
 * and LU decompositions, dense copies of packed matrices and the null-space
 * basis of the singularity correction.
 */
class qelMyMatrix {
 public:
  /// Empty: 0 x 0, no storage.
  qelMyMatrix();
  /// rows x cols matrix of zeros.
  qelMyMatrix(unsigned long rows, unsigned long cols);
  /// Every element equal to `value`.
  qelMyMatrix(unsigned long rows, unsigned long cols, qelReal value);
  /// n x n copy of a packed matrix, every element read through getElement
  /// (so by its type); stops at the first error, which stays in err.
  qelMyMatrix(const qelHybridMatrix& m, qelError*& err);
  qelMyMatrix(const qelMyMatrix& other);
  /// Takes the storage of `other`, which is left empty (0 x 0): a large
  /// matrix handed on is never copied.
  qelMyMatrix(qelMyMatrix&& other) noexcept;
  ~qelMyMatrix();
  /// Copy; the block is kept when the shape is the same.
  qelMyMatrix& operator=(const qelMyMatrix& other);
  /// Takes the storage of `other`, which is left empty.
  qelMyMatrix& operator=(qelMyMatrix&& other) noexcept;

  /// Copy of row `row`; warning "Out of bounds" and empty when out of range.
  qelVariables getRow(unsigned long row) const;
  /// Copy of column `col`; warning "Out of bounds" and empty when out of
  /// range.
  qelVariables getColumn(unsigned long col) const;
  /// Every element is a finite number.
  bool isFinite() const;

  unsigned long nRows;
  unsigned long nCols;
  qelReal** rowPtr;

 private:
  void allocate(unsigned long rows, unsigned long cols);
  void release();
  void chainRows();
};

/// Each row on a line, elements separated by a tab.
std::ostream& operator<<(std::ostream& out, const qelMyMatrix& m);

/// Products into a result the caller has sized: C = A B, C = A' B,
/// C = A B'. C must be another object than A and B. A pending error is
/// reported and nothing is done; a size mismatch is the error
/// "Incompatible sizes. Matrix multiplication not performed" and leaves C
/// unchanged.
void mult(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
          qelError*& err);
void multATranspB(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
                  qelError*& err);
void multABTransp(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
                  qelError*& err);
/// The product that `multiply` (mult, multATranspB or multABTransp) forms
/// of A and B, in a new matrix of the given order.
qelMyMatrix productOf(void (*multiply)(const qelMyMatrix&, const qelMyMatrix&,
                                       qelMyMatrix&, qelError*&),
                      const qelMyMatrix& A, const qelMyMatrix& B,
                      unsigned long rows, unsigned long cols, qelError*& err);

/// y = A x and y = A' x into a y of the result's size (another vector than
/// x). A size mismatch is the error "Incompatible sizes. Matrix-vector
/// multiplication not performed" and leaves y unchanged.
void multVec(const qelMyMatrix& A, const qelVariables& x, qelVariables& y,
             qelError*& err);
void multTranspVec(const qelMyMatrix& A, const qelVariables& x,
                   qelVariables& y, qelError*& err);

#endif
