// Main iteration of the DONLP2 sequential quadratic programming solver.
//
// o8opti runs every iteration of one solver run as a chain of stages: the
// entry of a phase (objective switched on once the infeasibility is small
// enough), the head of an iteration (progress message, backup, stop file,
// iteration limit), the working-set stage (decomposition of the binding
// gradients, multiplier estimates, the Kuhn-Tucker test), the correction
// (regular projected step or the full regularized SQP step of the dual
// QP), the step size search with its stop tests and restarts, and the
// gradients and quasi-Newton update at an accepted point. Each stage
// returns the stage that follows; a stop sets optite and the text that
// o8opti returns. Everything lives in the state object: nothing is
// allocated per iteration apart from the message texts.

#include <cmath>
#include <sstream>
#include <string>

#include "qelDisplay.h"
#include "qelDonlp2State.h"
#include "qelFileExists.h"
#include "qelModelSpec.h"
#include "qelParameters.h"

namespace {

const char* const kSource = "mydonlp2";

// The first operand unless the second is strictly larger (smaller): a NaN
// in second place is passed over, one in first place kept.
inline double maxOf(double a, double b) { return (b > a) ? b : a; }
inline double minOf(double a, double b) { return (b < a) ? b : a; }

void send(qelImportance::type level, const std::string& text, int line) {
  qelDisplay::the()->addMessage(qelImportance(level), text, kSource,
                                std::to_string(line) + " ");
}

const char* const kObjectiveFailed = "Objective evaluation returns error with current point";
const char* const kConstraintFailed = "Constraint evaluation returns error with current point";

}  // namespace

// ------------------------------------------------------------------ helpers

qelDonlp2State::o8stage qelDonlp2State::o8stop(float code, const char* text) {
  // An evaluation that asked to abort outranks what followed from its value.
  if (o8aborted()) return o8stageStop;
  optite = code;
  optiText = text;
  return o8stageStop;
}

// The stages call this between evaluations and return o8stageStop themselves when it is true. The
// flag is not cleared here, and code -11 replaces any code set before it.
bool qelDonlp2State::o8aborted() {
  if (!abortRun) return false;
  optite = -11.0f;
  optiText = "Evaluation error";
  return true;
}

// The row of accinf must already hold umin in entry 11 and the kind of correction in entry 10,
// which is -1 for a regular step and 1 for the QP step. Both callers store them before this call.
void qelDonlp2State::o8shms() {
  if (te0 && !silent && prou != nullptr) {
    std::fprintf(prou, "%5i fx= %14.6e upsi= %8.1e b2n= %8.1e umi= %8.1e nr%4i si%2i\n", itstep,
                 fx, upsi, b2n, accinf[itstep][11], nr, static_cast<int>(accinf[itstep][10]));
  }
}

// Constraints share one numbering, with equalities at 1 to nh and inequalities above. With nh = 2,
// c = 5 is inequality 3. A failed evaluation returns before gres and gresn are touched, so their
// old column stays. The callers set val[c] themselves.
bool qelDonlp2State::o8constraintGradient(int c) {
  cfuerr[c] = 0;
  if (c <= nh)
    esgradh(c, x, yy);
  else
    esgradg(c - nh, x, yy);
  if (cfuerr[c]) return false;
  for (int j = 1; j <= n; j++) gres[j][c] = yy[j];
  // The floor of 1 keeps divisions by gresn finite and stops a short gradient from enlarging a
  // scaled residual: a length of 0.2 is stored as 1, a length of 5 as 5.
  gresn[c] = maxOf(1.0, o8vecn(1, n, yy));
  return true;
}

// Appends without looking for duplicates, so callers test bind[i] first. A gradient already
// current at x, as val tells, is not evaluated again. On false the constraint is already in the
// list, and the callers stop the run.
bool qelDonlp2State::o8join(int i) {
  bind[i] = 1;
  DONLP2alist[0] += 1;
  DONLP2alist[DONLP2alist[0]] = i;
  if (val[i] == 0) {
    val[i] = 1;
    if (!o8constraintGradient(i)) return false;
  }
  return true;
}

// The quasi-Newton matrix is the product of the transposed factor and the factor, so the ratio of
// the extreme diagonal entries is squared. Diagonal entries 4, 2 and 0.5 give 8 and hence 64.
double qelDonlp2State::o8conditionOfA() const {
  double big = std::fabs(a[1][1]);
  double small = std::fabs(a[1][1]);
  for (int i = 2; i <= n; i++) {
    big = maxOf(big, std::fabs(a[i][i]));
    small = minOf(small, std::fabs(a[i][i]));
  }
  const double q = big / small;
  return q * q;
}

// o8join only appends, so the first nrbas entries of the list are still those of the snapshot.
// Resetting the count and the bind flags is enough to undo the widening.
void qelDonlp2State::o8restoreWorkingSet() {
  DONLP2alist[0] = nrbas;
  for (int i = 1; i <= nres; i++) bind[i] = bindba[i];
}

// Measures how far the inequalities are from complementarity. A term is nonzero only if the scaled
// residual exceeds delmin and the multiplier exceeds smallw. Excesses of 0.3 and 0.4 with gresn =
// 2 add 0.06.
double qelDonlp2State::o8slackness() const {
  double s = 0.0;
  for (int i = nh + 1; i <= nres; i++) {
    s += maxOf(0.0, res[i] / gresn[i] - delmin) * maxOf(0.0, u[i] - smallw) / gresn[i];
  }
  return s;
}

// ------------------------------------------------------------------ start

