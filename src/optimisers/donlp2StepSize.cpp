// Step size selection of the DONLP2 solver: direction limiting, the
// directional derivative of the exact penalty function, the largest step
// under the bounds, and the evaluation of one trial point.

#include <cmath>

#include "qelDonlp2State.h"

// Prepares d and dd for the search: the length of d is limited relative to x, then components that
// would push against a bound are removed. It also leaves xnorm, dnorm, dscal and cosphi for the
// later routines.
void qelDonlp2State::o8cutd() {
  xnorm = o8vecn(1, n, x);
  const double limit = beta * (xnorm + 1.0);
  dnorm = o8vecn(1, n, d);
  d0norm = o8vecn(1, n, d0);
  dscal = 1.0;
  // cosphi is the cosine of the angle to the previous accepted direction d0, and o8unim uses it to
  // decide on extrapolation. A zero vector on either side would divide by zero, so it counts as
  // orthogonal.
  if (dnorm * d0norm != 0.0)
    cosphi = o8sc1(1, n, d, d0) / (d0norm * dnorm);
  else
    cosphi = 0.0;
  if (dnorm > limit) {
    const double f = limit / dnorm;
    dnorm = limit;
    dscal = f;
    // The factor enters dd squared because dd is multiplied by the step squared; the trial curve
    // keeps its shape. With beta=4 and xnorm=1 the limit is 8, so a d of length 16 is halved and
    // dd is quartered.
    for (int i = 1; i <= n; i++) {
      d[i] = f * d[i];
      dd[i] = f * f * dd[i];
    }
  }
  // A component that would reach its bound within the tiny step sigsm is fixed. Of dd only the
  // part pointing back into the feasible range survives: non-negative at a lower bound,
  // non-positive at an upper one.
  for (int i = 1; i <= n; i++) {
    if (llow[i] && x[i] + sigsm * d[i] <= ug[i]) {
      d[i] = 0.0;
      dd[i] = std::fmax(0.0, dd[i]);
    }
    if (lup[i] && x[i] + sigsm * d[i] >= og[i]) {
      d[i] = 0.0;
      dd[i] = std::fmin(0.0, dd[i]);
    }
  }
  // Components may just have been zeroed, so the norm is taken again; o8unim needs it for its
  // smallest-step test.
  dnorm = o8vecn(1, n, d);
}

// Sums the slope of scf*f and of each weighted violation along d. The weights o8w must be current,
// since o8unim measures descent against dirder.
void qelDonlp2State::o8dird() {
  const double t = 1000.0 * epsmac;
  dirder = scf * o8sc1(1, n, gradf, d);
  for (int i = 1; i <= nres; i++) {
    // An inequality outside the binding set contributes no slope.
    if (i > nh && bind[i] != 1) continue;
    const double term = o8w[i] * o8sc3(1, n, i, gres, d);
    const double ri = res[i] / gresn[i];
    // The violation is |h|, so the sign of h decides the sign of the slope. Within the tolerance h
    // sits at the kink, where moving either way increases |h|, hence the absolute value.
    if (i <= nh) {
      if (ri <= -t)
        dirder -= term;
      else if (ri > t)
        dirder += term;
      else
        dirder += std::fabs(term);
    } else {
      // The violation is max(0, -g). At the kink only a falling g costs something: term=-2 adds 2,
      // term=2 adds nothing.
      if (std::fabs(ri) <= t) {
        dirder -= std::fmin(0.0, term);
      } else if (ri < -t) {
        double tt = term;
        // The gain cannot exceed the violation present. With res=-0.1, weight 10 and term=5, only
        // 1 is credited.
        if (tt > 0.0) tt = std::fmin(tt, -res[i] * o8w[i]);
        dirder -= tt;
      }
    }
  }
}

void qelDonlp2State::o8smax() {
  bool exis = true;
  for (int i = 1; i <= n; i++) {
    // exis stays true only if each moving component heads for an existing bound. A single
    // unbounded component lets the step grow to sigla.
    exis = exis && (d[i] == 0.0 || (lup[i] && d[i] > 0.0) || (llow[i] && d[i] < 0.0));
  }
  if (exis) {
    stmaxl = sigsm;
    // The farthest bound counts, not the nearest, since o8eval clips components that arrive
    // earlier. Bounds reached at steps 2 and 5 give 5; beyond that, d no longer moves the clipped
    // point. A bound out of reach within sigla gives sigla.
    for (int i = 1; i <= n; i++) {
      if (llow[i] && d[i] < 0.0) {
        if (-d[i] * sigla >= x[i] - ug[i])
          stmaxl = std::fmax(stmaxl, (x[i] - ug[i]) / (-d[i]));
        else
          stmaxl = sigla;
      }
      if (lup[i] && d[i] > 0.0) {
        if (d[i] * sigla >= og[i] - x[i])
          stmaxl = std::fmax(stmaxl, (og[i] - x[i]) / d[i]);
        else
          stmaxl = sigla;
      }
    }
  } else {
    stmaxl = sigla;
  }
  stmaxl = std::fmin(sigla, stmaxl);
}

