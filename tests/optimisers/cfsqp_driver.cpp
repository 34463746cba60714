// The test driver of whole runs of the feasible SQP routines.
#include "cfsqp_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mycfsqp.h"

namespace {

const CfsqpTestProblem& problemOf(void* data) {
  return *static_cast<const CfsqpTestProblem*>(data);
}

void objectiveValue(int, int j, double* x, double* value, void* data) {
  *value = problemOf(data).f(j, x);
}

void constraintValue(int, int j, double* x, double* value, void* data) {
  *value = problemOf(data).g(j, x);
}

void objectiveGradient(int n, int j, double* x, double* grad,
                       cfsqpValueFn fn, void* data) {
  const CfsqpTestProblem& p = problemOf(data);
  if (p.df) {
    p.df(j, x, grad);
  } else {
    grobfd(n, j, x, grad, fn, data);
  }
}

void constraintGradient(int n, int j, double* x, double* grad,
                        cfsqpValueFn fn, void* data) {
  const CfsqpTestProblem& p = problemOf(data);
  if (p.dg) {
    p.dg(j, x, grad);
  } else {
    grcnfd(n, j, x, grad, fn, data);
  }
}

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

CfsqpRunResult runCfsqp(const CfsqpTestProblem& problem) {
  CfsqpTestProblem p = problem;
  const int n = p.nparam;
  const int nf = p.nf;
  const int nnl = p.nineqn, nineq = p.nineq, neqn = p.neqn, neq = p.neq;
  const int ncons = nineq + neq;
  CfsqpRunResult result;

  resetCfsqpRunState();
  glob_grd.epsmac = small();
  glob_grd.rel_eps = std::sqrt(glob_grd.epsmac);
  glob_grd.fd_minstep = 1e-10;
  bgbnd = 1e10;
  tolfea = std::sqrt(glob_grd.epsmac);
  glob_prnt.iprint = p.iprint;
  glob_prnt.print_every = 1;
  glob_info.nineq_total = nineq;
  glob_info.nonmono_span = 4;
  maxit = p.miter;

  _parameter param;
  param.x = make_dv(n);
  param.lower = make_dv(n);
  param.upper = make_dv(n);
  param.bound_mult = make_dv(n);
  param.user_data = &p;
  for (int i = 1; i <= n; ++i) {
    param.x[i] = p.x0[i - 1];
    param.lower[i] = p.lower[i - 1];
    param.upper[i] = p.upper[i - 1];
  }
  int units = 0, tens = 0;
  check(n, nf, 0, &units, nineq, nnl, neq, neqn, 0, 0, p.mode, &tens, p.eps,
        bgbnd, &param);
  const auto finish = [&]() {
    result.inform = glob_prnt.inform;
    result.iterations = glob_prnt.iteration;
    for (int i = 1; i <= n; ++i) {
      result.x.push_back(param.x[i]);
      result.boundMult.push_back(param.bound_mult[i]);
    }
    free_dv(param.x);
    free_dv(param.lower);
    free_dv(param.upper);
    free_dv(param.bound_mult);
  };
  if (glob_prnt.inform == 7) {
    finish();
    return result;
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
  std::vector<_objective> objs = makeRecords<_objective>(std::max(nf, 1), n);
  double* eq_sign = make_dv(neqn);
  int* set_sizes = make_iv(1);
  const auto release = [&]() {
    releaseRecords(cons);
    releaseRecords(objs);
    free_dv(eq_sign);
    free_iv(set_sizes);
  };

  // The start onto the bounds and the linear constraints.
  const int nlincons = (nineq - nnl) + (neq - neqn);
  std::vector<int> linear;
  for (int j = nnl + 1; j <= nineq; ++j) linear.push_back(j);
  for (int j = nineq + neqn + 1; j <= ncons; ++j) linear.push_back(j);
  std::vector<_constraint> lin(static_cast<size_t>(nlincons) + 1);
  for (int k = 1; k <= nlincons; ++k) {
    const int j = linear[k - 1];
    constraintValue(n, j, param.x + 1, &cons[j].value, &p);
    lin[k] = cons[j];
  }
  initpt(n, nnl, neq, neqn, nlincons, nqptot, nqprows, &param, lin.data(),
         constraintValue, constraintGradient);
  for (int k = 1; k <= nlincons; ++k) cons[linear[k - 1]].value = lin[k].value;
  if (glob_prnt.inform == 1) {
    release();
    finish();
    return result;
  }

  const auto evaluateNonlinear = [&]() {
    for (int j = 1; j <= nnl; ++j) {
      constraintValue(n, j, param.x + 1, &cons[j].value, &p);
    }
    for (int j = nineq + 1; j <= nineq + neqn; ++j) {
      constraintValue(n, j, param.x + 1, &cons[j].value, &p);
    }
    glob_info.ncallg += nnl + neqn;
  };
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
           nqptot, nqprows, 0, p.eps, p.epseqn, obj_index, con_index, &param,
           cons.data(), phase1.data(), eq_sign, objectiveValue,
           constraintValue, objectiveGradient, constraintGradient);
    free_iv(obj_index);
    free_iv(con_index);
    releaseRecords(phase1);
    result.phases = 1;
    if (glob_prnt.inform != 0) {
      release();
      finish();
      return result;
    }
    for (int k = 1; k <= nlincons; ++k) {
      constraintValue(n, linear[k - 1], param.x + 1,
                      &cons[linear[k - 1]].value, &p);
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
         ncons, nqptot, nqprows, 1, p.eps, p.epseqn, obj_index, con_index,
         &param, cons.data(), objs.data(), eq_sign, objectiveValue,
         constraintValue, objectiveGradient, constraintGradient);
  result.phases += 1;
  free_iv(obj_index);
  free_iv(con_index);
  for (int i = 1; i <= nf; ++i) {
    result.f.push_back(objs[i].value);
    result.objMult.push_back(objs[i].multiplier);
  }
  for (int j = 1; j <= ncons; ++j) {
    result.g.push_back(cons[j].value);
    result.conMult.push_back(cons[j].multiplier);
  }
  release();
  finish();
  return result;
}
