// The last step of an iteration of the feasible SQP routines: the stop test
// on the change of the largest objective, the gradients at the new point,
// the damped BFGS update of the Hessian estimate of the Lagrangian (or its
// reset), the new point made current, the multiplier estimate and penalty
// parameters of the nonlinear equalities, and the history of objective
// maxima from which the next line search takes its reference values.

#include <algorithm>
#include <cassert>
#include <cmath>

#include "mycfsqp.h"
#include "qelImportance.h"

namespace {

// The Lagrangian gradient without the terms of the linear constraints and
// the bounds, into wdiff; its equality part into wdamp, its objective part
// into whs. lagrad receives the Lagrangian gradient when asked.
void lagrangianGradient(int n, int nobj, int nfterms, int nnl, int neqn,
                        int feasible, _parameter* param, _objective* objs,
                        _constraint* cons, double* grdpsf, double* wdamp,
                        double* wdiff, double* whs, double* lagrad) {
  const int nineq = glob_info.nineq_total;
  // The inequality sum stays zero when it is not formed below. wdamp is not cleared here although
  // it is always added at the end, so the caller must zero it before each call.
  nullvc(n, wdiff);
  if (nfterms > 1) {
    for (int i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int k = 1; k <= nobj; ++k) {
        // One product covers both signs of a paired objective, because dqp stores the difference
        // of the two row multipliers in multiplier.
        sum += objs[k].gradient[i] * objs[k].multiplier;
      }
      whs[i] = sum;
    }
  }
  // In the other phase the nonlinear inequalities are themselves the objectives, so their terms
  // are already in whs.
  if (feasible == 1) {
    for (int i = 1; i <= n; ++i) {
      if (nnl != 0) {
        double sum = 0.0;
        for (int k = 1; k <= nnl; ++k) {
          sum += cons[k].gradient[i] * cons[k].multiplier;
        }
        wdiff[i] = sum;
      }
      if (neqn != 0) {
        double sum = 0.0;
        for (int k = 1; k <= neqn; ++k) {
          sum += cons[nineq + k].gradient[i] * cons[nineq + k].multiplier;
        }
        wdamp[i] = sum;
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    double o = 0.0;
    if (nfterms > 1) {
      o = whs[i];
    } else if (nfterms == 1) {
      // A single objective enters with weight one and no multiplier, just as dqp adds its gradient
      // straight to the linear term.
      o = objs[1].gradient[i];
    }
    // This must come before the next line, which overwrites wdiff[i]. The nonlinear equality part
    // in wdamp is left out on purpose, since estlam later estimates the multipliers of those
    // constraints from this vector.
    if (lagrad != nullptr) lagrad[i] = o + param->bound_mult[i] + wdiff[i];
    wdiff[i] = wdiff[i] + o - grdpsf[i] + wdamp[i];
  }
}

// The gradients at the new point. Only refreshed equality gradients are
// multiplied by their signs; the penalty gradient is recomputed from all.
void refreshGradients(int n, int nobj, int nfsip, int nnl, int neqn,
                      int nnonlin, int ncsrn, int feasible, double* xnew,
                      _parameter* param, _objective* objs, _constraint* cons,
                      double* grdpsf, double* penalty, int* objidx,
                      int* conidx, double* eqsign, cfsqpValueFn objfn,
                      cfsqpValueFn confn, cfsqpGradientFn objgrad,
                      cfsqpGradientFn congrad) {
  const int nineq = glob_info.nineq_total;
  if (nnonlin != 0) {
    for (int j = 1; j <= nnonlin; ++j) {
      const int c = conidx[j];
      // j is a position in conidx, where the nnl nonlinear inequalities come first and the
      // nonlinear equalities follow, so j - nnl selects the sign factor.
      const bool equality = feasible == 1 && j > nnl;
      const double sigma = equality ? eqsign[j - nnl] : 1.0;
      if (feasible == 1 && ncsrn != 0 && j > nnl - ncsrn &&
          cons[c].multiplier == 0.0) {
        continue;
      }
      // Equality values are stored multiplied by their sign, while confn works in the caller's
      // sign. The factor is 1 or -1, so a second multiplication undoes it: a stored -3 with sign
      // -1 gives the base value 3.
      glob_grd.fd_base = sigma * cons[c].value;
      congrad(n, c, xnew + 1, cons[c].gradient + 1, confn, param->user_data);
      if (equality) {
        for (int i = 1; i <= n; ++i) cons[c].gradient[i] *= sigma;
      }
    }
    if (neqn != 0) {
      nullvc(n, grdpsf);
      for (int k = 1; k <= neqn; ++k) {
        for (int i = 1; i <= n; ++i) {
          grdpsf[i] += cons[nineq + k].gradient[i] * penalty[k];
        }
      }
    }
  }
  for (int i = 1; i <= nobj; ++i) {
    glob_grd.fd_base = objs[i].value;
    // Both multipliers are tested because the first is a difference: paired rows with 0.5 each
    // give 0 although both are active. A skipped objective keeps its old gradient.
    if (i > nobj - nfsip && objs[i].multiplier == 0.0 &&
        objs[i].multiplier_neg == 0.0) {
      continue;
    }
    if (feasible == 1) {
      objgrad(n, i, xnew + 1, objs[i].gradient + 1, objfn, param->user_data);
    } else {
      // In this phase the objectives are constraints, so objidx gives the constraint number and
      // the constraint callbacks are used.
      congrad(n, objidx[i], xnew + 1, objs[i].gradient + 1, confn,
              param->user_data);
    }
  }
}

// The damped BFGS update with s the step, y the gradient change; false when
// the step is too short to update. A curvature that is not positive or a
// term that is not finite resets H to the identity.
bool bfgsUpdate(int n, double* xnew, double* xold, double** hess,
                double* wstep, double* wdamp, double* wdiff, double* whs,
                int* nupdates) {
  *nupdates += 1;
  // On entry wstep holds the old Lagrangian gradient and wdiff the new one. The difference has to
  // be taken before wstep is reused for the step.
  for (int i = 1; i <= n; ++i) {
    wdiff[i] = wdiff[i] - wstep[i];
    wstep[i] = xnew[i] - xold[i];
  }
  matrvc(n, n, hess, wstep, whs);
  const double sHs = scaprd(n, wstep, whs);
  const double snorm = std::sqrt(scaprd(n, wstep, wstep));
  // A step this short ends the run with code 8, before any division by sHs. A norm that is NaN
  // fails this comparison and is caught by the soundness test instead.
  if (snorm <= glob_grd.epsmac) {
    nstop = 0;
    glob_prnt.inform = 8;
    return false;
  }
  const double sy = scaprd(n, wstep, wdiff);
  // Damping keeps the curvature at no less than a fifth of sHs when sHs is positive. With sHs = 1
  // and sy = -1, theta is 0.8 / 2 = 0.4 and sr becomes -0.4 + 0.6 = 0.2.
  const double theta = (sy >= 0.2 * sHs) ? 1.0 : 0.8 * sHs / (sHs - sy);
  for (int i = 1; i <= n; ++i) {
    wdamp[i] = (1.0 - theta) * whs[i] + theta * wdiff[i];
  }
  const double sr = theta * sy + (1.0 - theta) * sHs;
  bool sound = sHs > 0.0 && sr > 0.0 && std::isfinite(sHs) &&
               std::isfinite(sr) && cfsqpAllFinite(n, wdamp) &&
               cfsqpAllFinite(n, whs);
  if (sound) {
    // Updating in place works because each new entry needs only its own old value and the two
    // vectors. Writing both halves keeps H exactly symmetric. If a term overflows midway, the
    // partly updated matrix is discarded by the reset below.
    for (int i = 1; i <= n && sound; ++i) {
      for (int j = i; j <= n; ++j) {
        const double h = hess[i][j] - whs[i] * whs[j] / sHs +
                         wdamp[i] * wdamp[j] / sr;
        if (!std::isfinite(h)) {
          sound = false;
          break;
        }
        hess[i][j] = h;
        hess[j][i] = h;
      }
    }
  }
  if (!sound) {
    diagnl(n, 1.0, hess);
    *nupdates = 0;
  }
  // A reset also returns true: the identity is a usable estimate, so the caller still moves to the
  // new point.
  return true;
}

void diagnostics(int n, int nobj, int nfterms, int neqn, int ncons,
                 int feasible, _parameter* param, _objective* objs,
                 _constraint* cons, double* grdpsf, double* penalty,
                 int* objidx, int* conidx, double** hess, double* psmu) {
  FILE* s = glob_prnt.outfile;
  for (int i = 1; i <= nobj; ++i) {
    if (feasible == 0) {
      sbout2(s, n, objidx[i], "gradg(j,", ")", objs[i].gradient);
    } else if (nobj > 1) {
      sbout2(s, n, i, "gradf(j,", ")", objs[i].gradient);
    } else {
      sbout1(s, n, "gradf(j)            ", 0.0, objs[1].gradient, 2, 2);
    }
  }
  for (int j = 1; j <= ncons; ++j) {
    sbout2(s, n, conidx[j], "gradg(j,", ")", cons[conidx[j]].gradient);
  }
  if (ncons != 0 && neqn != 0) {
    sbout1(s, n, "grdpsf(j)           ", 0.0, grdpsf, 2, 2);
    sbout1(s, neqn, "P                   ", 0.0, penalty, 2, 2);
    sbout1(s, neqn, "psmu                ", 0.0, psmu, 2, 2);
  }
  sbout1(s, n, "multipliers for x   ", 0.0, param->bound_mult, 2, 2);
  // The multipliers are listed in record order, while the gradients above follow the order of
  // conidx.
  for (int j = 1; j <= ncons; ++j) {
    cfsqpMessage(qelImportance::qelDETAILED,
                 (j == 1 ? "\t\t\t             for g   \t "
                         : " \t\t\t\t\t\t ") +
                     cfsqpNumber(cons[j].multiplier),
                 __LINE__);
  }
  if (nfterms > 1) {
    for (int j = 1; j <= nobj; ++j) {
      cfsqpMessage(qelImportance::qelDETAILED,
                   (j == 1 ? "\t\t\t             for f   \t "
                           : " \t\t\t\t\t\t ") +
                       cfsqpNumber(objs[j].multiplier),
                   __LINE__);
    }
  }
  for (int j = 1; j <= n; ++j) {
    // colvec returns a newly allocated column, which is released after printing.
    double* column = colvec(hess, j, n);
    sbout2(s, n, j, "hess (j,", ")", column);
    free_dv(column);
  }
}

}  // namespace

// The work vectors change meaning during the call: wstep holds first the old Lagrangian gradient,
// then the step, and wdiff first a gradient, then the gradient change. Several early returns leave
// the penalties and the history untouched, and the one after a failed update also leaves the old
// point current.
void hessian(int nparam, int nobj, int nfsip, int nfterms, int nnl, int neq,
             int neqn, int nnonlin, int ncsrn, int ncons, int nhist,
             int* hcount, int feasible, double* xnew, _parameter* param,
             _objective* objs, double fmax, double* fref, double* frefpen,
             double* penterm, double* grdpsf, double* penalty,
             _constraint* cons, double* eqhist, int* objidx, int* conidx,
             double* wstep, double* wdamp, double* wdiff, double** hess,
             double* whs, double steplen, int* nupdates, double* eqsign,
             double* fhist, cfsqpValueFn objfn, cfsqpValueFn confn,
             cfsqpGradientFn objgrad, cfsqpGradientFn congrad, double** gram,
             double* lagrad, double* psmu, _violation* viol) {
  const int n = nparam;
  const int nineq = glob_info.nineq_total;
  // With multOnly the stop test is skipped and, given nonlinear equalities in the feasible phase,
  // the call ends once estlam has run. With dirZero the gradients, the Hessian estimate and the
  // point all stay as they are.
  const bool multOnly = glob_log.stop_at_first != 0;
  const bool dirZero = glob_log.skip_step != 0;
  if (!multOnly) {
    if (feasible == 1 && nstop != 0 && neqn == 0) {
      const double d = std::fabs(w[1] - fmax);
      // Either tolerance is enough. With w[1] = 100, fmax = 99.999 and objrep = 1e-4, the change
      // of 0.001 is within 0.01 and the run stops.
      if (d <= objeps || d <= objrep * std::fabs(w[1])) nstop = 0;
    }
    // This also catches a stop already set on entry. The new point is made current first, because
    // the final result is read from param->x.
    if (nstop == 0) {
      for (int i = 1; i <= n; ++i) param->x[i] = xnew[i];
      x_is_new = 1;
      return;
    }
  }
  const bool shown = glob_prnt.print_every > 0 &&
                     glob_prnt.iteration % glob_prnt.print_every == 0;
  glob_prnt.fd_shown = 0;
  nullvc(n, wstep);
  nullvc(n, wdamp);

  // The Lagrangian gradient at the old point, the gradients at the new one,
  // then the Lagrangian gradient again.
  lagrangianGradient(n, nobj, nfterms, nnl, neqn, feasible, param, objs, cons,
                     grdpsf, wdamp, wdiff, whs, nullptr);
  // The old gradient is saved before the refresh. Both evaluations use the same multipliers, so
  // their difference reflects only the changed gradients.
  for (int i = 1; i <= n; ++i) wstep[i] = wdiff[i];
  if (!dirZero) {
    refreshGradients(n, nobj, nfsip, nnl, neqn, nnonlin, ncsrn, feasible,
                     xnew, param, objs, cons, grdpsf, penalty, objidx, conidx,
                     eqsign, objfn, confn, objgrad, congrad);
  }
  nullvc(n, wdamp);
  lagrangianGradient(n, nobj, nfterms, nnl, neqn, feasible, param, objs, cons,
                     grdpsf, wdamp, wdiff, whs, lagrad);

  if (!dirZero) {
    bool update = true;
    // After a tiny step blocked by a function that was outside the working set of the subproblem,
    // H is kept unchanged, but the step is still taken.
    if (feasible == 1 && glob_grd.rel_eps > steplen) {
      if ((viol->kind == 1 && objs[viol->index].in_work == 0) ||
          (viol->kind == 2 && cons[viol->index].in_work == 0)) {
        update = false;
      }
    }
    // After 5n updates H restarts unless the last step was longer than 0.1. For n = 3, the 15th
    // update followed by a step of 0.1 resets it, while 0.2 does not.
    if (update && *nupdates >= 5 * n && !(steplen > 0.1)) {
      *nupdates = 0;
      diagnl(n, 1.0, hess);
      update = false;
    }
    if (update &&
        !bfgsUpdate(n, xnew, param->x, hess, wstep, wdamp, wdiff, whs,
                    nupdates)) {
      return;
    }
    // The point may move only now, since bfgsUpdate forms the step from the old param->x.
    for (int i = 1; i <= n; ++i) param->x[i] = xnew[i];
    x_is_new = 1;
  }

  // The linear constraints were left out of lagrad so far. Adding their terms here completes it
  // except for the nonlinear equalities, as estlam needs.
  if (neqn != 0 && feasible == 1) {
    if (nineq - nnl != 0) {
      for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= nineq - nnl; ++k) {
          sum += cons[nnl + k].gradient[i] * cons[nnl + k].multiplier;
        }
        lagrad[i] += sum;
      }
    }
    if (neq - neqn != 0) {
      for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= neq - neqn; ++k) {
          sum += cons[nineq + neqn + k].gradient[i] *
                 cons[nineq + neqn + k].multiplier;
        }
        lagrad[i] += sum;
      }
    }
    int fail = 0;
    estlam(n, neqn, &fail, bgbnd, gram, wstep, wdamp, wdiff, cons, lagrad,
           whs, xnew, psmu);
    if (multOnly) return;
    for (int k = 1; k <= neqn; ++k) {
      if (fail != 0 || dirZero) {
        penalty[k] = 2.0 * penalty[k];
      } else if (psmu[k] + penalty[k] < 1.0) {
        // The penalty at least doubles and lifts the sum to one or more. With psmu = -5 and
        // penalty = 2 the sum is -3, and max(6, 4) = 6 brings it to 1.
        penalty[k] = std::max(1.0 - psmu[k], 2.0 * penalty[k]);
      }
      // The negated comparison also stops the run, with code 9, when a penalty is NaN.
      if (!(penalty[k] <= bgbnd)) {
        nstop = 0;
        glob_prnt.inform = 9;
        return;
      }
    }
    // This must follow the penalty changes, because the reference value below uses penterm.
    resign(n, neqn, penterm, grdpsf, penalty, cons, eqsign, 20, 12);
    *frefpen = *fref - *penterm;
  }

  if (nhist != 0) {
    *hcount += 1;
    const int q = indexs(*hcount, nhist);
    fhist[q] = fmax;
    for (int k = 1; k <= neqn; ++k) {
      // The equality values are stored without penalties, so that old entries can be weighted with
      // the current penalties below.
      eqhist[(q - 1) * neqn + k] = cons[nineq + k].value;
    }
    double S = 0.0;
    for (int k = 1; k <= neqn; ++k) S += eqhist[k] * penalty[k];
    *fref = fhist[1];
    *frefpen = fhist[1] - S;
    // Only filled slots are read: after two calls with nhist = 4, these are slots 1 and 2.
    for (int m = 2; m <= std::min(*hcount, nhist); ++m) {
      if (neqn != 0) {
        S = 0.0;
        for (int k = 1; k <= neqn; ++k) {
          S += eqhist[(m - 1) * neqn + k] * penalty[k];
        }
      }
      if (!(*fref > fhist[m])) *fref = fhist[m];
      // The two maxima are independent and may come from different slots. With maxima 5 and 4 and
      // penalty sums 3 and 1, fref is 5 from the first slot and frefpen is 3 from the second.
      if (!(*frefpen > fhist[m] - S)) *frefpen = fhist[m] - S;
    }
  }

  if (glob_prnt.iprint > 2 && shown) {
    diagnostics(n, nobj, nfterms, neqn, ncons, feasible, param, objs, cons,
                grdpsf, penalty, objidx, conidx, hess, psmu);
  }
}
