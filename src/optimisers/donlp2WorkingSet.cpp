// Working-set factor updates of the DONLP2 dual QP solver (dual active-set
// method of Goldfarb and Idnani): J, with orthonormal columns in the metric
// of the QP Hessian, and the upper triangular R of the working-set normals.

#include <cmath>

#include "qelDonlp2State.h"

void o8rinv(int n, const double a[][donlp2NX], int ndual, double x[][donlp2NDUALM]) {
  const int incr = ndual - n;
  for (int j = n; j >= 1; j--) {
    x[incr + j][incr + j] = 1.0 / a[j][j];
    for (int k = j - 1; k >= 1; k--) {
      double s = 0.0;
      for (int l = k + 1; l <= j; l++) s += a[k][l] * x[incr + l][incr + j];
      x[incr + k][incr + j] = -s / a[k][k];
    }
  }
}

namespace {

// Plane rotation that zeroes ss against cc. Returns false (nothing to do)
// when both are zero; otherwise sets the surviving value h (sign chosen so
// that c1 >= 0) and the coefficients of the rotation of the other pairs.
bool planeRotation(double cc, double ss, double* h, double* c1, double* s1, double* xny) {
  *h = o8dsq1(cc, ss);
  if (*h == 0.0) return false;
  *c1 = cc / *h;
  *s1 = ss / *h;
  if (*c1 < 0.0) {
    *c1 = -*c1;
    *s1 = -*s1;
    *h = -*h;
  }
  *xny = *s1 / (1.0 + *c1);
  return true;
}

}  // namespace

void qelDonlp2State::o8zup(double* z) {
  for (int i = 1; i <= ndual; i++) {
    double sum = 0.0;
    for (int j = 1; j <= ndual; j++) sum += xj[j][i] * np[j];
    ddual[i] = sum;
  }
  for (int i = 1; i <= ndual; i++) {
    double sum = 0.0;
    for (int j = iq + 1; j <= ndual; j++) sum += xj[i][j] * ddual[j];
    z[i] = sum;
  }
}

void qelDonlp2State::o8rup(double* rv) const {
  for (int i = iq; i >= 1; i--) {
    double sum = 0.0;
    for (int j = i + 1; j <= iq; j++) sum += r[i][j] * rv[j];
    rv[i] = (ddual[i] - sum) / r[i][i];
  }
}

namespace {

void diagonalRange(const double r[][donlp2NDUALM], int iq, double* rnorm, double* rlow) {
  *rnorm = 1.0;
  *rlow = 1.0;
  if (iq > 0) {
    *rnorm = std::fabs(r[1][1]);
    *rlow = *rnorm;
    for (int i = 2; i <= iq; i++) {
      *rnorm = std::fmax(*rnorm, std::fabs(r[i][i]));
      *rlow = std::fmin(*rlow, std::fabs(r[i][i]));
    }
  }
}

}  // namespace

void qelDonlp2State::o8adcd() {
  double h, c1, s1, xny;
  for (int j = ndual; j >= iq + 2; j--) {
    if (!planeRotation(ddual[j - 1], ddual[j], &h, &c1, &s1, &xny)) continue;
    ddual[j - 1] = h;
    ddual[j] = 0.0;
    for (int i = 1; i <= ndual; i++) {
      const double t1 = xj[i][j - 1];
      const double t2 = xj[i][j];
      const double t1n = c1 * t1 + s1 * t2;
      xj[i][j - 1] = t1n;
      xj[i][j] = xny * (t1 + t1n) - t2;
    }
  }
  iq = iq + 1;
  for (int i = 1; i <= iq; i++) r[i][iq] = ddual[i];
  diagonalRange(r, iq, &rnorm, &rlow);
}

void qelDonlp2State::o8dlcd(int* ai, int l) {
  int qq = 0;
  for (int i = 1; i <= iq; i++) {
    if (ai[i] == l) {
      qq = i;
      break;
    }
  }
  for (int i = qq; i <= iq - 1; i++) {
    ai[i] = ai[i + 1];
    ud1[i] = ud1[i + 1];
    for (int j = 1; j <= ndual; j++) r[j][i] = r[j][i + 1];
  }
  ai[iq] = ai[iq + 1];
  ud1[iq] = ud1[iq + 1];
  ai[iq + 1] = 0;
  ud1[iq + 1] = 0.0;
  for (int j = 1; j <= iq; j++) r[j][iq] = 0.0;
  iq = iq - 1;
  if (iq != 0) {
    double h, c1, s1, xny;
    for (int j = qq; j <= iq; j++) {
      if (!planeRotation(r[j][j], r[j + 1][j], &h, &c1, &s1, &xny)) continue;
      r[j][j] = h;
      r[j + 1][j] = 0.0;
      for (int k = j + 1; k <= iq; k++) {
        const double t1 = r[j][k];
        const double t2 = r[j + 1][k];
        const double t1n = c1 * t1 + s1 * t2;
        r[j][k] = t1n;
        r[j + 1][k] = xny * (t1 + t1n) - t2;
      }
      for (int k = 1; k <= ndual; k++) {
        const double t1 = xj[k][j];
        const double t2 = xj[k][j + 1];
        const double t1n = c1 * t1 + s1 * t2;
        xj[k][j] = t1n;
        xj[k][j + 1] = xny * (t1 + t1n) - t2;
      }
    }
  }
  diagonalRange(r, iq, &rnorm, &rlow);
}
