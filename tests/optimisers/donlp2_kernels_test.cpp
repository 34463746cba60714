// Matrix and vector kernels and working-set factor updates of the DONLP2
// solver, checked against hand calculations and against the algebraic
// properties the factors must keep (R^T R, Q R, J^T n = R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/textHelpers.h"
#include "qelDonlp2State.h"

namespace {

// The state is built on the heap and value-initialised. The tests below set mostly the nonzero
// entries and read the others as 0, so a new state has to start zeroed.
std::unique_ptr<qelDonlp2State> newState() {
  return std::unique_ptr<qelDonlp2State>(new qelDonlp2State());
}

void identityFactor(qelDonlp2State& s, int n) {
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) s.a[i][j] = (i == j) ? 1.0 : 0.0;
    s.perm[i] = i;
    s.perm1[i] = i;
  }
}

TEST(Donlp2Kernels, ScalarProductsAndNorms) {
  // The vectors are 1-based: element 0 is padding and takes no part in the products.
  double a[4] = {0, 1, 2, 3};
  double b[4] = {0, 4, 5, 6};
  // A lower index above the upper one is an empty sum and gives 0. The range 2..3 below gives 2 *
  // 5 + 3 * 6 = 28.
  EXPECT_EQ(o8sc1(3, 2, a, b), 0.0);
  EXPECT_EQ(o8sc1(1, 3, a, b), 32.0);
  EXPECT_EQ(o8sc1(2, 3, a, b), 28.0);

  auto s = newState();
  s->gres[1][2] = 1.0;
  s->gres[2][2] = 2.0;
  s->a[2][1] = 7.0;
  s->a[2][2] = 8.0;
  EXPECT_EQ(o8sc3(2, 1, 2, s->gres, b), 0.0);
  // Runs down column 2 of gres: 1 * 4 + 2 * 5 = 14. The next call runs along row 2 of a instead,
  // and the last one down column 1 of a, where a[1][1] is 0 and only 7 * 5 remains.
  EXPECT_EQ(o8sc3(1, 2, 2, s->gres, b), 14.0);
  EXPECT_EQ(o8sc2(1, 2, 2, s->a, b), 7.0 * 4.0 + 8.0 * 5.0);
  EXPECT_EQ(o8sc3_(1, 2, 1, s->a, b), 7.0 * 5.0);

  struct Case {
    std::vector<double> x;
    int nl, nm;
    double norm;
  };
  // The rows cover an empty range, a zero vector, mixed signs, entries whose squares would
  // overflow a double (1e300 squared), and a range from 2 that must skip the leading 9.
  const Case cases[] = {
      {{0, 3, 4}, 2, 1, 0.0},
      {{0, 0, 0}, 1, 2, 0.0},
      {{0, 3, 4}, 1, 2, 5.0},
      {{0, -3, 4}, 1, 2, 5.0},
      {{0, 1e300, 1e300}, 1, 2, std::sqrt(2.0) * 1e300},
      {{0, 9, 3, 4}, 2, 3, 5.0},
  };
  for (const Case& c : cases) {
    // The error is taken relative to the expected norm, since 1e-15 absolute would mean nothing at
    // 1e300. An expected norm of 0 is replaced by 1 as the divisor.
    EXPECT_NEAR(o8vecn(c.nl, c.nm, c.x.data()) / (c.norm == 0 ? 1 : c.norm),
                c.norm == 0 ? 0.0 : 1.0, 1e-15);
  }
  // The index 4 picks the overflow row by its position, so it must follow that row if the table is
  // reordered.
  EXPECT_TRUE(std::isfinite(o8vecn(1, 2, cases[4].x.data())));

  EXPECT_EQ(o8dsq1(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(o8dsq1(-3, 3), 3.0 * std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(o8dsq1(3, -4), 5.0);
  EXPECT_DOUBLE_EQ(o8dsq1(1e300, 1e300) / 1e300, std::sqrt(2.0));
}

TEST(Donlp2Kernels, TriangularSolvesWithTheFactor) {
  auto s = newState();
  // R = [[2, 1], [0, 3]].
  s->a[1][1] = 2;
  s->a[1][2] = 1;
  s->a[2][2] = 3;
  s->a[2][1] = 99;  // below the diagonal: must be ignored
  double b[3] = {0, 5, 6};
  double y[3];
  double yl;
  // Back substitution: y2 = 6 / 3 = 2, then y1 = (5 - 1 * 2) / 2 = 1.5. The value returned in yl
  // is the squared length of y, not the length.
  o8rght(s->a, b, y, &yl, 2);  // R y = b
  EXPECT_DOUBLE_EQ(y[2], 2.0);
  EXPECT_DOUBLE_EQ(y[1], 1.5);
  EXPECT_DOUBLE_EQ(yl, 4.0 + 2.25);
  // Forward substitution with the transpose: y1 = 5 / 2 = 2.5, then y2 = (6 - 1 * 2.5) / 3.
  o8left(s->a, b, y, &yl, 2);  // R^T y = b
  EXPECT_DOUBLE_EQ(y[1], 2.5);
  EXPECT_DOUBLE_EQ(y[2], 3.5 / 3.0);
  // In place: b and y the same vector.
  double c[3] = {0, 5, 6};
  o8left(s->a, c, c, &yl, 2);
  EXPECT_DOUBLE_EQ(c[1], 2.5);
  EXPECT_DOUBLE_EQ(c[2], 3.5 / 3.0);
  double e[3] = {0, 5, 6};
  o8rght(s->a, e, e, &yl, 2);
  EXPECT_DOUBLE_EQ(e[1], 1.5);
  EXPECT_DOUBLE_EQ(e[2], 2.0);
}

// R^T R of an upper triangular factor of order n.
std::vector<double> gram(const double r[][donlp2NX], int n) {
  // The result is 0-based and row by row, element (i, j) at (i - 1) * n + j - 1. The inner sum
  // stops at min(i, j), so whatever a caller keeps below the diagonal does not enter the product.
  std::vector<double> g(n * n, 0.0);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      for (int k = 1; k <= std::min(i, j); k++) g[(i - 1) * n + j - 1] += r[k][i] * r[k][j];
  return g;
}

TEST(Donlp2Kernels, FactorUpdateTable) {
  struct Case {
    double z1, z2, y1, y2;
    double r11, r22;
    int fail;
  };
  // Starting from R = I, the update adds z z^T and subtracts y y^T. With z = e1 the first diagonal
  // entry of R^T R becomes 1 + 1 = 2; with y1 = 0.5 it becomes 1 - 0.25 = 0.75. With y1 = 1 it
  // would be 0, which is no longer positive definite: fail is set and the factor keeps its old
  // values.
  const Case cases[] = {
      {0, 0, 0, 0, 1, 1, 0},
      {1, 0, 0, 0, std::sqrt(2.0), 1, 0},
      {0, 0, 0.5, 0, std::sqrt(0.75), 1, 0},
      {0, 0, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    auto s = newState();
    identityFactor(*s, 2);
    s->a[2][1] = -7.5;  // caller's value on the subdiagonal
    double z[3] = {0, c.z1, c.z2};
    double y[3] = {0, c.y1, c.y2};
    // The starting value -1 is neither of the two results, so the check also shows that o8upd sets
    // the flag itself.
    int fail = -1;
    o8upd(s->a, z, y, 2, &fail);
    EXPECT_EQ(fail, c.fail);
    // Only magnitudes are compared, because changing the sign of a whole row of R leaves R^T R the
    // same.
    EXPECT_NEAR(std::fabs(s->a[1][1]), c.r11, 1e-15);
    EXPECT_NEAR(std::fabs(s->a[2][2]), c.r22, 1e-15);
    EXPECT_NEAR(s->a[1][2], 0.0, 1e-15);
    EXPECT_EQ(s->a[2][1], -7.5);
  }
}

TEST(Donlp2Kernels, FactorUpdateKeepsTheQuasiNewtonMatrix) {
  const int n = 4;
  auto s = newState();
  const double r0[n][n] = {{2, 0.5, -1, 0.3}, {0, 1.5, 0.2, 0.1}, {0, 0, 3, -0.4}, {0, 0, 0, 1.2}};
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) s->a[i][j] = r0[i - 1][j - 1];
  // Distinct marks on the first subdiagonal, 11, 12 and 13, show at the end that each entry is
  // back in its own place.
  for (int i = 1; i < n; i++) s->a[i + 1][i] = 10.0 + i;
  const double z[n + 1] = {0, 0.7, -0.2, 1.1, 0.4};
  const double y[n + 1] = {0, 0.3, 0.5, -0.1, 0.2};
  // The expected matrix has to be formed before o8upd, which overwrites the factor in place.
  std::vector<double> expected = gram(s->a, n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      expected[(i - 1) * n + j - 1] += z[i] * z[j] - y[i] * y[j];
  int fail = -1;
  o8upd(s->a, z, y, n, &fail);
  EXPECT_EQ(fail, 0);
  const std::vector<double> got = gram(s->a, n);
  for (int k = 0; k < n * n; k++) EXPECT_NEAR(got[k], expected[k], 1e-12);
  for (int i = 1; i < n; i++) EXPECT_EQ(s->a[i + 1][i], 10.0 + i);
  // Entries two or more places below the diagonal started at 0 and must not pick up fill from the
  // update.
  for (int i = 3; i <= n; i++)
    for (int j = 1; j <= i - 2; j++) EXPECT_EQ(s->a[i][j], 0.0);
}

TEST(Donlp2Kernels, DecompositionOfOneGradient) {
  auto s = newState();
  s->n = 2;
  s->rho = 1e-6;
  identityFactor(*s, 2);
  s->DONLP2alist[0] = 1;
  s->DONLP2alist[1] = 1;
  s->gres[1][1] = 3;
  s->gres[2][1] = 4;
  s->o8dec(1, 1);
  // The gradient (3, 4) has length 5, hence the scale 0.2 and the scaled column (0.6, 0.8) of
  // length 1. The diagonal gets the sign opposite to 0.6, so the reflection vector is (0.6 + 1,
  // 0.8) without cancellation, and its factor is 2 / (1.6^2 + 0.8^2) = 0.625.
  EXPECT_EQ(s->rank, 1);
  EXPECT_DOUBLE_EQ(s->cscal[1], 0.2);
  EXPECT_DOUBLE_EQ(s->colle[1], 1.0);
  EXPECT_DOUBLE_EQ(s->diag[1], -1.0);
  EXPECT_DOUBLE_EQ(s->betaq[1], 0.625);
  EXPECT_DOUBLE_EQ(s->qr[1][1], 1.6);
  EXPECT_DOUBLE_EQ(s->qr[2][1], 0.8);
  EXPECT_EQ(s->perm1[1], 1);
  EXPECT_EQ(s->perm1[2], 2);

  // Solves with the decomposition: R = (-1), scale 0.2.
  double b[2] = {0, 2};
  double xx[2];
  // Both solves come to 2 * 0.2 / (-1) = -0.4. With a single column the plain and the transposed
  // system coincide.
  s->o8sol(1, 1, b, xx);
  EXPECT_DOUBLE_EQ(xx[1], -0.4);
  s->o8solt(1, 1, b, xx);
  EXPECT_DOUBLE_EQ(xx[1], -0.4);

  // An empty range changes nothing.
  s->o8dec(5, 4);
  EXPECT_EQ(s->rank, 1);
  EXPECT_DOUBLE_EQ(s->qr[1][1], 1.6);
}

// Checks that the reflections of the decomposition turn each scaled,
// transformed binding gradient into its column of R.
void expectHouseholderQr(const qelDonlp2State& s, int ncol) {
  const int n = s.n;
  for (int i = 1; i <= s.rank; i++) {
    // Column i of R belongs to position colno[i] of the working set, because pivoting may take the
    // columns in another order. The scale and the constraint number are looked up by that
    // position, not by i.
    const int pos = s.colno[i];
    double g[donlp2NX], t[donlp2NX], c[donlp2NX], out[donlp2NX], yl;
    for (int j = 1; j <= n; j++) g[j] = s.gres[j][s.DONLP2alist[pos]];
    // Repeats the preparation of a column: solve with R^T of the quasi-Newton factor, reorder by
    // perm, then scale. The reflections have to act on exactly this vector to give the column of
    // R.
    o8left(s.a, g, t, &yl, n);
    for (int j = 1; j <= n; j++) c[j] = t[s.perm[j]] * s.cscal[pos];
    o8ht(1, 0, 1, s.rank, n, s.qr, s.betaq, c, out);
    // Only the part above the diagonal is read from qr. The diagonal of R is kept in diag, since
    // qr[i][i] holds the first entry of the reflection vector.
    for (int k = 1; k < i; k++) EXPECT_NEAR(out[k], s.qr[k][i], 1e-12);
    EXPECT_NEAR(out[i], s.diag[i], 1e-12);
    for (int k = i + 1; k <= n; k++) EXPECT_NEAR(out[k], 0.0, 1e-12);
  }
  (void)ncol;
}

TEST(Donlp2Kernels, DecompositionPivotsAndRank) {
  // Column 1 = e1; after its reflection column 2 keeps the squared length
  // rest2 and column 3 keeps 0.9: column 2 is the pivot of step 2 only when
  // rest2 >= 0.9 / 3.
  struct Case {
    double rest2;
    int secondPivot;
  };
  // The threshold is 0.9 / 3 = 0.3: with 0.2 column 2 falls short and column 3 is taken, while 0.4
  // is enough to keep column 2 although column 3 is longer.
  const Case cases[] = {{0.2, 3}, {0.4, 2}};
  for (const Case& c : cases) {
    auto s = newState();
    s->n = 3;
    s->rho = 1e-6;
    identityFactor(*s, 3);
    s->DONLP2alist[0] = 3;
    for (int i = 1; i <= 3; i++) s->DONLP2alist[i] = i;
    s->gres[1][1] = 1;
    // Each of the three columns has length 1, so the scaling does not disturb the squared lengths
    // chosen here.
    s->gres[1][2] = std::sqrt(1 - c.rest2);
    s->gres[2][2] = std::sqrt(c.rest2);
    s->gres[1][3] = std::sqrt(0.1);
    s->gres[3][3] = std::sqrt(0.9);
    s->o8dec(1, 3);
    EXPECT_EQ(s->rank, 3);
    EXPECT_EQ(s->colno[1], 1);
    EXPECT_EQ(s->colno[2], c.secondPivot);
    expectHouseholderQr(*s, 3);
    for (int i = 1; i <= 3; i++) EXPECT_GT(std::fabs(s->diag[i]), s->rho);
  }

  // A zero gradient and a dependent one: rank 1, the zero column is not
  // taken while the other has length, the rest is zeroed.
  auto s = newState();
  s->n = 2;
  s->rho = 1e-6;
  identityFactor(*s, 2);
  s->DONLP2alist[0] = 3;
  for (int i = 1; i <= 3; i++) s->DONLP2alist[i] = i;
  s->gres[1][2] = 2;
  s->gres[2][2] = 1;
  s->gres[1][3] = -4;
  s->gres[2][3] = -2;
  s->o8dec(1, 3);
  // A zero gradient gets the scale 1, as the reciprocal of its length does not exist.
  EXPECT_EQ(s->cscal[1], 1.0);
  EXPECT_EQ(s->rank, 1);
  EXPECT_EQ(s->colno[1], 2);
  // Column 3 is -2 times column 2, so after one reflection nothing is left of it below the first
  // row, and the remaining lengths are set to exactly 0.
  for (int j = 2; j <= 3; j++) {
    EXPECT_EQ(s->colle[j], 0.0);
    EXPECT_EQ(s->qr[2][j], 0.0);
  }
  expectHouseholderQr(*s, 3);
}

TEST(Donlp2Kernels, DecompositionAppendsColumns) {
  // Decomposing positions 1..2 at once or 1 then 2 gives the same factor,
  // with a non-identity quasi-Newton factor.
  auto build = [](qelDonlp2State& s) {
    s.n = 3;
    s.rho = 1e-6;
    identityFactor(s, 3);
    s.a[1][1] = 2;
    s.a[1][2] = 0.5;
    s.a[2][3] = -0.3;
    s.a[3][3] = 1.5;
    s.DONLP2alist[0] = 2;
    s.DONLP2alist[1] = 1;
    s.DONLP2alist[2] = 2;
    const double g[3][2] = {{1, 0.3}, {2, -1}, {0.5, 2}};
    for (int i = 1; i <= 3; i++)
      for (int j = 1; j <= 2; j++) s.gres[i][j] = g[i - 1][j - 1];
  };
  auto whole = newState();
  build(*whole);
  whole->o8dec(1, 2);
  auto split = newState();
  build(*split);
  split->o8dec(1, 1);
  // The second call has to apply the reflection of the first to the new column and carry the rank
  // on from 1 to 2.
  split->o8dec(2, 2);
  ASSERT_EQ(split->rank, 2);
  expectHouseholderQr(*split, 2);
  // The split run cannot exchange columns between its two calls. The entries below are comparable
  // only if the run in one call kept the same order.
  ASSERT_EQ(whole->colno[2], 2);
  for (int i = 1; i <= 2; i++) {
    EXPECT_NEAR(split->diag[i], whole->diag[i], 1e-12);
    EXPECT_NEAR(split->qr[1][2], whole->qr[1][2], 1e-12);
  }
}

TEST(Donlp2Kernels, HouseholderCopiesOutsideItsRange) {
  auto s = newState();
  s->qr[1][1] = 1;
  // With this factor a reflection applied by mistake would turn the first component into 1 - 1 =
  // 0. The empty range 2..1 must therefore leave c[1] at 1.
  s->betaq[1] = 1;
  double b[3] = {0, 1, 2};
  double c[3] = {0, 0, 0};
  o8ht(1, 0, 2, 1, 2, s->qr, s->betaq, b, c);
  EXPECT_EQ(c[1], 1.0);
  EXPECT_EQ(c[2], 2.0);
  // Here the range is not empty, but reflection 3 starts beyond the vector length 2 and must also
  // have no effect.
  o8ht(1, 0, 3, 3, 2, s->qr, s->betaq, b, c);
  EXPECT_EQ(c[2], 2.0);
  // H = I - 2 e1 e1^T flips the first component, in either order.
  s->betaq[1] = 2;
  o8ht(-1, 0, 1, 1, 2, s->qr, s->betaq, b, c);
  EXPECT_EQ(c[1], -1.0);
  EXPECT_EQ(c[2], 2.0);
}

TEST(Donlp2Kernels, GradientOfTheLagrangian) {
  auto s = newState();
  s->n = 2;
  s->nh = 1;
  s->scf = 2;
  s->gradf[1] = 1;
  s->gradf[2] = -1;
  s->DONLP2alist[0] = 3;
  s->DONLP2alist[1] = 1;
  s->DONLP2alist[2] = 2;
  s->DONLP2alist[3] = 3;
  s->u[1] = -0.5;  // equality: counted whatever its sign
  s->u[2] = 3;     // inequality with positive multiplier
  s->u[3] = -4;    // inequality with negative multiplier: left out
  for (int j = 1; j <= 3; j++) {
    s->gres[1][j] = j;
    s->gres[2][j] = 10 * j;
  }
  double gphi[3];
  s->o8egph(gphi);
  // The sum is scf * gradf minus u times the gradient for each counted constraint: 2 + 0.5 - 6 =
  // -3.5. Counting the third one as well would add 4 * 3 = 12.
  EXPECT_DOUBLE_EQ(gphi[1], 2 + 0.5 * 1 - 3 * 2);
  EXPECT_DOUBLE_EQ(gphi[2], -2 + 0.5 * 10 - 3 * 20);
}

TEST(Donlp2Kernels, MatrixPrintingInBlocksOfFour) {
  auto s = newState();
  for (int j = 1; j <= 5; j++) s->gres[1][j] = j;
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  o8mdru(s->gres, 1, 5, "gradients of constraints", f, 1);
  // The text must be read before fclose, because a file from tmpfile is deleted when it is closed.
  const std::string text = testtext::contents(f);
  std::fclose(f);
  std::string expected = "\n" + std::string(16, ' ') + "gradients of constraints\n";
  expected += "\nrow/column      " + std::string("  1      ") + "        2      " +
              "        3      " + "        4      \n";
  expected += "      1        1.0000000      2.0000000      3.0000000      4.0000000 \n";
  expected += "\nrow/column        5      \n";
  expected += "      1        5.0000000 \n";
  EXPECT_EQ(text, expected);
}

// J^T n_k must equal column k of R (zero below the diagonal) for every
// normal of the working set; J must stay orthogonal (QP Hessian = I here).
void expectWorkingSetFactors(const qelDonlp2State& s, const std::vector<std::vector<double>>& normals) {
  const int nd = s.ndual;
  for (int i = 1; i <= nd; i++)
    for (int j = 1; j <= nd; j++) {
      double dot = 0;
      for (int k = 1; k <= nd; k++) dot += s.xj[k][i] * s.xj[k][j];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
    }
  // The caller lists the normals in working-set order, so that entry c - 1 matches column c of R.
  // A different count would make the loop below compare the wrong columns.
  ASSERT_EQ(static_cast<int>(normals.size()), s.iq);
  for (int c = 1; c <= s.iq; c++)
    for (int i = 1; i <= nd; i++) {
      double proj = 0;
      for (int k = 1; k <= nd; k++) proj += s.xj[k][i] * normals[c - 1][k];
      EXPECT_NEAR(proj, i <= c ? s.r[i][c] : 0.0, 1e-12);
    }
}

TEST(Donlp2WorkingSet, AddAndDropKeepTheFactors) {
  auto s = newState();
  s->ndual = 3;
  s->iq = 0;
  // With the identity as Hessian and an empty working set, J starts as the identity too.
  for (int i = 1; i <= 3; i++) s->xj[i][i] = 1.0;
  const std::vector<std::vector<double>> normals = {
      {0, 1, 2, 2}, {0, 0, 1, -1}, {0, 3, 0, 1}};
  int ai[8] = {0};
  double z[4];
  for (int k = 0; k < 3; k++) {
    for (int i = 1; i <= 3; i++) s->np[i] = normals[k][i];
    // The normal must be in np before this call. The addition that follows takes no arguments and
    // works from the state alone.
    s->o8zup(z);
    if (k == 0) {
      // The primal direction of the first normal with G = I is the normal.
      for (int i = 1; i <= 3; i++) EXPECT_NEAR(z[i], normals[0][i], 1e-12);
    }
    s->o8adcd();
    // o8adcd has already raised iq, so iq is the position of the constraint just added. The
    // numbers 10, 11 and 12 differ from the positions to keep the two apart.
    ai[s->iq] = 10 + k;
    expectWorkingSetFactors(*s, std::vector<std::vector<double>>(normals.begin(), normals.begin() + k + 1));
  }
  // Full working set: no primal direction is left.
  for (int i = 1; i <= 3; i++) s->np[i] = 1.0;
  // Three independent normals span the whole space, so the direction must be exactly 0 and not
  // just small.
  s->o8zup(z);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(z[i], 0.0);
  double rv[4];
  // o8rup solves R rv = ddual, which is checked by multiplying back. The sum starts at j = i
  // because R is upper triangular.
  s->o8rup(rv);
  for (int i = 1; i <= 3; i++) {
    double back = 0;
    for (int j = i; j <= 3; j++) back += s->r[i][j] * rv[j];
    EXPECT_NEAR(back, s->ddual[i], 1e-12);
  }

  // Drop the first constraint: the others move up and stay factored.
  s->ud1[1] = 1;
  s->ud1[2] = 2;
  s->ud1[3] = 3;
  s->ud1[4] = 4;
  // Slot iq + 1 = 4 lies just past the working set, yet its number and multiplier must move down
  // with the others.
  ai[4] = 99;
  // The second argument is the constraint number, not its position; 10 is found at position 1.
  // Removing the first column of R leaves entries below the diagonal, so R has to be made
  // triangular again and J changed to match.
  s->o8dlcd(ai, 10);
  EXPECT_EQ(s->iq, 2);
  EXPECT_EQ(ai[1], 11);
  EXPECT_EQ(ai[2], 12);
  EXPECT_EQ(ai[3], 99);
  EXPECT_EQ(ai[4], 0);
  EXPECT_EQ(s->ud1[1], 2);
  EXPECT_EQ(s->ud1[3], 4);
  expectWorkingSetFactors(*s, {normals[1], normals[2]});
  // rnorm and rlow are the largest and smallest magnitudes on the diagonal of R, and must be
  // renewed after a deletion. For an empty working set both go back to 1, as checked at the end.
  double hi = 0, lo = 1e300;
  for (int i = 1; i <= 2; i++) {
    hi = std::fmax(hi, std::fabs(s->r[i][i]));
    lo = std::fmin(lo, std::fabs(s->r[i][i]));
  }
  EXPECT_EQ(s->rnorm, hi);
  EXPECT_EQ(s->rlow, lo);

  // Drop the last, then the only one left.
  s->o8dlcd(ai, 12);
  expectWorkingSetFactors(*s, {normals[1]});
  s->o8dlcd(ai, 11);
  EXPECT_EQ(s->iq, 0);
  EXPECT_EQ(s->rnorm, 1.0);
  EXPECT_EQ(s->rlow, 1.0);
}

TEST(Donlp2WorkingSet, InverseOfTheFactor) {
  auto s = newState();
  const int n = 3, ndual = 5;
  const double r0[n][n] = {{2, 1, -1}, {0, 4, 0.5}, {0, 0, 0.5}};
  for (int i = 1; i <= n; i++)
    for (int j = i; j <= n; j++) s->a[i][j] = r0[i - 1][j - 1];
  o8rinv(n, s->a, ndual, s->xj);
  // The inverse of order 3 goes into the lower right corner of the 5 by 5 matrix, rows and columns
  // 3 to 5. The first two diagonal entries, outside that block, must stay 0.
  const int incr = ndual - n;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      double p = 0;
      for (int k = 1; k <= n; k++) p += s->a[i][k] * s->xj[incr + k][incr + j];
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-14);
    }
  for (int i = 1; i <= incr; i++) EXPECT_EQ(s->xj[i][i], 0.0);
}

}  // namespace
