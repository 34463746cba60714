// The feasible-direction subproblem, on programs solved by hand.
#include <gtest/gtest.h>

#include <vector>

#include "mycfsqp.h"

namespace {

// One variable at 0 with bounds +-10, and constraint records whose values
// and gradients are given.
struct Di1Fixture : public ::testing::Test {
  void SetUp() override {
    resetCfsqpRunState();
    glob_grd.epsmac = small();
    bgbnd = 1e10;
    lenw = 500;
    w = make_dv(lenw);
    leniw = 20;
    iw = make_iv(leniw);
    param = _parameter{make_dv(1), make_dv(1), make_dv(1), make_dv(2), nullptr};
    param.lower[1] = -10;
    param.upper[1] = 10;
    qp_lin = make_dv(2);
    qp_lower = make_dv(2);
    qp_upper = make_dv(2);
    qp_mult = make_dv(20);
    hess = make_dm(2, 2);
    d0 = make_dv(1);
    d1 = make_dv(2);
    pen = make_dv(1);
  }
  void TearDown() override {
    for (_constraint& c : cons) free_dv(c.gradient);
    for (_objective& o : objs) free_dv(o.gradient);
    free_dv(param.x);
    free_dv(param.lower);
    free_dv(param.upper);
    free_dv(param.bound_mult);
    free_dv(qp_lin);
    free_dv(qp_lower);
    free_dv(qp_upper);
    free_dv(qp_mult);
    free_dm(hess, 2);
    free_dv(d0);
    free_dv(d1);
    free_dv(pen);
    resetCfsqpRunState();
  }
  void addConstraint(double value, double grad) {
    if (cons.empty()) cons.push_back(_constraint{0, make_dv(1), 0, 0, 0});
    cons.push_back(_constraint{value, make_dv(1), 0, 0, 0});
    cons.back().gradient[1] = grad;
  }
  void addObjective(double value, double grad) {
    if (objs.empty()) objs.push_back(_objective{0, make_dv(1), 0, 0, 0});
    objs.push_back(_objective{value, make_dv(1), 0, 0, 0});
    objs.back().gradient[1] = grad;
  }
  std::vector<_constraint> cons;
  std::vector<_objective> objs;
  _parameter param;
  double *qp_lin, *qp_lower, *qp_upper, *qp_mult, *d0, *d1, *pen;
  double** hess;
};

}  // namespace

TEST_F(Di1Fixture, NonmonotoneModeKeepsTheConstraintsBelowTheLevel) {
  // min 1.5 d^2 + theta, theta >= 1 + d: d = -1/3, theta = 2/3.
  addConstraint(1, 1);
  glob_info.nineq_total = 1;
  int fail = -1;
  di1(1, 2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, &fail, 1, &param, d0, nullptr, 0,
      pen, cons.data(), qp_lin, qp_lower, qp_upper, qp_mult, hess, d1);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(d1[1], -1.0 / 3.0, 1e-12);
  EXPECT_NEAR(d1[2], 2.0 / 3.0, 1e-12);
  EXPECT_EQ(qp_lower[2], -1e10);
  EXPECT_EQ(qp_upper[2], 1e10);
  EXPECT_EQ(hess[2][2], 0.0);
}

TEST_F(Di1Fixture, LinearConstraintsStayBelowZero) {
  // Adding the sampled linear constraint 0.5 + d <= 0 (its row has no
  // level): d = -0.5, theta = 0.5; both rows bind and get marked.
  addConstraint(1, 1);
  addConstraint(0.5, 1);
  glob_info.nineq_total = 2;
  cons[2].in_work = 1;
  glob_info.xi_size = 1;
  int fail = -1;
  di1(1, 2, 0, 0, 0, 1, 0, 0, 2, 1, 0, 2, &fail, 1, &param, d0, nullptr, 0,
      pen, cons.data(), qp_lin, qp_lower, qp_upper, qp_mult, hess, d1);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(d1[1], -0.5, 1e-12);
  EXPECT_NEAR(d1[2], 0.5, 1e-12);
  EXPECT_EQ(cons[1].d1_active, 1);
  EXPECT_EQ(cons[2].d1_active, 1);
}

TEST_F(Di1Fixture, MonotoneModeStaysCloseToTheSqpDirection) {
  // One objective f = 2 with gradient 1, fref 2, d0 = -1: the row d <= theta
  // and the model 0.05 d^2 + 0.1 d + theta give d = theta = -11.
  addObjective(2, 1);
  d0[1] = -1;
  param.lower[1] = -100;
  param.upper[1] = 100;
  int fail = -1;
  di1(1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, &fail, 0, &param, d0, objs.data(),
      2, pen, nullptr, qp_lin, qp_lower, qp_upper, qp_mult, hess, d1);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(qp_lin[1], 0.1, 1e-15);
  EXPECT_NEAR(d1[1], -11.0, 1e-9);
  EXPECT_NEAR(d1[2], -11.0, 1e-9);
}
