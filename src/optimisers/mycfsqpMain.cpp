// One phase of the feasible SQP method: the gradients at the start point,
// then report, working-set update, search direction, line search and
// Hessian update until a step ends the phase. An infeasible phase takes
// violated nonlinear inequalities as its objectives; a feasible phase works
// on the problem's own objectives and leaves the values of its last point
// and the multipliers of the nonlinear equalities in the records.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "mycfsqp.h"

namespace {

// The work storage of one phase.
struct PhaseStore {
  int nparam = 0, nqprows = 0, side = 0;
  // Each pointer below comes from make_dm, make_dv or make_iv in cfsqp1 and is used from index 1.
  // The struct has no destructor: dealloc1 must receive every one of them.
  double** qp_matrix = nullptr;
  double** hess = nullptr;
  double** hess_ext = nullptr;
  double *d0 = nullptr, *d1 = nullptr, *eq_work = nullptr, *grdpsf = nullptr;
  double *penalty = nullptr, *qp_lower = nullptr, *qp_upper = nullptr;
  double *qp_mult = nullptr, *qp_cvec = nullptr, *eq_mult = nullptr;
  // saved_vals holds the ncon_work constraint values first, in the order of con_index, then the
  // nobj objective values.
  double *fmax_hist = nullptr, *saved_vals = nullptr;
  // active_order lists record numbers: in a feasible phase the nn nonlinear constraints come first
  // and the objectives follow from nn + 1; in an infeasible phase there are only objectives.
  int *active_order = nullptr, *skip_list = nullptr, *stored_flags = nullptr;
};

// The gradients at the start point and the Hessian estimate, as debug
// tables.
void startTables(int nparam, int nobj, int neqn, int ncons, int ncon_work,
                 int feasible, int* obj_index, int* con_index,
                 _constraint* cons, _objective* objs, const PhaseStore& st) {
  FILE* s = glob_prnt.outfile;
  for (int i = 1; i <= nobj; ++i) {
    if (feasible == 0) {
      // In an infeasible phase the objectives are constraints, so the table carries the constraint
      // label and the number from obj_index.
      sbout2(s, nparam, obj_index[i], "gradg(j,", ")", objs[i].gradient);
    } else if (nobj > 1) {
      sbout2(s, nparam, i, "gradf(j,", ")", objs[i].gradient);
    } else {
      sbout1(s, nparam, "gradf(j)            ", 0.0, objs[1].gradient, 2,
             2);
    }
  }
  if (ncons != 0) {
    for (int i = 1; i <= ncon_work; ++i) {
      sbout2(s, nparam, con_index[i], "gradg(j,", ")",
             cons[con_index[i]].gradient);
    }
    if (neqn != 0) {
      sbout1(s, nparam, "grdpsf(j)           ", 0.0, st.grdpsf, 2, 2);
      sbout1(s, neqn, "P                   ", 0.0, st.penalty, 2, 2);
    }
  }
  for (int j = 1; j <= nparam; ++j) {
    // colvec hands out a vector that the caller has to free, hence the release in each pass.
    double* column = colvec(st.hess, j, nparam);
    sbout2(s, nparam, j, "hess (j,", ")", column);
    free_dv(column);
  }
}

}  // namespace

// The row counts must equal those given to make_dm: nqprows for qp_matrix, nparam for hess and
// ext_rows for hess_ext, which cfsqp1 calls side.
void dealloc1(int nparam, int nqprows, double** qp_matrix, double** hess,
              double** hess_ext, double* d0, double* d1, double* eq_work,
              double* grdpsf, double* penalty, double* qp_lower,
              double* qp_upper, double* qp_mult, double* qp_cvec,
              double* eq_mult, double* fmax_hist, double* saved_vals,
              int* active_order, int* skip_list, int* stored_flags,
              int ext_rows) {
  free_dm(qp_matrix, nqprows);
  free_dm(hess, nparam);
  free_dm(hess_ext, ext_rows);
  free_dv(d0);
  free_dv(d1);
  free_dv(eq_work);
  free_dv(grdpsf);
  free_dv(penalty);
  free_dv(qp_lower);
  free_dv(qp_upper);
  free_dv(qp_mult);
  free_dv(qp_cvec);
  free_dv(eq_mult);
  free_dv(fmax_hist);
  free_dv(saved_vals);
  free_iv(active_order);
  free_iv(skip_list);
  free_iv(stored_flags);
}

