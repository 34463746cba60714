// Matrix and vector kernels of the DONLP2 solver: scalar products, norms,
// Householder reflections, triangular solves with the decomposition of the
// binding gradients and with the quasi-Newton factor, the factor update and
// the decomposition itself. Indices run from 1.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qelDonlp2State.h"
#include "qelProcessExit.h"

// Both limits are included, and an empty range with j < i gives 0. The next three functions follow
// the same rule.
double o8sc1(int i, int j, const double* a, const double* b) {
  double s = 0.0;
  for (int k = i; k <= j; k++) s += a[k] * b[k];
  return s;
}

// Uses row j of the matrix, while the two functions below run down column j.
double o8sc2(int n, int m, int j, const double a[][donlp2NX], const double* b) {
  double s = 0.0;
  for (int i = n; i <= m; i++) s += a[j][i] * b[i];
  return s;
}

double o8sc3(int n, int m, int j, const double a[][donlp2NRESM], const double* b) {
  double s = 0.0;
  for (int i = n; i <= m; i++) s += a[i][j] * b[i];
  return s;
}

// Does the same as o8sc3 for the other array width, which is part of the parameter type in C++.
double o8sc3_(int n, int m, int j, const double a[][donlp2NX], const double* b) {
  double s = 0.0;
  for (int i = n; i <= m; i++) s += a[i][j] * b[i];
  return s;
}

// Dividing by the largest magnitude first keeps the squares from overflowing or vanishing: entries
// 3e200 and 4e200 give 5e200. Empty ranges and zero vectors return before the division.
double o8vecn(int nl, int nm, const double* x) {
  if (nm < nl) return 0.0;
  double xm = std::fabs(x[nl]);
  for (int i = nl + 1; i <= nm; i++) xm = std::fmax(xm, std::fabs(x[i]));
  if (xm == 0.0) return 0.0;
  double h = 0.0;
  for (int i = nl; i <= nm; i++) h += (x[i] / xm) * (x[i] / xm);
  return xm * std::sqrt(h);
}

// The length of the pair (a, b) without squaring large numbers: 3 and 4 give 4 * sqrt(1 + 0.5625)
// = 5. Two zeros reach the last line and give 0 without a division.
double o8dsq1(double a, double b) {
  double a1 = std::fabs(a);
  double b1 = std::fabs(b);
  if (a1 > b1) return a1 * std::sqrt(1.0 + (b1 / a1) * (b1 / a1));
  if (b1 > a1) return b1 * std::sqrt(1.0 + (a1 / b1) * (a1 / b1));
  return a1 * std::sqrt(2.0);
}

// Applies the reflections is1 to is2, whose vectors stand in the columns of a from row it + incr
// down. A negative id runs them backwards, which undoes a forward pass because each reflection is
// its own inverse. An empty range merely copies b to c.
void o8ht(int id, int incr, int is1, int is2, int m, const double a[][donlp2NRESM],
          const double* beta, const double* b, double* c) {
  for (int i = 1; i <= m; i++) c[i] = b[i];
  if (is1 > m || is2 < is1) return;
  const int count = is2 - is1 + 1;
  for (int step = 0; step < count; step++) {
    const int it = (id >= 0) ? is1 + step : is2 - step;
    const int j = it + incr;
    double sum = 0.0;
    for (int k = j; k <= m; k++) sum += a[k][it] * c[k];
    const double s = beta[it] * sum;
    for (int k = j; k <= m; k++) c[k] -= s * a[k][it];
  }
}

// Back substitution with the upper triangle, with the squared length of the solution in yl. b[i]
// is read before y[i] is written, so both may be the same array, as in o8stepSize. Diagonal
// entries must not be zero.
void o8rght(const double a[][donlp2NX], const double* b, double* y, double* yl, int n) {
  *yl = 0.0;
  for (int i = n; i >= 1; i--) {
    double h = b[i];
    for (int j = i + 1; j <= n; j++) h -= a[i][j] * y[j];
    h /= a[i][i];
    y[i] = h;
    *yl += h * h;
  }
}

// Forward substitution with the transpose of the same upper triangle, which is why a is read by
// columns. Again yl is a squared length.
void o8left(const double a[][donlp2NX], const double* b, double* y, double* yl, int n) {
  *yl = 0.0;
  for (int i = 1; i <= n; i++) {
    double h = b[i];
    for (int j = 1; j <= i - 1; j++) h -= a[j][i] * y[j];
    h /= a[i][i];
    y[i] = h;
    *yl += h * h;
  }
}