void qelDonlp2State::o8startRun() {
  for (int i = 1; i <= n; i++) {
    d[i] = 0.0;
    d0[i] = 0.0;
  }
  itstep = 0;
  // Entry 0 of these lists holds their length, so zero empties a list. The equalities take places
  // 1 to nh and stay there, which o8egph relies on when it starts at nh + 1.
  DONLP2alist[0] = nh;
  delist[0] = 0;
  violis[0] = 0;
  upsi = 0.0;
  psi = 0.0;
  psi0 = 0.0;
  sig0 = 0.0;
  d0norm = 1.0;
  unorm = 1.0;
  dnorm = 1.0;
  del = del0;
  cschgx = 0;
  csdifx = 0;
  csirup = 0;
  csssig = 0;
  csmdph = 0;
  matsc = 1.0;
  tauqp = 1.0;
  nperm = 0;
  ident = 0;
  etaini = 0;
  if (n > 100 || nres > 100) te3 = 0;
  for (int i = 1; i <= n; i++) {
    perm[i] = i;
    perm1[i] = i;
  }
  for (int i = 1; i <= nh; i++) {
    bind0[i] = 1;
    bind[i] = 1;
    DONLP2alist[i] = i;
  }
  // The gradients are analytic.
  eps = minOf(epsx, std::sqrt(epsmac));
  // Keeps eps between 1000 * epsmac and 0.001. With epsx = 1e-5 and epsmac = 2.2e-16 the line
  // above gives about 1.5e-8, which passes both bounds unchanged.
  eps = maxOf(epsmac * 1000.0, minOf(0.001, eps));
}

// Inequalities are feasible at res >= 0, so only their negative part counts as violation.
// Residuals of 0.5 for an equality and of -0.2 and 3 for two inequalities give upsi = 0.7. psi is
// the same sum weighted with o8w.
qelDonlp2State::o8stage qelDonlp2State::o8evaluateStart() {
  for (int i = 1; i <= nres; i++) {
    double term;
    cfuerr[i] = 0;
    if (i <= nh) {
      esh(i, x, &res[i]);
      if (cfuerr[i]) return o8stop(-10.0f, kConstraintFailed);
      term = std::fabs(res[i]);
      if (!gconst[i]) {
        val[i] = 1;
        if (!o8constraintGradient(i)) return o8stop(-10.0f, kConstraintFailed);
      }
    } else {
      bind[i] = 0;
      esg(i - nh, x, &res[i]);
      if (cfuerr[i]) return o8stop(-10.0f, kConstraintFailed);
      term = maxOf(0.0, -res[i]);
      // The residual is tested unscaled, unlike in o8newPoint, because the gradient whose length
      // gives gresn is evaluated only after this test.
      if (res[i] <= delmin) {
        bind[i] = 1;
        DONLP2alist[0] += 1;
        DONLP2alist[DONLP2alist[0]] = i;
        if (!gconst[i]) {
          val[i] = 1;
          if (!o8constraintGradient(i)) return o8stop(-10.0f, kConstraintFailed);
        }
      }
    }
    upsi += term;
    psi += o8w[i] * term;
  }
  if (o8aborted()) return o8stageStop;
  return o8stagePhase;
}

// With scf at 0 the penalty function consists of constraint violation alone, so phase -1 works on
// feasibility. o8newPoint skips the objective gradient during that phase, which is why it may have
// to be evaluated here before the head is entered.
qelDonlp2State::o8stage qelDonlp2State::o8phaseEntry() {
  if (upsi >= tau0) {
    scf = 0.0;
    phase = -1;
  } else {
    ffuerr = 0;
    esf(x, &fx);
    if (ffuerr) return o8stop(-9.0f, kObjectiveFailed);
    if (!val[0]) {
      val[0] = 1;
      esgradf(x, gradf);
      if (ffuerr) return o8stop(-9.0f, kObjectiveFailed);
    }
    // The penalty function had no objective part before this point: the
    // change of f over the last step is taken as zero.
    fx0 = fx;
    scf = 1.0;
    phase = 0;
    // Reference values for the rescaling tests, which compare the total decrease since this point
    // with eta times clow.
    fxst = fx;
    psist = psi;
    upsist = upsi;
    for (int j = 1; j <= nres; j++) resst[j] = res[j];
    eta = 0.0;
  }
  if (o8aborted()) return o8stageStop;
  return o8stageHead;
}

// ------------------------------------------------------------------ head

qelDonlp2State::o8stage qelDonlp2State::o8head() {
  if (o8aborted()) return o8stageStop;
  // A restart sets ident and repeats the same iteration. It must pass by the counter, and also the
  // reset of qpnew and delold below, or the repeat would lose what the first attempt recorded.
  if (ident) return o8stageWorkingSet;
  {
    std::ostringstream progress;
    progress << itstep << '\t' << fx;
    send(qelImportance::qelGENERAL, progress.str(), __LINE__);
  }
  qelModelSpec::the(0)->saveBackup();
  const qelString stopName = qelParameters::the()->getgevStopFileName();
  if (qelFileExists()(stopName)) {
    const std::string text = "Iterations interrupted by the user with the file " + stopName;
    send(qelImportance::qelWARNING, text, __LINE__);
    optite = -3.0f;
    // itstep has not been raised yet, so this row of accinf belongs to the last finished
    // iteration.
    b2n = accinf[itstep][8];
    b2n0 = accinf[itstep][7];
    optiText = text;
    return o8stageStop;
  }
  itstep = itstep + 1;
  if (itstep > iterma) {
    optite = -3.0f;
    // With iterma = 100 the 101st entry ends here. Setting itstep back makes it point to the last
    // row that was filled.
    itstep = iterma;
    b2n = accinf[iterma][8];
    b2n0 = accinf[iterma][7];
    optiText = "Maximum number of iterations (" + std::to_string(iterma) + ") reached";
    return o8stageStop;
  }
  qpnew = 0;
  qpterm = 0;
  delold = del;
  del = 0.0;
  b2n0 = -1.0;
  // The value -1 marks a Kuhn-Tucker residual that has not been computed. Since it would pass an
  // upper bound, the tests on b2n check for it separately.
  b2n = -1.0;
  singul = 0;
  for (int i = 1; i <= n; i++) {
    // o8dec writes its row exchanges to perm1, and they take effect here. Within an iteration perm
    // must not change, because qr and qgf are stored in its order.
    if (perm[i] != perm1[i]) nperm = 1;
    perm[i] = perm1[i];
    diag[i] = 0.0;
  }
  return o8stageWorkingSet;
}

// ------------------------------------------------------- working set stage

