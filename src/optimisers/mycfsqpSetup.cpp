// Before the iteration of the feasible SQP routines: the check of the
// problem's sizes and settings, the feasible starting point for the bounds
// and the linear constraints, and the release of the problem's storage.

#include <cassert>
#include <cstdlib>

#include "mycfsqp.h"
#include "myqld.h"
#include "qelImportance.h"

namespace {

const int kDetailed = qelImportance::qelDETAILED;

bool validMode(int mode) {
  static const int modes[] = {100, 101, 110, 111, 200, 201, 210, 211};
  for (int m : modes) {
    if (mode == m) return true;
  }
  return false;
}

}  // namespace

void check(int nparam, int nf, int nfsip, int* mode_units, int nineq,
           int nnl, int neq, int neqn, int ncsrl, int ncsrn, int mode,
           int* mode_tens, double eps, double bigbound, _parameter* param) {
  // The pointer leads straight into glob_prnt, so the refusals and the test after them share one
  // value. It is not cleared here: a nonzero value left by the caller ends the call as a refusal
  // would.
  int* inform = &glob_prnt.inform;
  // Each failed test is also recorded by its kind (glob_refused), so that
  // the caller can name what it passed.
  const auto refuse = [inform](int* kind, const char* text) {
    *kind = 1;
    error(text, inform);
  };
  glob_refused = cfsqpRefused{0, 0, 0, 0, 0};
  int* sizes = &glob_refused.sizes;
  if (nparam <= 0) refuse(sizes, "nparam should be positive!                ");
  if (nf < 0) refuse(sizes, "nf should not be negative!                ");
  if (nineq < 0) refuse(sizes, "nineq should not be negative!             ");
  if (nineq >= 0 && nnl >= 0 && nineq < nnl)
    refuse(sizes, "nineq should be no smaller than nnl!     ");
  if (neqn < 0) refuse(sizes, "neqn should not be negative!              ");
  if (neq < neqn) refuse(sizes, "neq should not be smaller than neqn      ");
  if (nf < nfsip) refuse(sizes, "nf should not be smaller than nfsip      ");
  if (ncsrl + ncsrn > nineq)
    refuse(sizes, "ncsrl+ncsrn should not be larger than nineq");
  if (neq - neqn >= nparam)
    refuse(&glob_refused.linear_equalities,
           "Must have nparam > number of linear equalities");
  const int iprint = glob_prnt.iprint;
  if (iprint < 0 || iprint > 3)
    refuse(&glob_refused.iprint, "iprint mod 10 should be 0,1,2 or 3!       ");
  // The negated comparison also refuses an eps that is NaN, which a plain eps <= epsmac would let
  // through.
  if (!(glob_grd.epsmac < eps)) {
    refuse(&glob_refused.eps, "eps should be bigger than epsmac!         ");
    cfsqpMessage(kDetailed,
                 "epsmac = " + cfsqpNumber(glob_grd.epsmac) +
                     " which is machine dependent",
                 __LINE__);
  }
  if (!validMode(mode))
    refuse(&glob_refused.mode, "mode is not properly specified!           ");
  // Every test above has run by now, so one call can mark several kinds in glob_refused. Returning
  // here leaves the bounds, the trial order and both mode digits untouched.
  if (*inform != 0) {
    cfsqpMessage(kDetailed, "Error: Input parameters are not consistent.",
                 __LINE__);
    return;
  }
  // Bounds are clipped to +-bigbound in place. Equal bounds are accepted and fix the variable; at
  // a crossed pair the loop stops with inform 7, the variables before it being clipped already.
  for (int i = 1; i <= nparam; ++i) {
    const double lo = param->lower[i];
    const double up = param->upper[i];
    if (lo > up) {
      cfsqpMessage(kDetailed,
                   "lower bounds should be smaller than upper bounds",
                   __LINE__);
      *inform = 7;
      return;
    }
    if (lo < -bigbound) param->lower[i] = -bigbound;
    if (up > bigbound) param->upper[i] = bigbound;
  }
  int rest;
  // The hundreds digit becomes the trial order, the other two become flags. Mode 211 gives
  // trial_order 2 and rest 11, then mode_tens 1 and rest 1, so mode_units 1; mode 100 gives 1, 0
  // and 0.
  if (mode < 200) {
    glob_info.trial_order = 1;
    rest = mode - 100;
  } else {
    glob_info.trial_order = 2;
    rest = mode - 200;
  }
  if (rest > 9) {
    *mode_tens = 1;
    rest -= 10;
  } else {
    *mode_tens = 0;
  }
  *mode_units = (rest != 0) ? 1 : 0;
}