// Changes r so that the product of its transpose and r gains z times its transpose and loses y
// times its transpose. If the loss would end positive definiteness, fail is 1 and r contains the z
// part only.
void o8upd(double r[][donlp2NX], const double* z, const double* y, int n, int* fail) {
  if (n > donlp2MaxVariables) {
    std::fprintf(stderr, "o8upd wrong call\n");
    qelExitProcess(1);
  }
  double sdiag[donlp2NX], w[donlp2NX], rn1[donlp2NX];
  double wl;
  *fail = 0;
  // The rotations need the entries just below the diagonal as work space. Their contents are kept
  // here and put back at the end, also after a failure.
  for (int i = 1; i <= n - 1; i++) {
    sdiag[i] = r[i + 1][i];
    r[i + 1][i] = 0.0;
  }
  double zl = 0.0;
  for (int i = 1; i <= n; i++) zl += z[i] * z[i];
  if (zl != 0.0) {
    o8left(r, z, w, &wl, n);
    wl = std::sqrt(wl + 1.0);
    // Rotations that turn w into a multiple of the first unit vector make
    // r upper Hessenberg.
    for (int i = n; i >= 2; i--) {
      // Apart from saving work, this keeps the rotation length below from being zero.
      if (w[i] == 0.0) continue;
      const int i1 = i - 1;
      double ai = w[i1];
      double bi = w[i];
      w[i1] = o8dsq1(ai, bi);
      ai = ai / w[i1];
      bi = -bi / w[i1];
      r[i][i1] = bi * r[i1][i1];
      r[i1][i1] = ai * r[i1][i1];
      for (int j = i; j <= n; j++) {
        const double h = ai * r[i1][j] - bi * r[i][j];
        r[i][j] = bi * r[i1][j] + ai * r[i][j];
        r[i1][j] = h;
      }
    }
    // With w reduced to its first entry, adding z comes down to stretching the first row: w =
    // (0.6, 0.8) has length 1, so the factor is the root of 2.
    for (int j = 1; j <= n; j++) r[1][j] *= wl;
    // Back to upper triangular form.
    for (int i = 1; i <= n - 1; i++) {
      const int i1 = i + 1;
      double ai = r[i][i];
      double bi = -r[i1][i];
      const double h = o8dsq1(ai, bi);
      if (h == 0.0) continue;
      ai = ai / h;
      bi = bi / h;
      r[i][i] = h;
      r[i1][i] = 0.0;
      for (int j = i + 1; j <= n; j++) {
        const double t = ai * r[i][j] - bi * r[i1][j];
        r[i1][j] = bi * r[i][j] + ai * r[i1][j];
        r[i][j] = t;
      }
    }
  }
  double yl = 0.0;
  for (int i = 1; i <= n; i++) yl += y[i] * y[i];
  if (yl != 0.0) {
    o8left(r, y, w, &wl, n);
    // wl is the squared length of w. At 1 or more, taking y away would leave a matrix that is not
    // positive definite and has no such factor.
    if (wl >= 1.0) {
      *fail = 1;
    } else {
      // Starting from the root of 1 - wl, the rotations bring in w from the last entry up. rn1
      // carries the row being split off, and r stays triangular throughout.
      double wn1 = std::sqrt(std::fabs(1.0 - wl));
      for (int i = n; i >= 1; i--) {
        double ai = wn1;
        double bi = w[i];
        wn1 = o8dsq1(ai, bi);
        if (wn1 == 0.0) continue;
        ai = ai / wn1;
        bi = bi / wn1;
        rn1[i] = bi * r[i][i];
        r[i][i] = ai * r[i][i];
        for (int j = i + 1; j <= n; j++) {
          const double h = ai * r[i][j] - bi * rn1[j];
          rn1[j] = bi * r[i][j] + ai * rn1[j];
          r[i][j] = h;
        }
      }
    }
  }
  for (int i = 1; i <= n - 1; i++) r[i + 1][i] = sdiag[i];
}