void qelDonlp2State::o8rescaleObjective() {
  // Needs a finished earlier iteration, whose row of accinf is read next, and is left out when an
  // iteration is repeated.
  if (!(nres > 0 && phase >= 0 && ident == 0 && itstep > 1)) return;
  const double c = accinf[itstep - 1][10];
  // Entry 10 is -1 after a regular step and 1 after a QP step. A regular step whose objective part
  // was damped, with scf0 other than 1, does not lead to a new scale.
  if (!((c == -1.0 && scf0 == 1.0) || c == 1.0)) return;
  double term = 0.0;
  for (int i = 1; i <= nres; i++) {
    if (gunit[1][i] == 1) continue;
    if (gresn[i] > term) term = gresn[i];
  }
  // Aims at a scaled objective gradient about as long as the longest constraint gradient counted
  // above: lengths of 50 and gfn = 200 give 0.25. The next two lines keep the scale within
  // 1/scfmax and scfmax.
  scfh = term / maxOf(1.0 / scfmax, gfn);
  if (scfh < 1.0 / scfmax) scfh = 1.0 / scfmax;
  if (scfh > scfmax) scfh = scfmax;
  // Each rescaling raises clow and with it the decrease asked for here, which holds back repeated
  // lowering. With scf = 1, a proposal of 0.05 needs this test and four iterations since the last
  // change, while a proposal of 12 is taken at once.
  const bool merit =
      (fxst - fx) * scfh + (scfh / scf) * (psist - psi) >= (scfh / scf) * eta * clow;
  const bool lower = merit && lastch <= itstep - 4 && scfh < 0.1 * scf;
  const bool raise = scfh > 10.0 * scf;
  if (!(lower || raise)) return;
  clow = clow + 1;
  // Multipliers and the quasi-Newton matrix belong to the scaled Lagrangian and must follow scf by
  // the factor t. The matrix is stored as a factor, which therefore takes the root: t = 4
  // multiplies u by 4 and a by 2.
  const double t = scfh / scf;
  psi = psi * t;
  psist = psist * t;
  for (int i = 1; i <= nres; i++) u[i] = u[i] * t;
  scf = scfh;
  lastch = itstep;
  const double root = std::sqrt(t);
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) a[j][i] = a[j][i] * root;
  }
  matsc = matsc * root;
  if (!silent) o8msg(2);
}

void qelDonlp2State::o8projectedGradient() {
  accinf[itstep][1] = itstep;
  accinf[itstep][2] = fx;
  accinf[itstep][3] = scf;
  accinf[itstep][4] = psi;
  accinf[itstep][5] = upsi;
  if (!silent) o8info(1);
  if (nr > 0)
    o8dec(1, nr);
  else
    rank = 0;
  double term;
  // Solving with the transposed factor, permuting and applying the reflections takes gradf to the
  // coordinates of the decomposition. The first rank entries belong to the binding gradients, and
  // the length of the rest is the projected gradient b2n0. With rank 0 the whole vector counts.
  o8left(a, gradf, yy, &term, n);
  for (int i = 1; i <= n; i++) qgf[i] = yy[perm[i]];
  o8ht(1, 0, 1, rank, n, qr, betaq, qgf, trvec);
  for (int i = 1; i <= n; i++) qgf[i] = trvec[i];
  if (rank != nr && !silent) o8msg(1);
  b2n0 = o8vecn(rank + 1, n, qgf);
}

void qelDonlp2State::o8activityTolerance() {
  // The sum of the scaled violations. It is used again in o8workingSet for the second tolerance,
  // so it has to be formed before that.
  sum = 0.0;
  for (int i = 1; i <= nres; i++) {
    if (i <= nh)
      sum = sum + std::fabs(res[i]) / gresn[i];
    else
      sum = sum - minOf(0.0, res[i]) / gresn[i];
  }
  // eta and level, once per run, from the first iteration outside phase -1
  // that had a Kuhn-Tucker residual.
  if (itstep > 1 && accinf[itstep - 1][8] >= 0.0 && etaini == 0 &&
      accinf[itstep - 1][18] >= 0.0) {
    etaini = 1;
    const double q = accinf[itstep - 1][8] / maxOf(1.0, gfn) + sum +
                     minOf(1.0, slackn) + minOf(1.0, std::fabs(uminsc));
    const int m = (30 * n < iterma) ? 30 * n : iterma;
    // Spreads the residual over the iterations expected at most: n = 5 and iterma = 4000 give m =
    // 150, so q = 3 makes eta 0.02.
    eta = q / static_cast<double>(m);
    level = eta;
  }
  // Tolerance from the decrease of the penalty function over the last step.
  delx = delmin;
  double term = (fx0 - fx) * scf + psi0 - psi;
  // This is the decrease to the power 0.49, so a decrease of 1e-4 gives about 0.011. The logarithm
  // needs the test for a positive term.
  if (term > 0.0 && scf != 0.0) delx = maxOf(delx, std::exp(0.7 * 0.7 * std::log(term)));
  if (scf == 0.0) delx = minOf(del0 * 0.0001, maxOf(delx, upsi * 0.01));
  // Tolerance from the inactive constraints the last search hit.
  delsig = delmin;
  for (int i = 1; i <= violis[0]; i++) {
    const int j = violis[i];
    // The extra tenth puts the tolerance just above the residual of a constraint that was hit, so
    // that it can join: a scaled residual of 0.02 with delfac = 1 asks for 0.022.
    delsig = maxOf(delsig, res[j] / gresn[j] / delfac[j] * (1.0 + 0.1));
  }
  // Constraints that were hit can raise the tolerance to no more than five times delx, and del0
  // bounds the result.
  del = minOf(del0, maxOf(minOf(delsig, 5.0 * delx), delx));
  if (violis[0] == 0) del = minOf(del, del01);
  if (phase == 2 && violis[0] == 0) {
    for (int i = nh + 1; i <= nres; i++) {
      // In the final phase, inequalities that were binding in the last iteration stay within the
      // tolerance, up to del01, so that the working set does not change through small residuals.
      if (bind0[i] == 1) del = minOf(del01, maxOf(del, std::fabs(res[i]) / gresn[i]));
    }
  }
  // Keep the constraints to be released outside the working set.
  const double dfix = del;
  term = dfix;
  for (int i = 1; i <= delist[0]; i++) {
    const int j = delist[i];
    const double term1 = res[j] / gresn[j] * (1.0 - 0.01) / delfac[j];
    // The factor 0.99 puts the tolerance just below the residual. Residuals under a hundredth of
    // dfix are passed over, or a constraint at its bound would pull the tolerance to nearly zero.
    // With dfix = 0.1 and delfac = 1, a residual of 0.05 gives 0.0495 and one of 0.0005 is
    // ignored.
    if (term1 >= 0.01 * dfix) term = minOf(term, term1);
  }
  del = term;
  if (itstep > 1) {
    // Keep inequalities with a positive multiplier that lie well inside
    // the feasible side outside the working set.
    if (ident == 0 && scf != 0.0) {
      term = 0.0;
      for (int i = nh + 1; i <= nres; i++) {
        term += maxOf(0.0, res[i] / gresn[i] - delmin) * maxOf(0.0, u[i] - smallw) /
                gresn[i];
      }
      if (term > 0.0) {
        for (int i = nh + 1; i <= nres; i++) {
          if (u[i] > smallw && res[i] / gresn[i] > delmin) {
            del = maxOf(delmin, minOf(del, res[i] / gresn[i] * (1.0 - 0.01) / delfac[i]));
          }
        }
      }
    }
    // After a failed dual QP the tolerance grows from the previous one.
    if (accinf[itstep - 1][30] < 0.0) del = minOf(10.0 * delold, del0);
  }
}

