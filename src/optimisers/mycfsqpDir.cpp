// The search direction of one iteration of the feasible SQP routines: the
// SQP direction d0, the stopping test, the feasible direction d1 that bends
// d0 into the interior of the nonlinear constraints, their blend d, and the
// second-order correction dtilde from the values at x + d. In the
// nonmonotone mode a unit step along d is tried first and ends the
// iteration's search when it is accepted.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "mycfsqp.h"
#include "qelImportance.h"

namespace {

// Sums v[1] to v[n], since scaprd works from position 1; to norm a tail of a block, pass the
// address just before it, as done with w + nparam below.
double norm(int n, double* v) { return std::sqrt(scaprd(n, v, v)); }

// With form 1 sbout1 prints value and returns before it reads its array, so scratch just fills the
// parameter.
void traceScalar(bool shown, const char* label, double value,
                 double* scratch) {
  if (shown) sbout1(glob_prnt.outfile, 0, label, value, scratch, 1, 2);
}

void traceVector(bool shown, int n, const char* label, double* v) {
  if (shown) sbout1(glob_prnt.outfile, n, label, 0.0, v, 2, 2);
}

void traceMultipliers(bool shown, int nparam, int ncon, int nobj,
                      int nobj_rows, _parameter* param, _constraint* cons,
                      _objective* objs) {
  if (!shown) return;
  traceVector(true, nparam, "multipliers for x   ", param->bound_mult);
  // The line number comes in as an argument so that the message names the sending statement and
  // not this lambda.
  const auto line = [](const char* head, double v, int at) {
    cfsqpMessage(qelImportance::qelDETAILED, head + cfsqpNumber(v), at);
  };
  for (int j = 1; j <= ncon; ++j) {
    line(j == 1 ? "\t\t\t            for g    \t " : " \t\t\t\t\t\t ",
         cons[j].multiplier, __LINE__);
  }
  if (nobj_rows > 1) {
    for (int j = 1; j <= nobj; ++j) {
      line(j == 1 ? "\t\t\t            for f    \t " : " \t\t\t\t\t\t ",
           objs[j].multiplier, __LINE__);
    }
  }
}

// Puts the entries with a multiplier above the threshold first, in
// decreasing order of position, the others after them in increasing order.
template <class Nonzero>
void orderByMultiplier(int count, int* list, Nonzero nonzero,
                       const int* source) {
  // The two ends close in on each other and fill exactly count slots. With count 4, no source and
  // nonzero entries 2 and 4, list becomes 4, 2, 1, 3. The list must not be the source array, which
  // is still being read.
  int front = 1;
  int back = count;
  for (int i = count; i >= 1; --i) {
    const int j = source != nullptr ? source[i] : i;
    if (nonzero(j)) {
      list[front++] = j;
    } else {
      list[back--] = j;
    }
  }
}

// The smallest weight of d1 that keeps every nearly active nonlinear
// constraint's linearisation, less the margin m, at most 0; 1 (with
// rhog_full set) when no weight below 1 does.
double constraintWeight(int nparam, int ncon_nl, const int* con_index,
                        _constraint* cons, double m, double* d0, double* d1) {
  // The blend (1 - rho) * d0 + rho * d1 changes a linearisation to t + rho * q, so it needs rho >=
  // -t / q when q is negative. For t = 0.2 and q = -0.5 that is 0.4. The result is the largest
  // such need over the constraints.
  double rhol = 0.0;
  for (int i = 1; i <= ncon_nl; ++i) {
    const int j = con_index[i];
    const double a0 = scaprd(nparam, cons[j].gradient, d0);
    const double a1 = scaprd(nparam, cons[j].gradient, d1);
    const double t = m + cons[j].value + a0;
    const double q = a1 - a0;
    if (!(t > 0.0)) continue;
    // Both directions change this constraint equally, so no blend helps and the division below
    // would blow up.
    if (std::fabs(q) < glob_grd.epsmac) {
      glob_log.rhog_full = 1;
      return 1.0;
    }
    rhol = std::max(rhol, -t / q);
    // With q >= 0, d1 does not lower this linearisation, so full weight is taken.
    if (q >= 0.0 || rhol >= 1.0) {
      glob_log.rhog_full = 1;
      return 1.0;
    }
  }
  return rhol;
}

}  // namespace

