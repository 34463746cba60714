// Function evaluation of the DONLP2 solver: the link between the solver's
// scaled variables and the problem's functions, the gradients of the bound
// rows, block evaluation and difference-quotient gradients.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qelDonlp2State.h"
#include "qelProcessExit.h"

namespace {

// Ends the process through qelExitProcess, so a caller needs no return path after it.
[[noreturn]] void invalidBlock(const char* text) {
  std::fprintf(stderr, "%s", text);
  qelExitProcess(1);
}

const char* const blocInvalid = "donlp2: bloc call with function info invalid\n";

// Relative difference step of the formula chosen by difftype.
double relativeStep(int difftype, double epsfcn) {
  // The exponent falls from 1/2 to 1/3 to 1/7 as the formula's truncation error shrinks from order
  // h to h^2 to h^6, which balances it against noise of size epsfcn. With epsfcn = 1e-6 the
  // central formula gets 0.1 * 0.01 = 0.001; the cap is 0.01.
  if (difftype == 1) return std::fmin(0.1 * std::sqrt(epsfcn), 0.01);
  if (difftype == 2) return std::fmin(0.1 * std::pow(epsfcn, 1.0 / 3.0), 0.01);
  return std::fmin(0.1 * std::pow(epsfcn, 1.0 / 7.0), 0.01);
}

// The added deldif keeps the step nonzero at xhelp = 0. With deldif = 0.001, xhelp = 4 gives
// 0.005, while xhelp = 20 gives 0.021 and is cut to 0.01, or to bound if that is smaller.
double absoluteStep(double deldif, double xhelp, double bound) {
  return std::fmin(std::fmin(deldif * std::fabs(xhelp) + deldif, 0.01), bound);
}

// Richardson extrapolation of three central differences with steps h, 2h
// and 4h: removes the h^2 and h^4 terms.
double sixPoint(double d1, double d2, double d3) {
  // For d(h) = g + p h^2 + q h^4, a is -3p h^2 - 15q h^4 and b is 9p h^2 + 225q h^4. The weights
  // then cancel both terms: 1 - 1.2 + 0.2 = 0 for p and 1 - 6 + 5 = 0 for q.
  const double a = d1 - d2;
  const double b = a - (d2 - d3);
  return d1 + 0.4 * a + b / 45.0;
}

// Gradient of one function F of the problem's variables at s.xtr by
// difference quotients, into out[1..n]; xtr ends unperturbed.
template <class F>
void differenceGradient(qelDonlp2State& s, F f, double out[]) {
  // A difftype other than 1 or 2 gets the six-point formula. The cost is n + 1, 2n or 6n calls of
  // f.
  s.deldif = relativeStep(s.difftype, s.epsfcn);
  if (s.difftype == 1) {
    const double f0 = f(s.xtr);
    for (int j = 1; j <= s.n; j++) {
      const double xhelp = s.xtr[j];
      const double h = absoluteStep(s.deldif, xhelp, s.taubnd);
      // Stepping away from zero keeps the sign of the variable.
      s.xtr[j] = (xhelp >= 0.0) ? xhelp + h : xhelp - h;
      const double f1 = f(s.xtr);
      // Divides by the difference actually stored in xtr, since rounding can make it differ from
      // h.
      out[j] = (f1 - f0) / (s.xtr[j] - xhelp);
      s.xtr[j] = xhelp;
    }
  } else if (s.difftype == 2) {
    for (int j = 1; j <= s.n; j++) {
      const double xhelp = s.xtr[j];
      const double h = absoluteStep(s.deldif, xhelp, s.taubnd);
      s.xtr[j] = xhelp + h;
      const double fplus = f(s.xtr);
      s.xtr[j] = xhelp - h;
      const double fminus = f(s.xtr);
      out[j] = (fplus - fminus) / (h + h);
      s.xtr[j] = xhelp;
    }
  } else {
    for (int j = 1; j <= s.n; j++) {
      const double xhelp = s.xtr[j];
      // h is doubled twice below, so a quarter of taubnd keeps the widest step, 4h, within taubnd.
      double h = absoluteStep(s.deldif, xhelp, s.taubnd / 4.0);
      double d[4];
      for (int q = 1; q <= 3; q++) {
        s.xtr[j] = xhelp - h;
        const double fminus = f(s.xtr);
        s.xtr[j] = xhelp + h;
        const double fplus = f(s.xtr);
        d[q] = (fplus - fminus) / (h + h);
        h = h + h;
      }
      out[j] = sixPoint(d[1], d[2], d[3]);
      s.xtr[j] = xhelp;
    }
  }
}

}  // namespace