// Moves x by the shortest step d that meets the bounds and the linearised constraints, found as a
// quadratic program. On entry cons[k].value must hold the value of linear record k at x, since the
// right-hand sides are built from it.
void initpt(int nparam, int nnl, int neq, int neqn, int nlincons,
            int nqptot, int nqprows, _parameter* param, _constraint* cons,
            cfsqpValueFn confn, cfsqpGradientFn congrad) {
  assert(nqptot >= nparam && nqprows >= nlincons);
  assert(nqptot + nparam + 1 >= nqprows + 2 * nparam);
  assert(w != nullptr && iw != nullptr && leniw >= 1);
  double** hess = make_dm(nparam, nparam);
  double** rows = make_dm(nqprows, nparam);
  double* consts = make_dv(nlincons);
  double* lo = make_dv(nqptot);
  double* hi = make_dv(nqptot);
  double* lin = make_dv(nparam);
  double* step = make_dv(nparam);
  double* mult = make_dv(nqptot + nparam + 1);
  // Failure is assumed until the step has been applied and the constraints evaluated again.
  glob_prnt.inform = 1;

  // User number of linear record k: the linear inequalities follow the
  // nonlinear ones, the linear equalities the nonlinear equalities.
  auto userNumber = [&](int k) {
    // With nineq_total 5, nnl 2 and neqn 1, record 3 is user constraint 5, while record 4 is the
    // first linear equality and becomes 2 + 4 + 1 = 7, past the nonlinear equality 6.
    return (nnl + k <= glob_info.nineq_total) ? nnl + k : nnl + k + neqn;
  };
  double* x = param->x;
  for (int k = 1; k <= nlincons; ++k) {
    glob_grd.fd_base = cons[k].value;
    congrad(nparam, userNumber(k), x + 1, cons[k].gradient + 1, confn,
            param->user_data);
  }
  // The unknown is the step, not the point, so the bounds are shifted by x: x = 3 within [1, 10]
  // allows a step within [-2, 7].
  for (int i = 1; i <= nparam; ++i) {
    lo[i] = param->lower[i] - x[i];
    hi[i] = param->upper[i] - x[i];
    lin[i] = 0.0;
  }
  // Equalities, the last records, become the first rows.
  for (int k = nlincons; k >= 1; --k) {
    // The solver takes its first me rows as equalities and wants row * d + const >= 0, hence the
    // reversed order and both minus signs. A value of 2 with gradient 1 gives -d - 2 >= 0, so d <=
    // -2.
    const int r = nlincons - k + 1;
    consts[r] = -cons[k].value;
    for (int i = 1; i <= nparam; ++i) {
      rows[r][i] = -cons[k].gradient[i];
    }
  }
  // A unit matrix with a zero linear term makes the objective half the squared length of the step.
  diagnl(nparam, 1.0, hess);
  nullvc(nparam, step);

  // A 1 here tells ql0001_ that the matrix is still to be factorised. The solver then stores its
  // active set in the same array, so the flag has to be set before each call.
  iw[1] = 1;
  double* c = convert(hess, nparam, nparam);
  double* a = convert(rows, nqprows, nparam);
  int m = nlincons, me = neq - neqn, mmax = nqprows, n = nparam, nmax = nparam;
  int mnn = nqprows + 2 * nparam, iout = 6, ifail = -1, iprint = 0;
  double eps = glob_grd.epsmac;
  ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c + 1, lin + 1, a + 1, consts + 1,
          lo + 1, hi + 1, step + 1, mult + 1, &iout, &ifail, &iprint, w + 1,
          &lenw, iw + 1, &leniw, &eps);
  free_dv(c);
  free_dv(a);

  // A step that is not finite is no solution, whatever the code says.
  if (ifail == 0 && cfsqpAllFinite(nparam, step)) {
    for (int i = 1; i <= nparam; ++i) {
      x[i] += step[i];
    }
    // The constraint functions must see the moved point as new before they are evaluated. The
    // gradients stay as they are, because the constraints are linear.
    x_is_new = 1;
    for (int k = 1; k <= nlincons; ++k) {
      confn(nparam, userNumber(k), x + 1, &cons[k].value, param->user_data);
    }
    glob_prnt.inform = 0;
  }
  if (glob_prnt.inform == 1 && glob_prnt.iprint != 0) {
    cfsqpMessage(kDetailed,
                 "\n Error: No feasible point is found for the\n linear "
                 "constraints.",
                 __LINE__);
  }
  free_dm(hess, nparam);
  free_dm(rows, nqprows);
  free_dv(consts);
  free_dv(lo);
  free_dv(hi);
  free_dv(lin);
  free_dv(step);
  free_dv(mult);
}

void dealloc(int nineq, int neq, double* vector, int* ivector1,
             int* ivector2, _constraint* cons, _parameter* param) {
  free_dv(param->x);
  free_dv(param->lower);
  free_dv(param->upper);
  free_dv(param->bound_mult);
  free_dv(vector);
  free_iv(ivector1);
  free_iv(ivector2);
  // The gradients hang on the records, so they go before the array. Index 0 is skipped as the
  // records count from 1, and param itself is left to the caller.
  for (int i = 1; i <= nineq + neq; ++i) {
    free_dv(cons[i].gradient);
  }
  std::free(cons);
}
