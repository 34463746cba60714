// The entry of the feasible SQP routines: one whole run from the caller's
// sizes, settings, bounds and start to its final point, values and
// multipliers. It resets the run state, builds the records, checks the
// input, moves the start onto the bounds and the linear constraints, runs
// a phase that looks for a point meeting the nonlinear inequalities when
// the start violates one, then the optimisation itself.

#include <algorithm>
#include <cmath>
#include <vector>

#include "mycfsqp.h"
#include "qelCfsqp.h"

qelBoolean qelCfsqp::isAvailable() { return qelTRUE; }

namespace {

// The records of one phase, each with its gradient storage.
template <class Rec>
std::vector<Rec> makeRecords(int count, int n) {
  std::vector<Rec> recs(static_cast<size_t>(count) + 1);
  for (Rec& r : recs) {
    r = Rec{};
    r.gradient = make_dv(n);
  }
  return recs;
}

template <class Rec>
void releaseRecords(std::vector<Rec>& recs) {
  for (Rec& r : recs) free_dv(r.gradient);
}

}  // namespace

void cfsqpSolve(int nparam, int nf, int nfsr, int nineqn, int nineq,
                int neqn, int neq, int ncsrl, int ncsrn, int* /*mesh_pts*/,
                int mode, int iprint, int miter, int* inform, double bigbnd,
                double eps, double epseqn, double udelta, double* bl,
                double* bu, double* x, double* f, double* g, double* lambda,
                cfsqpValueFn objfn, cfsqpValueFn confn,
                cfsqpGradientFn gradobfn, cfsqpGradientFn gradcnfn, void* cd,
                int* phases) {
  if (inform == nullptr) return;
  if (phases != nullptr) *phases = 0;
  resetCfsqpRunState();
  glob_prnt.iprint = iprint;
  glob_prnt.print_every = 1;
  glob_prnt.inform = 0;

  // What the routines of this build cannot take: missing arrays or
  // callbacks, and sequentially related sets.
  const bool arrays = bl != nullptr && bu != nullptr && x != nullptr &&
                      f != nullptr && g != nullptr && lambda != nullptr;
  const bool callbacks = objfn != nullptr && confn != nullptr &&
                         gradobfn != nullptr && gradcnfn != nullptr;
  if (nparam <= 0 || nf < 1 || !arrays || !callbacks) {
    error("the arrays, callbacks and sizes of the run are incomplete",
          &glob_prnt.inform);
    *inform = glob_prnt.inform;
    return;
  }
  if (nfsr != 0 || ncsrl != 0 || ncsrn != 0) {
    error("sequentially related sets are not supported", &glob_prnt.inform);
    *inform = glob_prnt.inform;
    return;
  }

  const int n = nparam;
  const int nnl = nineqn;
  const int ncons = nineq + neq;
  glob_grd.epsmac = small();
  glob_grd.rel_eps = std::sqrt(glob_grd.epsmac);
  glob_grd.fd_minstep = (udelta > 0.0) ? udelta : 0.0;
  bgbnd = bigbnd;
  tolfea = std::sqrt(glob_grd.epsmac);
  glob_info.nineq_total = nineq;
  glob_info.nonmono_span = 4;
  maxit = miter;

  _parameter param;
  param.x = make_dv(n);
  param.lower = make_dv(n);
  param.upper = make_dv(n);
  param.bound_mult = make_dv(n);
  param.user_data = cd;
  for (int i = 1; i <= n; ++i) {
    param.x[i] = x[i - 1];
    param.lower[i] = bl[i - 1];
    param.upper[i] = bu[i - 1];
  }
  int units = 0, tens = 0;
  check(n, nf, 0, &units, nineq, nnl, neq, neqn, 0, 0, mode, &tens, eps,
        bgbnd, &param);
  // The point and the multipliers go back to the caller on every path:
  // the objective values of the last phase, or, when the optimisation did
  // not run, those at the final point (evaluate) or none (input refused).
  const auto finish = [&](std::vector<_objective>* objs,
                          std::vector<_constraint>* cons, bool evaluate) {
    *inform = glob_prnt.inform;
    for (int i = 1; i <= n; ++i) {
      x[i - 1] = param.x[i];
      lambda[i - 1] = param.bound_mult[i];
    }
    for (int i = 1; i <= nf; ++i) {
      lambda[n + ncons + i - 1] = 0.0;
      if (objs != nullptr) {
        f[i - 1] = (*objs)[i].value;
        lambda[n + ncons + i - 1] = (*objs)[i].multiplier;
      } else if (evaluate) {
        objfn(n, i, param.x + 1, &f[i - 1], cd);
      }
    }
    for (int j = 1; j <= ncons; ++j) {
      g[j - 1] = (cons != nullptr) ? (*cons)[j].value : 0.0;
      lambda[n + j - 1] = (cons != nullptr) ? (*cons)[j].multiplier : 0.0;
    }
    free_dv(param.x);
    free_dv(param.lower);
    free_dv(param.upper);
    free_dv(param.bound_mult);
  };
  if (glob_prnt.inform == 7) {
    finish(nullptr, nullptr, false);
    return;
  }
  glob_info.search_mode = tens;
  const int nobj_terms = (units == 1) ? 2 * nf : nf;

  // Sizes of the subproblems and the work vectors of the QL solver.
  const int side = std::max(n + 1, neqn);
  const int nqprows = ncons + std::max(2 * nf, 1) + 1;
  const int nqptot = n + 1 + nqprows;
  lenw = 2 * side * side + 10 * side + 3 * nqprows + 4 * n + 10;
  w = make_dv(lenw);
  leniw = nqprows + side + nf + 10;
  iw = make_iv(leniw);

  std::vector<_constraint> cons = makeRecords<_constraint>(ncons, n);
  std::vector<_objective> objs = makeRecords<_objective>(nf, n);
  double* eq_sign = make_dv(neqn);
  int* set_sizes = make_iv(1);
  // The values of the nonlinear equalities are held with their sign
  // factors during the optimisation; the caller gets them in its own sign
  // (the multipliers already are those of the caller's constraints).
  const auto unsign = [&]() {
    for (int i = 1; i <= neqn; ++i) cons[nineq + i].value *= eq_sign[i];
  };
  const auto release = [&]() {
    releaseRecords(cons);
    releaseRecords(objs);
    free_dv(eq_sign);
    free_iv(set_sizes);
    free_dv(w);
    w = nullptr;
    lenw = 0;
    free_iv(iw);
    iw = nullptr;
    leniw = 0;
  };
  for (int i = 1; i <= neqn; ++i) eq_sign[i] = 1.0;

  // The start onto the bounds and the linear constraints.
  const int nlincons = (nineq - nnl) + (neq - neqn);
  std::vector<int> linear;
  for (int j = nnl + 1; j <= nineq; ++j) linear.push_back(j);
  for (int j = nineq + neqn + 1; j <= ncons; ++j) linear.push_back(j);
  std::vector<_constraint> lin(static_cast<size_t>(nlincons) + 1);
  for (int k = 1; k <= nlincons; ++k) {
    const int j = linear[k - 1];
    confn(n, j, param.x + 1, &cons[j].value, cd);
    lin[k] = cons[j];
  }
  initpt(n, nnl, neq, neqn, nlincons, nqptot, nqprows, &param, lin.data(),
         confn, gradcnfn);
  for (int k = 1; k <= nlincons; ++k) cons[linear[k - 1]].value = lin[k].value;

  const auto evaluateNonlinear = [&]() {
    for (int j = 1; j <= nnl; ++j) {
      confn(n, j, param.x + 1, &cons[j].value, cd);
    }
    for (int j = nineq + 1; j <= nineq + neqn; ++j) {
      confn(n, j, param.x + 1, &cons[j].value, cd);
    }
    glob_info.ncallg += nnl + neqn;
  };
  if (glob_prnt.inform == 1) {
    evaluateNonlinear();
    finish(nullptr, &cons, true);
    release();
    return;
  }

  evaluateNonlinear();
  for (int i = 1; i <= neqn; ++i) {
    eq_sign[i] = (cons[nineq + i].value <= 0.0) ? 1.0 : -1.0;
  }

  bool violated = false;
  for (int j = 1; j <= nnl; ++j) violated = violated || cons[j].value > 0.0;
  if (violated) {
    // The nonlinear inequalities are the objectives of the first phase.
    std::vector<_objective> phase1 = makeRecords<_objective>(nnl, n);
    int* obj_index = make_iv(nnl);
    int* con_index = make_iv(nlincons);
    for (int i = 1; i <= nnl; ++i) {
      obj_index[i] = i;
      phase1[i].value = cons[i].value;
    }
    for (int k = 1; k <= nlincons; ++k) con_index[k] = linear[k - 1];
    cfsqp1(maxit, n, nnl, nnl, 0, nnl, neq, neqn, 0, 0, set_sizes, ncons,
           nqptot, nqprows, 0, eps, epseqn, obj_index, con_index, &param,
           cons.data(), phase1.data(), eq_sign, objfn, confn, gradobfn,
           gradcnfn);
    free_iv(obj_index);
    free_iv(con_index);
    releaseRecords(phase1);
    if (phases != nullptr) *phases = 1;
    if (glob_prnt.inform != 0) {
      // No feasible point was found. Ended by the iteration limit or the
      // stop file, the search leaves a point that violates a nonlinear
      // inequality: that is no completed run either. The multipliers of
      // the search are not those of the problem.
      if (glob_prnt.inform == 3) glob_prnt.inform = 2;
      // The records hold the constraints' own values in this phase.
      for (int j = 1; j <= ncons; ++j) cons[j].multiplier = 0.0;
      finish(nullptr, &cons, true);
      release();
      return;
    }
    for (int k = 1; k <= nlincons; ++k) {
      confn(n, linear[k - 1], param.x + 1, &cons[linear[k - 1]].value, cd);
    }
    evaluateNonlinear();
  }

  // The feasible phase: nonlinear inequalities, nonlinear equalities, then
  // the linear constraints in the list.
  int* obj_index = make_iv(nf);
  int* con_index = make_iv(ncons);
  int at = 0;
  for (int j = 1; j <= nnl; ++j) con_index[++at] = j;
  for (int j = nineq + 1; j <= nineq + neqn; ++j) con_index[++at] = j;
  for (int j : linear) con_index[++at] = j;
  for (int i = 1; i <= nf; ++i) obj_index[i] = i;
  cfsqp1(maxit, n, nf, nobj_terms, 0, nnl, neq, neqn, 0, 0, set_sizes,
         ncons, nqptot, nqprows, 1, eps, epseqn, obj_index, con_index,
         &param, cons.data(), objs.data(), eq_sign, objfn, confn, gradobfn,
         gradcnfn);
  if (phases != nullptr) *phases += 1;
  free_iv(obj_index);
  free_iv(con_index);
  unsign();
  finish(&objs, &cons, false);
  release();
}

void cfsqp(int nparam, int nf, int nfsr, int nineqn, int nineq, int neqn,
           int neq, int ncsrl, int ncsrn, int* mesh_pts, int mode,
           int iprint, int miter, int* inform, double bigbnd, double eps,
           double epseqn, double udelta, double* bl, double* bu, double* x,
           double* f, double* g, double* lambda, qelCfsqpValueFn obj,
           qelCfsqpValueFn constr, qelCfsqpGradientFn gradob,
           qelCfsqpGradientFn gradcn, void* cd) {
  cfsqpSolve(nparam, nf, nfsr, nineqn, nineq, neqn, neq, ncsrl, ncsrn,
             mesh_pts, mode, iprint, miter, inform, bigbnd, eps, epseqn,
             udelta, bl, bu, x, f, g, lambda, obj, constr, gradob, gradcn, cd,
             nullptr);
}