namespace {

template <int ROW>
void printMatrix(const double a[][ROW], int ma, int na, const char* header, FILE* lognum,
                 int fix) {
  std::fprintf(lognum, "\n%40s\n", header);
  int jo = 0;
  while (jo < na) {
    const int ju = jo + 1;
    // Prints blocks of four columns: na = 6 gives columns 1 to 4 and then 5 to 6.
    jo = (ju + 3 < na) ? ju + 3 : na;
    std::fprintf(lognum, "\nrow/column");
    for (int j = ju; j <= jo; j++) {
      std::fprintf(lognum, "      %3i      ", j);
      if (j == jo) std::fprintf(lognum, "\n");
    }
    for (int i = 1; i <= ma; i++) {
      std::fprintf(lognum, "   %4i   ", i);
      for (int j = ju; j <= jo; j++) {
        if (fix != 0)
          std::fprintf(lognum, "%14.7f ", a[i][j]);
        else
          std::fprintf(lognum, " %13.6e ", a[i][j]);
        if (j == jo) std::fprintf(lognum, "\n");
      }
    }
  }
}

}  // namespace

void o8mdru(const double a[][donlp2NRESM], int ma, int na, const char* header,
            FILE* lognum, int fix) {
  printMatrix<donlp2NRESM>(a, ma, na, header, lognum, fix);
}

void o8mdru_(const double a[][donlp2NX], int ma, int na, const char* header, FILE* lognum,
             int fix) {
  printMatrix<donlp2NX>(a, ma, na, header, lognum, fix);
}

// Gradient of the scaled Lagrangian. Equalities count with either sign of multiplier, inequalities
// only if they are in the working set with a positive one.
void qelDonlp2State::o8egph(double* gphi) const {
  for (int i = 1; i <= n; i++) {
    gphi[i] = scf * gradf[i];
    for (int j = 1; j <= nh; j++) gphi[i] -= u[j] * gres[i][j];
    for (int j = nh + 1; j <= DONLP2alist[0]; j++) {
      const int l = DONLP2alist[j];
      if (u[l] > 0.0) gphi[i] -= u[l] * gres[i][l];
    }
  }
}

// The diagonal of the triangle is in diag, because qr holds the reflection vectors there. The
// columns were scaled by cscal, so the solution is multiplied by it to fit the unscaled gradients.
void qelDonlp2State::o8sol(int nlow, int nup, const double* b, double* xx) const {
  double y[donlp2NRESM];
  for (int i = nup; i >= nlow; i--) {
    double sum = 0.0;
    for (int j = i + 1; j <= nup; j++) sum += qr[i][j] * y[j];
    y[i] = (b[i] - sum) / diag[i];
  }
  for (int i = nlow; i <= nup; i++) xx[i] = y[i] * cscal[colno[i]];
}

// The transposed system, solved forwards; here the scaling is applied to the right-hand side
// first.
void qelDonlp2State::o8solt(int nlow, int nup, const double* b, double* xx) const {
  for (int i = nlow; i <= nup; i++) xx[i] = b[i] * cscal[colno[i]];
  for (int i = nlow; i <= nup; i++) {
    double sum = 0.0;
    for (int j = nlow; j <= i - 1; j++) sum += qr[j][i] * xx[j];
    xx[i] = (xx[i] - sum) / diag[i];
  }
}

