// The SQP direction subproblem, on programs solved by hand.
#include <gtest/gtest.h>

#include <vector>

#include "mycfsqp.h"

namespace {

// Two variables at 0 with bounds +-10, H = I.
struct DqpFixture : public ::testing::Test {
  void SetUp() override {
    // Clears the shared globals first, so that nothing from an earlier test remains; the settings
    // below must follow it.
    resetCfsqpRunState();
    glob_grd.epsmac = small();
    bgbnd = 1e10;
    lenw = 500;
    w = make_dv(lenw);
    leniw = 20;
    iw = make_iv(leniw);
    // The arrays are used from index 1. The multipliers have a third entry for the extra variable
    // z that the minimax programs add to d1 and d2.
    param = _parameter{make_dv(2), make_dv(2), make_dv(2), make_dv(3), nullptr};
    for (int i = 1; i <= 2; ++i) {
      param.lower[i] = -10;
      param.upper[i] = 10;
    }
    rows = make_dm(8, 4);
    qp_lin = make_dv(3);
    qp_lower = make_dv(3);
    qp_upper = make_dv(3);
    qp_mult = make_dv(30);
    hess = make_dm(2, 2);
    diagnl(2, 1.0, hess);
    hess_ext = make_dm(3, 3);
    sol = make_dv(3);
    base = make_dv(3);
    pen = make_dv(2);
  }
  void TearDown() override {
    // The loop includes the unused record 0, whose gradient was allocated too.
    for (_constraint& c : cons) free_dv(c.gradient);
    for (_objective& o : objs) free_dv(o.gradient);
    free_dv(param.x);
    free_dv(param.lower);
    free_dv(param.upper);
    free_dv(param.bound_mult);
    // The number passed to free_dm is the row count given to make_dm, so the two must be changed
    // together.
    free_dm(rows, 8);
    free_dv(qp_lin);
    free_dv(qp_lower);
    free_dv(qp_upper);
    free_dv(qp_mult);
    free_dm(hess, 2);
    free_dm(hess_ext, 3);
    free_dv(sol);
    free_dv(base);
    free_dv(pen);
    resetCfsqpRunState();
  }
  void addConstraint(double value, double g1, double g2) {
    // Record 0 is a filler, so that the first real constraint is cons[1], matching the numbers
    // stored in iw. Adding may move the records, so cons.data() is taken only at the call.
    if (cons.empty()) cons.push_back(_constraint{0, make_dv(2), 0, 0, 0});
    cons.push_back(_constraint{value, make_dv(2), 0, 0, 0});
    cons.back().gradient[1] = g1;
    cons.back().gradient[2] = g2;
  }
  void addObjective(double value, double g1, double g2) {
    if (objs.empty()) objs.push_back(_objective{0, make_dv(2), 0, 0, 0});
    objs.push_back(_objective{value, make_dv(2), 0, 0, 0});
    objs.back().gradient[1] = g1;
    objs.back().gradient[2] = g2;
  }
  // Lists in iw: constraints 1..ncon, then objectives 1..nobj.
  void lists(int ncon, int nobj) {
    for (int i = 1; i <= ncon; ++i) iw[i] = i;
    // The objectives follow directly after the constraints: with one constraint and two
    // objectives, iw[1..3] holds 1, 1, 2.
    for (int i = 1; i <= nobj; ++i) iw[ncon + i] = i;
  }
  std::vector<_constraint> cons;
  std::vector<_objective> objs;
  _parameter param;
  double **rows, **hess, **hess_ext;
  double *qp_lin, *qp_lower, *qp_upper, *qp_mult, *sol, *base, *pen;
};

}  // namespace

// Stationarity gives d1 = -1 - mu and d2 = -mu; put into the active row, 2 - 1 - 2 mu = 0 yields
// mu = 0.5.
TEST_F(DqpFixture, SingleObjectiveWithAnActiveConstraint) {
  // min 1/2 |d|^2 + d1 with 2 + d1 + d2 <= 0: d = (-1.5, -0.5), mu = 0.5.
  addObjective(3, 1, 0);
  addConstraint(2, 1, 1);
  glob_info.nineq_total = 1;
  lists(1, 1);
  // Starts at a value other than 0, so that success must have been written by dqp.
  int fail = -1;
  // sol serves both as the base point, here zero, and as the result; the final 0 asks for the
  // multipliers to be stored in the records.
  dqp(2, 2, 1, 1, 0, 1, 0, 0, 0, 0, 1, 3, 2, 1, &fail, &param, sol, 1,
      objs.data(), 3, pen, cons.data(), rows, qp_lin, qp_lower, qp_upper,
      qp_mult, hess, hess_ext, sol, 0.0, 0);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(sol[1], -1.5, 1e-12);
  EXPECT_NEAR(sol[2], -0.5, 1e-12);
  EXPECT_NEAR(cons[1].multiplier, 0.5, 1e-12);
  EXPECT_EQ(param.bound_mult[1], 0.0);
}

