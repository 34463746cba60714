// Dense symmetric Hessian: product, element access, reduction to the free
// variables, scaled sum, dense copy, preconditioner and singularity
// correction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "trHessian.h"
#include "trPrecond.h"

namespace {

// Exercises a symmetric matrix that stores one value for each index pair, using small matrices
// whose results can be worked out by hand. The fixture owns the error pointer through which the
// calls report; since a pending error stops further work, a test clears it before going on. The
// tests move from element access and products to reduction by bound status, sums, dense copies and
// preconditioners. The singularity test at the end depends on state that the matrix carries from
// one call to the next.
typedef trBounds::qelActivityStatus Status;
const Status F = trBounds::qelFREE;
const Status L = trBounds::qelLOWER;
const Status U = trBounds::qelUPPER;

class HessianTest : public ::testing::Test {
 protected:
  ~HessianTest() override { delete err; }
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }
  // Resetting the pointer matters as much as the delete: otherwise the next call would take the
  // dangling pointer for a pending error, and the destructor would delete it a second time.
  void clearError() {
    delete err;
    err = NULL;
  }
  // A Hessian with element (i, j) = 10 i + j + 1 for j <= i.
  trHessian numbered(unsigned long n) {
    trHessian h(n);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j <= i; ++j) {
        // Distinct values expose a mixed-up index in the small sizes used here: (1, 1) holds 12
        // and (2, 0) holds 21.
        h.setElement(i, j, 10.0 * i + j + 1, err);
      }
    }
    return h;
  }
  qelError* err = NULL;
};

}  // namespace

TEST_F(HessianTest, ProductUsesBothTrianglesOfOneStoredValue) {
  trHessian h(2);
  h.setElement(0, 0, 2.0, err);
  h.setElement(0, 1, 1.0, err);
  h.setElement(1, 1, 3.0, err);
  EXPECT_EQ((trVector{3.0, 4.0}), h(trVector{1.0, 1.0}, err));
  EXPECT_EQ(1.0, h.getElement(1, 0, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelTRUE, h.providesPreconditionner());

  EXPECT_TRUE(h(trVector{1.0, 1.0, 1.0}, err).empty());
  EXPECT_EQ("Error: Incompatible sizes", errorText());
  // A pending error is kept and nothing is computed.
  qelError* pending = err;
  EXPECT_TRUE(h(trVector{1.0, 1.0}, err).empty());
  EXPECT_EQ(pending, err);
  clearError();
  // An empty vector is an error here because the dimension is 2; the matrix of dimension 0 below
  // accepts it and answers an empty product.
  EXPECT_TRUE(h(trVector(), err).empty());
  EXPECT_EQ("Error: Incompatible sizes", errorText());
  clearError();

  trHessian empty(0);
  EXPECT_TRUE(empty(trVector(), err).empty());
  EXPECT_EQ(NULL, err);
}

TEST_F(HessianTest, PrintedForm) {
  trHessian id(2);
  id.setElement(0, 0, 1.0, err);
  id.setElement(1, 1, 1.0, err);
  std::ostringstream a;
  id.print(a);
  // The data size counts stored values, n(n+1)/2 = 3 for n = 2, while the rows show both
  // triangles.
  EXPECT_EQ("\nSize = 2\nData size = 3\n[ 1 0 ;\n0 1 ;\n]\n", a.str());
  std::ostringstream b;
  b << trHessian(0);
  EXPECT_EQ("\nSize = 0\nData size = 0\n[ ]\n", b.str());
}

TEST_F(HessianTest, ElementWritesAndAdditions) {
  trHessian h(3);
  h.setElement(2, 0, 5.0, err);
  EXPECT_EQ(5.0, h.getElement(0, 2, err));
  // Both index orders name one stored value, so 1 followed by 4 leaves 4, and the additions below
  // to (1, 0) and (0, 1) sum to 0.75.
  h.setElement(0, 2, 1.0, err);
  h.setElement(2, 0, 4.0, err);
  EXPECT_EQ(4.0, h.getElement(0, 2, err));
  h.addElement(1, 0, 0.5, err);
  h.addElement(0, 1, 0.25, err);
  h.addElement(1, 1, 0.5, err);
  EXPECT_EQ(0.75, h.getElement(1, 0, err));
  EXPECT_EQ(0.5, h.getElement(1, 1, err));
  h.setElement(2, 2, std::numeric_limits<qelReal>::quiet_NaN(), err);
  EXPECT_TRUE(std::isnan(h.getElement(2, 2, err)));
  ASSERT_EQ(NULL, err);

  // The NaN written above has to go as well; clearing by a multiplication with 0 would keep it.
  h.setToZero();
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_EQ(0.0, h.getElement(i, j, err));
    }
  }
  EXPECT_EQ(3u, h.getDimension());
}