// Solves the triangular system for the multipliers whose combination of binding gradients best
// matches the scaled objective gradient. It needs qgf with all reflections up to rank applied.
// Constraints outside the first rank columns get 0. The entries of yy past rank remain in use:
// o8regular takes them as the descent part of its step.
void qelDonlp2State::o8multipliers(bool withUmin) {
  for (int i = 1; i <= n; i++) {
    yy[i] = -qgf[i] * scf;
    yu[i] = 0.0;
  }
  o8sol(1, rank, yy, yu);
  umin = 0.0;
  unorm = 0.0;
  uminsc = 0.0;
  iumin = 0;
  for (int i = 1; i <= nres; i++) u[i] = 0.0;
  for (int i = 1; i <= rank; i++) {
    unorm = maxOf(unorm, std::fabs(yu[i]));
    // Column i of the decomposition is place colno[i] of the list, because o8dec exchanges
    // columns, and that place holds the constraint number.
    const int k = DONLP2alist[colno[i]];
    u[k] = -yu[i];
    if (k > nh) {
      if (withUmin && u[k] < umin) umin = u[k];
      if (u[k] / gresn[k] < uminsc) {
        iumin = k;
        uminsc = u[k] / gresn[k];
      }
    }
  }
}

// Divides by scf, so b2n is measured in units of the unscaled objective. The callers therefore
// test that scf is not zero. It overwrites yx but leaves yy alone.
void qelDonlp2State::o8lagrangianResidual() {
  for (int i = 1; i <= n; i++) {
    yx[i] = gradf[i] * scf;
    for (int j = 1; j <= nres; j++) yx[i] = yx[i] - gres[i][j] * u[j];
  }
  b2n = o8vecn(1, n, yx) / scf;
}

