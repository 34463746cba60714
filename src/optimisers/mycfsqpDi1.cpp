// The quadratic subproblem of the feasible direction d1: a direction along
// which the linearised nonlinear constraints stay below a level theta that
// the subproblem minimises, in the monotone mode also kept close to the SQP
// direction d0. The direction step combines d1 with d0.

#include "mycfsqp.h"
#include "myqld.h"

namespace {

// Row capacity once the sampled points outside the working sets are left
// out.
int rowCapacity(int rowCap, int nobj, int nobjRows, int nsrObj, int nsrLin,
                int nsrNl, int nonmonotone) {
  int m = rowCap;
  if (nsrLin + nsrNl != 0) {
    m = m - (nsrLin + nsrNl) + glob_info.xi_size;
  }
  if (nonmonotone == 0 && nsrObj != 0) {
    if (nobjRows > nobj) {
      m = m - 2 * nsrObj + 2 * glob_info.omega_size;
    } else {
      m = m - nsrObj + glob_info.omega_size;
    }
  }
  return (m < 1) ? 1 : m;
}

}  // namespace

void di1(int nparam, int nqp, int nobj, int nobj_rows, int nsr_obj,
         int nineq_nl, int neq, int neq_nl, int ncon, int nsr_lin, int nsr_nl,
         int row_cap, int* qp_fail, int nonmonotone, _parameter* param,
         double* d0, _objective* objs, double fref, double* pen_grad,
         _constraint* cons, double* qp_lin, double* qp_lower,
         double* qp_upper, double* qp_mult, double** hess_ext, double* d1) {
  const int m = rowCapacity(row_cap, nobj, nobj_rows, nsr_obj, nsr_lin,
                            nsr_nl, nonmonotone);
  double** rows = make_dm(m, nqp);
  double* b = make_dv(m);
  int* rowIndex = make_iv(m);
  const double eta = (nonmonotone == 0) ? 0.1 : 3.0;
  const int nineq = glob_info.nineq_total;

  for (int i = 1; i <= nparam; ++i) {
    qp_lower[i] = param->lower[i] - param->x[i];
    qp_upper[i] = param->upper[i] - param->x[i];
    qp_lin[i] = (nonmonotone == 0) ? -eta * d0[i] : 0.0;
  }
  qp_lower[nqp] = -bgbnd;
  qp_upper[nqp] = bgbnd;
  qp_lin[nqp] = 1.0;

  // Constraint rows, records from the last to the first, so that the
  // linear equalities come first.
  int M = 0;
  for (int i = 1; i <= ncon; ++i) {
    const int j = ncon - i + 1;
    const bool always = j > nineq || j <= nineq_nl - nsr_nl ||
                        (j > nineq_nl && j <= nineq - nsr_lin);
    if (!always && cons[j].in_work == 0) continue;
    ++M;
    b[M] = -cons[j].value;
    for (int k = 1; k <= nparam; ++k) {
      rows[M][k] = -cons[j].gradient[k];
    }
    const bool nonlinear =
        (i > neq - neq_nl && i <= neq) || i > ncon - nineq_nl;
    rows[M][nqp] = nonlinear ? 1.0 : 0.0;
    rowIndex[M] = j;
  }
  const int Mc = M;

  int npair = 0;
  const bool paired = nonmonotone == 0 && nobj_rows > nobj;
  if (nonmonotone == 0) {
    npair = nobj - nsr_obj + glob_info.omega_size;
    for (int k = 1; k <= nobj; ++k) {
      if (!(k <= nobj - nsr_obj || objs[k].in_work != 0)) continue;
      ++M;
      b[M] = fref - objs[k].value;
      for (int l = 1; l <= nparam; ++l) {
        rows[M][l] = pen_grad[l] - objs[k].gradient[l];
      }
      rows[M][nqp] = 1.0;
      if (paired) {
        const int r = M + npair;
        b[r] = fref + objs[k].value;
        for (int l = 1; l <= nparam; ++l) {
          rows[r][l] = objs[k].gradient[l] + pen_grad[l];
        }
        rows[r][nqp] = 1.0;
      }
    }
    if (nobj == 0) {
      ++M;
      b[M] = fref;
      for (int l = 1; l <= nparam; ++l) {
        rows[M][l] = pen_grad[l];
      }
      rows[M][nqp] = 1.0;
    }
  }

  diagnl(nqp, eta, hess_ext);
  hess_ext[nqp][nqp] = 0.0;
  nullvc(nqp, d1);

  iw[1] = 1;
  int nrows = paired ? M + npair : M;
  int me = neq - neq_nl;
  int mmax = m;
  int n = nqp;
  int nmax = nqp;
  int mnn = nrows + 2 * nqp;
  int iout = 6;
  int iprint = 0;
  double eps = glob_grd.epsmac;
  double* c = convert(hess_ext, nqp, nqp);
  double* a = convert(rows, m, nqp);
  ql0001_(&nrows, &me, &mmax, &n, &nmax, &mnn, c + 1, qp_lin + 1, a + 1,
          b + 1, qp_lower + 1, qp_upper + 1, d1 + 1, qp_mult + 1, &iout,
          qp_fail, &iprint, w + 1, &lenw, iw + 1, &leniw, &eps);
  free_dv(c);
  free_dv(a);
  free_dm(rows, m);
  free_dv(b);
  if (*qp_fail == 0 && !cfsqpAllFinite(nqp, d1)) {
    // A direction that is not finite is no solution.
    *qp_fail = 2;
  }

  if (nsr_lin + nsr_nl != 0) {
    for (int r = 1; r <= Mc; ++r) {
      if (qp_mult[r] > 0.0) {
        cons[rowIndex[r]].d1_active = 1;
      }
    }
  }
  free_iv(rowIndex);
}
