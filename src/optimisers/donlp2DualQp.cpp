// Dual quadratic programme of the full regularized SQP step of the DONLP2
// solver (o8qpdu), called by the main iteration when the working-set
// gradients are rank deficient or the regular step failed.
//
// Every constraint of the QP list gets a slack xi_j >= 0, penalised by
// tauqp xi_j + (my/2) xi_j^2, so that the linearized constraints always have
// a feasible point. The QP in xd = (xi_1..xi_nr, d_1..d_n) is solved by the
// dual active-set method of Goldfarb and Idnani, starting at the
// unconstrained minimiser with all slack bounds in the working set. When the
// slacks stay too large or d is no direction of descent, tauqp grows by
// taufac (up to taumax) and the QP is solved again. Afterwards the penalty
// weights are updated and o8cutd/o8dird bound d and give its directional
// derivative.
//
// QP constraint numbers in the working-set list ai: -(nr + i) is equality i;
// p = 1..nr is the slack bound xi_p >= 0; p = nr+1..mi is the linearized
// inequality of QP list position p + nh - nr.

#include <algorithm>
#include <cmath>

#include "qelDonlp2State.h"

namespace {

// Scalars of one call.
struct DualQpScalars {
  double tiny = 0.0;    // zero threshold of steps and multipliers
  double infiny = 0.0;  // "infinite" step length
  double c1 = 0.0;      // largest |diagonal| of the quasi-Newton factor
  double c2 = 0.0;      // largest |diagonal| of its inverse
  double condr = 1.0;   // rnorm / rlow of the working set
  double psid = 0.0;    // sum of the negative constraint values
  double ss = 0.0;      // value of the constraint chosen for addition
  int ip = 0;           // the constraint chosen for addition
};

enum class PassEnd { solved, dualInfeasible };
enum class Outcome { done, raiseTauqp };

// Constraint number of QP list position j.
int listConstraint(const qelDonlp2State& q, int j) { return q.DONLP2alist[j]; }

// Constraint behind inequality QP constraint p > nr.
int inequalityConstraint(const qelDonlp2State& q, int p) {
  return listConstraint(q, p + q.nh - q.nr);
}

// Value of inequality QP constraint p at xd; refreshes its offset ci0.
double inequalityValue(qelDonlp2State& q, int p) {
  if (p <= q.nr) return q.xd[p];
  const int k = inequalityConstraint(q, p);
  q.ci0[p] = q.res[k];
  return q.xd[p + q.nh - q.nr] + o8sc3(1, q.n, k, q.gres, q.xd + q.nr) + q.ci0[p];
}

// np = the normal of inequality QP constraint p.
void setInequalityNormal(qelDonlp2State& q, int p) {
  for (int i = 1; i <= q.ndual; i++) q.np[i] = 0.0;
  if (p <= q.nr) {
    q.np[p] = 1.0;
    return;
  }
  const int k = inequalityConstraint(q, p);
  q.np[p + q.nh - q.nr] = 1.0;
  for (int i = 1; i <= q.n; i++) q.np[q.nr + i] = q.gres[i][k];
  q.ci0[p] = q.res[k];
}

// cei and np = the normal of equality constraint i.
void setEqualityNormal(qelDonlp2State& q, int i) {
  for (int j = 1; j <= q.ndual; j++) q.cei[j] = 0.0;
  q.cei[i] = q.res[i] > 0.0 ? -1.0 : 1.0;
  for (int j = 1; j <= q.n; j++) q.cei[q.nr + j] = q.gres[j][i];
  for (int j = 1; j <= q.ndual; j++) q.np[j] = q.cei[j];
}

// ud1 -= t vr on the working set (inequality multipliers kept >= 0) and
// ud1[iq+1] += t for the constraint being added.
void dualUpdate(qelDonlp2State& q, double t) {
  for (int k = 1; k <= q.iq; k++) {
    q.ud1[k] -= t * q.vr[k];
    if (q.ud1[k] < 0.0 && q.ai[k] > 0) q.ud1[k] = 0.0;
  }
  q.ud1[q.iq + 1] += t;
}

// Removes the inequalities of the working set whose multipliers fell to
// tiny or below; the list is complete before the first removal. Returns
// whether something was removed.
bool deleteZeroMultipliers(qelDonlp2State& q, double tiny) {
  q.qpdel[0] = 0;
  for (int k = 1; k <= q.iq; k++) {
    if (q.ud1[k] <= tiny && q.ai[k] > 0) q.qpdel[++q.qpdel[0]] = q.ai[k];
  }
  for (int k = 1; k <= q.qpdel[0]; k++) {
    const int l = q.qpdel[k];
    q.iai[l] = l;
    q.o8dlcd(q.ai, l);
  }
  return q.qpdel[0] > 0;
}

// Appends the constraint in np to the working set. A removal rotates the
// columns of J, so ddual = J^T np is recomputed after one; without removal
// it is still that of the last o8zup.
void addConstraint(qelDonlp2State& q, bool removed) {
  if (removed) q.o8zup(q.y);
  q.o8adcd();
}

// Smallest ud1[k] / |vr[k]| over the inequalities of the working set whose
// vr has the sign sgn (infiny if there is none).
double dualStepLimit(const qelDonlp2State& q, double sgn, double infiny) {
  double t1 = infiny;
  for (int k = 1; k <= q.iq; k++) {
    if (q.ai[k] > 0 && sgn * q.vr[k] > 0.0) {
      const double tk = q.ud1[k] / std::fabs(q.vr[k]);
      if (tk < t1) t1 = tk;
    }
  }
  return t1;
}

// Start of a pass: J with J^T G J = I for G = diag(my, .., my, A), the
// unconstrained minimiser, and all slack bounds in the working set.
void startPass(qelDonlp2State& q, DualQpScalars& v) {
  const int n = q.n, nr = q.nr, ndual = q.ndual;
  for (int i = 1; i <= ndual; i++) {
    q.ddual[i] = 0.0;
    for (int j = 1; j <= ndual; j++) {
      q.r[i][j] = 0.0;
      q.xj[i][j] = 0.0;
    }
  }
  q.rnorm = 1.0;
  q.rlow = 1.0;
  double term1 = 0.0;
  for (int i = 1; i <= q.nres; i++) {
    q.u[i] = 0.0;
    if (q.o8w[i] > term1) term1 = q.o8w[i];
  }
  q.accinf[q.itstep][19] = q.clow;
  q.accinf[q.itstep][20] = term1;
  q.accinf[q.itstep][31] = q.tauqp;
  for (int i = 1; i <= q.me + q.mi; i++) q.ud[i] = 0.0;

  // Regularisation: no diagonal element below sqrt(rho1) times ten times
  // the largest.
  double c1 = 0.0;
  for (int i = 1; i <= n; i++) c1 = std::fmax(c1, std::fabs(q.a[i][i]));
  c1 *= 10.0;
  const double floorDiag = std::sqrt(q.rho1) * c1;
  for (int i = 1; i <= n; i++) {
    if (std::fabs(q.a[i][i]) < floorDiag) q.a[i][i] = floorDiag;
  }
  o8rinv(n, q.a, ndual, q.xj);
  v.c1 = 0.0;
  v.c2 = 0.0;
  for (int i = 1; i <= n; i++) {
    v.c1 = std::fmax(v.c1, std::fabs(q.a[i][i]));
    v.c2 = std::fmax(v.c2, std::fabs(q.xj[nr + i][nr + i]));
  }
  double my = 0.0;
  for (int i = 1; i <= n; i++) {
    for (int j = i; j <= n; j++) my += q.a[i][j] * q.a[i][j];
  }
  my /= n;
  const double cdiag = 1.0 / std::sqrt(my);
  for (int j = 1; j <= nr; j++) {
    q.xj[j][j] = cdiag;
    q.g0[j] = q.tauqp;
  }
  for (int i = 1; i <= n; i++) q.g0[nr + i] = q.scf * q.gradf[i];

  // Unconstrained minimiser: slacks 0, d = -A^{-1} scf gradf.
  double yl;
  o8left(q.a, q.g0 + nr, q.y + nr, &yl, n);
  o8rght(q.a, q.y + nr, q.y + nr, &yl, n);
  for (int j = 1; j <= nr; j++) q.y[j] = 0.0;
  for (int j = 1; j <= ndual; j++) q.xd[j] = -q.y[j];

  // The slack bounds have normals e_j and J^T e_j = cdiag e_j, so their
  // diagonal of R is cdiag: with 1 there, the dual steps of the slack
  // multipliers would be off by the factor cdiag whenever my != 1 and the
  // slacks would leave the working set at the wrong step.
  q.iq = nr;
  for (int j = 1; j <= nr; j++) {
    q.ai[j] = j;
    q.r[j][j] = cdiag;
    q.ud[j] = q.tauqp;
  }
  q.rnorm = nr > 0 ? cdiag : 1.0;
  q.rlow = q.rnorm;
}

// Adds the equality constraints 1..nh. False: the dual QP is infeasible.
bool equalityPhase(qelDonlp2State& q, const DualQpScalars& v) {
  for (int i = 1; i <= q.nh; i++) {
    setEqualityNormal(q, i);
    for (int k = 1; k <= q.iq; k++) q.ud1[k] = q.ud[k];
    // The multiplier gathered by dual-only and partial steps stays with the
    // equality (a removal moves it to the new position iq+1), as it does
    // for an inequality: resetting it would lose part of the multiplier.
    q.ud1[q.iq + 1] = 0.0;
    for (;;) {
      q.ai[q.iq + 1] = -(q.nr + i);
      for (int j = 1; j <= q.ndual; j++) q.np[j] = q.cei[j];
      q.o8zup(q.z);
      if (q.iq > 0) q.o8rup(q.vr);
      const double zz = o8vecn(1, q.ndual, q.z);
      const double term = o8sc1(1, q.ndual, q.z, q.np);
      const double value = -o8sc1(1, q.ndual, q.np, q.xd) - q.res[i];
      double t2;
      if (zz < v.tiny * q.rnorm || term <= 0.0)
        t2 = value < 0.0 ? -v.infiny : v.infiny;
      else
        t2 = value / term;
      double t1, t;
      if (t2 > 0.0) {
        t1 = dualStepLimit(q, 1.0, v.infiny);
        t = std::fmin(t1, t2);
      } else {
        t1 = -dualStepLimit(q, -1.0, v.infiny);
        t = std::fmax(t1, t2);
      }
      if (std::fabs(t) >= v.infiny) return false;
      if (std::fabs(t2) >= v.infiny) {
        // No primal step: dual step only.
        dualUpdate(q, t);
        deleteZeroMultipliers(q, v.tiny);
        continue;
      }
      for (int j = 1; j <= q.ndual; j++) q.xd[j] += t * q.z[j];
      dualUpdate(q, t);
      if (std::fabs(t2 - t1) <= v.tiny) {
        const bool removed = deleteZeroMultipliers(q, v.tiny);
        q.ai[q.iq + 1] = -(q.nr + i);
        addConstraint(q, removed);
        break;
      }
      if (t == t2) {
        q.ai[q.iq + 1] = -(q.nr + i);
        addConstraint(q, false);
        break;
      }
      // Partial step: a multiplier reached zero first.
      deleteZeroMultipliers(q, v.tiny);
    }
    for (int k = 1; k <= q.iq; k++) q.ud[k] = q.ud1[k];
  }
  return true;
}

// Adds the most violated inequality again and again. False: the dual QP is
// infeasible.
bool inequalityPhase(qelDonlp2State& q, DualQpScalars& v) {
  for (int p = 1; p <= q.mi; p++) q.iai[p] = p;
  for (;;) {
    // Step 1: constraints of the working set are not candidates.
    for (int k = 1; k <= q.iq; k++) {
      if (q.ai[k] > 0) q.iai[q.ai[k]] = 0;
    }
    v.psid = 0.0;
    for (int p = 1; p <= q.mi; p++) {
      q.iaexcl[p] = 1;
      q.s[p] = inequalityValue(q, p);
      v.psid += std::fmin(q.s[p], 0.0);
    }
    for (int k = 1; k <= q.iq; k++) {
      q.udold[k] = q.ud[k];
      q.aiold[k] = q.ai[k];
    }
    for (int j = 1; j <= q.ndual; j++) q.xdold[j] = q.xd[j];

    bool added = false;
    while (!added) {
      // Step 3: choice of the most violated candidate.
      v.ip = 0;
      v.ss = 0.0;
      for (int p = 1; p <= q.mi; p++) {
        if (q.s[p] < v.ss && q.iai[p] != 0 && q.iaexcl[p] != 0) {
          v.ss = q.s[p];
          v.ip = p;
        }
      }
      v.condr = q.iq > 1 ? q.rnorm / q.rlow : 1.0;
      if (std::fabs(v.psid) <= (v.c1 * v.c2 + v.condr) * v.tiny || v.ip == 0) return true;

      const int ip = v.ip;
      setInequalityNormal(q, ip);
      for (int k = 1; k <= q.iq; k++) q.ud1[k] = q.ud[k];
      q.ud1[q.iq + 1] = 0.0;
      q.ai[q.iq + 1] = ip;
      // Whether a removal followed the last o8zup.
      bool removed = false;
      for (;;) {
        q.o8zup(q.z);
        removed = false;
        if (q.iq > 0) q.o8rup(q.vr);
        const double t1 = dualStepLimit(q, 1.0, v.infiny);
        const double zz = o8vecn(1, q.ndual, q.z);
        const double term = o8sc1(1, q.ndual, q.z, q.np);
        const double t2 =
            (zz < v.tiny * q.rnorm || term <= 0.0) ? v.infiny : -q.s[ip] / term;
        const double t = std::fmin(t1, t2);
        if (t >= v.infiny) return false;
        if (t2 >= v.infiny) {
          dualUpdate(q, t);
          deleteZeroMultipliers(q, v.tiny);
          continue;
        }
        for (int j = 1; j <= q.ndual; j++) q.xd[j] += t * q.z[j];
        dualUpdate(q, t);
        if (t2 <= t1 - v.tiny) break;
        // Partial step: ip stays violated by less.
        q.s[ip] = inequalityValue(q, ip);
        removed = deleteZeroMultipliers(q, v.tiny);
        if (t2 <= t1 + v.tiny) break;
      }
      // Step 9: addition of ip unless its normal depends on the working set.
      if (removed) q.o8zup(q.y);
      const double rii = o8vecn(q.iq + 1, q.ndual, q.ddual);
      if (rii < q.epsmac * q.rnorm) {
        q.iptr = ip;
        q.iqtr = q.iq;
        for (int k = 1; k <= q.iq; k++) q.aitr[k] = q.ai[k];
        q.sstr = v.ss;
        q.riitr = rii;
        if (!q.silent) q.o8msg(19);
        q.iaexcl[ip] = 0;
        for (int p = 1; p <= q.mi; p++) q.iai[p] = p;
        for (int k = 1; k <= q.iq; k++) {
          q.ai[k] = q.aiold[k];
          if (q.ai[k] > 0) q.iai[q.ai[k]] = 0;
        }
        for (int j = 1; j <= q.ndual; j++) q.xd[j] = q.xdold[j];
        continue;
      }
      q.o8adcd();
      q.iai[ip] = 0;
      for (int k = 1; k <= q.iq; k++) q.ud[k] = q.ud1[k];
      added = true;
    }
  }
}

// d, dnorm and infeas from the QP point.
void exportDirection(qelDonlp2State& q) {
  for (int i = 1; i <= q.n; i++) q.d[i] = q.xd[q.nr + i];
  q.dnorm = o8vecn(1, q.n, q.d);
  q.infeas = 0.0;
  for (int j = 1; j <= q.nr; j++) q.infeas += std::fabs(q.xd[j]);
}

// u from the working-set multipliers, and np[1..n] = the gradient of the
// Lagrangian scf gradf - sum u_i gres_i.
void exportMultipliers(qelDonlp2State& q) {
  for (int k = 1; k <= q.iq; k++) {
    if (q.ai[k] < 0)
      q.u[-q.ai[k] - q.nr] = q.ud[k];
    else if (q.ai[k] > q.nr)
      q.u[inequalityConstraint(q, q.ai[k])] = q.ud[k];
  }
  for (int i = 1; i <= q.n; i++) {
    double sum = q.scf * q.gradf[i];
    for (int k = 1; k <= q.nres; k++) sum -= q.u[k] * q.gres[i][k];
    q.np[i] = sum;
  }
}

// Relaxed Kuhn-Tucker conditions at the current point.
bool relaxedKuhnTucker(const qelDonlp2State& q) {
  const double bound = q.nres * q.delmin;
  return q.upsi <= bound && q.b2n <= (q.gfn + 1.0) * q.epsx * 100.0 && q.phase >= 0 &&
         q.infeas <= bound;
}

void zeroDirection(qelDonlp2State& q) {
  for (int i = 1; i <= q.n; i++) q.d[i] = 0.0;
  q.dnorm = 0.0;
}

// Standard rule of the weights into w1: raised to what the multipliers
// demand, never lowered.
void standardWeights(qelDonlp2State& q, double tiny) {
  for (int i = 1; i <= q.nres; i++) {
    const double ui = std::fabs(q.u[i]);
    double w = q.o8w[i];
    if (i <= q.nh) {
      if (q.slack[i] > std::fabs(q.res[i]))
        w = ui;
      else if (q.o8w[i] <= ui && ui <= q.o8w[i] + q.tau)
        w = q.o8w[i] + 2.0 * q.tau;
      else
        w = std::fmax(q.o8w[i], q.tau + q.ny * ui);
    } else if (q.bind[i] == 1) {
      const double b = std::fmax(tiny, -q.res[i]);
      if (q.slack[i] > b)
        w = ui;
      else if (q.u[i] <= q.o8w[i])
        w = q.o8w[i] + 2.0 * q.tau;
      else
        w = std::fmax(q.o8w[i], q.tau + q.ny * ui);
    }
    q.w1[i] = w;
  }
}

// Penalty weights after a normal end of the QP: lower trial weights when the
// merit function has decreased enough since the last decrease, else the
// standard rule.
void penaltyWeights(qelDonlp2State& q, double tiny) {
  int wlow = 0;
  for (int i = 1; i <= q.nres; i++) {
    const double ui = std::fabs(q.u[i]);
    double w = q.o8w[i];
    if (i <= q.nh) {
      w = std::fabs(q.slack[i]) > tiny + std::fabs(q.res[i]) ? ui : q.tau + q.ny * ui;
    } else if (q.bind[i] == 0) {
      w = std::fmax(0.8 * q.o8w[i], q.tau);
    } else {
      const double b = tiny + std::fmax(0.0, -q.res[i]);
      w = q.slack[i] <= b ? std::fmax(q.tau + q.ny * ui, 0.5 * (q.o8w[i] + ui)) : ui;
    }
    q.w1[i] = w;
    if (w < q.o8w[i]) wlow = 1;
  }
  if (wlow) {
    const double s1 = q.weightedViolation(q.w1, q.resst);
    const double s2 = q.weightedViolation(q.w1, q.res);
    const double diff0 = (s1 - s2) + (q.fxst - q.fx) * q.scf;
    const int wait = std::max(5, std::min(q.n / 10, 20));
    if (diff0 >= q.clow * q.eta && q.itstep - q.lastdw >= wait) {
      q.lastdw = q.itstep;
      q.lastch = q.itstep;
      q.level = diff0 / q.iterma;
      q.psist = s1;
      q.psi = s2;
      for (int i = 1; i <= q.nres; i++) q.o8w[i] = q.w1[i];
      q.clow += 1;
      if (q.clow > q.itstep / 10) {
        q.eta *= 1.3;
        if (!q.silent) q.o8info(11);
      }
      if (!q.silent) q.o8info(12);
      return;
    }
  }
  standardWeights(q, tiny);
  for (int i = 1; i <= q.nres; i++) {
    if (q.w1[i] != q.o8w[i]) q.lastch = q.itstep;
    if (q.w1[i] > q.o8w[i]) q.lastup = q.itstep;
    if (q.w1[i] < q.o8w[i]) q.lastdw = q.itstep;
    q.o8w[i] = q.w1[i];
  }
  const double term1 = q.largestWeight();
  q.psist = q.weightedViolation(q.o8w, q.resst);
  q.psi = q.weightedViolation(q.o8w, q.res);
  if (!q.silent) q.o8info(12);
  q.accinf[q.itstep][20] = term1;
  q.accinf[q.itstep][19] = q.clow;
}

// Gives up with tauqp at its bound: qpterm -1 and d = 0.
void giveUp(qelDonlp2State& q) {
  if (!q.silent) q.o8msg(5);
  q.qpterm = -1;
  q.accinf[q.itstep][30] = -1.0;
  q.accinf[q.itstep][31] = q.tauqp;
  q.accinf[q.itstep][32] = q.infeas;
  zeroDirection(q);
}

// Bounds d and tests it for descent of the penalty function; raises tauqp
// when it is none and tauqp may still grow.
Outcome descentTest(qelDonlp2State& q) {
  q.o8cutd();
  q.o8dird();
  if (q.dirder < 0.0 &&
      (-q.dirder > 100.0 * q.epsmac * (q.scf * std::fabs(q.fx) + q.psi + 1.0) ||
       q.infeas <= std::fmax(q.upsi, q.nres * q.delmin)))
    return Outcome::done;
  if (!q.silent) q.o8msg(18);
  if (q.tauqp > q.taumax / q.taufac) {
    giveUp(q);
    return Outcome::done;
  }
  q.tauqp *= q.taufac;
  return Outcome::raiseTauqp;
}

Outcome normalEnd(qelDonlp2State& q, const DualQpScalars& v) {
  if (std::fabs(v.psid) > (v.c1 * v.c2 + v.condr) * v.tiny && !q.silent) q.o8msg(10);
  q.qpterm = 1;
  q.accinf[q.itstep][30] = 1.0;
  q.accinf[q.itstep][13] = v.condr;
  q.accinf[q.itstep][14] = v.c1 * v.c2;
  exportDirection(q);
  q.accinf[q.itstep][31] = q.tauqp;
  q.accinf[q.itstep][32] = q.infeas;
  exportMultipliers(q);
  const double npn = o8vecn(1, q.n, q.np);
  q.b2n = q.scf != 0.0 ? npn / q.scf : npn;
  double infe1 = 0.0;
  for (int j = 1; j <= q.nr; j++) infe1 += q.mult[j] * std::fabs(q.xd[j]);

  if (relaxedKuhnTucker(q)) {
    zeroDirection(q);
    q.dirder = 0.0;
    q.optite = 3.0f;
    q.qpterm = 1;
    return Outcome::done;
  }
  // Incompatible linearization: the slacks carry most of the violation.
  if (infe1 >= (1.0 - q.delta1 / q.tauqp) * q.upsi &&
      (q.dnorm <= 10.0 * std::fmin(infe1, infe1 * infe1) || q.upsi > 0.5 * q.tau0)) {
    for (int i = 1; i <= q.nres; i++) {
      q.u[i] = 0.0;
      q.slack[i] = 0.0;
    }
    if (!q.silent) q.o8msg(17);
    if (q.tauqp * q.taufac > q.taumax) {
      giveUp(q);
      q.dirder = 0.0;
      return Outcome::done;
    }
    q.tauqp *= q.taufac;
    return Outcome::raiseTauqp;
  }
  for (int i = 1; i <= q.nres; i++) q.slack[i] = 0.0;
  for (int j = 1; j <= q.nr; j++) q.slack[listConstraint(q, j)] = q.xd[j];
  penaltyWeights(q, v.tiny);
  return descentTest(q);
}

Outcome infeasibleEnd(qelDonlp2State& q, const DualQpScalars& v) {
  if (!q.silent) q.o8msg(20);
  q.qpterm = -2;
  q.accinf[q.itstep][30] = -2.0;
  q.accinf[q.itstep][13] = v.condr;
  q.accinf[q.itstep][14] = v.c1 * v.c2;
  exportDirection(q);
  q.accinf[q.itstep][32] = q.infeas;
  exportMultipliers(q);
  // Standard rule with the slacks of the previous call; only lastch moves.
  standardWeights(q, v.tiny);
  for (int i = 1; i <= q.nres; i++) {
    if (q.w1[i] != q.o8w[i]) q.lastch = q.itstep;
    q.o8w[i] = q.w1[i];
  }
  const double term1 = q.largestWeight();
  q.psist = q.weightedViolation(q.o8w, q.resst);
  q.psi = q.weightedViolation(q.o8w, q.res);
  const double npn = std::sqrt(o8sc1(1, q.n, q.np, q.np));
  q.b2n = q.scf != 0.0 ? npn / q.scf : -1.0;
  if (!q.silent) q.o8info(12);
  q.accinf[q.itstep][19] = q.clow;
  q.accinf[q.itstep][20] = term1;
  q.accinf[q.itstep][31] = q.tauqp;
  if (relaxedKuhnTucker(q)) {
    zeroDirection(q);
    q.optite = 3.0f;
    q.qpterm = 1;
    return Outcome::done;
  }
  return descentTest(q);
}

}  // namespace

void qelDonlp2State::o8qpdu() {
  DualQpScalars v;
  ndual = n + nr;
  me = nh;
  mi = 2 * nr - nh;
  v.infiny = epsmac / tolmac;
  if (analyt)
    v.tiny = 2 * nr * 1000.0 * epsmac;
  else
    v.tiny = 2 * nr * std::fmax(1000.0 * epsmac, epsdif);
  qpterm = 0;
  for (int j = 1; j <= nr; j++) {
    mult[j] = 1.0;
    const int k = DONLP2alist[j];
    bool zeroGradient = true;
    for (int i = 1; i <= n; i++) zeroGradient = zeroGradient && gres[i][k] == 0.0;
    if (zeroGradient) {
      mult[j] = 0.0;
      if (!silent) o8msg(8);
    }
  }
  for (;;) {
    startPass(*this, v);
    const bool feasible = equalityPhase(*this, v) && inequalityPhase(*this, v);
    const Outcome o = feasible ? normalEnd(*this, v) : infeasibleEnd(*this, v);
    if (o == Outcome::done) return;
  }
}