qelDonlp2State::o8stage qelDonlp2State::o8workingSet() {
  // Snapshot of the working set for the restarts of this iteration.
  nr = DONLP2alist[0];
  nrbas = DONLP2alist[0];
  for (int i = 1; i <= nres; i++) bindba[i] = bind[i];
  // Also clears the row when an iteration is repeated, so nothing from the abandoned attempt
  // remains in it. The helpers below write to the row and must run after this.
  for (int j = 1; j <= 32; j++) accinf[itstep][j] = 0.0;
  gfn = o8vecn(1, n, gradf);

  o8rescaleObjective();
  o8projectedGradient();
  o8activityTolerance();

  // First widening of the working set and first multiplier estimate.
  for (int i = nh + 1; i <= nres; i++) {
    const double term = res[i] / gresn[i];
    if (bind[i] == 0 && term <= delfac[i] * del) {
      if (!o8join(i)) return o8stop(-10.0f, kConstraintFailed);
    }
  }
  if (o8aborted()) return o8stageStop;
  // The decomposition is extended, not rebuilt. o8dec adds the columns after nr0, and only the new
  // reflections are applied to qgf. If the rank goes from 3 to 5, these are numbers 4 and 5;
  // applying the earlier ones again would spoil qgf.
  rank0 = rank;
  nr0 = nr;
  nr = DONLP2alist[0];
  o8dec(nr0 + 1, nr);
  if (rank != nr && !silent) o8msg(3);
  o8ht(1, 0, rank0 + 1, rank, n, qr, betaq, qgf, trvec);
  for (int i = 1; i <= n; i++) qgf[i] = trvec[i];
  o8multipliers(false);
  if (scf != 0.0)
    o8lagrangianResidual();
  else
    b2n = -1.0;
  if (!silent) o8info(3);

  // Proposed tolerance of the second widening.
  del1 = del;
  if (b2n >= 0.0) {
    const double q = b2n / (gfn + 1.0) + maxOf(0.0, -uminsc) + sum;
    // The further the point is from a Kuhn-Tucker point, the wider the net: q = 1e-4 gives 1e-4 to
    // the power 0.7, about 0.0016, and a tenth of it is proposed for del1.
    const double e = std::exp(0.7 * std::log(q));
    del1 = maxOf(del, 0.1 * minOf(del0, e));
  }
  for (int i = 1; i <= delist[0]; i++) {
    const int j = delist[i];
    const double term1 = ((res[j] / gresn[j]) * (1.0 - 0.01)) / delfac[j];
    if (term1 >= 0.01 * del1) del1 = maxOf(delmin, minOf(del1, term1));
  }
  slackn = o8slackness();

  // Kuhn-Tucker test.
  if (upsi <= delmin && b2n <= epsx * (gfn + 1.0) && b2n != -1.0 && uminsc >= -smallw &&
      slackn <= delmin * smallw * nres) {
    // Reached with a feasible point, a small residual, no multiplier clearly below zero and
    // complementarity met. The residual may still be -1 in phase -1, hence the explicit test for
    // that value.
    return o8stop(0.0f, "Convergence reached");
  }

  // Second widening.
  l0 = DONLP2alist[0];
  for (int i = 1; i <= nres; i++) {
    const double term = res[i] / gresn[i] / delfac[i];
    // Constraints at or below del were offered in the first pass, so only those between the two
    // tolerances are taken.
    if (del < term && term <= del1 && bind[i] == 0) {
      if (!o8join(i)) return o8stop(-10.0f, kConstraintFailed);
    }
  }
  if (o8aborted()) return o8stageStop;
  del = del1;
  accinf[itstep][6] = del1;
  accinf[itstep][7] = b2n0;
  accinf[itstep][9] = DONLP2alist[0];
  accinf[itstep][10] = -1.0;
  nr = DONLP2alist[0];
  if (l0 != nr) {
    rank0 = rank;
    o8dec(l0 + 1, nr);
    o8ht(1, 0, rank0 + 1, rank, n, qr, betaq, qgf, trvec);
    for (int i = 1; i <= n; i++) qgf[i] = trvec[i];
  }
  if (!silent) o8info(2);
  // Dependent binding gradients leave columns without a usable diagonal entry. The regular step
  // divides by the diagonal entries of all nr columns, so such a set goes to the QP.
  if (rank != nr) {
    if (!silent) o8msg(4);
    return o8stageSingular;
  }

  // Second multiplier estimate.
  o8multipliers(true);
  if (scf != 0.0) o8lagrangianResidual();
  accinf[itstep][8] = b2n;
  accinf[itstep][11] = umin;
  o8shms();
  if (!silent) o8info(4);

  // Constraints to release in the next iteration.
  delist[0] = 0;
  if (phase >= 0 && b2n != -1.0) {
    // Inequalities are released only if the most negative scaled multiplier is large compared with
    // the remaining residual. Far from a stationary point the estimates are too rough to act on.
    const double m = maxOf(smallw, c1d * std::fabs(b2n) / (gfn + 1.0));
    if (std::fabs(uminsc) >= m) {
      for (int i = nh + 1; i <= nr; i++) {
        const int k = DONLP2alist[colno[i]];
        if (-yu[i] / gresn[k] <= -smallw) {
          // The release works through the tolerance: in the next iteration o8activityTolerance and
          // the bound on del1 use this list to stay below the residuals of these constraints.
          delist[0] += 1;
          delist[delist[0]] = k;
        }
      }
    }
  }
  // Tells o8regular whether the working set is that of the previous iteration, which decides
  // whether the phase may rise.
  eqres = 1;
  for (int i = 1; i <= nres; i++) {
    if (bind[i] != bind0[i]) eqres = 0;
  }
  // Condition estimates of the working-set factor and of the quasi-Newton
  // factor.
  if (nr >= 2) {
    double big = 0.0;
    // Starting at 1 is enough, since o8dec scales the columns to length 1 at most and no diagonal
    // entry can be larger. Entries of 1 and 0.001 give an estimate of 1000.
    double small = 1.0;
    for (int i = 1; i <= nr; i++) {
      big = maxOf(big, std::fabs(diag[i]));
      small = minOf(small, std::fabs(diag[i]));
    }
    accinf[itstep][13] = big / small;
  } else if (nr == 1) {
    accinf[itstep][13] = 1.0;
  } else {
    accinf[itstep][13] = -1.0;
  }
  accinf[itstep][14] = o8conditionOfA();
  if (!silent) o8info(5);

  // Slow progress in f near a Kuhn-Tucker point.
  slackn = o8slackness();
  const double nd = nres * delmin;
  if (umin >= -smallw && slackn <= delmin * smallw * nres && upsi <= nd && upsi0 <= nd &&
      std::fabs(fx - fx0) <= eps * (1.0 + std::fabs(fx)) && b2n != -1.0 &&
      b2n <= 100.0 * epsx * (gfn + 1.0)) {
    csdifx = csdifx + 1;
  } else {
    csdifx = 0;
  }
  // The counter must exceed n, so with n = 4 the fifth such iteration in a row stops the run. A
  // single slow step resets nothing but the next normal one does.
  if (phase >= 0 && (accinf[itstep][14] > 1000.0 || analyt == 0) && csdifx > n) {
    return o8stop(4.0f, "Very slow primal progress, singular or illconditoned ");
  }
  return o8stageRegular;
}

// ------------------------------------------------------------ corrections

qelDonlp2State::o8stage qelDonlp2State::o8regular() {
  scf0 = 1.0;
  if (phase >= 0 && upsi > 0.5 * tau0) {
    // Damps the objective part of this one step while the infeasibility is above half of tau0.
    // With tau0 = 1, upsi = 0.75, gfn = 1 and scf = 1 the factor is 0.0375, and it shrinks further
    // towards tau0 until the bound 1/scfmax holds.
    const double t = 2.0 * (tau0 - upsi) / tau0 * upsi * 0.1 / maxOf(1.0, gfn);
    scf0 = maxOf(1.0 / scfmax, t) / scf;
  }
  accinf[itstep][15] = scf0;
  // The entries past nr do not change the working-set constraints to first order. They carry the
  // negative projected gradient that o8multipliers left in yy.
  for (int i = nr + 1; i <= n; i++) qtx[i] = scf0 * yy[i];
  fac = 1.0;
  // fac sets how strongly a constraint with a negative multiplier is pushed off its bound. It is
  // reduced to c1d if that multiplier dominates, and to 0 while infeasibility is large, when
  // feasibility comes first.
  if (-umin * c1d > b2n + upsi && b2n != -1.0) fac = c1d;
  if (upsi > 0.5 * tau0) fac = 0.0;
  // Targets of the working-set constraints: equalities and inequalities
  // with a non-negative multiplier reach zero to first order, one with a
  // negative multiplier moves to its feasible side.
  for (int i = 1; i <= nr; i++) {
    const int k = DONLP2alist[colno[i]];
    if (k > nh && -yu[i] < 0.0)
      yx[i] = std::fabs(res[k]) + fac * yu[i];
    else
      yx[i] = -res[k];
  }
  // From here the transformations of o8projectedGradient are undone in reverse order: the
  // triangular solve gives the part for the constraints, then come the reflections, the
  // permutation and the solve with a, which yields d in the variables.
  o8solt(1, nr, yx, qtx);
  o8ht(-1, 0, 1, nr, n, qr, betaq, qtx, yx);
  for (int i = 1; i <= n; i++) qtx[perm[i]] = yx[i];
  double term;
  o8rght(a, qtx, d, &term, n);

  clwold = clow;
  if (phase >= 0) o8sce();
  if (clow > clwold) {
    double w = o8w[1];
    for (int i = 1; i <= nres; i++) w = maxOf(w, o8w[i]);
    tauqp = maxOf(1.0, minOf(tauqp, w));
  }
  // A negative multiplier caps the phase at 1 and a changed working set at 0, while an unchanged
  // set below tau0 lifts it to at least 1. Phase 2 with a changed set thus falls back to 0.
  if (uminsc < -smallw) phase = (phase < 1) ? phase : 1;
  if (eqres == 0) {
    phase = (phase < 0) ? phase : 0;
  } else if (upsi < tau0) {
    phase = (phase > 1) ? phase : 1;
  }
  o8cutd();
  o8dird();
  if (dnorm <= epsx * (xnorm + epsx) && upsi <= delmin && b2n != -1.0 && uminsc >= -smallw &&
      b2n <= epsx * (gfn + 1.0)) {
    return o8stop(1.0f, "Computed correction small, regular case");
  }
  return o8stageStepSize;
}

