// The line search and the Hessian update of the feasible SQP routines,
// called on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mycfsqp.h"

namespace {

class CfsqpSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCfsqpRunState();
    glob_grd.epsmac = small();
    bgbnd = 1e10;
    glob_prnt.print_every = 1;
    lenw = 10;
    w = make_dv(lenw);
  }
  void TearDown() override { resetCfsqpRunState(); }
};

// Constraint 1 (a nonlinear inequality of a sequentially related set)
// holds; constraint 2 (a nonlinear equality) is violated everywhere.
void violatedEquality(int, int j, double*, double* value, void*) {
  *value = (j == 1) ? -1.0 : 1.0;
}
void square(int, int, double* x, double* value, void*) {
  *value = x[0] * x[0];
}

}  // namespace

TEST_F(CfsqpSteps, ViolatedEqualityNamesNoSequentiallyRelatedConstraint) {
  glob_info.nineq_total = 1;
  glob_grd.epsmac = 0.3;  // two trials: steps 1 and 0.5
  std::vector<_constraint> cons(3, _constraint{0, nullptr, 0, 0, 0});
  std::vector<_objective> objs(2, _objective{0, nullptr, 0, 0, 0});
  int obj_index[2] = {0, 1};
  int con_index[3] = {0, 1, 2};
  int act_order[4] = {0, 2, 1, 1};
  int skip_list[3] = {0, 0, 0};
  int stored[3] = {0, 0, 0};
  double x[2] = {0, 0}, d[2] = {0, 1}, dtilde[2] = {0, 0}, xtrial[2] = {0, 0};
  double backup[4] = {0, 0, 0, 0};
  double pen_par[2] = {0, 1}, eq_sign[2] = {0, 1};
  double fm = 0, fm_pen = 0, fmax = 0, pen = 0, step = 0, eqv = 0;
  int lastcon = 0, lastobj = 0, nskip = 0;
  _violation viol{2, 7};
  nstop = 1;
  step1(1, 1, 1, 0, 1, 1, 1, 2, 0, 1, 2, &lastcon, &lastobj, obj_index,
        con_index, act_order, &nskip, skip_list, stored, 1, -1.0, objs.data(),
        &fm, &fm_pen, &fmax, &pen, pen_par, &step, &eqv, xtrial, x, d, dtilde,
        cons.data(), backup, eq_sign, &viol, square, violatedEquality,
        nullptr);
  EXPECT_EQ(glob_prnt.inform, 4);
  EXPECT_EQ(nstop, 0);
  EXPECT_EQ(step, 0.25);
  EXPECT_EQ(viol.kind, 0);
  EXPECT_EQ(viol.index, 0);
  EXPECT_EQ(x[1], 0.0);
}

namespace {

// The gradient at the new point comes from this value.
double newGradient = 0.0;
void noValue(int, int, double*, double* value, void*) { *value = 0.0; }
void givenGradient(int, int, double*, double* g, cfsqpValueFn, void*) {
  g[0] = newGradient;
}

}  // namespace

TEST_F(CfsqpSteps, HessianResetsWhenTheUpdateCannotBeMade) {
  // One variable, one objective; the step is s = 1, the gradient change y.
  struct Case {
    double h0, y, expected;
  };
  const Case cases[] = {
      {2.0, 3.0, 3.0},         // plain secant update: H = y / s
      {2.0, -1.0, 0.4},        // damped: s r = 0.2 s H s
      {0.0, 1.0, 1.0},         // s H s = 0: identity
      {2.0, std::nan(""), 1.0}  // a gradient that is not finite: identity
  };
  for (const Case& c : cases) {
    double** hess = make_dm(1, 1);
    hess[1][1] = c.h0;
    double xv[2] = {0, 0}, lo[2] = {0, 0}, hi[2] = {0, 0}, bm[2] = {0, 0};
    _parameter param{xv, lo, hi, bm, nullptr};
    double grad[2] = {0, 0};
    std::vector<_objective> objs(2, _objective{0, grad, 1, 0, 0});
    newGradient = c.y;
    double xnew[3] = {0, 1, 0};
    double wstep[3] = {}, wdamp[3] = {}, wdiff[3] = {}, whs[3] = {};
    double grdpsf[2] = {}, lagrad[2] = {}, fhist[5] = {};
    double fref = 0, frefpen = 0, pen = 0;
    int hcount = 1, nupdates = 0;
    _violation viol{0, 0};
    nstop = 1;
    objeps = -1.0;
    objrep = -1.0;
    w[1] = 1.0;  // a reference maximum unlike fmax: no stop on the change
    hessian(1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, &hcount, 1, xnew, &param,
            objs.data(), 0.0, &fref, &frefpen, &pen, grdpsf, nullptr, nullptr,
            nullptr, nullptr, nullptr, wstep, wdamp, wdiff, hess, whs, 1.0,
            &nupdates, nullptr, fhist, noValue, noValue, givenGradient,
            givenGradient, nullptr, lagrad, nullptr, &viol);
    EXPECT_NEAR(hess[1][1], c.expected, 1e-15) << c.h0 << " " << c.y;
    EXPECT_EQ(xv[1], 1.0);
    EXPECT_EQ(nstop, 1);
    free_dm(hess, 1);
  }
}
