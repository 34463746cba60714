// Dense matrix products and matrix-vector products. Each writes into a
// result its caller has sized; a size mismatch is an error and the result
// keeps what it held.

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelMyMatrix.h"

namespace {

const char* const matrixSizeText =
    "Incompatible sizes. Matrix multiplication not performed";
const char* const vectorSizeText =
    "Incompatible sizes. Matrix-vector multiplication not performed";

// True when the product may go on: no pending error and all sizes agree.
bool productAllowed(bool sizesAgree, const char* text, qelError*& err) {
  if (err != nullptr) {
    WARNING(err->describe());
    return false;
  }
  if (!sizesAgree) {
    err = new qelErrMiscError(text);
    WARNING(err->describe());
    return false;
  }
  return true;
}

// C_ij = sum over k < inner of a(i, k) * b(k, j), for every entry of C,
// each entry a dot product: for a right operand read along its rows.
template <typename LeftEntry, typename RightEntry>
void fillProduct(qelMyMatrix& C, unsigned long inner, LeftEntry a,
                 RightEntry b) {
  for (unsigned long i = 0; i < C.nRows; ++i) {
    for (unsigned long j = 0; j < C.nCols; ++j) {
      qelReal sum = 0.0;
      for (unsigned long k = 0; k < inner; ++k) {
        sum += a(i, k) * b(k, j);
      }
      C.rowPtr[i][j] = sum;
    }
  }
}

// C = sum over k < B.nRows of a(i, k) times row k of B: the rows of C
// accumulate rows of B, so that the inner loop runs along rows in memory
// (a right operand read down its columns would stride through memory).
template <typename LeftEntry>
void accumulateRows(qelMyMatrix& C, const qelMyMatrix& B, LeftEntry a) {
  for (unsigned long i = 0; i < C.nRows; ++i) {
    qelReal* c = C.rowPtr[i];
    for (unsigned long j = 0; j < C.nCols; ++j) c[j] = 0.0;
    for (unsigned long k = 0; k < B.nRows; ++k) {
      const qelReal factor = a(i, k);
      const qelReal* b = B.rowPtr[k];
      for (unsigned long j = 0; j < C.nCols; ++j) c[j] += factor * b[j];
    }
  }
}

}  // namespace

void mult(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
          qelError*& err) {
  bool agree = A.nCols == B.nRows && C.nRows == A.nRows && C.nCols == B.nCols;
  if (!productAllowed(agree, matrixSizeText, err)) {
    return;
  }
  accumulateRows(C, B, [&A](unsigned long i, unsigned long k) {
    return A.rowPtr[i][k];
  });
}

void multATranspB(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
                  qelError*& err) {
  bool agree = A.nRows == B.nRows && C.nRows == A.nCols && C.nCols == B.nCols;
  if (!productAllowed(agree, matrixSizeText, err)) {
    return;
  }
  accumulateRows(C, B, [&A](unsigned long i, unsigned long k) {
    return A.rowPtr[k][i];
  });
}

void multABTransp(const qelMyMatrix& A, const qelMyMatrix& B, qelMyMatrix& C,
                  qelError*& err) {
  bool agree = A.nCols == B.nCols && C.nRows == A.nRows && C.nCols == B.nRows;
  if (!productAllowed(agree, matrixSizeText, err)) {
    return;
  }
  fillProduct(
      C, A.nCols,
      [&A](unsigned long i, unsigned long k) { return A.rowPtr[i][k]; },
      [&B](unsigned long k, unsigned long j) { return B.rowPtr[j][k]; });
}

void multVec(const qelMyMatrix& A, const qelVariables& x, qelVariables& y,
             qelError*& err) {
  bool agree = x.size() == A.nCols && y.size() == A.nRows;
  if (!productAllowed(agree, vectorSizeText, err)) {
    return;
  }
  for (unsigned long i = 0; i < A.nRows; ++i) {
    qelReal sum = 0.0;
    for (unsigned long j = 0; j < A.nCols; ++j) {
      sum += A.rowPtr[i][j] * x[j];
    }
    y[i] = sum;
  }
}

void multTranspVec(const qelMyMatrix& A, const qelVariables& x,
                   qelVariables& y, qelError*& err) {
  bool agree = x.size() == A.nRows && y.size() == A.nCols;
  if (!productAllowed(agree, vectorSizeText, err)) {
    return;
  }
  for (unsigned long j = 0; j < A.nCols; ++j) {
    qelReal sum = 0.0;
    for (unsigned long i = 0; i < A.nRows; ++i) {
      sum += A.rowPtr[i][j] * x[i];
    }
    y[j] = sum;
  }
}

qelMyMatrix productOf(void (*multiply)(const qelMyMatrix&, const qelMyMatrix&,
                                       qelMyMatrix&, qelError*&),
                      const qelMyMatrix& A, const qelMyMatrix& B,
                      unsigned long rows, unsigned long cols, qelError*& err) {
  qelMyMatrix C(rows, cols);
  multiply(A, B, C, err);
  return C;
}
