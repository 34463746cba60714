// The quadratic subproblem of the SQP direction d0 and, shifted by d0, of
// its second-order correction: the quadratic model with the Hessian
// estimate, the linearised constraints and, with more than one objective
// row, an extra variable bounding the linearised increase of every
// objective over a reference value. After an unshifted success the
// multipliers go back into the records and the bound multipliers.

#include <cassert>
#include <cmath>
#include <vector>

#include "mycfsqp.h"
#include "myqld.h"

void dqp(int nparam, int nqp, int nobj, int nobj_rows, int nsr_obj,
         int nnl_head, int neq, int neq_nl, int nsr_lin, int nsr_nl, int ncon,
         int ntotal, int row_cap, int nineq_nl, int* qp_fail,
         _parameter* param, double* base_dir, int feasible, _objective* objs,
         double fref, double* pen_grad, _constraint* cons, double** qp_rows,
         double* qp_lin, double* qp_lower, double* qp_upper, double* qp_mult,
         double** hess, double** hess_ext, double* sol, double nl_offset,
         int shifted) {
  assert(row_cap >= 1 && leniw >= ncon + nobj);
  double* b = make_dv(row_cap);
  int* rowIndex = make_iv(row_cap);
  // The lists stand in the integer workspace, which the solve overwrites.
  std::vector<int> conList(iw + 1, iw + 1 + ncon);
  std::vector<int> objList(iw + 1 + ncon, iw + 1 + ncon + nobj);
  const int nineq = glob_info.nineq_total;

  for (int i = 1; i <= nparam; ++i) {
    const double s = (shifted == 1) ? base_dir[i] : 0.0;
    qp_lower[i] = param->lower[i] - param->x[i] - s;
    qp_upper[i] = param->upper[i] - param->x[i] - s;
    qp_lin[i] = qp_lin[i] - pen_grad[i];
  }
  if (nobj_rows > 1) {
    qp_lower[nqp] = -bgbnd;
    qp_upper[nqp] = bgbnd;
  }

  // Constraint rows from the end of the list: the linear equalities first.
  int M = 0;
  for (int i = 1; i <= ncon; ++i) {
    const int j = conList[ncon - i];
    const bool always = j > nineq || j <= nineq_nl - nsr_nl ||
                        (j > nineq_nl && j <= nineq - nsr_lin);
    if (!always && cons[j].in_work == 0) continue;
    ++M;
    assert(M <= row_cap);
    const bool nonlinear =
        (i > neq - neq_nl && i <= neq) || (i > neq && i > ncon - nnl_head);
    const double v = (feasible != 0 && nonlinear) ? nl_offset : 0.0;
    b[M] = v - cons[j].value;
    for (int k = 1; k <= nparam; ++k) {
      qp_rows[M][k] = -cons[j].gradient[k];
    }
    if (nobj_rows > 1) qp_rows[M][nqp] = 0.0;
    rowIndex[M] = j;
  }
  const int Mc = M;

  int npair = 0;
  const bool paired = nobj_rows > nobj;
  if (nobj_rows == 1) {
    for (int k = 1; k <= nparam; ++k) {
      qp_lin[k] = qp_lin[k] + objs[1].gradient[k];
    }
  } else if (nobj_rows > 1) {
    npair = nobj - nsr_obj + glob_info.omega_size;
    if (shifted != 0 && nsr_obj != 0) {
      npair = 0;
      for (int i = 1; i <= nobj; ++i) {
        if (objs[objList[i - 1]].in_work != 0) ++npair;
      }
    }
    for (int i = 1; i <= nobj; ++i) {
      const int k = objList[i - 1];
      if (!(i <= nobj - nsr_obj || objs[k].in_work != 0)) continue;
      ++M;
      rowIndex[M] = k;
      b[M] = fref - objs[k].value;
      for (int l = 1; l <= nparam; ++l) {
        qp_rows[M][l] = -objs[k].gradient[l];
      }
      qp_rows[M][nqp] = 1.0;
      if (paired) {
        const int r = M + npair;
        assert(r <= row_cap);
        b[r] = fref + objs[k].value;
        for (int l = 1; l <= nparam; ++l) {
          qp_rows[r][l] = objs[k].gradient[l];
        }
        qp_rows[r][nqp] = 1.0;
      }
    }
    qp_lin[nqp] = 1.0;
    if (paired) M += npair;
  }

  matrcp(nparam, hess, nparam + 1, hess_ext);
  nullvc(nqp, sol);

  iw[1] = 1;
  double* c = convert(hess_ext, nparam + 1, nparam + 1);
  double* a = convert(qp_rows, row_cap, nqp);
  int me = neq - neq_nl;
  int mmax = row_cap;
  int n = nqp;
  int nmax = nparam + 1;
  int mnn = M + 2 * nqp;
  int iout = 6;
  int iprint = 0;
  double eps = glob_grd.epsmac;
  ql0001_(&M, &me, &mmax, &n, &nmax, &mnn, c + 1, qp_lin + 1, a + 1, b + 1,
          qp_lower + 1, qp_upper + 1, sol + 1, qp_mult + 1, &iout, qp_fail,
          &iprint, w + 1, &lenw, iw + 1, &leniw, &eps);
  free_dv(c);
  free_dv(a);
  if (*qp_fail == 0 && !cfsqpAllFinite(nqp, sol)) {
    // A direction that is not finite is no solution.
    *qp_fail = 2;
  }

  if (*qp_fail == 0 && shifted != 1) {
    if (nsr_lin + nsr_nl != 0) {
      for (int r = 1; r <= ncon; ++r) cons[r].multiplier = 0.0;
    }
    if (nsr_obj != 0) {
      for (int r = 1; r <= nobj; ++r) {
        objs[r].multiplier = 0.0;
        objs[r].multiplier_neg = 0.0;
      }
    }
    for (int i = 1; i <= nqp; ++i) {
      const double lw = qp_mult[M + i];
      const double up = qp_mult[M + nqp + i];
      qp_mult[M + i] = (lw != 0.0 || std::isnan(lw)) ? -lw : up;
      // The extra variable of the objective rows has no bound of the
      // problem.
      if (i <= nparam) param->bound_mult[i] = qp_mult[M + i];
    }
    if (ntotal > ncon + nqp) {
      for (int i = 1; i <= npair; ++i) {
        const int r = rowIndex[Mc + i];
        if (paired) {
          objs[r].multiplier =
              qp_mult[M - 2 * npair + i] - qp_mult[M - npair + i];
          objs[r].multiplier_neg = qp_mult[M - npair + i];
        } else {
          objs[r].multiplier = qp_mult[M - npair + i];
        }
      }
    }
    for (int i = 1; i <= Mc; ++i) {
      cons[rowIndex[i]].multiplier = qp_mult[i];
    }
  }
  free_dv(b);
  free_iv(rowIndex);
}
