// Dense matrix: construction, conversion from packed matrices, copies,
// printing, rows and columns, and the matrix and matrix-vector products
// with their size errors.

#include <gtest/gtest.h>

#include <sstream>

#include "linalg_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelMyMatrix.h"

using namespace linalgtest;

namespace {

// Shapes with no rows or no columns are legal values here, so the cases go through construction,
// copy, assignment and printing as well as the ordinary 3 by 4 shape.
TEST(DenseMatrix, ShapesAreZeroFilledAndRowsChained) {
  qelMyMatrix m(3, 4);
  for (unsigned long i = 0; i < 3; ++i)
    for (unsigned long j = 0; j < 4; ++j) EXPECT_EQ(0.0, m.rowPtr[i][j]);
  // Neighbouring row pointers lie exactly one row length apart, so the elements form one
  // contiguous block that starts at rowPtr[0].
  for (unsigned long i = 1; i < 3; ++i) EXPECT_EQ(4, m.rowPtr[i] - m.rowPtr[i - 1]);
  qelMyMatrix v(2, 3, 1.5);
  EXPECT_EQ(Rows(2, std::vector<double>(3, 1.5)), rowsOf(v));

  // Zero rows: no storage, copyable, assignable and printable.
  qelMyMatrix none(0, 5);
  // The column count survives although nothing is allocated: the copy below still reports 5
  // columns behind a null rowPtr.
  EXPECT_EQ(nullptr, none.rowPtr);
  qelMyMatrix copy(none);
  EXPECT_EQ(nullptr, copy.rowPtr);
  EXPECT_EQ(5u, copy.nCols);
  qelMyMatrix empty;
  empty = none;
  std::ostringstream out;
  out << empty << qelMyMatrix();
  EXPECT_EQ("", out.str());
  // A shape whose element count wraps around is never a short block.
  EXPECT_THROW(qelMyMatrix(2, 1ul << 63), std::bad_alloc);
  // Rows without columns print one empty line each.
  std::ostringstream lines;
  // The newline belongs to the row and not to its elements, so two rows of no columns still give
  // two newlines.
  lines << qelMyMatrix(2, 0);
  EXPECT_EQ("\n\n", lines.str());
}

TEST(DenseMatrix, CopiesAndAssignmentOwnTheirStorage) {
  qelMyMatrix a = dense({{1, 2, 3}, {4, 5, 6}});
  qelMyMatrix b(a);
  // Writing through the copy shows up in a if the two share a block.
  b.rowPtr[0][0] = 9;
  EXPECT_EQ(1, a.rowPtr[0][0]);

  qelMyMatrix same(2, 3);
  // Assignment between equal shapes must reuse the existing block, so a pointer taken before it
  // still addresses the matrix afterwards.
  qelReal* block = same.rowPtr[0];
  same = a;
  EXPECT_EQ(block, same.rowPtr[0]);
  EXPECT_EQ(rowsOf(a), rowsOf(same));

  // 3 by 2 and 2 by 3 both hold six elements. Comparing element counts alone would keep the old
  // shape, which the checks of nRows and nCols catch.
  qelMyMatrix other = dense({{1, 2}, {3, 4}, {5, 6}});
  other = a;
  EXPECT_EQ(2u, other.nRows);
  EXPECT_EQ(3u, other.nCols);
  EXPECT_EQ(rowsOf(a), rowsOf(other));

  qelMyMatrix fresh;
  fresh = other;
  EXPECT_EQ(rowsOf(a), rowsOf(fresh));
  // Self-assignment must not release or overwrite the storage it is about to read.
  fresh = fresh;
  EXPECT_EQ(rowsOf(a), rowsOf(fresh));
  fresh = qelMyMatrix();
  EXPECT_EQ(0u, fresh.nRows);
  EXPECT_EQ(nullptr, fresh.rowPtr);
}

TEST(DenseMatrix, ConversionReadsThePackedMatrixByType) {
  // The packed store holds the lower triangle row by row, here 1, 2, 3, 4, 5, 6. The cases below
  // change the type and leave these six values alone, so each expected matrix is another reading
  // of the same store.
  qelHybridMatrix p = packed({{1, 2, 4}, {2, 3, 5}, {4, 5, 6}});
  struct Case {
    qelHybridMatrix::qelMatrixType type;
    Rows expected;
  };
  const Case cases[] = {
      {qelHybridMatrix::qelSymmetric, {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}}},
      {qelHybridMatrix::qelLowerTriangular, {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}}},
      {qelHybridMatrix::qelUpperTriangular, {{1, 2, 4}, {0, 3, 5}, {0, 0, 6}}},
      {qelHybridMatrix::qelDiagonal, {{1, 0, 0}, {0, 3, 0}, {0, 0, 6}}},
  };
  for (const Case& c : cases) {
    p.type = c.type;
    qelError* err = nullptr;
    EXPECT_EQ(c.expected, rowsOf(qelMyMatrix(p, err))) << c.type;
    EXPECT_EQ(nullptr, err);
  }
  ScreenConnection screen;
  // With an error already pending, the conversion still gives the matrix its 3 rows, leaves the
  // caller's error object in place and reports it twice on the screen.
  qelError* pending = new qelErrMiscError("pending");
  qelError* err = pending;
  qelMyMatrix stopped(p, err);
  EXPECT_EQ(pending, err);
  EXPECT_EQ(3u, stopped.nRows);
  EXPECT_EQ(2, screen.screen.count("Error: pending"));
  // takeError hands back the text and resets err to null, so the same variable can serve a
  // following call.
  takeError(err);
}

