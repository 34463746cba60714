// Penalty weights of the exact L1 penalty function and the quasi-Newton
// update of the factor R (A = R^T R) of the DONLP2 solver.

#include <algorithm>
#include <cmath>

#include "qelDonlp2State.h"

// Residuals of the first nh constraints count in both directions, the others only when negative.
// With weight 2, v=3 adds 6 for an equality and 0 for an inequality.
double qelDonlp2State::weightedViolation(const double* w, const double* v) const {
  double sum = 0.0;
  for (int i = 1; i <= nres; i++) {
    if (i <= nh)
      sum += w[i] * std::fabs(v[i]);
    else
      sum += w[i] * std::fmax(0.0, -v[i]);
  }
  return sum;
}

double qelDonlp2State::largestWeight() const {
  double largest = 0.0;
  for (int i = 1; i <= nres; i++) largest = std::fmax(largest, o8w[i]);
  return largest;
}

// Derives candidate weights w1 from the multipliers, then either adopts them all, including lower
// ones, or lets weights only rise. psi and psist are set to match the final weights.
void qelDonlp2State::o8sce() {
  bool wlow = false;
  for (int i = 1; i <= nres; i++) {
    const double term = ny * std::fabs(u[i]) + tau;
    // With ny=2, u=3 and tau=0.1, term is 6.1. A weight of 1 rises to 6.2; a weight of 20 on a
    // binding constraint moves halfway down, to 13.05; a weight of 10 stays.
    if (term > o8w[i]) {
      w1[i] = term + tau;
    } else {
      w1[i] = o8w[i];
      if (term < 0.5 * o8w[i] && bind[i] == 1) w1[i] = 0.5 * (term + o8w[i]);
    }
    if (w1[i] < o8w[i]) wlow = true;
  }
  // Both sums use the candidate weights, so diff0 compares one and the same penalty function at
  // two points.
  const double s1 = weightedViolation(w1, resst);
  const double s2 = weightedViolation(w1, res);
  const double diff0 = (fxst - fx) * scf + (s1 - s2);
  // The waiting time between two reductions is n/10 limited to 5..20: n=100 gives 10.
  const int gap = std::max(5, std::min(20, n / 10));
  // Lowering needs a decrease of at least clow*eta. clow grows with each reduction, so the next
  // one is harder to obtain.
  if (wlow && diff0 >= clow * eta && itstep - lastdw > gap) {
    // The division is integral: at step 25 a clow of 3 exceeds 2 and eta grows by 30 percent.
    if (clow > itstep / 10) {
      eta = 1.3 * eta;
      if (!silent) o8info(11);
    }
    lastch = itstep;
    lastdw = itstep;
    level = diff0 / iterma;
    psist = s1;
    psi = s2;
    for (int i = 1; i <= nres; i++) o8w[i] = w1[i];
    clow = clow + 1;
  } else {
    // Lower candidates are dropped here, so s1 and s2 no longer fit and the sums are formed again
    // from o8w.
    for (int i = 1; i <= nres; i++) {
      if (w1[i] > o8w[i]) {
        lastup = itstep;
        lastch = itstep;
      }
      o8w[i] = std::fmax(o8w[i], w1[i]);
    }
    psist = weightedViolation(o8w, resst);
    psi = weightedViolation(o8w, res);
  }
  accinf[itstep][20] = largestWeight();
  accinf[itstep][19] = clow;
  if (!silent) o8info(12);
}