// Undoes the division by xsc made at the solver's entry; the problem's functions see unscaled
// values in xtr.
static void scaleInto(qelDonlp2State& s, const double xx[]) {
  for (int j = 1; j <= s.n; j++) s.xtr[j] = xx[j] * s.xsc[j];
}

// In block mode xx is ignored: the value is the one left in fu by the last evaluation, so
// user_eval must have run for this point first.
void qelDonlp2State::esf(double xx[], double* fx) {
  if (bloc) {
    if (!valid) invalidBlock("donlp2: bloc-call, function info invalid\n");
    icf++;
    *fx = fu[0];
    return;
  }
  scaleInto(*this, xx);
  user->ef(xtr, fx);
}

// Bound rows are left out of the evaluation count.
void qelDonlp2State::esh(int i, double xx[], double* hxi) {
  if (bloc) {
    if (!valid) invalidBlock("donlp2: bloc-call with functoninformation invalid\n");
    if (gunit[1][i] != 1) cres[i]++;
    *hxi = fu[i];
    return;
  }
  scaleInto(*this, xx);
  user->eh(i, xtr, hxi);
}

// i counts inequalities from 1, and their rows follow the nh equalities: with nh = 2, i = 3 reads
// row 5.
void qelDonlp2State::esg(int i, double xx[], double* gxi) {
  if (bloc) {
    if (!valid) invalidBlock(blocInvalid);
    if (gunit[1][nh + i] != 1) cres[nh + i]++;
    *gxi = fu[nh + i];
    return;
  }
  scaleInto(*this, xx);
  user->eg(i, xtr, gxi);
}

namespace {

// Common path of the three gradient routines for function k.
template <class Analytic, class Value>
void gradientOf(qelDonlp2State& s, int k, int* counter, double xx[], double out[],
                Analytic analytic, Value value) {
  // A bound row is linear in one variable, so its gradient needs no evaluation and is not counted.
  // An upper bound on variable 3 with xsc[3] = 2 gives out[3] = -2 and zeros elsewhere.
  if (s.gunit[1][k] == 1) {
    for (int j = 1; j <= s.n; j++) out[j] = 0.0;
    const int v = s.gunit[2][k];
    out[v] = s.gunit[3][k] * s.xsc[v];
    return;
  }
  if (s.bloc) {
    if (!s.valid) invalidBlock(blocInvalid);
    (*counter)++;
    // fugrad holds derivatives by the unscaled variables; the chain rule brings in the factor
    // xsc[j].
    for (int j = 1; j <= s.n; j++) out[j] = s.xsc[j] * s.fugrad[j][k];
    return;
  }
  // Must come before either branch, as the analytic callbacks and the difference quotients both
  // work on xtr.
  scaleInto(s, xx);
  if (s.analyt)
    analytic(out);
  else
    differenceGradient(s, value, out);
  for (int j = 1; j <= s.n; j++) out[j] = s.xsc[j] * out[j];
}

}  // namespace

// The objective is row 0, which setup0 marks as general, so it never takes the bound shortcut.
void qelDonlp2State::esgradf(double xx[], double gradf_[]) {
  gradientOf(
      *this, 0, &icgf, xx, gradf_, [this](double out[]) { user->egradf(xtr, out); },
      [this](double p[]) {
        double v;
        user->ef(p, &v);
        return v;
      });
}

void qelDonlp2State::esgradh(int i, double xx[], double gradhi[]) {
  gradientOf(
      *this, i, &cgres[i], xx, gradhi, [this, i](double out[]) { user->egradh(i, xtr, out); },
      [this, i](double p[]) {
        double v;
        user->eh(i, p, &v);
        return v;
      });
}

void qelDonlp2State::esgradg(int i, double xx[], double gradgi[]) {
  gradientOf(
      *this, nh + i, &cgres[nh + i], xx, gradgi,
      [this, i](double out[]) { user->egradg(i, xtr, out); },
      [this, i](double p[]) {
        double v;
        user->eg(i, p, &v);
        return v;
      });
}