TEST(DenseMatrix, PrintsRowsAndExtractsRowsAndColumns) {
  qelMyMatrix a = dense({{1, 2, 3}, {4, 5, 6}});
  std::ostringstream out;
  out << a;
  EXPECT_EQ("1\t2\t3\n4\t5\t6\n", out.str());
  EXPECT_EQ((qelVariables{4, 5, 6}), a.getRow(1));
  EXPECT_EQ((qelVariables{3, 6}), a.getColumn(2));
  ScreenConnection c;
  // Indices start at 0, so row 2 of two rows and column 3 of three are the first ones outside.
  // These methods take no error argument: the caller sees an empty vector and a line on the
  // screen.
  EXPECT_TRUE(a.getRow(2).empty());
  EXPECT_TRUE(a.getColumn(3).empty());
  EXPECT_EQ(2, c.screen.count("Out of bounds"));
}

// The three products share this signature, which lets one table drive them. The caller supplies a
// result that already has the right shape.
typedef void (*Product)(const qelMyMatrix&, const qelMyMatrix&, qelMyMatrix&,
                        qelError*&);

TEST(DenseProducts, ProductsMatchIndependentSums) {
  // A fixed seed gives the same matrices on each run.
  std::mt19937 gen(11);
  const Rows a = randomRows(gen, 3, 4);
  const Rows b = randomRows(gen, 4, 2);
  const Rows at = randomRows(gen, 4, 3);
  const Rows bt = randomRows(gen, 2, 4);
  struct Case {
    const char* name;
    Product f;
    Rows x, y, expected;
  };
  const Case cases[] = {
      {"mult", mult, a, b, product(a, b)},
      {"multATranspB", multATranspB, at, b, product(transpose(at), b)},
      {"multABTransp", multABTransp, a, bt, product(a, transpose(bt))},
  };
  for (const Case& c : cases) {
    // The result starts at 99 so that a product which adds to the old contents instead of
    // replacing them fails.
    qelMyMatrix result(c.expected.size(), c.expected[0].size(), 99.0);
    qelError* err = nullptr;
    c.f(dense(c.x), dense(c.y), result, err);
    EXPECT_EQ(nullptr, err) << c.name;
    EXPECT_LT(relativeError(rowsOf(result), c.expected), 1e-15) << c.name;
  }
  qelMyMatrix c2(2, 2);
  qelError* err = nullptr;
  // First element by hand: 1*1 + 2*0 + 3*1 = 4. c2 is reused for the next two products without
  // being cleared.
  mult(dense({{1, 2, 3}, {4, 5, 6}}), dense({{1, 0}, {0, 1}, {1, 1}}), c2, err);
  EXPECT_EQ((Rows{{4, 5}, {10, 11}}), rowsOf(c2));
  const qelMyMatrix s = dense({{1, 2}, {3, 4}, {5, 6}});
  // One object serves as both operands. The corner is 1 + 9 + 25 = 35, a sum down a column.
  multATranspB(s, s, c2, err);
  EXPECT_EQ((Rows{{35, 44}, {44, 56}}), rowsOf(c2));
  const qelMyMatrix q = dense({{1, 2}, {3, 4}});
  // The corner is 1 + 4 = 5, a sum along a row; transposing the first operand instead would give 1
  // + 9 = 10.
  multABTransp(q, q, c2, err);
  EXPECT_EQ((Rows{{5, 11}, {11, 25}}), rowsOf(c2));
  EXPECT_EQ(nullptr, err);
}