// Builds the vectors of the two rank-one terms and hands them to o8upd. It needs difx and dnorm
// from the accepted step and both gradients gphi0 and gphi1.
void qelDonlp2State::o8bfgs() {
  double dg[donlp2NX], adx[donlp2NX], ltdx[donlp2NX], updx[donlp2NX], updz[donlp2NX];
  double gtdx[donlp2NRESM];
  for (int i = 1; i <= n; i++) {
    // Only the upper triangle of a is used. ltdx is R difx, and adx later becomes R^T ltdx, that
    // is A difx.
    ltdx[i] = o8sc2(i, n, i, a, difx);
    dg[i] = gphi1[i] - gphi0[i];
  }
  if (o8vecn(1, n, dg) == 0.0) {
    accinf[itstep][27] = 0.0;
    accinf[itstep][28] = 0.0;
    accinf[itstep][29] = 0.0;
    if (!silent) o8msg(21);
    return;
  }
  for (int i = 1; i <= n; i++) adx[i] = o8sc3_(1, i, i, a, ltdx);
  const int m = DONLP2alist[0];
  for (int j = 1; j <= m; j++) {
    const int k = DONLP2alist[j];
    // gtdx is indexed by position in the active list, not by constraint number.
    gtdx[j] = o8sc3(1, n, k, gres, difx) / gresn[k];
  }
  const double ndx = o8vecn(1, n, difx);
  const double tk = std::fmin(0.5, dnorm * dnorm);
  double anorm = 0.0;
  double term1 = std::fabs(a[1][1]);
  for (int i = 1; i <= n; i++) {
    for (int j = i; j <= n; j++) anorm += a[i][j] * a[i][j];
    term1 = std::fmin(term1, std::fabs(a[i][i]));
  }
  const double acond = (term1 != 0.0) ? anorm / (term1 * term1) : epsmac / tolmac;
  const double den1 = std::pow(o8vecn(1, n, ltdx), 2);
  double den2 = o8sc1(1, n, dg, difx);
  // den1 is difx^T A difx. If it is negligible, or the diagonal signals bad conditioning, the
  // factor is reset; the later divisions by sqrt(den1) rely on this exit.
  if (den1 <= rho1 * anorm * ndx * ndx || acond >= 1.0 / rho1) {
    o8inim();
    return;
  }
  // Powell's damping of dg towards A difx.
  auto damp = [&](double* th) {
    *th = 1.0;
    // With den1=1 and den2=-1 the factor is 0.4, and the mixed dg has 0.4*(-1)+0.6*1 = 0.2 =
    // 0.2*den1. The product is thus positive before its root is taken. Both dg and den2 are
    // changed in place.
    if (den2 < 0.2 * den1) {
      *th = 0.8 * den1 / (den1 - den2);
      for (int i = 1; i <= n; i++) dg[i] = *th * dg[i] + (1.0 - *th) * adx[i];
      den2 = o8sc1(1, n, dg, difx);
    }
    for (int i = 1; i <= n; i++) dg[i] = dg[i] / std::sqrt(den2);
  };
  double th;
  if (nres == 0) {
    damp(&th);
    for (int i = 1; i <= n; i++) {
      updz[i] = dg[i];
      updx[i] = adx[i] / std::sqrt(den1);
    }
    accinf[itstep][28] = den2 / den1;
    accinf[itstep][29] = th;
    accinf[itstep][27] = (th != 1.0) ? 3.0 : 2.0;
  } else {
    const double ngtdx = o8vecn(1, m, gtdx);
    for (int i = 1; i <= n; i++) updx[i] = adx[i] / std::sqrt(den1);
    const double dgdg = o8sc1(1, n, dg, dg);
    double xsik, den21;
    // Tests the undamped dg, so damp must not run before this. If its curvature is too weak,
    // multiples of difx and of the active gradients are added.
    if (den2 >= rho1 * dgdg && o8vecn(1, n, dg) >= std::sqrt(epsmac) * ndx) {
      xsik = 0.0;
      for (int i = 1; i <= n; i++) updz[i] = dg[i];
      den21 = den2;
    } else {
      const double den3 = tk * ndx * ndx + ngtdx * ngtdx;
      if (den2 >= rho1 * dgdg)
        xsik = 1.0;
      else
        xsik = 1.0 + (tk * ndx * ndx + std::fabs(den2)) / den3;
      for (int i = 1; i <= n; i++) {
        double sum = 0.0;
        for (int j = 1; j <= m; j++) {
          const int k = DONLP2alist[j];
          sum += gres[i][k] * gtdx[j] / gresn[k];
        }
        updz[i] = dg[i] + xsik * (tk * difx[i] + sum);
      }
      den21 = o8sc1(1, n, updz, difx);
    }
    for (int i = 1; i <= n; i++) updz[i] = updz[i] / std::sqrt(den21);
    damp(&th);
    // Both vectors are normalised by now. If dg is tiny beside updz, Powell's form replaces the
    // variant with added terms.
    if (o8vecn(1, n, dg) <= 0.001 * o8vecn(1, n, updz)) {
      for (int i = 1; i <= n; i++) updz[i] = dg[i];
      accinf[itstep][28] = den2 / den1;
      accinf[itstep][29] = th;
      accinf[itstep][27] = (th != 1.0) ? 3.0 : 2.0;
    } else {
      accinf[itstep][27] = 1.0;
      accinf[itstep][28] = tk;
      accinf[itstep][29] = xsik;
    }
  }
  int fail;
  o8upd(a, updz, updx, n, &fail);
  double term = std::fabs(a[1][1]);
  term1 = term;
  for (int i = 2; i <= n; i++) {
    term = std::fmax(term, std::fabs(a[i][i]));
    term1 = std::fmin(term1, std::fabs(a[i][i]));
  }
  // A failed update or a nearly singular diagonal discards the factor. o8inim then overwrites the
  // code in column 27 with -1.
  if (fail || term1 * term1 <= rho1 * term * term) o8inim();
}