// With nlow = 1 the decomposition starts afresh, otherwise columns nlow to nrl are appended to the
// existing one. It stops at the first numerically dependent column, so callers compare rank with
// nr afterwards.
void qelDonlp2State::o8dec(int nlow, int nrl) {
  if (nlow > nrl) return;
  if (nlow == 1) rank = 0;
  const double dl = 1.0 / (n + n + n);
  double qri[donlp2NX], qri0[donlp2NX];
  double sum;
  for (int i = nlow; i <= nrl; i++) {
    diag[i] = 0.0;
    betaq[i] = 0.0;
    colno[i] = i;
    for (int j = 1; j <= n; j++) qri[j] = gres[j][DONLP2alist[i]];
    o8left(a, qri, qri0, &sum, n);
    // A zero gradient gets a zero column and pivot length 0, so it moves behind the usable columns
    // and ends as a rank deficiency.
    if (sum == 0.0) {
      cscal[i] = 1.0;
      colle[i] = 0.0;
      for (int j = 1; j <= n; j++) qr[j][i] = 0.0;
      continue;
    }
    for (int j = 1; j <= n; j++) qri[j] = qri0[perm[j]];
    const double term = 1.0 / std::sqrt(std::fmax(sum, rho * rho));
    cscal[i] = term;
    if (nlow > 1) {
      // Appended columns must first pass through the reflections already made, or they would not
      // fit the existing triangle.
      o8ht(1, 0, 1, rank, n, qr, betaq, qri, qri0);
      for (int j = 1; j <= n; j++) qri[j] = qri0[j];
    }
    for (int j = 1; j <= n; j++) qr[j][i] = qri[j] * term;
    const double len = o8vecn(rank + 1, n, qri) * term;
    colle[i] = len * len;
  }
  if (nlow > 1 && rank < nlow - 1) {
    // The earlier decomposition stopped early: move the new columns down
    // so that they follow column rank directly.
    const int i1 = nlow - 1 - rank;
    const int i2 = nrl - nlow + 1;
    const int i3 = (i1 < i2) ? i1 : i2;
    // With nlow = 6, nrl = 8 and rank = 3, columns 4 and 8 and then 5 and 7 change places. The new
    // columns are then 4 to 6, and the dependent ones end up at 7 and 8.
    for (int i = 1; i <= i3; i++) {
      const int p = rank + i;
      const int k = nrl - i + 1;
      double t = betaq[p];
      betaq[p] = betaq[k];
      betaq[k] = t;
      int jt = colno[p];
      colno[p] = colno[k];
      colno[k] = jt;
      t = colle[p];
      colle[p] = colle[k];
      colle[k] = t;
      for (int j = 1; j <= n; j++) {
        t = qr[j][p];
        qr[j][p] = qr[j][k];
        qr[j][k] = t;
      }
    }
  }
  int first, last;
  if (nlow > 1) {
    first = rank + 1;
    last = first + nrl - nlow;
  } else {
    first = nlow;
    last = nrl;
  }
  for (int i = first; i <= last; i++) {
    // Column pivot: the earliest column with at least a third of the
    // largest remaining squared length.
    double curle = colle[i];
    for (int j = i + 1; j <= last; j++) curle = std::fmax(curle, colle[j]);
    int ipiv = i;
    for (int j = i; j <= last; j++) {
      if (colle[j] >= curle / 3.0) {
        ipiv = j;
        break;
      }
    }
    if (ipiv != i) {
      int jt = colno[i];
      colno[i] = colno[ipiv];
      colno[ipiv] = jt;
      double t = colle[i];
      colle[i] = colle[ipiv];
      colle[ipiv] = t;
      for (int k = 1; k <= n; k++) {
        t = qr[k][i];
        qr[k][i] = qr[k][ipiv];
        qr[k][ipiv] = t;
      }
    }
    sum = 0.0;
    for (int j = i; j <= n; j++) {
      qri[j] = qr[j][i];
      sum += qri[j] * qri[j];
    }
    if (sum <= rho * rho) {
      // Numerical rank deficiency.
      for (int j = i; j <= last; j++) {
        colle[j] = 0.0;
        for (int k = i; k <= n; k++) qr[k][j] = 0.0;
      }
      rank = i - 1;
      return;
    }
    const double qrii = qri[i];
    double dalpha = -std::sqrt(sum);
    // A diagonal entry this small against the column length asks for another row order. The
    // exchange goes to perm1 only and takes effect when o8head copies it for the next iteration.
    if (std::fabs(qrii) <= -dalpha * dl) {
      double big = 0.0;
      int l = i;
      for (int j = i + 1; j <= n; j++) {
        if (std::fabs(qri[j]) > big) {
          big = std::fabs(qri[j]);
          l = j;
        }
      }
      const int t = perm1[i];
      perm1[i] = perm1[l];
      perm1[l] = t;
    }
    // dalpha gets the sign opposite to qrii, so the difference below loses no digits. A column (3,
    // 4) gives dalpha = -5, dbeta = 1 / 40 and a first vector entry of 8.
    if (qrii < 0.0) dalpha = -dalpha;
    const double dbeta = 1.0 / (sum - qrii * dalpha);
    diag[i] = dalpha;
    betaq[i] = dbeta;
    qri[i] = qrii - dalpha;
    qr[i][i] = qri[i];
    rank = i;
    for (int j = i + 1; j <= last; j++) {
      double s = 0.0;
      for (int k = i; k <= n; k++) s += qr[k][j] * qri[k];
      s *= dbeta;
      for (int k = i; k <= n; k++) qr[k][j] -= s * qri[k];
      // Entry i now belongs to the triangle, so its square leaves the remaining squared length
      // that the next pivot choice compares.
      colle[j] -= qr[i][j] * qr[i][j];
    }
  }
}