// Computes the correction from the QP if the binding gradients are dependent, or if o8afterStep
// sends an ill-conditioned step here. The phase is capped at 0, so the final-phase correction in
// o8stepSize is not used.
qelDonlp2State::o8stage qelDonlp2State::o8singular() {
  singul = 1;
  phase = (phase < 0) ? phase : 0;
  accinf[itstep][10] = 1.0;
  scf0 = 1.0;
  if (phase >= 0 && upsi > 0.5 * tau0) {
    scfh = maxOf(1.0 / scfmax,
                     minOf(scfmax, (2.0 * (tau0 - upsi) / tau0) * upsi * tau /
                                           maxOf(1.0, gfn)));
    const bool merit =
        (fxst - fx) * scfh + (scfh / scf) * (psist - psi) >= (scfh / scf) * eta * clow;
    if ((merit && lastch <= itstep - 4 && scfh < 0.1 * scf) || scfh > 10.0 * scf) {
      clow = clow + 1;
      double term = scfh / scf;
      scf0 = term;
      psi = psi * term;
      psist = psist * term;
      for (int i = 1; i <= nres; i++) u[i] = u[i] * term;
      unorm = unorm * term;
      // Here the scale itself changes, while o8regular only damps a single step through scf0. The
      // multipliers, penalty values and the factor follow as in o8rescaleObjective.
      scf = scfh;
      lastch = itstep;
      accinf[itstep][15] = scf;
      term = std::sqrt(term);
      for (int i = 1; i <= n; i++) {
        diag0[i] = term * diag0[i];
        for (int j = 1; j <= n; j++) a[j][i] = a[j][i] * term;
      }
      matsc = matsc * term;
      if (!silent) o8msg(2);
    }
  }
  accinf[itstep][32] = upsi;
  if (!silent) o8info(15);
  accinf[itstep][13] = -1.0;
  accinf[itstep][14] = o8conditionOfA();
  if (!silent) o8info(5);
  // Stored after the rescaling above, so that only a later rise of clow leads to a new tauqp at
  // the end of this stage.
  clwold = clow;
  tauqp0 = tauqp;
  for (int i = 1; i <= nres; i++) u[i] = 0.0;
  for (int i = 1; i <= n; i++) dd[i] = 0.0;
  o8qpdu();
  if (dnorm == 0.0 && qpterm == 1 && optite == 3.0f) {
    return o8stop(3.0f, "KKT-conditions (relaxed) satisfied, singular point");
  }
  if (dnorm <= epsx * (minOf(xnorm, 1.0) + epsx) && qpterm < 0) {
    if (qpnew) {
      if (upsi >= nres * delmin) {
        if (!silent) o8info(18);
        return o8stop(-1.0f, "Small correction from QP, infeasible point");
      }
      if (!silent) o8info(18);
      // qpterm is negative here, so the reported code lies below -5: a qpterm of -1 gives -6.
      return o8stop(static_cast<float>(qpterm - 5), "Error while solving QP");
    }
    // Retry the iteration once with the reset matrix and unit weights.
    qpnew = 1;
    for (int i = 1; i <= nres; i++) o8w[i] = 1.0;
    lastch = itstep;
    o8inim();
    ident = 1;
    tauqp = 1.0;
    o8restoreWorkingSet();
    return (scf == 0.0) ? o8stagePhase : o8stageHead;
  }
  accinf[itstep][11] = 0.0;
  delist[0] = 0;
  umin = 0.0;
  o8shms();
  if (qpterm >= 0 && scf != 0.0) {
    unorm = std::fabs(u[1]);
    for (int i = 1; i <= nres; i++) unorm = maxOf(unorm, std::fabs(u[i]));
    o8lagrangianResidual();
  } else {
    b2n = -1.0;
  }
  if (!silent) {
    o8info(2);
    o8info(16);
  }
  if (b2n == -1.0) b2n = epsmac / tolmac;
  if (qpterm >= 0 && dnorm <= 0.01 * epsx * (minOf(xnorm, 1.0) + epsx)) {
    if (upsi <= nres * delmin)
      return o8stop(6.0f, "Correction from QP very small, almost feasible, singular");
    return o8stop(-5.0f, "QP solver: on exit correction small, infeasible point");
  }
  if (qpterm < 0 && !silent) o8msg(10);
  if (clow > clwold) {
    tauqp = 1.0;
    for (int i = 1; i <= nres; i++) tauqp = maxOf(tauqp, o8w[i]);
  }
  // Limits the growth within one iteration: with taufac = 10 and an earlier value of 1, tauqp
  // stays at 1000 or below.
  tauqp = minOf(tauqp, taufac * taufac * taufac * tauqp0);
  b2n0 = b2n;
  umin = 0.0;
  uminsc = 0.0;
  // Where the QP gave no solution, the value 1 stands for a slackness too large to count as
  // complementary in the stop tests of o8afterStep.
  slackn = (qpterm >= 1) ? o8slackness() : 1.0;
  return o8stageStepSize;
}

// ------------------------------------------------------------- step size