// Fills fu and fugrad for the block branches of the routines above. Mode -1 asks for values, 1 for
// values and gradients, 2 for gradients; mode 0 passes straight through to eval_extern(0).
void qelDonlp2State::user_eval(double xvar[], int mode) {
  if (mode < -1 || mode > 2) {
    std::fprintf(stderr, "donlp2: call of user_eval with undefined mode\n");
    qelExitProcess(1);
  }
  if (mode == 0) {
    scaleInto(*this, xvar);
    user->eval_extern(0);
    valid = 1;
    return;
  }
  if (mode == -1) {
    bool changed = false;
    for (int j = 1; j <= n; j++) {
      // Written as a negated equality so that a NaN counts as a change and forces a new
      // evaluation.
      if (!(xsc[j] * xvar[j] == xtr[j])) changed = true;
    }
    // fu still belongs to this point, so the evaluation is saved.
    if (!changed && valid) return;
    scaleInto(*this, xvar);
    user->eval_extern(1);
    valid = 1;
    return;
  }
  scaleInto(*this, xvar);
  if (analyt) {
    user->eval_extern(2);
    valid = 1;
    return;
  }
  // Mode 2 skips this, so with the central and six-point formulas fu must already hold the values
  // of this point.
  if (mode == 1) user->eval_extern(1);
  deldif = relativeStep(difftype, epsfcn);
  if (difftype == 1) {
    if (mode == 2) user->eval_extern(1);
    // Each perturbed evaluation below overwrites fu; the copy serves as base value here and is put
    // back at the end.
    for (int k = 0; k <= nres; k++) fusave[k] = fu[k];
    for (int j = 1; j <= n; j++) {
      const double xhelp = xtr[j];
      const double h = absoluteStep(deldif, xhelp, taubnd);
      xtr[j] = (xhelp >= 0.0) ? xhelp + h : xhelp - h;
      user->eval_extern(1);
      // One evaluation serves the objective and all nres rows, so a full set of gradients takes n
      // perturbed evaluations here.
      for (int k = 0; k <= nres; k++) fugrad[j][k] = (fu[k] - fusave[k]) / (xtr[j] - xhelp);
      xtr[j] = xhelp;
    }
  } else if (difftype == 2) {
    for (int k = 0; k <= nres; k++) fusave[k] = fu[k];
    for (int j = 1; j <= n; j++) {
      const double xhelp = xtr[j];
      const double h = absoluteStep(deldif, xhelp, taubnd);
      xtr[j] = xhelp + h;
      user->eval_extern(1);
      for (int k = 0; k <= nres; k++) fud[k][1] = fu[k];
      xtr[j] = xhelp - h;
      user->eval_extern(1);
      for (int k = 0; k <= nres; k++) fud[k][2] = fu[k];
      for (int k = 0; k <= nres; k++) fugrad[j][k] = (fud[k][1] - fud[k][2]) / (h + h);
      xtr[j] = xhelp;
    }
  } else {
    for (int k = 0; k <= nres; k++) fusave[k] = fu[k];
    for (int j = 1; j <= n; j++) {
      const double xhelp = xtr[j];
      // h0 keeps the smallest step, because h has grown to 8 h0 when the quotients are formed.
      const double h0 = absoluteStep(deldif, xhelp, taubnd / 4.0);
      double h = h0;
      for (int q = 0; q < 3; q++) {
        xtr[j] = xhelp - h;
        user->eval_extern(1);
        // Odd columns hold the minus side and even ones the plus side, the reverse of the central
        // formula above. For q = 1, step 2 h0, these are columns 3 and 4.
        for (int k = 0; k <= nres; k++) fud[k][2 * q + 1] = fu[k];
        xtr[j] = xhelp + h;
        user->eval_extern(1);
        for (int k = 0; k <= nres; k++) fud[k][2 * q + 2] = fu[k];
        h = h + h;
      }
      for (int k = 0; k <= nres; k++) {
        const double d1 = (fud[k][2] - fud[k][1]) / (h0 + h0);
        const double d2 = (fud[k][4] - fud[k][3]) / (4.0 * h0);
        const double d3 = (fud[k][6] - fud[k][5]) / (8.0 * h0);
        fugrad[j][k] = sixPoint(d1, d2, d3);
      }
      xtr[j] = xhelp;
    }
  }
  // Brings fu back in line with the unperturbed xtr; otherwise a later mode -1 call at the same
  // point would return early and leave values of a perturbed point.
  for (int k = 0; k <= nres; k++) fu[k] = fusave[k];
  valid = 1;
}