// An index pair outside the matrix is an error and writes nothing, also
// when the index would wrap around to a valid one in the stored matrix's
// narrower index type.
TEST_F(HessianTest, IndicesOutsideTheMatrix) {
  struct Case {
    unsigned long n;
    unsigned long i;
    unsigned long j;
    bool add;
    std::string text;
  };
  // With a 32-bit unsigned int and a 64-bit unsigned long this is 2^32, which truncates to 0.
  // Unchecked, (wraps, 0) would then land on (0, 0) and (1, wraps + 1) on (1, 1).
  const unsigned long wraps = 1ul + std::numeric_limits<unsigned int>::max();
  // The number after the equals sign is the packed position i(i+1)/2 + j, with i the larger index:
  // (0, 3) gives 6 and (3, 3) gives 9, both past the positions 0 to 5 of n = 3. For rows with an
  // empty text only the presence of an error is checked.
  const Case cases[] = {
      {3, 0, 3, false, "Error: index(0,3)=6 size=6"},
      {3, 3, 0, false, "Error: index(3,0)=6 size=6"},
      {3, 3, 3, true, "Error: index(3,3)=9 size=6"},
      {0, 0, 0, false, "Error: index(0,0)=0 size=0"},
      {3, wraps, 0, false, ""},
      {3, 1, wraps + 1, true, ""},
  };
  for (const Case& c : cases) {
    ScreenConnection connection;
    trHessian h(c.n);
    if (c.add) {
      h.addElement(c.i, c.j, 7.0, err);
    } else {
      h.setElement(c.i, c.j, 7.0, err);
    }
    ASSERT_NE(nullptr, err) << c.i << "," << c.j;
    if (!c.text.empty()) {
      EXPECT_EQ(c.text, errorText());
      EXPECT_EQ(2, connection.screen.count(c.text));
    }
    clearError();
    for (unsigned long i = 0; i < c.n; ++i) {
      for (unsigned long j = 0; j < c.n; ++j) {
        EXPECT_EQ(0.0, h.getElement(i, j, err));
      }
    }
    // Reading outside the matrix answers 0 but stores an error too, which has to be cleared again.
    EXPECT_EQ(0.0, h.getElement(c.i, c.j, err));
    EXPECT_NE(nullptr, err);
    clearError();
  }
  // A pending error: one warning, nothing written, the same error kept.
  ScreenConnection connection;
  trHessian h(2);
  err = new qelErrMiscError("pending");
  qelError* pending = err;
  h.setElement(0, 0, 1.0, err);
  h.addElement(0, 0, 1.0, err);
  EXPECT_EQ(pending, err);
  EXPECT_EQ(2, connection.screen.count("Error: pending"));
  clearError();
  EXPECT_EQ(0.0, h.getElement(0, 0, err));
}

TEST_F(HessianTest, CopyIsIndependent) {
  trHessian h = numbered(3);
  // Variable 1 is at a bound, so h has built a smaller matrix before it is copied.
  ASSERT_NE(nullptr, h.getReducedHessian({F, L, F}, err));
  trHessian copy(h);
  copy.setElement(0, 0, -1.0, err);
  EXPECT_EQ(1.0, h.getElement(0, 0, err));
  EXPECT_EQ(21.0, copy.getElement(2, 0, err));
  // The copy starts without a reduced Hessian of its own: its first
  // reduction with every variable free answers the copy itself.
  EXPECT_EQ(&copy, copy.getReducedHessian({F, F, F}, err));
}