qelDonlp2State::o8stage qelDonlp2State::o8stepSize() {
  accinf[itstep][16] = xnorm;
  accinf[itstep][17] = dnorm;
  accinf[itstep][18] = phase;
  // Keeps the count at the start of the search; o8afterStep replaces it by the difference.
  cfincr = icf;
  // Below this size the directional derivative is rounding: the penalty
  // function cannot show a change that small.
  const double tiny = epsmac * 100.0 * (scf * std::fabs(fx) + psi + 1.0);
  // A positive derivative of that size is no descent for the first
  // direction, which the scaled unit matrix may improve. With that matrix
  // in use its sign is as much rounding as a negative one's: near a
  // solution the penalty term of an equality met to rounding outweighs the
  // objective's change. It then ends the search as a tiny derivative does.
  if (dirder >= 0.0 && !(ident && dirder <= tiny)) {
    if (!silent) o8msg(11);
    stptrm = -2.0;
    sig = 0.0;
    return o8stageAfterStep;
  }
  if (-dirder <= tiny) {
    if (upsi > nres * delmin) {
      // The code is provisional and no stop is returned here. o8afterStep reads it with sig = 0
      // and stptrm, and may still restart the iteration instead of stopping.
      optite = -1.0f;
      stptrm = -1.0;
    } else {
      optite = 2.0f;
      stptrm = 1.0;
    }
    sig = 0.0;
    return o8stageAfterStep;
  }
  if (phase > 0 && dnorm <= smalld * (xnorm + smalld) && scf0 == 1.0 && uminsc >= -smallw &&
      singul == 0)
    phase = 2;
  if (phase == 2 && dnorm > xnorm + smalld) phase = 1;
  o8smax();
  viobnd = 0;
  for (int i = 1; i <= n; i++) {
    dd[i] = 0.0;
    x1[i] = x[i] + d[i];
    // Notes whether the full step leaves the bounds by more than taubnd. The constraints are then
    // not evaluated at x1 and the second-order correction is left out.
    if ((llow[i] && x1[i] < ug[i] - taubnd) || (lup[i] && x1[i] > og[i] + taubnd)) viobnd = 1;
  }
  // Second-order correction in the final phase: a step back onto the
  // nonlinear working-set constraints at the full trial point.
  if (phase == 2 && dnorm > std::sqrt(epsmac) * xnorm && singul == 0 && viobnd == 0 &&
      nres > 0) {
    if (bloc) user_eval(x1, -1);
    bool failed = false;
    for (int i = 1; i <= DONLP2alist[0] && !failed; i++) {
      const int l = DONLP2alist[i];
      yx[i] = 0.0;
      // A constraint with a constant gradient is met by its linearization exactly, so the step
      // leaves no curvature error to correct and its target stays 0.
      if (!gconst[l]) {
        cfuerr[l] = 0;
        if (l <= nh)
          esh(l, x1, &yx[i]);
        else
          esg(l - nh, x1, &yx[i]);
        if (cfuerr[l]) failed = true;
      }
      yx[i] = -yx[i];
    }
    if (!failed) {
      // yx follows the order of the list, while o8solt expects the order of the decomposition
      // columns.
      for (int i = 1; i <= DONLP2alist[0]; i++) yy[i] = yx[colno[i]];
      o8solt(1, nr, yy, dd);
      for (int i = nr + 1; i <= n; i++) dd[i] = 0.0;
      o8ht(-1, 0, 1, nr, n, qr, betaq, dd, yx);
      for (int i = 1; i <= n; i++) dd[perm[i]] = yx[i];
      double term;
      o8rght(a, dd, dd, &term, n);
      // o8rght returned the squared length in term. A correction of more than half the step is not
      // a small one any more: for dnorm = 0.2, a length of 0.12 is dropped.
      if (std::sqrt(term) > 0.5 * dnorm) {
        for (int i = 1; i <= n; i++) dd[i] = 0.0;
        if (!silent) o8msg(6);
      }
    } else {
      // A failed evaluation drops the correction.
      for (int i = 1; i <= n; i++) dd[i] = 0.0;
    }
  }
  if (!silent) o8info(7);
  sig = minOf(1.0, stmaxl);
  o8unim(sig);
  return o8stageAfterStep;
}

qelDonlp2State::o8stage qelDonlp2State::o8afterStep() {
  if (o8aborted()) return o8stageStop;
  cfincr = icf - cfincr;
  if (!silent) o8info(10);
  const double change = scf * (fx0 - fx) + psi0 - psi;
  // Judges the change of the penalty function against its rounding error. The limit below is the
  // larger of n and 10, so for n = 4 the eleventh such step in a row stops the run.
  if (std::fabs(change) <= 1000.0 * epsmac * (scf * std::fabs(fx) + psi))
    csmdph = csmdph + 1;
  else
    csmdph = 0;
  if (csmdph > ((n > 10) ? n : 10)) return o8stop(7.0f, "Small differences of penalty function");
  if (sig <= 0.05) {
    if (sig0 <= 0.05) csssig = csssig + 1;
  } else {
    csssig = 0;
  }
  accinf[itstep][21] = sig;
  accinf[itstep][22] = cfincr;
  accinf[itstep][23] = dirder;
  accinf[itstep][24] = dscal;
  accinf[itstep][25] = cosphi;
  accinf[itstep][26] = violis[0];

  if (sig == 0.0 && stptrm == 1.0 && optite == 2.0f) {
    if (!silent) o8info(17);
    return o8stop(2.0f, "No further significant progress possible");
  }
  if (stptrm == 1.0 && sig <= 1e-4 && accinf[itstep][13] > 1e4 && singul == 0 && nres > 0) {
    // A very short step with ill-conditioned binding gradients is computed again through the QP,
    // and the quasi-Newton matrix is reset first if it is ill-conditioned too.
    if (accinf[itstep][14] > 1e4) o8inim();
    ident = 1;
    singul = 1;
    return o8stageSingular;
  }
  if (stptrm < 0.0) {
    // Failures are met in a fixed order: first a repeat with the reset matrix, then the QP if the
    // binding gradients are ill-conditioned, then a stop. ident and singul record which attempts
    // were made, so the repeats end.
    if (!ident) {
      // Repeat the iteration with the scaled unit matrix.
      if (!silent) o8msg(7);
      ident = 1;
      delist[0] = 0;
      violis[0] = 0;
      csssig = 0;
      csirup = 0;
      o8inim();
      // o8workingSet widens the set again in the repeat and takes a new snapshot, so it has to
      // start from the set this iteration began with.
      o8restoreWorkingSet();
      return (upsi >= tau0) ? o8stagePhase : o8stageHead;
    }
    if (!singul && accinf[itstep][13] > 1e4 && nres > 0) {
      singul = 1;
      ident = 1;
      return o8stageSingular;
    }
    if (stptrm == -2.0) return o8stop(-4.0f, "Fails in finding a descent direction");
    if (sig == 0.0 && optite == -1.0f) return o8stop(-1.0f, "Failed to converge");
    return o8stop(-2.0f, "Unsuccessful linesearch");
  }
  const double nd = nres * delmin;
  if (singul && itstep > n && std::fabs(fx - fx0) <= eps * (std::fabs(fx) + 1.0) &&
      phase >= 0 && upsi <= nd && upsi0 <= nd && slackn <= nd * smallw && infeas <= upsi &&
      !ident) {
    return o8stop(4.0f, "Very slow primal progress, singular or illconditoned problem");
  }
  if (singul && upsi <= nd && upsi0 <= nd && b2n != -1.0 &&
      b2n <= 100.0 * epsx * (gfn + 1.0) && phase >= 0 && slackn <= nd * smallw &&
      infeas <= upsi) {
    return o8stop(3.0f, "KKT-conditions (relaxed) satisfied, singular point");
  }
  bool tiny = true;
  for (int i = 1; i <= n; i++) {
    // The added 0.01 keeps the threshold above zero for a variable at 0: with epsx = 1e-5 it is
    // 1e-7 there and about 1e-3 at x = 100. The negated comparison makes a NaN count as not tiny.
    if (!(std::fabs(difx[i]) < epsx * (std::fabs(x[i]) + 0.01))) tiny = false;
  }
  if (tiny)
    cschgx = cschgx + 1;
  else
    cschgx = 0;
  if (cschgx > nreset && singul) return o8stop(5.0f, "Too many tiny corrections");
  return o8stageNewPoint;
}