TEST_F(DqpFixture, LowerBoundMultiplierIsNegative) {
  // min 1/2 d1^2 + d1 with d1 >= -0.5: the bound holds with multiplier 0.5.
  addObjective(0, 1, 0);
  param.lower[1] = -0.5;
  lists(0, 1);
  int fail = -1;
  dqp(2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, &fail, &param, sol, 1,
      objs.data(), 0, pen, nullptr, rows, qp_lin, qp_lower, qp_upper, qp_mult,
      hess, hess_ext, sol, 0.0, 0);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(sol[1], -0.5, 1e-12);
  // At d1 = -0.5 the slope is -0.5 + 1 = 0.5, which the bound balances. The sign records the side:
  // a lower bound's multiplier is stored negative.
  EXPECT_NEAR(param.bound_mult[1], -0.5, 1e-12);
  EXPECT_EQ(param.bound_mult[2], 0.0);
}

TEST_F(DqpFixture, MinimaxOfTwoObjectives) {
  // Rows d1 <= z and -1 - d1 <= z with 1/2 d1^2 + z: d1 = z = -0.5 and the
  // multipliers 0.75 and 0.25.
  addObjective(1, 1, 0);
  addObjective(0, -1, 0);
  lists(0, 2);
  int fail = -1;
  // The program has three variables, z being the third. Stationarity in z makes the multipliers
  // sum to 1, and that in d1 makes their difference 0.5, hence 0.75 and 0.25.
  dqp(2, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0, &fail, &param, sol, 1,
      objs.data(), 1, pen, nullptr, rows, qp_lin, qp_lower, qp_upper, qp_mult,
      hess, hess_ext, sol, 0.0, 0);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(sol[1], -0.5, 1e-12);
  EXPECT_NEAR(sol[3], -0.5, 1e-12);
  EXPECT_NEAR(objs[1].multiplier, 0.75, 1e-12);
  EXPECT_NEAR(objs[2].multiplier, 0.25, 1e-12);
}

TEST_F(DqpFixture, PairedRowsOfOneObjective) {
  // |f| with f = 0.5 + d1, fref 0.5: the same rows as above, so the first
  // row holds 0.75 and the second 0.25.
  addObjective(0.5, 1, 0);
  lists(0, 1);
  int fail = -1;
  dqp(2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0, &fail, &param, sol, 1,
      objs.data(), 0.5, pen, nullptr, rows, qp_lin, qp_lower, qp_upper,
      qp_mult, hess, hess_ext, sol, 0.0, 0);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(sol[1], -0.5, 1e-12);
  // The record keeps the net multiplier, 0.75 - 0.25 = 0.5, and the second row's share separately.
  EXPECT_NEAR(objs[1].multiplier, 0.5, 1e-12);
  EXPECT_NEAR(objs[1].multiplier_neg, 0.25, 1e-12);
}

TEST_F(DqpFixture, ShiftedCorrectionReadsNothingBack) {
  addObjective(3, 1, 0);
  addConstraint(2, 1, 1);
  glob_info.nineq_total = 1;
  // A mark that has to survive: with the last argument 1, dqp writes the direction but no
  // multipliers.
  cons[1].multiplier = 9;
  lists(1, 1);
  base[1] = 1;
  base[2] = -2;
  double corr[3] = {0, 7, 7};
  int fail = -1;
  // The nonlinear row gets the offset -1: 2 + d1 + d2 <= -1.
  dqp(2, 2, 1, 1, 0, 1, 0, 0, 0, 0, 1, 3, 2, 1, &fail, &param, base, 1,
      objs.data(), 3, pen, cons.data(), rows, qp_lin, qp_lower, qp_upper,
      qp_mult, hess, hess_ext, corr, -1.0, 1);
  ASSERT_EQ(fail, 0);
  // The bounds are taken relative to the base point: -10 - 1 = -11 below for the first variable
  // and 10 - (-2) = 12 above for the second.
  EXPECT_EQ(qp_lower[1], -11.0);
  EXPECT_EQ(qp_upper[2], 12.0);
  // min 1/2|d|^2 + d1, d1 + d2 <= -3: mu = 1, d = (-2, -1).
  EXPECT_NEAR(corr[1], -2.0, 1e-12);
  // With d1 = -1 - mu and d2 = -mu, the shifted row -1 - 2 mu = -3 gives mu = 1.
  EXPECT_NEAR(corr[2], -1.0, 1e-12);
  EXPECT_EQ(cons[1].multiplier, 9.0);
}