// Sets x1, res1, upsi1, psi1, fx1 and phi1 for one step. On error or rejection it returns early
// with partial sums and an old phi1, so the flags must be tested before those values are used.
void qelDonlp2State::o8eval(double sigact, double* sigres, int* reject, int* error) {
  sig = sigact;
  for (int i = 1; i <= n; i++) {
    x1[i] = x[i] + sig * (d[i] + sig * dd[i]);
    if (llow[i]) x1[i] = std::fmax(x1[i], ug[i]);
    if (lup[i]) x1[i] = std::fmin(x1[i], og[i]);
  }
  *reject = 0;
  *error = 0;
  *sigres = sig;
  upsi1 = 0.0;
  psi1 = 0.0;
  if (bloc) user_eval(x1, -1);
  // Constraints are taken in the order of DONLP2sort, and the objective comes last, so a rejection
  // saves the remaining evaluations.
  for (int j = 1; j <= nres; j++) {
    const int i = DONLP2sort[j];
    double v;
    if (i <= nh) {
      cfuerr[i] = 0;
      esh(i, x1, &res1[i]);
      if (cfuerr[i]) {
        *error = 1;
        return;
      }
      v = std::fabs(res1[i]);
    } else {
      cfuerr[i] = 0;
      esg(i - nh, x1, &res1[i]);
      if (cfuerr[i]) {
        *error = 1;
        return;
      }
      v = std::fmax(0.0, -res1[i]);
      // Notes constraints treated as inactive that this step violates by more than delmin. The
      // list grows over trials; o8unim empties it.
      if (res1[i] < -delmin && bind[i] == 0) {
        violis[0] += 1;
        violis[violis[0]] = i;
      }
    }
    upsi1 += v;
    // The unweighted violation must stay within tau0, except in phase -1.
    if (upsi1 > tau0 && phase != -1) {
      *reject = 1;
      return;
    }
    psi1 += v * o8w[i];
    const double t = 1000.0 * epsmac;
    // A sign change means the constraint crosses zero before sig. Linear interpolation gives the
    // place: res=2 and res1=-2 at sig=1 yield 0.5. The smallest such step is kept for the
    // reduction in o8unim; binding constraints with only rounding-size residuals are left out.
    if (res1[i] * res[i] < 0.0 && sig <= 1.0 &&
        (bind[i] == 0 ||
         (bind[i] == 1 && (std::fabs(res[i]) / gresn[i] >= t ||
                           std::fabs(res1[i]) / gresn[i] >= t)))) {
      *sigres = std::fmin(*sigres, sig * res[i] / (res[i] - res1[i]));
    }
  }
  if (phase != -1) {
    ffuerr = 0;
    esf(x1, &fx1);
    if (ffuerr) {
      *error = 1;
      return;
    }
  } else {
    fx1 = 0.0;
  }
  phi1 = scf * fx1 + psi1;
}

// Keeps the trial point while o8unim tries a longer step. It runs before each doubling, so o8rest
// can bring back the last good point with its residuals and sums.
void qelDonlp2State::o8save() {
  phimin = phi1;
  upsim = upsi1;
  psimin = psi1;
  DONLPfmin = fx1;
  sigmin = sig;
  for (int i = 1; i <= n; i++) xmin[i] = x1[i];
  for (int i = 1; i <= nres; i++) resmin[i] = res1[i];
}

void qelDonlp2State::o8rest() {
  phi1 = phimin;
  psi1 = psimin;
  upsi1 = upsim;
  sig = sigmin;
  fx1 = DONLPfmin;
  for (int i = 1; i <= n; i++) x1[i] = xmin[i];
  for (int i = 1; i <= nres; i++) res1[i] = resmin[i];
}

// Resets the factor to matsc times the unit matrix and marks the step as a restart in accinf.
void qelDonlp2State::o8inim() {
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) a[j][i] = 0.0;
    a[i][i] = matsc;
    diag0[i] = matsc;
  }
  accinf[itstep][27] = -1.0;
  accinf[itstep][14] = 1.0;
  if (!silent) o8info(20);
}