// ------------------------------------------------------------ new point

qelDonlp2State::o8stage qelDonlp2State::o8newPoint() {
  xnorm = o8vecn(1, n, x);
  ident = 0;
  // Has to come before the gradients are replaced. gphi0 and gphi1 use the same multipliers, scale
  // and working set, so their difference shows the change of the gradients over the step alone.
  o8egph(gphi0);
  // Index 0 stands for the objective. Constant gradients keep their mark and are not evaluated
  // again.
  for (int i = 0; i <= nres; i++) {
    if (!gconst[i]) val[i] = 0;
  }
  if (bloc) user_eval(x, 2);
  if (phase >= 0 && !gconst[0]) {
    val[0] = 1;
    ffuerr = 0;
    esgradf(x, gradf);
    if (ffuerr) return o8stop(-9.0f, kObjectiveFailed);
  }
  for (int i = 1; i <= DONLP2alist[0]; i++) {
    const int l = DONLP2alist[i];
    if (val[l] == 0) {
      val[l] = 1;
      if (!o8constraintGradient(l)) return o8stop(-10.0f, kConstraintFailed);
    }
  }
  if (o8aborted()) return o8stageStop;
  o8egph(gphi1);

  // Scale of a later restart of the quasi-Newton matrix. A step that left
  // x unchanged gives no curvature estimate: the largest scale is taken.
  for (int i = 1; i <= n; i++) {
    yx[i] = x[i] - x0[i];
    yy[i] = gphi1[i] - gphi0[i];
  }
  const double stepLength = o8vecn(1, n, yx);
  if (stepLength == 0.0) {
    if (phase >= 0) matsc = scfmax;
  } else {
    // The change of the gradient per unit of step estimates the curvature, and the factor takes
    // its root. A gradient change of 8 over a step of length 2 gives 2, halved to 1.
    const double term = std::sqrt(o8vecn(1, n, yy) / stepLength);
    if (term != 0.0 && phase >= 0)
      matsc = maxOf(1.0 / scfmax, minOf(scfmax, 0.5 * term));
  }

  // New working set.
  DONLP2alist[0] = 0;
  for (int i = 1; i <= nres; i++) {
    u0[i] = u[i];
    // Saves the flags before they are overwritten below; o8workingSet compares the next set with
    // this copy.
    bind0[i] = bind[i];
    res0[i] = res[i];
    if (i <= nh) {
      bind[i] = 1;
    } else {
      bind[i] = 0;
      if (res[i] / gresn[i] <= delmin) {
        bind[i] = 1;
        if (val[i] == 0) {
          val[i] = 1;
          if (!o8constraintGradient(i)) return o8stop(-10.0f, kConstraintFailed);
        }
      }
    }
    if (bind[i] == 1) {
      DONLP2alist[0] += 1;
      DONLP2alist[DONLP2alist[0]] = i;
    }
  }
  if (o8aborted()) return o8stageStop;

  // Quasi-Newton update.
  if (scf != 0.0) {
    // After more than nreset events counted in either counter, the matrix is reset instead of
    // updated, because the collected curvature no longer yields useful steps.
    if (csirup > nreset || csssig > nreset) {
      csssig = 0;
      csirup = 0;
      o8inim();
    } else {
      o8bfgs();
      if (!silent) o8info(14);
    }
  }
  if (accinf[itstep][27] == 1.0) {
    if (itstep > 1 && accinf[itstep - 1][29] != 0.0 && accinf[itstep][29] != 0.0)
      csirup = csirup + 1;
    else
      csirup = 0;
  }
  return (phase != -1) ? o8stageHead : o8stagePhase;
}

// ------------------------------------------------------------ the loop

std::string qelDonlp2State::o8opti() {
  // Cleared so that the text of an earlier run of the same object cannot be returned.
  optiText.clear();
  o8startRun();
  o8stage next = o8evaluateStart();
  while (next != o8stageStop) {
    switch (next) {
      case o8stagePhase:
        next = o8phaseEntry();
        break;
      case o8stageHead:
        next = o8head();
        break;
      case o8stageWorkingSet:
        next = o8workingSet();
        break;
      case o8stageRegular:
        next = o8regular();
        break;
      case o8stageSingular:
        next = o8singular();
        break;
      case o8stageStepSize:
        next = o8stepSize();
        break;
      case o8stageAfterStep:
        next = o8afterStep();
        break;
      case o8stageNewPoint:
        next = o8newPoint();
        break;
      case o8stageStop:
        break;
    }
  }
  return optiText;
}
