// Packed symmetric matrix: construction, copies, element access by type,
// sums, sub-matrices, printing and the type stream operators.

#include <gtest/gtest.h>

#include <sstream>

#include "linalg_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"
#include "qelMyMatrix.h"

using linalgtest::el;
using linalgtest::packed;
using linalgtest::takeError;

namespace {

// The pivot order that exchanges nothing: identity(3) is 0, 1, 2.
std::vector<unsigned int> identity(unsigned int n) {
  std::vector<unsigned int> v(n);
  for (unsigned int i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(HybridConstruction, ConstructorsLeaveTheStatedMembers) {
  // Connected before the first matrix is built, because the default constructor announces itself
  // on the screen.
  ScreenConnection c;
  qelHybridMatrix empty;
  EXPECT_EQ(1, c.screen.count("Default ctor should never be called"));
  EXPECT_EQ(0u, empty.dimension);
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, empty.type);

  qelHybridMatrix zero(0);
  EXPECT_EQ(0u, zero.dimension);
  EXPECT_TRUE(zero.data.empty() && zero.permutation.empty());

  qelHybridMatrix three(3);
  // Dimension 3 stores one triangle with its diagonal, 3 * 4 / 2 = 6 values.
  EXPECT_EQ(std::vector<qelReal>(6, 0.0), three.data);
  EXPECT_EQ(identity(3), three.permutation);
  EXPECT_EQ(identity(3), three.inversePermutation);
  EXPECT_EQ(0.0, three.singularPenalty);
  // The count is still 1: constructing with a dimension, 0 included, does not pass through the
  // default constructor.
  EXPECT_EQ(1, c.screen.count("Default ctor"));

  qelError* err = nullptr;
  qelHybridMatrix diag(qelVariables{1.0, 2.0, 3.0}, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(qelHybridMatrix::qelDiagonal, diag.type);
  // Diagonal element i sits at i (i + 1) / 2 + i, so the three values land at positions 0, 2 and
  // 5.
  EXPECT_EQ((std::vector<qelReal>{1, 0, 2, 0, 0, 3}), diag.data);
  // Unlike the constructor from a dimension, this one leaves zeros and not the identity, so the
  // vector is no valid pivot order yet.
  EXPECT_EQ(std::vector<unsigned int>(3, 0), diag.permutation);

  qelHybridMatrix none(qelVariables(), err);
  EXPECT_EQ(0u, none.dimension);
  EXPECT_EQ("Error: Data size null at construction", takeError(err));

  err = new qelErrMiscError("earlier");
  // The pending error stops the copying of the values but not the sizing: the matrix has dimension
  // 2 with three zeros in store.
  qelHybridMatrix pending(qelVariables{4.0, 5.0}, err);
  EXPECT_EQ("Error: earlier", takeError(err));
  EXPECT_EQ(2u, pending.dimension);
  EXPECT_EQ(std::vector<qelReal>(3, 0.0), pending.data);
}

TEST(HybridConstruction, DimensionWhoseElementsCannotBeStoredIsRefused) {
  std::size_t count = 0;
  ASSERT_TRUE(qelHybridMatrix::elementCount(92682u, count));
  // This is 4295022903, just above the largest 32-bit value 4294967295, so the count has to be
  // computed in a wider type.
  EXPECT_EQ(92682ul * 92683ul / 2, count);
  // 4e9 (4e9 + 1) / 2 exceeds what a vector of doubles can hold.
  EXPECT_FALSE(qelHybridMatrix::elementCount(4000000000u, count));
  ScreenConnection c;
  // This constructor has no error argument, so a refused dimension shows as an empty matrix and a
  // line on the screen. Callers must look at dimension.
  qelHybridMatrix huge(4000000000u);
  EXPECT_EQ(0u, huge.dimension);
  EXPECT_TRUE(huge.data.empty());
  EXPECT_EQ(1, c.screen.count("too large"));
}

TEST(HybridAccess, PositionsAndTypesFollowThePackedLayout) {
  qelHybridMatrix m(3);
  // Each value is 10 plus its position, so an expected value names the slot that was read. Element
  // (2,0) is at 2 * 3 / 2 + 0 = 3 and gives 13; for a symmetric matrix (0,2) swaps its indices and
  // gives the same.
  for (unsigned int k = 0; k < 6; ++k) m.data[k] = 10.0 + k;
  struct Case {
    qelHybridMatrix::qelMatrixType type;
    unsigned int i, j;
    double expected;
  };
  // The lower triangular (0,10) lies outside the matrix, yet it is a plain 0 without an error: the
  // type settles the element before the position is looked up.
  const Case cases[] = {
      {qelHybridMatrix::qelSymmetric, 0, 2, 13},
      {qelHybridMatrix::qelSymmetric, 2, 0, 13},
      {qelHybridMatrix::qelSymmetric, 2, 1, 14},
      {qelHybridMatrix::qelSymmetric, 1, 2, 14},
      {qelHybridMatrix::qelLowerTriangular, 2, 0, 13},
      {qelHybridMatrix::qelLowerTriangular, 0, 2, 0},
      {qelHybridMatrix::qelLowerTriangular, 0, 10, 0},
      {qelHybridMatrix::qelUpperTriangular, 1, 2, 14},
      {qelHybridMatrix::qelUpperTriangular, 2, 1, 0},
      {qelHybridMatrix::qelDiagonal, 2, 2, 15},
      {qelHybridMatrix::qelDiagonal, 1, 2, 0},
      {static_cast<qelHybridMatrix::qelMatrixType>(7), 1, 1, 0},
  };
  for (const Case& c : cases) {
    m.type = c.type;
    qelError* err = nullptr;
    EXPECT_EQ(c.expected, m.getElement(c.i, c.j, err))
        << "type " << c.type << " (" << c.i << "," << c.j << ")";
    EXPECT_EQ(c.expected, m(c.i, c.j, err));
    EXPECT_EQ(nullptr, err);
  }
}

TEST(HybridAccess, OutOfStoreIsTheSameErrorForEveryType) {
  qelHybridMatrix m(3);
  struct Case {
    qelHybridMatrix::qelMatrixType type;
    unsigned int i, j;
    const char* text;
  };
  // The text gives the position computed with the larger index as the row: (10,0) is 10 * 11 / 2 +
  // 0 = 55 and (0,3) is 3 * 4 / 2 + 0 = 6, the first one past the store.
  const Case cases[] = {
      {qelHybridMatrix::qelSymmetric, 0, 3, "Error: index(0,3)=6 size=6"},
      {qelHybridMatrix::qelLowerTriangular, 10, 0,
       "Error: index(10,0)=55 size=6"},
      {qelHybridMatrix::qelDiagonal, 10, 10, "Error: index(10,10)=65 size=6"},
      {qelHybridMatrix::qelUpperTriangular, 0, 3, "Error: index(0,3)=6 size=6"},
      {qelHybridMatrix::qelSymmetric, 65536, 65535,
       "Error: index(65536,65535)=2147581951 size=6"},
      // In 32 bits this position would wrap to 0, inside the store.
      {qelHybridMatrix::qelSymmetric, 4294967295u, 0,
       "Error: index(4294967295,0)=9223372034707292160 size=6"},
  };
  for (const Case& c : cases) {
    m.type = c.type;
    ScreenConnection screen;
    qelError* err = nullptr;
    // A failed read returns 0, which a stored value could be too, so callers have to test err.
    EXPECT_EQ(0.0, m.getElement(c.i, c.j, err));
    EXPECT_EQ(c.text, takeError(err));
    EXPECT_EQ(1, screen.screen.count(c.text));
  }
}

TEST(HybridAccess, WritesIgnoreTypeAndFailWithoutChange) {
  qelHybridMatrix m(3);
  qelError* err = nullptr;
  // (0,2) and (2,0) share position 3, so the two additions of 1.5 accumulate there to 3.
  m.addElement(0, 2, 1.5, err);
  m.addElement(2, 0, 1.5, err);
  EXPECT_EQ(3.0, m.data[3]);
  m.type = qelHybridMatrix::qelLowerTriangular;
  // The write is not dropped although (0,2) reads as 0 in this type: it lands in the shared slot
  // and shows up as element (2,0).
  m.setElement(0, 2, 7.0, err);
  EXPECT_EQ(7.0, el(m, 2, 0));
  EXPECT_EQ(0.0, el(m, 0, 2));
  EXPECT_EQ(nullptr, err);

  const std::vector<qelReal> before = m.data;
  // Position 3 * 4 / 2 + 1 = 7 is past the six stored values.
  m.addElement(3, 1, 1.0, err);
  EXPECT_EQ("Error: index(3,1)=7 size=6", takeError(err));
  m.setElement(4294967295u, 4294967295u, 1.0, err);
  EXPECT_NE("", takeError(err));
  EXPECT_EQ(before, m.data);

  // A pending error: nothing changes, the error stays and is reported.
  ScreenConnection c;
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  m.setElement(0, 0, 9.0, err);
  m.addElement(1, 1, 9.0, err);
  // The store holds 7 at (2,0), so this 0 comes from the pending error and not from the matrix.
  EXPECT_EQ(0.0, m.getElement(2, 0, err));
  EXPECT_EQ(pending, err);
  // One report for each of the three calls.
  EXPECT_EQ(3, c.screen.count("Error: pending"));
  EXPECT_EQ(before, m.data);
  takeError(err);
}

TEST(HybridCopy, CopiesOwnTheirSubMatrixAndBasis) {
  qelHybridMatrix a = packed({{4, 1, 2}, {1, 5, 3}, {2, 3, 6}});
  qelError* err = nullptr;
  // Makes a own a sub-matrix, so the copies below have something to duplicate. The later lines
  // fill the singular members, which the two ways of copying treat differently.
  ASSERT_NE(nullptr, a.getSubMatrix({0, 2}, err));
  a.singularPenalty = 5.0;
  a.singularEigenVectors.insert(std::make_pair(0.0, qelVariables{1, 0, 0}));
  a.singularBasis.reset(new qelMyMatrix(3, 1, 1.0));
  a.permutation = {2, 0, 1};

  // The copy constructor duplicates the values, the pivot order and the sub-matrix, but starts
  // with no penalty, eigenvectors or basis. Assignment further down carries those over too, so the
  // two are not interchangeable.
  std::unique_ptr<qelHybridMatrix> copy(new qelHybridMatrix(a));
  EXPECT_EQ(a.data, copy->data);
  EXPECT_EQ(a.permutation, copy->permutation);
  ASSERT_TRUE(copy->subMatrix != nullptr);
  EXPECT_NE(a.subMatrix.get(), copy->subMatrix.get());
  EXPECT_EQ(a.subMatrix->data, copy->subMatrix->data);
  EXPECT_EQ(0.0, copy->singularPenalty);
  EXPECT_TRUE(copy->singularEigenVectors.empty());
  EXPECT_EQ(nullptr, copy->singularBasis);
  // Destroying the copy must leave the sub-matrix of a alive; its element (1,1) is element (2,2)
  // of a, 6.
  copy.reset();
  EXPECT_EQ(6.0, el(*a.subMatrix, 1, 1));

  qelHybridMatrix target(2);
  // The target has its own sub-matrix and another dimension, both of which the assignment has to
  // replace.
  ASSERT_NE(nullptr, target.getSubMatrix({1}, err));
  target = a;
  EXPECT_EQ(a.data, target.data);
  EXPECT_EQ(3u, target.dimension);
  EXPECT_NE(a.subMatrix.get(), target.subMatrix.get());
  EXPECT_EQ(a.subMatrix->data, target.subMatrix->data);
  EXPECT_EQ(5.0, target.singularPenalty);
  EXPECT_EQ(1u, target.singularEigenVectors.size());
  ASSERT_TRUE(target.singularBasis != nullptr);
  // The basis is duplicated and not shared, so each matrix can release its own.
  EXPECT_NE(a.singularBasis.get(), target.singularBasis.get());
  EXPECT_EQ(1.0, target.singularBasis->rowPtr[2][0]);
  // Self-assignment must not free the owned objects before copying from them.
  target = target;
  EXPECT_EQ(a.data, target.data);
}

TEST(HybridCopy, InitFillsTheStoreAndKeepsTheRest) {
  qelHybridMatrix m = packed({{1, 2}, {2, 3}});
  m.type = qelHybridMatrix::qelLowerTriangular;
  // An order other than the identity, so that a reset by init would be noticed.
  m.permutation = {1, 0};
  m.init(0.0);
  EXPECT_EQ(std::vector<qelReal>(3, 0.0), m.data);
  EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
  EXPECT_EQ((std::vector<unsigned int>{1, 0}), m.permutation);
}

TEST(HybridSubMatrix, PicksRowsInIncreasingOrder) {
  qelHybridMatrix a = packed({{1, 2, 4}, {2, 3, 5}, {4, 5, 6}});
  qelError* err = nullptr;
  // Both lists give the same matrix, elements (0,0), (2,0) and (2,2) of a, so the order in which a
  // caller lists the rows is lost.
  for (const std::list<unsigned int>& list :
       {std::list<unsigned int>{2, 0}, std::list<unsigned int>{0, 2}}) {
    qelHybridMatrix* s = a.getSubMatrix(list, err);
    ASSERT_NE(nullptr, s);
    // The returned pointer refers to the object held in a.subMatrix; the caller must not delete
    // it.
    EXPECT_EQ(s, a.subMatrix.get());
    EXPECT_EQ(2u, s->dimension);
    EXPECT_EQ((std::vector<qelReal>{1, 4, 6}), s->data);
    EXPECT_EQ(identity(2), s->permutation);
  }
  // The list length sets the size, two rows and so three stored values, but a repeated index is
  // filled in once: element (1,1) = 3 comes first and the rest stays 0.
  qelHybridMatrix* repeated = a.getSubMatrix({1, 1}, err);
  EXPECT_EQ((std::vector<qelReal>{3, 0, 0}), repeated->data);
  // An empty list is a valid request and gives a matrix of dimension 0; a null pointer is kept for
  // errors.
  qelHybridMatrix* none = a.getSubMatrix({}, err);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0u, none->dimension);

  qelHybridMatrix* kept = a.getSubMatrix({1}, err);
  // Row 5 is refused before the earlier sub-matrix is touched, so kept still points to a live
  // object.
  EXPECT_EQ(nullptr, a.getSubMatrix({0, 5}, err));
  EXPECT_EQ("Value 5 out of range [0,2] ", takeError(err));
  EXPECT_EQ(kept, a.subMatrix.get());
  EXPECT_EQ(3.0, kept->data[0]);

  // The store of a still has 4 at (2,0), but the sub-matrix takes elements as the type reads them
  // and so holds 0 there.
  a.type = qelHybridMatrix::qelDiagonal;
  qelHybridMatrix* d = a.getSubMatrix({0, 2}, err);
  EXPECT_EQ(qelHybridMatrix::qelDiagonal, d->type);
  EXPECT_EQ((std::vector<qelReal>{1, 0, 6}), d->data);
}

TEST(HybridSum, AddsPositionByPosition) {
  qelHybridMatrix a = packed({{1, 2}, {2, 3}});
  qelHybridMatrix b = packed({{10, 20}, {20, 30}});
  // The sum works on stored positions and ignores this type: the off-diagonal 20 is added as well,
  // 2 + 20 = 22.
  b.type = qelHybridMatrix::qelDiagonal;
  qelError* err = nullptr;
  a.add(b, err);
  EXPECT_EQ((std::vector<qelReal>{11, 22, 33}), a.data);
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, a.type);
  a.addAlpha(-1.0, b, err);
  EXPECT_EQ((std::vector<qelReal>{1, 2, 3}), a.data);
  // The matrix is its own operand. Each position must be read before it is overwritten, giving 1 +
  // 0.5 * 1 = 1.5.
  a.addAlpha(0.5, a, err);
  EXPECT_EQ((std::vector<qelReal>{1.5, 3, 4.5}), a.data);
  a.add(a, err);
  EXPECT_EQ((std::vector<qelReal>{3, 6, 9}), a.data);
  EXPECT_EQ(nullptr, err);

  qelHybridMatrix big(3);
  // The numbers of stored entries are compared, 3 against 6, before the first addition, so a is
  // unchanged.
  a.add(big, err);
  EXPECT_EQ(
      "Error: Cannot add a matrix with 3 entries with a matrix with 6 entries",
      takeError(err));
  EXPECT_EQ((std::vector<qelReal>{3, 6, 9}), a.data);
}

TEST(HybridStream, PrintsEveryElementByType) {
  qelHybridMatrix m = packed({{4, 1}, {1, 3}});
  std::ostringstream out;
  out << m;
  EXPECT_EQ("\nSize = 2\nData size = 3\n[ 4 1 ;\n1 3 ;\n]\n", out.str());
  // The stored 1 is now printed as 0 at (0,1), because printing goes through the type.
  m.type = qelHybridMatrix::qelLowerTriangular;
  std::ostringstream lower;
  lower << m;
  EXPECT_EQ("\nSize = 2\nData size = 3\n[ 4 0 ;\n1 3 ;\n]\n", lower.str());
  std::ostringstream empty;
  empty << qelHybridMatrix(0);
  EXPECT_EQ("\nSize = 0\nData size = 0\n[ ]\n", empty.str());
}

TEST(HybridStream, TypesAreWrittenAndReadAsNumbers) {
  std::ostringstream out;
  // The types come out as the digits 3 and 1, even with the stream set to hexadecimal. The value 9
  // is no listed type and adds nothing.
  out << std::hex << qelHybridMatrix::qelDiagonal
      << qelHybridMatrix::qelLowerTriangular
      << static_cast<qelHybridMatrix::qelMatrixType>(9);
  EXPECT_EQ("31", out.str());

  struct Case {
    const char* text;
    qelHybridMatrix::qelMatrixType expected;
    bool good;
  };
  const Case cases[] = {
      {"  2", qelHybridMatrix::qelUpperTriangular, true},
      {"7", qelHybridMatrix::qelDiagonal, true},
      {"-1", qelHybridMatrix::qelDiagonal, true},
      {"x", qelHybridMatrix::qelDiagonal, false},
      {"70000", qelHybridMatrix::qelDiagonal, false},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // The failing cases expect this starting value to survive. 7 and -1 are readable numbers
    // without a matching type: they end at diagonal too, but leave the stream good, so testing the
    // stream does not detect them.
    qelHybridMatrix::qelMatrixType t = qelHybridMatrix::qelDiagonal;
    in >> t;
    EXPECT_EQ(c.expected, t) << c.text;
    EXPECT_EQ(c.good, !in.fail()) << c.text;
  }
}

TEST(HybridSolve, SubstitutesWithTheLowerTriangle) {
  qelHybridMatrix l = packed({{2, 0}, {1, 3}});
  l.type = qelHybridMatrix::qelLowerTriangular;
  qelError* err = nullptr;
  // Solves L L' x = b, not L x = b. Forward: 4 / 2 = 2, then (11 - 1 * 2) / 3 = 3. Backward: 3 / 3
  // = 1, then (2 - 1 * 1) / 2 = 0.5.
  EXPECT_EQ((qelVariables{0.5, 1.0}), l.solve({4, 11}, err));

  qelHybridMatrix d(qelVariables{2, 4}, err);
  // A diagonal matrix counts as a factor too, so each value is divided by the square: 8 / 4 = 2
  // and 16 / 16 = 1.
  EXPECT_EQ((qelVariables{2, 1}), d.solve({8, 16}, err));
  qelHybridMatrix one(qelVariables{2}, err);
  EXPECT_EQ((qelVariables{1.5}), one.solve({6}, err));
  EXPECT_EQ(nullptr, err);

  qelHybridMatrix sym = packed({{2, 0}, {1, 3}});
  // The vector has the wrong length as well, but the type is checked first and gives the error.
  EXPECT_TRUE(sym.solve({1, 2, 3}, err).empty());
  EXPECT_EQ("Error: Matrix must be lower triangular", takeError(err));
  qelHybridMatrix four(qelVariables{1, 1, 1, 1}, err);
  EXPECT_TRUE(four.solve({1, 2, 3}, err).empty());
  // The length of the vector comes first in the text, the dimension second.
  EXPECT_EQ("Error: Incompatible sizes: 3<>4", takeError(err));

  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  // An empty vector signals failure, but it is also the right answer for dimension 0 below, so err
  // has to tell the two apart.
  EXPECT_TRUE(l.solve({4, 11}, err).empty());
  EXPECT_EQ(pending, err);
  takeError(err);

  qelHybridMatrix zeroDim(0);
  zeroDim.type = qelHybridMatrix::qelDiagonal;
  EXPECT_TRUE(zeroDim.solve({}, err).empty());
  EXPECT_EQ(nullptr, err);
}

}  // namespace