TEST(DenseProducts, MismatchedSizesAreErrorsAndLeaveTheResult) {
  const char* text = "Error: Incompatible sizes. Matrix multiplication not performed";
  const qelMyMatrix a23 = dense({{1, 2, 3}, {4, 5, 6}});
  const qelMyMatrix b32 = dense({{1, 0}, {0, 1}, {1, 1}});
  // x and y are references, so the matrices named in the table must outlive it.
  struct Case {
    const char* name;
    Product f;
    const qelMyMatrix& x;
    const qelMyMatrix& y;
    unsigned long rows, cols;
  };
  const Case cases[] = {
      {"result too wide", mult, a23, b32, 2, 3},
      {"inner mismatch", mult, a23, a23, 2, 3},
      {"A'B rows differ", multATranspB, a23, b32, 3, 2},
      {"AB' given the sizes of AB", multABTransp, a23, b32, 2, 2},
  };
  for (const Case& c : cases) {
    ScreenConnection screen;
    qelMyMatrix result(c.rows, c.cols, 7.0);
    qelError* err = nullptr;
    c.f(c.x, c.y, result, err);
    EXPECT_EQ(text, takeError(err)) << c.name;
    EXPECT_EQ(1, screen.screen.count("Incompatible sizes")) << c.name;
    // The 7s are intact, so the sizes are checked before the first write to the result.
    EXPECT_EQ(Rows(c.rows, std::vector<double>(c.cols, 7.0)), rowsOf(result));
  }
  // An empty shared dimension gives zeros; empty results are no error.
  qelMyMatrix zeros(3, 2, 5.0);
  qelError* err = nullptr;
  // Each element is a sum over no terms, so the old 5s must become 0 and not stay.
  multABTransp(qelMyMatrix(3, 0), qelMyMatrix(2, 0), zeros, err);
  EXPECT_EQ(Rows(3, std::vector<double>(2, 0.0)), rowsOf(zeros));
  qelMyMatrix none, noCols(2, 0);
  mult(qelMyMatrix(), qelMyMatrix(), none, err);
  mult(a23, qelMyMatrix(3, 0), noCols, err);
  EXPECT_EQ(nullptr, err);
}

TEST(DenseProducts, MatrixVectorProducts) {
  const qelMyMatrix a = dense({{1, 2}, {3, 4}, {5, 6}});
  qelError* err = nullptr;
  qelVariables y(3, 9.0);
  multVec(a, {1, 1}, y, err);
  EXPECT_EQ((qelVariables{3, 7, 11}), y);
  qelVariables yt(2, 9.0);
  // The transposed product sums down the columns: 1 + 5 = 6 and 2 + 6 = 8.
  multTranspVec(a, {1, 0, 1}, yt, err);
  EXPECT_EQ((qelVariables{6, 8}), yt);
  qelVariables z(3, 1.0);
  multVec(qelMyMatrix(3, 0), {}, z, err);
  EXPECT_EQ(qelVariables(3, 0.0), z);
  qelVariables zt(2, 1.0);
  multTranspVec(qelMyMatrix(0, 2), {}, zt, err);
  EXPECT_EQ(qelVariables(2, 0.0), zt);
  EXPECT_EQ(nullptr, err);

  const char* text =
      "Error: Incompatible sizes. Matrix-vector multiplication not performed";
  // For the 3 by 2 matrix, multVec needs 2 inputs and 3 results, multTranspVec the reverse. Both
  // calls get a wrong input length, and keep must stay at 4.
  qelVariables keep(3, 4.0);
  multVec(a, {1, 1, 1}, keep, err);
  EXPECT_EQ(text, takeError(err));
  multTranspVec(a, {1, 1}, keep, err);
  EXPECT_EQ(text, takeError(err));
  EXPECT_EQ(qelVariables(3, 4.0), keep);
  // The product does not size its result: an empty vector is an error and stays empty.
  qelVariables empty;
  multVec(dense({{1, 2}, {3, 4}}), {1, 1}, empty, err);
  EXPECT_EQ(text, takeError(err));
  EXPECT_TRUE(empty.empty());

  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  // The sizes fit here, so the pending error is the sole reason to stop, and the same object must
  // come back.
  multVec(a, {1, 1}, y, err);
  EXPECT_EQ(pending, err);
  takeError(err);
}

}  // namespace