// Searches along the curve from x, shortening failed steps and doubling very good ones. Success
// sets stptrm=1 and moves x; failure sets stptrm=-1 and sig=0 and leaves x alone.
void qelDonlp2State::o8unim(double sig1) {
  // Reduction factor after the l-th trial.
  double step[41];
  step[1] = 0.5;
  step[2] = 0.25;
  for (int l = 3; l <= 40; l++) step[l] = 0.1;
  int l = 0;
  int error = 0;
  int reject = 0;
  double sigres = 0.0;
  phi = scf * fx + psi;
  sig = sig1;
  violis[0] = 0;
  if (!silent) o8info(8);
  for (;;) {
    // Trial.
    l = l + 1;
    if (l > 40) {
      if (error == 1 && !silent) o8msg(24);
      stptrm = -1.0;
      sig = 0.0;
      return;
    }
    o8eval(sig, &sigres, &reject, &error);
    if (error == 1) {
      // A step above 1 is an extrapolation, so the shorter point saved before it is restored and
      // accepted instead of shrinking the step.
      if (sig > 1.0) {
        o8rest();
        break;
      }
      if (!silent) o8msg(25);
      // The factors multiply up: repeated errors from sig=1 lead to 0.5, 0.125 and 0.0125.
      sig = step[l] * sig;
      continue;
    }
    if (reject == 1) {
      if (sig > 1.0) {
        o8rest();
        break;
      }
      sig = step[l] * sig;
      continue;
    }
    if (!silent) o8info(9);
    if (sig > 1.0) {
      // Extrapolation under way.
      if (phi1 >= phimin) {
        o8rest();
        break;
      }
      if (stmaxl <= sig) break;
      o8save();
      sig = std::fmin(sig + sig, stmaxl);
      continue;
    }
    double diff = phi - phi1;
    // The comparison needs penalty values formed with the same weights. Waiting until itstep
    // exceeds lastch+3 ensures that the three steps looked back on all lie after the last change.
    if (itstep > lastch + 3 && phase == 2 && !singul) {
      // Nonmonotone test against the penalty of the three previous steps.
      double maxphi = phi;
      for (int j = 1; j <= 3; j++)
        maxphi = std::fmax(scf * accinf[itstep - j][2] + accinf[itstep - j][4], maxphi);
      diff = maxphi - phi1;
    }
    // dirder is negative for a descent direction, so the required decrease is positive. level, set
    // when o8sce lowers the weights, caps it.
    const bool desc = diff >= std::fmin(-sig * delta * dirder, level);
    const bool descre = upsi - upsi1 >= sig * delta * delta * upsi / tauqp;
    const bool sminfe = upsi <= tau0 * 0.5 && upsi1 <= tau0;
    const bool lainfe = upsi > tau0 * 0.5;
    // Near feasibility it suffices that the trial stays within tau0; farther out the violation
    // itself has to fall enough too.
    if (desc && (sminfe || (lainfe && descre))) {
      if (sig == 1.0 &&
          ((cosphi >= theta && sig0 >= 1.0 && phase != -1 && phase != 2 && !singul) ||
           diff >= -sig * delta1 * dirder) &&
          stmaxl > 1.0 && upsi < tau0 * 0.5) {
        o8save();
        sig = std::fmin(sig + sig, stmaxl);
        continue;
      }
      break;
    }
    // Reduction.
    if (sig > sigres) {
      // The new step is at most half the old one and aims at the constraint crossing. In the
      // second trial, sig=0.5 and sigres=0.2 give min(0.25, max(0.125, 0.2)) = 0.2.
      sig = std::fmin(0.5 * sig, std::fmax(step[l] * sig, sigres));
    } else {
      const double term = (diff - dirder * sig) * 2.0;
      if (term > epsmac * (scf * std::fabs(fx) + psi))
        sig = std::fmin(0.5 * sig, std::fmax(step[l] * sig, -dirder * sig * sig / term));
      else
        sig = step[l] * sig;
    }
    if (sig * std::fmax(1.0, dnorm) >= sigsm) continue;
    stptrm = -1.0;
    sig = 0.0;
    return;
  }
  // Accept.
  fx0 = fx;
  fx = fx1;
  upsi0 = upsi;
  upsi = upsi1;
  psi0 = psi;
  psi = psi1;
  stptrm = 1.0;
  sig0 = sig;
  for (int i = 1; i <= n; i++) {
    // x0 must be taken before x is overwritten, as difx is their difference and feeds o8bfgs. d0
    // serves the angle test in the next o8cutd.
    x0[i] = x[i];
    d0[i] = d[i];
    x[i] = x1[i];
    difx[i] = x[i] - x0[i];
  }
  d0norm = dnorm;
  x0norm = xnorm;
  for (int i = 1; i <= nres; i++) res[i] = res1[i];
}