// Runs one phase from the point in param->x. The constraint values, and in an infeasible phase the
// objective values too, must already match that point, because only feasible-phase objectives are
// evaluated here before the loop. The global nstop carries the decision to stop between the
// routines: 1 goes on, 0 ends.
void cfsqp1(int iter_limit, int nparam, int nobj, int nobj_terms, int nobj_sr,
            int nnl, int neq, int neqn, int ncsrl, int ncsrn, int* set_sizes,
            int ncons, int nqptot, int nqprows, int feasible, double eps,
            double eqn_eps, int* obj_index, int* con_index, _parameter* param,
            _constraint* cons, _objective* objs, double* eq_sign,
            cfsqpValueFn objfn, cfsqpValueFn confn, cfsqpGradientFn objgrad,
            cfsqpGradientFn congrad) {
  assert(nparam >= 1 && nobj >= 0 && ncons >= 0 && nqptot >= nparam);
  // With ncons = 10, nnl = 3 and neqn = 2, a feasible phase has nn = 5 and ncon_work = 10. An
  // infeasible phase has nn = 0 and ncon_work = 5, as the nonlinear constraints drop out of its
  // constraint list.
  const int nn = (feasible != 0) ? nnl + neqn : 0;
  const int ncon_work = (feasible != 0) ? ncons : ncons - nnl - neqn;
  assert(ncon_work >= 0);
  // The multiplier estimate of the nonlinear equalities borrows the
  // direction vectors, the extended matrix and the bound vectors: they hold
  // at least as many values as there are such equalities.
  const int side = std::max(nparam + 1, neqn);
  // For nparam = 2, neqn = 5 and nqptot = 4, side is 5 and nbound is 5; without the equalities in
  // the maximum the bound vectors would be one value short.
  const int nbound = std::max(nqptot, side);
  PhaseStore st;
  st.hess = make_dm(nparam, nparam);
  st.hess_ext = make_dm(side, side);
  st.qp_matrix = make_dm(nqprows, nparam + 2);
  st.d0 = make_dv(side);
  st.d1 = make_dv(side);
  st.eq_work = make_dv(4 * neqn);
  st.grdpsf = make_dv(nparam);
  st.penalty = make_dv(neqn);
  st.qp_lower = make_dv(nbound);
  st.qp_upper = make_dv(nbound);
  st.qp_mult = make_dv(nbound + nparam + 1);
  st.qp_cvec = make_dv(side);
  st.eq_mult = make_dv(neqn);
  st.fmax_hist = make_dv(4);
  st.saved_vals = make_dv(nobj + ncons);
  st.active_order = make_iv(nobj + nnl + neqn);
  st.skip_list = make_iv(glob_info.nineq_total + 1);
  st.stored_flags = make_iv(nobj + nnl);

  // Kind 0 means that no violation is recorded; update_omega reads kind 1 as an objective and kind
  // 2 as a constraint, then resets the record.
  _violation violation{0, 0};
  glob_prnt.first_report = 1;
  // While this flag is set, update_omega evaluates no gradients, since those of the start point
  // are computed below.
  glob_log.first_iter = 1;
  glob_prnt.fd_shown = 0;
  glob_log.stop_at_first = 0;
  glob_log.skip_step = 0;
  glob_log.inner_search = 0;
  glob_log.inner_step_taken = 0;
  int nupdates = 0;
  double snecv = 0.0, steps = 0.0, ktnorm = 0.0, d0norm = 0.0;
  double dir_deriv = 0.0;
  // Every phase starts from the identity, whatever the counter says.
  diagnl(nparam, 1.0, st.hess);
  // The first call of out adds one again, so a counter of 4 goes to 3 and back to 4 instead of
  // counting the start point of this phase as a further iteration.
  if (feasible != 0 && glob_prnt.iteration > 0) glob_prnt.iteration -= 1;
  double ck = 0.01;
  int nhist = 1;
  glob_info.ncallf = 0;
  nstop = 1;
  const int span = (glob_info.search_mode != 0) ? glob_info.nonmono_span : 0;
  // fmax_hist has four entries, so the history may not span more.
  assert(span <= 4);

  double* x = param->x;
  void* user_data = param->user_data;
  for (int i = 1; i <= ncon_work; ++i) {
    const int j = con_index[i];
    // The gradient functions have no argument for the function value, so it is handed over in this
    // global, which must be set before each gradient call.
    glob_grd.fd_base = cons[j].value;
    // Stored by position i in the list, not by record number j; the copy back after the loop
    // relies on the same order.
    st.saved_vals[i] = cons[j].value;
    if (feasible != 0 && i > nnl && i <= nn) {
      // eq_work takes the value with its sign applied, while snecv sums the sizes: values 0.5 and
      // -0.25 give snecv = 0.75.
      st.eq_work[i - nnl] = cons[j].value * eq_sign[i - nnl];
      snecv += std::fabs(cons[j].value);
    }
    if (feasible != 0 && i <= nn) {
      st.active_order[i] = j;
      if (i <= nnl) {
        st.stored_flags[i] = 0;
      } else {
        st.penalty[i - nnl] = 2.0;
      }
    }
    // The arrays here start at index 1 and the user functions expect index 0, hence the + 1 on x
    // and on the gradient.
    congrad(nparam, j, x + 1, cons[j].gradient + 1, confn, user_data);
  }
  // Without nonlinear equalities grdpsf and pen_sum stay zero, and fm_pen below equals fmax.
  nullvc(nparam, st.grdpsf);
  double pen_sum = 0.0;
  if (feasible != 0 && neqn > 0) {
    resign(nparam, neqn, &pen_sum, st.grdpsf, st.penalty, cons, eq_sign, 12,
           12);
  }
  double fmax = -bgbnd;
  for (int i = 1; i <= nobj; ++i) {
    if (feasible != 0) {
      st.active_order[nn + i] = i;
      st.stored_flags[nnl + i] = 0;
      // The objectives of a feasible phase have no values yet at this point; those of an
      // infeasible phase keep the values the caller stored.
      objfn(nparam, i, x + 1, &objs[i].value, user_data);
      glob_grd.fd_base = objs[i].value;
      st.saved_vals[ncon_work + i] = objs[i].value;
      objgrad(nparam, i, x + 1, objs[i].gradient + 1, objfn, user_data);
      glob_info.ncallf += 1;
      // When nobj_terms differs from nobj the maximum is taken over absolute values: objectives -3
      // and 2 give fmax = 3.
      if (nobj_terms != nobj) fmax = std::max(fmax, -objs[i].value);
    } else {
      glob_grd.fd_base = objs[i].value;
      st.active_order[i] = i;
      st.stored_flags[i] = 0;
      congrad(nparam, obj_index[i], x + 1, objs[i].gradient + 1, confn,
              user_data);
    }
    fmax = std::max(fmax, objs[i].value);
  }
  // With no objective the loop leaves fmax at -bgbnd, which must not enter the merit values.
  if (feasible != 0 && nobj == 0) fmax = 0.0;
  double fm = fmax;
  double fm_pen = fmax - pen_sum;
  st.fmax_hist[1] = fmax;

  if (glob_prnt.iprint > 2) {
    startTables(nparam, nobj, neqn, ncons, ncon_work, feasible, obj_index,
                con_index, cons, objs, st);
  }

  int nskip = 0;
  int ls_cons_pos = 0;
  int ls_obj_pos = 0;
  nstop = 1;
  for (;;) {
    // The only way out of the loop is the test after this call. Each continue below returns here,
    // so the call that sees nstop = 0 still writes the final report.
    out(iter_limit, nparam, nobj, nobj_terms, nobj_sr, nnl, nn, nnl,
        ncon_work, ncsrl, ncsrn, set_sizes, x, cons, objs, fm, fmax, steps,
        ktnorm, d0norm, feasible);
    if (nstop == 0) break;
    if (ncsrl + ncsrn != 0 || nobj_sr != 0) {
      update_omega(nparam, ncsrl, ncsrn, set_sizes, nnl, nobj, nobj_terms,
                   nobj_sr, steps, fmax, cons, objs, x, &violation, confn,
                   objfn, objgrad, congrad, user_data, feasible);
    }
    dir(nparam, nobj, nobj_terms, nobj_sr, nnl, neq, neqn, nn, ncsrl, ncsrn,
        ncon_work, feasible, &steps, eps, eqn_eps, &ktnorm, &snecv, ck,
        &d0norm, &dir_deriv, obj_index, con_index, st.active_order, &nskip,
        st.skip_list, st.stored_flags, param, st.d0, st.d1, cons, objs, &fm,
        &fm_pen, &fmax, &pen_sum, st.grdpsf, st.penalty, st.qp_matrix,
        st.qp_lower, st.qp_upper, st.qp_mult, st.qp_cvec, st.hess,
        st.hess_ext, st.saved_vals, eq_sign, &violation, objfn, confn);
    // If dir ends the run, control goes straight to the final report, unless stop_at_first asks
    // for the rest of the pass to be carried out.
    if (nstop == 0 && glob_log.stop_at_first == 0) continue;
    // From now on update_omega has to evaluate gradients for newly chosen nonlinear points itself.
    glob_log.first_iter = 0;
    // The line search is left out when dir has already taken the step or has asked to skip it; the
    // Hessian update still follows.
    if (glob_log.inner_step_taken == 0 && glob_log.skip_step == 0) {
      step1(nparam, nobj, nobj_terms, nobj_sr, nnl, neq, neqn, nn, ncsrl,
            ncsrn, ncon_work, &ls_cons_pos, &ls_obj_pos, obj_index, con_index,
            st.active_order, &nskip, st.skip_list, st.stored_flags, feasible,
            dir_deriv, objs, &fm, &fm_pen, &fmax, &pen_sum, st.penalty, &steps,
            &snecv, st.qp_upper, x, st.d0, st.d1, cons, st.saved_vals,
            eq_sign, &violation, objfn, confn, user_data);
      if (nstop == 0) continue;
    }
    hessian(nparam, nobj, nobj_sr, nobj_terms, nnl, neq, neqn, nn, ncsrn,
            ncon_work, span, &nhist, feasible, st.qp_upper, param, objs, fmax,
            &fm, &fm_pen, &pen_sum, st.grdpsf, st.penalty, cons, st.eq_work,
            obj_index, con_index, st.qp_lower, st.qp_mult, st.d0, st.hess,
            st.d1, steps, &nupdates, eq_sign, st.fmax_hist, objfn, confn,
            objgrad, congrad, st.hess_ext, st.qp_cvec, st.eq_mult, &violation);
    if (nstop == 0 || glob_info.search_mode == 0) continue;
    // A long direction halves ck, but not below 0.01: 0.1 becomes 0.05, and 0.015 becomes 0.01.
    // Otherwise ck grows tenfold, provided both flags are zero. This happens only with a nonzero
    // search_mode.
    if (d0norm > 5.0) {
      ck = std::max(0.5 * ck, 0.01);
    } else if (glob_log.trial_feasible == 0 && glob_log.rhog_full == 0) {
      ck = 10.0 * ck;
    }
  }

  if (feasible != 0) {
    // The saved values belong to the constraints in the order of the list.
    for (int i = 1; i <= ncon_work; ++i) {
      cons[con_index[i]].value = st.saved_vals[i];
    }
    // The objectives were saved behind the constraints, hence the offset ncon_work.
    for (int i = 1; i <= nobj; ++i) objs[i].value = st.saved_vals[ncon_work + i];
    for (int i = 1; i <= neqn; ++i) {
      // The records of the equalities follow the nineq_total inequalities. The sign that was
      // applied to the value in eq_work is applied to the multiplier as well.
      cons[glob_info.nineq_total + i].multiplier = eq_sign[i] * st.eq_mult[i];
    }
  }
  // side goes in as ext_rows because hess_ext was allocated with that many rows.
  dealloc1(nparam, nqprows, st.qp_matrix, st.hess, st.hess_ext, st.d0, st.d1,
           st.eq_work, st.grdpsf, st.penalty, st.qp_lower, st.qp_upper,
           st.qp_mult, st.qp_cvec, st.eq_mult, st.fmax_hist, st.saved_vals,
           st.active_order, st.skip_list, st.stored_flags, side);
}