TEST_F(HessianTest, ReductionToTheFreeVariables) {
  trHessian h = numbered(4);
  EXPECT_EQ(&h, h.getReducedHessian({F, F, F, F}, err));
  EXPECT_EQ(&h, h.getReduced({F, F, F, F}, err));

  // Variables 0 and 2 stay, so index 1 of the result stands for index 2 of h. The reduced matrix
  // is [[1, 21], [21, 23]], and its product with (1, 1) is (22, 44).
  trHessian* r = h.getReducedHessian({F, L, F, U}, err);
  ASSERT_NE(nullptr, r);
  ASSERT_NE(&h, r);
  ASSERT_EQ(2u, r->getDimension());
  EXPECT_EQ(h.getElement(0, 0, err), r->getElement(0, 0, err));
  EXPECT_EQ(h.getElement(2, 0, err), r->getElement(1, 0, err));
  EXPECT_EQ(h.getElement(0, 2, err), r->getElement(0, 1, err));
  EXPECT_EQ(h.getElement(2, 2, err), r->getElement(1, 1, err));
  EXPECT_EQ((trVector{1.0 + 21.0, 21.0 + 23.0}), (*r)(trVector{1.0, 1.0}, err));

  // Lower and upper bounds drop a variable alike.
  trMatrixVector* viaOperator = h.getReduced({U, F, F, L}, err);
  ASSERT_NE(nullptr, viaOperator);
  trHessian* r2 = dynamic_cast<trHessian*>(viaOperator);
  ASSERT_NE(nullptr, r2);
  EXPECT_EQ(2u, r2->getDimension());
  EXPECT_EQ(h.getElement(2, 1, err), r2->getElement(1, 0, err));

  // With no free variable the answer is a matrix of dimension 0; null is what the size mismatches
  // below return.
  trHessian* none = h.getReducedHessian({L, L, U, U}, err);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0u, none->getDimension());
  ASSERT_EQ(NULL, err);

  EXPECT_EQ(NULL, h.getReducedHessian({F, F, F}, err));
  EXPECT_EQ("Error: Incompatibility between matrix size ( 4) and status size ( 3)",
            errorText());
  clearError();
  EXPECT_EQ(NULL, h.getReduced({F, F, F, F, F}, err));
  EXPECT_EQ("Error: Incompatibility between matrix size ( 4) and status size ( 5)",
            errorText());
  clearError();

  trHessian empty(0);
  EXPECT_EQ(&empty, empty.getReducedHessian({}, err));
}

TEST_F(HessianTest, ScaledSum) {
  const qelReal alphas[] = {1.0, -1.0, 2.5, 0.0};
  for (qelReal alpha : alphas) {
    trHessian a = numbered(3);
    trHessian b(3);
    b.setElement(0, 0, 2.0, err);
    b.setElement(2, 1, -4.0, err);
    a.add(alpha, b, err);
    ASSERT_EQ(NULL, err);
    // For alpha = 2.5 this is 1 + 5 = 6 and the next element is 22 - 10 = 12, while (1, 0) stays
    // 11 because b is 0 there.
    EXPECT_EQ(1.0 + alpha * 2.0, a.getElement(0, 0, err)) << alpha;
    EXPECT_EQ(22.0 - alpha * 4.0, a.getElement(1, 2, err)) << alpha;
    EXPECT_EQ(11.0, a.getElement(1, 0, err)) << alpha;
    EXPECT_EQ(2.0, b.getElement(0, 0, err));
  }
  // Added to itself: every element times 1 + alpha.
  trHessian self = numbered(2);
  // Source and target are the same storage, so each element must be read before it is overwritten:
  // 12 + 0.5 * 12 = 18.
  self.add(0.5, self, err);
  EXPECT_EQ(1.5 * 12.0, self.getElement(1, 1, err));

  trHessian nan = numbered(2);
  nan.add(std::numeric_limits<qelReal>::quiet_NaN(), numbered(2), err);
  EXPECT_TRUE(std::isnan(nan.getElement(1, 0, err)));

  trHessian four = numbered(4);
  four.add(1.0, numbered(3), err);
  EXPECT_EQ("Error: Cannot add a 4x4 matrix with a 3x3 matrix", errorText());
  clearError();
  // The sizes are compared before any addition, so the refused sum leaves this element at 1.
  EXPECT_EQ(1.0, four.getElement(0, 0, err));

  trHessian zero(0);
  zero.add(2.0, trHessian(0), err);
  EXPECT_EQ(NULL, err);
}

TEST_F(HessianTest, DenseCopy) {
  trHessian h(3);
  h.setElement(2, 0, 5.0, err);
  qelMyMatrix dense = h.getMatrixForLinAlgPackage(err);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(3u, dense.nRows);
  ASSERT_EQ(3u, dense.nCols);
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      const bool pair = (i == 2 && j == 0) || (i == 0 && j == 2);
      EXPECT_EQ(pair ? 5.0 : 0.0, dense.rowPtr[i][j]) << i << "," << j;
    }
  }
  // A later write to h must not reach the dense matrix, which holds its own values.
  h.setElement(0, 0, 9.0, err);
  EXPECT_EQ(0.0, dense.rowPtr[0][0]);

  err = new qelErrMiscError("pending");
  qelMyMatrix none = h.getMatrixForLinAlgPackage(err);
  EXPECT_EQ(0u, none.nRows);
  EXPECT_EQ(0u, none.nCols);
}