// Results come back through d, dtilde and the pointers, the outcome through globals. A failed
// subproblem sets glob_prnt.inform and nstop = 0, a met stopping test sets nstop = 0, and a
// completed search direction leaves nstop = 1. Several QP arrays double as scratch between the
// subproblems, so the order of the steps matters.
void dir(int nparam, int nobj, int nobj_rows, int nsr_obj, int nineq_nl,
         int neq, int neq_nl, int ncon_nl, int nsr_lin, int nsr_nl, int ncon,
         int feasible, double* step, double eps_stop, double eps_eq,
         double* ktnorm, double* eq_violation, double Ck, double* d0norm,
         double* dir_deriv, int* obj_index, int* con_index, int* act_order,
         int* nskip, int* skip_list, int* stored, _parameter* param,
         double* d, double* dtilde, _constraint* cons, _objective* objs,
         double* objmax4, double* objmax4_pen, double* objmax,
         double* pen_term, double* pen_grad, double* pen_par,
         double** qp_rows, double* qp_lower, double* qp_upper,
         double* qp_mult, double* qp_lin, double** hess, double** hess_ext,
         double* backup, double* eq_sign, _violation* viol,
         cfsqpValueFn obj_fn, cfsqpValueFn con_fn) {
  // The first nparam entries of w take the Hessian times d, the next nparam a difference of
  // objective gradients.
  assert(iw != nullptr && w != nullptr && lenw >= 2 * nparam);
  const int nineq = glob_info.nineq_total;
  const int nonmono = glob_info.search_mode;
  double* x = param->x;
  *nskip = 0;
  // Numbers of leading entries of act_order whose values step1 has already computed at the trial
  // point; the evaluation loops below start after them.
  int ncon_done = 0;
  int nobj_done = 0;
  glob_log.inner_step_taken = 0;
  glob_log.inner_search = 0;
  glob_log.rhog_full = 0;
  int need_d1 = 1;
  const double thresh = tolfea;
  // One element is enough: it is passed where sbout1 and slope take an array that they do not read
  // in the modes used here.
  double* work = make_dv(1);
  work[1] = 0.0;
  // The test of print_every before the remainder avoids a division by zero.
  const bool shown = glob_prnt.iprint > 2 && glob_prnt.print_every > 0 &&
                     glob_prnt.iteration % glob_prnt.print_every == 0;
  // Each return below must call this first, or work leaks.
  const auto leave = [&]() { free_dv(work); };

  // The SQP direction d0.
  int nqp = nparam;
  int nrows = ncon;
  // Several objective rows add one variable and a row each: nparam 3, ncon 4 and nobj_rows 2 give
  // nqp 4 and nrows 6.
  if (nobj_rows > 1) {
    nqp = nparam + 1;
    nrows = ncon + nobj_rows;
  }
  assert(leniw >= ncon + nobj);
  const int nlin = nineq - nineq_nl;
  // The linear inequalities go into skip_list backwards from slot 2, leaving slot 1 free: with
  // nineq_nl 2 and nineq 4, slot 3 holds 3 and slot 2 holds 4.
  for (int i = 1; i <= ncon; ++i) {
    if (feasible != 0) {
      iw[i] = i;
      if (i > nineq_nl && i <= nineq) skip_list[nineq + 2 - i] = i;
    } else if (i <= nlin) {
      iw[i] = nineq_nl + i;
      skip_list[nlin + 2 - i] = nineq_nl + i;
    } else {
      // Steps over the nonlinear equality records to reach the linear ones. With nineq_nl 2, two
      // linear inequalities and neq_nl 1, i = 3 gives record 6.
      iw[i] = nineq_nl + neq_nl + i;
    }
  }
  // Objective entries follow the constraint entries in iw, the layout also kept for the second dqp
  // call.
  for (int i = 1; i <= nobj; ++i) iw[ncon + i] = i;
  nullvc(nparam, qp_lin);
  glob_log.skip_step = 0;
  int fail = 0;
  dqp(nparam, nqp, nobj, nobj_rows, nsr_obj, nineq_nl, neq, neq_nl, nsr_lin,
      nsr_nl, ncon, nqp + nrows, std::max(nrows, 1), nineq_nl, &fail, param,
      d, feasible, objs, *objmax, pen_grad, cons, qp_rows, qp_lin, qp_lower,
      qp_upper, qp_mult, hess, hess_ext, d, 0.0, 0);
  // A direction holding an infinity or NaN counts as a failure too, before it can spread into the
  // norms and tests.
  if (fail != 0 || !cfsqpAllFinite(nparam, d)) {
    glob_prnt.inform = (feasible != 0) ? 5 : 2;
    nstop = 0;
    leave();
    return;
  }

  // Active ones first, norms.
  if (ncon_nl > 1) {
    // A single entry is not reordered, so act_order must arrive filled by the caller; it is read
    // below in that case as well.
    orderByMultiplier(
        ncon_nl, act_order,
        [&](int j) { return std::fabs(cons[j].multiplier) > thresh; },
        con_index);
  }
  if (nobj_rows > 1) {
    const bool paired = nobj_rows != nobj;
    // Objectives take the positions after the ncon_nl constraints. When each has two rows, a
    // multiplier on either row makes it active.
    orderByMultiplier(
        nobj, act_order + ncon_nl,
        [&](int j) {
          return std::fabs(objs[j].multiplier) > thresh ||
                 (paired && std::fabs(objs[j].multiplier_neg) > thresh);
        },
        nullptr);
  }
  double fobj1 = 0.0;
  // Value at x of the leading objective, kept because objs is overwritten later; the gap test
  // below compares against it.
  if (nobj > 0) fobj1 = objs[act_order[ncon_nl + 1]].value;
  *d0norm = norm(nparam, d);
  if (glob_log.first_iter != 0 && nrows == 0) {
    // Without any rows the first step is cut to the length of x, or to 1 if x is shorter: a d0 of
    // length 12 at an x of length 3 is scaled by 3/12.
    const double s = std::max(norm(nparam, x), 1.0);
    if (*d0norm > s) {
      for (int i = 1; i <= nparam; ++i) d[i] = s * d[i] / *d0norm;
      *d0norm = s;
    }
  }
  matrvc(nparam, nparam, hess, d, w);
  // For an unconstrained quadratic minimum the gradient is minus the Hessian times d, which makes
  // the slope along d equal to this product.
  if (ncon_nl == 0) *dir_deriv = -scaprd(nparam, w, d);
  *ktnorm = norm(nparam, w);

  // Stopping test.
  if ((*d0norm <= eps_stop || (gLgeps > 0.0 && *ktnorm <= gLgeps)) &&
      (neq_nl == 0 || *eq_violation <= eps_eq)) {
    nstop = 0;
    if (feasible != 0 && glob_log.first_iter != 0 && neq_nl != 0) {
      glob_log.stop_at_first = 1;
      glob_log.skip_step = 1;
    }
    if (feasible == 0) glob_prnt.inform = 2;
    leave();
    traceMultipliers(shown, nparam, ncon, nobj, nobj_rows, param, cons, objs);
    return;
  }
  traceVector(shown, nparam, "d0                  ", d);
  traceScalar(shown, "d0norm              ", *d0norm, work);
  traceScalar(shown, "ktnorm              ", *ktnorm, work);

  // d0 is zero but the equalities are violated: raise the penalties.
  if (neq_nl != 0 &&
      *d0norm <= std::min(0.5 * eps_stop, 0.01 * glob_grd.rel_eps) &&
      *eq_violation > eps_eq) {
    glob_log.skip_step = 1;
    leave();
    return;
  }

  // Directional derivative and d1.
  if (ncon_nl != 0) {
    *dir_deriv = slope(nobj, nobj_rows, neq_nl, nparam, feasible, objs,
                       pen_grad, d, dtilde, *objmax, 0.0, 0, work, 0);
  }
  // With no nonlinear constraint and at most one objective row there is nothing to bend or
  // correct, so d0 is the final direction.
  if (ncon_nl == 0 && nobj_rows <= 1) {
    nullvc(nparam, dtilde);
    leave();
    return;
  }
  // rho weighs d1 in the unit trial step, rhog in the direction used after a refused trial; they
  // differ only in the nonmonotone mode.
  double rho = 0.0;
  double rhog = 0.0;
  double dnorm = *d0norm;
  double m = 0.0;
  if (ncon_nl != 0) {
    if (nonmono == 1) {
      // The margin shrinks with the square of d0norm near a solution: d0norm 0.1 and Ck 5 give
      // 0.05, while Ck 20 gives the cap 0.1.
      m = std::min(*d0norm, Ck * *d0norm * *d0norm);
      need_d1 = 0;
      for (int i = 1; i <= ncon_nl; ++i) {
        const int j = con_index[i];
        // A value that is not finite asks for the bending direction.
        if (!(m + cons[j].value + scaprd(nparam, cons[j].gradient, d) <= 0.0)) {
          need_d1 = 1;
          break;
        }
      }
    }
    double d1norm = 0.0;
    if (need_d1 == 1) {
      // di1 adds objective rows in the monotone mode alone, and one row even when there are no
      // objectives.
      const int nrows1 = (nonmono == 0)
                             ? std::max(ncon + std::max(nobj_rows, 1), 1)
                             : std::max(ncon, 1);
      // dtilde holds d1 from here until the correction is computed. It needs nparam + 1 entries,
      // because the level is solved for as the last variable.
      di1(nparam, nparam + 1, nobj, nobj_rows, nsr_obj, nineq_nl, neq, neq_nl,
          ncon, nsr_lin, nsr_nl, nrows1, &fail, nonmono, param, d, objs,
          *objmax, pen_grad, cons, qp_lin, qp_lower, qp_upper, qp_mult,
          hess_ext, dtilde);
      if (fail != 0 || !cfsqpAllFinite(nparam, dtilde)) {
        glob_prnt.inform = (feasible != 0) ? 6 : 2;
        nstop = 0;
        leave();
        return;
      }
      d1norm = norm(nparam, dtilde);
      traceVector(shown, nparam, "d1                  ", dtilde);
      traceScalar(shown, "d1norm              ", d1norm, work);
    } else {
      nullvc(nparam, dtilde);
    }

    // The weight rho and the direction d.
    bool blended = true;
    if (nonmono == 0) {
      // The weight fades as d0 shrinks, so d approaches the SQP direction: both norms 1 give 0.5,
      // norms 0.1 and 0.5 give about 0.016. The floor of 0.5 keeps the denominator positive.
      rho = std::pow(*d0norm, 2.1) /
            (std::pow(*d0norm, 2.1) + std::max(0.5, std::pow(d1norm, 2.5)));
      rhog = rho;
    } else {
      const double rhol =
          (need_d1 == 1) ? constraintWeight(nparam, ncon_nl, con_index, cons,
                                            m, d, dtilde)
                         : 0.0;
      if (rhol == 0.0) {
        rho = rhog = 0.0;
        dnorm = *d0norm;
        blended = false;
      } else {
        if (nobj_rows > 1) {
          // In this mode slope returns the largest weight, up to 1, that keeps at least a fifth of
          // the descent d0 promises for the maximum.
          rhog = std::min(slope(nobj, nobj_rows, neq_nl, nparam, feasible,
                                objs, pen_grad, d, dtilde, *objmax, 0.2,
                                nonmono, work, 0),
                          rhol);
        } else {
          const double g0 = *dir_deriv;
          double g1 = -scaprd(nparam, pen_grad, dtilde);
          if (nobj == 1) g1 += scaprd(nparam, objs[1].gradient, dtilde);
          // The same one-fifth rule in closed form: g0 = -1 and g1 = 1 give 0.4, and the blended
          // slope is -1 + 0.4 * 2 = -0.2. If d1 descends at least as steeply as d0, the
          // constraints alone decide.
          rhog = (g1 - g0 > 0.0) ? std::min(rhol, -0.8 * g0 / (g1 - g0))
                                 : rhol;
        }
        rho = rhog;
        // After a full step the trial may use the larger weight the constraints ask for, giving up
        // the descent rule.
        if (*step == 1.0 && rhol < 0.5) rho = rhol;
      }
    }
    if (blended) {
      for (int i = 1; i <= nparam; ++i) {
        // Saves d0 before the next line overwrites it; a refused trial rebuilds d from it with
        // rhog.
        if (rho != rhog) qp_lin[i] = d[i];
        d[i] = (1.0 - rho) * d[i] + rho * dtilde[i];
      }
      dnorm = norm(nparam, d);
      traceScalar(shown, "rho                 ", rho, work);
      traceVector(shown, nparam, "d                   ", d);
      traceScalar(shown, "dnorm               ", dnorm, work);
    }
  }

  // Objective values at x and the unit trial step.
  for (int i = 1; i <= nobj; ++i) qp_lower[i] = objs[i].value;
  bool trialMade = false;
  if (rho != 1.0) {
    traceScalar(shown, "Ck                  ", Ck, work);
    traceScalar(shown, "rhol                ", rho, work);
    traceVector(shown, nparam, "dl                  ", d);
    traceScalar(shown, "dlnorm              ", dnorm, work);
    if (nonmono == 1) {
      glob_log.inner_search = 1;
      step1(nparam, nobj, nobj_rows, nsr_obj, nineq_nl, neq, neq_nl, ncon_nl,
            nsr_lin, nsr_nl, ncon, &ncon_done, &nobj_done, obj_index,
            con_index, act_order, nskip, skip_list, stored, feasible,
            *dir_deriv, objs, objmax4, objmax4_pen, objmax, pen_term, pen_par,
            step, eq_violation, qp_upper, x, d, dtilde, cons, backup, eq_sign,
            viol, obj_fn, con_fn, param->user_data);
      if (glob_log.inner_step_taken != 0) {
        leave();
        return;
      }
      trialMade = true;
      nstop = 1;
      glob_log.inner_search = 0;
      if (rho != rhog && ncon_nl != 0) {
        for (int i = 1; i <= nparam; ++i) {
          // qp_lin still holds d0 and dtilde still holds d1 here.
          d[i] = (1.0 - rhog) * qp_lin[i] + rhog * dtilde[i];
        }
      }
      dnorm = norm(nparam, d);
    }
  }
  traceScalar(shown, "rhog                ", rhog, work);
  traceVector(shown, nparam, "dg                  ", d);
  traceScalar(shown, "dgnorm              ", dnorm, work);
  // With rho zero d is still d0 and the derivative found earlier holds.
  if (rho != 0.0) {
    *dir_deriv = slope(nobj, nobj_rows, neq_nl, nparam, feasible, objs,
                       pen_grad, d, dtilde, *objmax, 0.2, 0, qp_lower, 1);
  }

  // Values at x + d.
  if (!(trialMade && rho == rhog)) {
    // Skipped if the trial used this same d; qp_upper must then still hold the trial point.
    for (int i = 1; i <= nparam; ++i) qp_upper[i] = x[i] + d[i];
  }
  x_is_new = 1;
  // Another weight means another point, so the values of the trial cannot be reused.
  if (rho != rhog) {
    ncon_done = 0;
    nobj_done = 0;
  }
  const auto tooLarge = [&](double v) {
    // The negated comparison also catches NaN.
    return !(std::fabs(v) <= bgbnd);
  };
  const auto giveUp = [&]() {
    // A zero correction leaves d usable by itself, and nstop = 1 lets the run go on.
    nullvc(nparam, dtilde);
    nstop = 1;
    leave();
  };
  double runmax = -bgbnd;
  int L = ncon_done;
  int nl_head = ncon_done;
  int c = 0;
  for (int i = ncon_done + 1; i <= ncon; ++i) {
    const int j = (i <= ncon_nl) ? act_order[i] : con_index[i];
    if (j > nineq_nl && j <= nineq) {
      // Kept linear inequalities fill skip_list from the top down, skipped ones from slot 1 up.
      // The entry is placed at the top first; if it is skipped, c steps back and the slot is
      // reused.
      skip_list[nineq - nineq_nl + 1 - c] = j;
      ++c;
    }
    if (j <= nineq) {
      const double r = norm(nparam, cons[j].gradient) * dnorm;
      // r bounds the linear change over the step. With r = 1, an inequality at -0.3 without a
      // multiplier is left out, one at -0.1 is evaluated. Equalities are not tested.
      if (cons[j].multiplier == 0.0 && cons[j].value < -0.2 * r) {
        if (j > nineq_nl) {
          *nskip += 1;
          skip_list[*nskip] = j;
          --c;
        }
        continue;
      }
    }
    ++L;
    iw[L] = j;
    if (feasible != 0 && j <= nineq_nl) stored[j] = 1;
    // Callbacks take arrays starting at 0, hence the + 1.
    con_fn(nparam, j, qp_upper + 1, &cons[j].value, param->user_data);
    if (feasible != 0 && j <= nineq + neq_nl) {
      // Last position of a nonlinear inequality in the reduced set, handed to dqp.
      if (j <= nineq_nl) nl_head = L;
      runmax = std::max(runmax, cons[j].value);
      if (j <= nineq_nl || j > nineq) glob_info.ncallg += 1;
      if (tooLarge(cons[j].value) || tooLarge(runmax)) {
        giveUp();
        return;
      }
    }
  }
  if (feasible != 0 && neq_nl != 0) {
    // Modes 10 and 20 apply eq_sign to the new equality values only, leaving gradients and penalty
    // sums as they are.
    resign(nparam, neq_nl, pen_term, pen_grad, pen_par, cons, eq_sign, 10,
           20);
  }
  // Entries already evaluated in the trial join the set without another call, but pass the same
  // size test.
  for (int i = 1; i <= ncon_done; ++i) {
    iw[i] = act_order[i];
    if (act_order[i] <= nineq_nl) stored[act_order[i]] = 1;
    runmax = std::max(runmax, cons[act_order[i]].value);
    if (tooLarge(cons[act_order[i]].value) || tooLarge(runmax)) {
      giveUp();
      return;
    }
  }
  int K = nobj;
  const bool paired = nobj_rows != nobj;
  if (nobj_rows <= 1) {
    iw[L + 1] = 1;
  } else {
    K = nobj_done;
    const int k0 = act_order[ncon_nl + 1];
    // With paired rows a negative multiplier means the lower side is active, so value and gradient
    // are compared with reversed sign.
    const double sign = (objs[k0].multiplier < 0.0) ? -1.0 : 1.0;
    // From here runmax is the maximum of the objectives, no longer of the constraints.
    runmax = -bgbnd;
    for (int i = nobj_done + 1; i <= nobj; ++i) {
      const int j = act_order[ncon_nl + i];
      for (int l = 1; l <= nparam; ++l) {
        w[nparam + l] = sign * objs[k0].gradient[l] - objs[j].gradient[l];
      }
      const double dist = norm(nparam, w + nparam) * dnorm;
      const double gap = std::fabs(objs[j].value - sign * fobj1);
      // Leaves out an objective too far from the leading one to catch up: gap 0.5 over dist 1
      // exceeds 0.2. The zero test on dist guards the division.
      if (gap != 0.0 && dist != 0.0 && objs[j].multiplier == 0.0 &&
          gap / dist > 0.2) {
        continue;
      }
      ++K;
      iw[L + K] = j;
      if (feasible != 0) {
        stored[nineq_nl + j] = 1;
        obj_fn(nparam, j, qp_upper + 1, &objs[j].value, param->user_data);
        glob_info.ncallf += 1;
        if (paired) runmax = std::max(runmax, -objs[j].value);
      } else {
        // While a feasible point is sought, the objectives are constraints looked up in obj_index,
        // so the constraint counter rises.
        stored[j] = 1;
        con_fn(nparam, obj_index[j], qp_upper + 1, &objs[j].value,
               param->user_data);
        glob_info.ncallg += 1;
      }
      runmax = std::max(runmax, objs[j].value);
      if (tooLarge(objs[j].value) || tooLarge(runmax)) {
        giveUp();
        return;
      }
    }
    for (int i = 1; i <= nobj_done; ++i) {
      const int j = act_order[ncon_nl + i];
      iw[L + i] = j;
      stored[nineq_nl + j] = 1;
      runmax = std::max(runmax, objs[j].value);
      if (paired) runmax = std::max(runmax, -objs[j].value);
      if (tooLarge(objs[j].value) || tooLarge(runmax)) {
        giveUp();
        return;
      }
    }
  }

  // The correction dtilde.
  matrvc(nparam, nparam, hess, d, qp_lin);
  // Asks the correction for a little more than the linearisation needs: dnorm 1 gives -0.01, dnorm
  // 0.01 gives -0.00001.
  const double rhs_shift = -std::min(0.01 * dnorm, std::pow(dnorm, 2.5));
  const int K2 = paired ? 2 * K : K;
  int nqp2 = nparam;
  int nrows2 = L;
  if (K2 > 1) {
    nqp2 = nparam + 1;
    nrows2 = L + K2;
  }
  nstop = 1;
  dqp(nparam, nqp2, K, K2, nsr_obj, nl_head, neq, neq_nl, nsr_lin, nsr_nl, L,
      nqp2 + nrows2, std::max(nrows2, 1), nineq_nl, &fail, param, d, feasible,
      objs, runmax, pen_grad, cons, qp_rows, qp_lin, qp_lower, qp_upper,
      qp_mult, hess, hess_ext, dtilde, rhs_shift, 1);
  const double dtnorm = norm(nparam, dtilde);
  // A correction longer than d, or with a NaN norm, is dropped and d is used alone.
  if (fail != 0 || !(dtnorm <= dnorm)) {
    nullvc(nparam, dtilde);
    nstop = 1;
    leave();
    return;
  }
  if (dtnorm != 0.0) {
    // A nonzero dtilde leads away from x + d, so the marks of values taken there are cleared; with
    // a zero one they stay.
    for (int i = 1; i <= nineq_nl + nobj; ++i) stored[i] = 0;
  }
  traceVector(shown, nparam, "dtilde              ", dtilde);
  traceScalar(shown, "dtnorm              ", dtnorm, work);
  leave();
}