// The preconditioner applies (A + E)^-1, E = 0 for a positive definite A,
// and leaves the Hessian as it was.
TEST_F(HessianTest, Preconditioner) {
  struct Case {
    qelReal a00, a10, a11;
    trVector v;
    trVector expected;
  };
  // The second matrix, [[2, 1], [1, 3]], has determinant 5, so its inverse takes (1, 2) to ((3 -
  // 2)/5, (-1 + 4)/5) = (0.2, 0.6).
  const Case cases[] = {
      {4.0, 0.0, 9.0, {1.0, 2.0}, {0.25, 2.0 / 9.0}},
      {2.0, 1.0, 3.0, {1.0, 2.0}, {0.2, 0.6}},
  };
  for (const Case& c : cases) {
    trHessian h(2);
    h.setElement(0, 0, c.a00, err);
    h.setElement(1, 0, c.a10, err);
    h.setElement(1, 1, c.a11, err);
    // Each call makes a new object that the caller has to delete, so the two pointers must differ.
    std::unique_ptr<trPrecond> p(h.createPreconditionner(err));
    std::unique_ptr<trPrecond> q(h.createPreconditionner(err));
    ASSERT_NE(nullptr, p);
    ASSERT_NE(p.get(), q.get());
    const trVector x = p->solve(&c.v, err);
    ASSERT_EQ(NULL, err) << errorText();
    ASSERT_EQ(2u, x.size());
    EXPECT_NEAR(c.expected[0], x[0], 1e-14);
    EXPECT_NEAR(c.expected[1], x[1], 1e-14);
    EXPECT_EQ(c.a10, h.getElement(0, 1, err));
    EXPECT_EQ(c.a00, h.getElement(0, 0, err));
  }
  trHessian h(2);
  err = new qelErrMiscError("pending");
  EXPECT_EQ(NULL, h.createPreconditionner(err));
  EXPECT_EQ("Error: pending", errorText());
}

// The order of calls matters: correctForSingularity records the null space, updatePenalty measures
// a step against it and sets the penalty, and the next correctForSingularity applies that penalty.
TEST_F(HessianTest, SingularityPenalty) {
  trHessian h(2);
  // The correction is written into h itself, so diag(1, 0) is restored before the next round;
  // otherwise the raised (1, 1) would leave no null space to find.
  auto refill = [&]() {
    h.setToZero();
    h.setElement(0, 0, 1.0, err);
  };
  refill();
  // The penalty starts at 0: the null space is recorded, nothing added.
  EXPECT_EQ(qelFALSE, h.correctForSingularity(err));
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(0.0, h.getElement(1, 1, err));

  // A step outside the null space sets the penalty to 1.
  h.updatePenalty(trVector{1.0, 0.0}, err);
  refill();
  EXPECT_EQ(qelTRUE, h.correctForSingularity(err));
  // The penalty times the projector onto the null space, here diag(0, 1), is added: 0 + 1 at (1,
  // 1) and nothing elsewhere.
  EXPECT_NEAR(1.0, h.getElement(1, 1, err), 1e-12);
  EXPECT_NEAR(0.0, h.getElement(1, 0, err), 1e-12);
  EXPECT_EQ(1.0, h.getElement(0, 0, err));

  // A step along it (|Qs|^2 = 1e-4) multiplies the penalty by 10.
  h.updatePenalty(trVector{0.0, 0.01}, err);
  refill();
  EXPECT_EQ(qelTRUE, h.correctForSingularity(err));
  EXPECT_NEAR(10.0, h.getElement(1, 1, err), 1e-10);
  ASSERT_EQ(NULL, err);

  h.updatePenalty(trVector{0.0, 0.01, 0.0}, err);
  EXPECT_EQ("Error: Incompatible size 3 and 2", errorText());
  clearError();

  // A full-rank Hessian is left alone.
  trHessian full(2);
  full.setElement(0, 0, 2.0, err);
  full.setElement(1, 1, 3.0, err);
  EXPECT_EQ(qelFALSE, full.correctForSingularity(err));
  // The step has three entries for a matrix of dimension 2, yet no error follows: a full-rank
  // matrix has no null space to project the step on.
  full.updatePenalty(trVector{1.0, 2.0, 3.0}, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(3.0, full.getElement(1, 1, err));
}
