// Input check and feasible starting point of the feasible SQP routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cfsqp_messages.h"
#include "mycfsqp.h"

namespace {

// Tests the two steps that come before the iterations: check(), which validates sizes, mode, eps
// and bounds, and initpt(), which moves a start point onto the bounds and linear constraints.
// Problem and LinearRecords own the one-based arrays that the calls read and change, while
// runCheck() gathers the messages of a check. Both routines report through the global
// glob_prnt.inform, where 0 means success, and that code outlives a call, so the fixture resets
// the run state around each test.
class CfsqpSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCfsqpRunState();
    glob_grd.epsmac = small();
  }
  void TearDown() override { resetCfsqpRunState(); }
};

// A problem record of n variables with the given bounds.
struct Problem {
  // The length of lo sets the number of variables, so up and a non-empty x0 must be at least as
  // long. An empty x0 starts at the origin. Pass a Problem by reference, since its destructor
  // frees the arrays.
  explicit Problem(std::vector<double> lo, std::vector<double> up,
                   std::vector<double> x0 = {}) {
    const int n = static_cast<int>(lo.size());
    param.x = make_dv(n);
    param.lower = make_dv(n);
    param.upper = make_dv(n);
    param.bound_mult = make_dv(n);
    param.user_data = nullptr;
    for (int i = 0; i < n; ++i) {
      param.lower[i + 1] = lo[i];
      param.upper[i + 1] = up[i];
      param.x[i + 1] = x0.empty() ? 0.0 : x0[i];
    }
  }
  ~Problem() {
    free_dv(param.x);
    free_dv(param.lower);
    free_dv(param.upper);
    free_dv(param.bound_mult);
  }
  _parameter param;
};

// The defaults form a consistent input, so a test changes only the fields it wants refused or
// examined.
struct CheckArgs {
  int nparam = 2, nf = 1, nfsip = 0, nineq = 0, nnl = 0, neq = 0, neqn = 0;
  int ncsrl = 0, ncsrn = 0, mode = 100;
  double eps = 1e-8;
};

std::vector<std::string> runCheck(const CheckArgs& a, Problem& p,
                                  int* units = nullptr, int* tens = nullptr) {
  // Starting at -1, which is no digit, shows whether check() has written the two outputs.
  int u = -1, t = -1;
  MessageLog log;
  check(a.nparam, a.nf, a.nfsip, &u, a.nineq, a.nnl, a.neq, a.neqn, a.ncsrl,
        a.ncsrn, a.mode, &t, a.eps, 1e10, &p.param);
  if (units) *units = u;
  if (tens) *tens = t;
  return log.texts();
}

}  // namespace

TEST_F(CfsqpSetup, CheckReportsEveryInconsistencyInOrder) {
  Problem p({0, 0}, {1, 1});
  glob_prnt.iprint = 1;
  // One change can cause several messages. With nineq = -1 even ncsrl + ncsrn = 0 is too large,
  // and nparam = 0 is not above 0 linear equalities. An eps equal to epsmac is refused too, as it
  // must be strictly bigger.
  CheckArgs a;
  a.nparam = 0;
  a.nineq = -1;
  a.mode = 120;
  a.eps = glob_grd.epsmac;
  std::vector<std::string> texts = runCheck(a, p);
  EXPECT_EQ(glob_prnt.inform, 7);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "nparam should be positive!                ",
                "nineq should not be negative!             ",
                "ncsrl+ncsrn should not be larger than nineq",
                "Must have nparam > number of linear equalities",
                "eps should be bigger than epsmac!         ",
                "epsmac = " + cfsqpNumber(small()) +
                    " which is machine dependent",
                "mode is not properly specified!           ",
                "Error: Input parameters are not consistent."}));
  // Each refusal recorded by its kind, for the caller to name: the print
  // level 1 passes.
  EXPECT_EQ(1, glob_refused.sizes);
  EXPECT_EQ(1, glob_refused.linear_equalities);
  EXPECT_EQ(0, glob_refused.iprint);
  EXPECT_EQ(1, glob_refused.eps);
  EXPECT_EQ(1, glob_refused.mode);
}

TEST_F(CfsqpSetup, CheckRefusesSilentlyAtPrintLevelZero) {
  Problem p({0, 0}, {1, 1});
  CheckArgs a;
  a.neq = 2;  // two linear equalities in two variables
  std::vector<std::string> texts = runCheck(a, p);
  EXPECT_EQ(glob_prnt.inform, 7);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Error: Input parameters are not consistent."}));
  EXPECT_EQ(1, glob_refused.linear_equalities);
  EXPECT_EQ(0, glob_refused.sizes + glob_refused.iprint + glob_refused.eps +
                   glob_refused.mode);
  // A second run that still holds the code is refused alone.
  CheckArgs good;
  // Nothing has cleared inform since the first run, so its 7 is enough to refuse these consistent
  // arguments.
  EXPECT_EQ(runCheck(good, p), texts);
}

TEST_F(CfsqpSetup, CheckClipsBoundsAndSplitsTheMode) {
  struct Case {
    int mode, trial, tens, units;
  };
  const Case cases[] = {{211, 2, 1, 1}, {100, 1, 0, 0}, {110, 1, 1, 0},
                        {201, 2, 0, 1}};
  for (const Case& c : cases) {
    Problem p({-1e20, -1e10}, {1e10, 1e30});
    // A code left by an earlier round would make check() refuse this one.
    glob_prnt.inform = 0;
    CheckArgs a;
    a.mode = c.mode;
    int units, tens;
    // The digits of the mode are split: 211 gives trial order 2, tens 1 and units 1. No message
    // may appear.
    EXPECT_TRUE(runCheck(a, p, &units, &tens).empty());
    EXPECT_EQ(glob_prnt.inform, 0);
    EXPECT_EQ(glob_info.trial_order, c.trial);
    EXPECT_EQ(tens, c.tens);
    EXPECT_EQ(units, c.units);
    // Values beyond the limit of 1e10 passed by runCheck() are cut to it: -1e20 becomes -1e10 and
    // 1e30 becomes 1e10.
    EXPECT_EQ(p.param.lower[1], -1e10);
    EXPECT_EQ(p.param.upper[2], 1e10);
  }
  Problem crossed({0, 2}, {1, 1});
  CheckArgs a;
  // The second variable has lower bound 2 above upper bound 1. The message appears although iprint
  // was not raised, and the general closing message does not follow it.
  EXPECT_EQ(runCheck(a, crossed),
            (std::vector<std::string>{
                "lower bounds should be smaller than upper bounds"}));
  EXPECT_EQ(glob_prnt.inform, 7);
}

namespace {

// Linear constraints of two variables, user numbers 1 and 2:
// g1 = 1 - x0 - x1 <= 0 (inequality), g2 = x0 - x1 = 0 (equality).
int evaluations = 0;
// The callback gets x zero-based, unlike the one-based param.x, and counts its calls so that a
// test can see how often initpt() evaluates.
void linearValue(int, int j, double* x, double* value, void*) {
  ++evaluations;
  *value = (j == 1) ? 1 - x[0] - x[1] : x[0] - x[1];
}
void linearGradient(int, int j, double*, double* g, cfsqpValueFn, void*) {
  g[0] = (j == 1) ? -1 : 1;
  g[1] = (j == 1) ? -1 : -1;
}

struct LinearRecords {
  explicit LinearRecords(int count) : cons(count + 1) {
    // Each record needs a make_dv call of its own; copies of one record would share a pointer that
    // the destructor frees repeatedly.
    for (_constraint& c : cons) c = _constraint{0, make_dv(2), 0, 0, 0};
  }
  ~LinearRecords() {
    for (_constraint& c : cons) free_dv(c.gradient);
  }
  std::vector<_constraint> cons;
};

}  // namespace

TEST_F(CfsqpSetup, StartingPointMeetsBoundsAndLinearConstraints) {
  // From (3, -2): the shortest step onto x0 + x1 >= 1, x0 = x1 and
  // 0 <= x <= 2 is to (0.5, 0.5).
  Problem p({0, 0}, {2, 2}, {3, -2});
  LinearRecords rec(2);
  glob_info.nineq_total = 1;
  // The records must hold the values at the start point: g1 = 1 - 3 + 2 = 0 just holds, while g2 =
  // 3 + 2 = 5 violates the equality.
  rec.cons[1].value = 1 - 3 + 2;
  rec.cons[2].value = 3 + 2;
  // initpt() takes no workspace argument, so the global arrays and their lengths have to be set
  // before the call.
  lenw = 200;
  w = make_dv(lenw);
  leniw = 10;
  iw = make_iv(leniw);
  evaluations = 0;
  x_is_new = 0;
  initpt(2, 0, 1, 0, 2, 3, 2, &p.param, rec.cons.data(), linearValue,
         linearGradient);
  EXPECT_EQ(glob_prnt.inform, 0);
  EXPECT_NEAR(p.param.x[1], 0.5, 1e-12);
  EXPECT_NEAR(p.param.x[2], 0.5, 1e-12);
  EXPECT_NEAR(rec.cons[1].value, 0.0, 1e-12);
  EXPECT_NEAR(rec.cons[2].value, 0.0, 1e-12);
  // One evaluation for each of the two constraints brings the records up to date at the new point.
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(x_is_new, 1);
}

TEST_F(CfsqpSetup, StartingPointThatCannotBeFound) {
  // x0 + x1 >= 1 with 0 <= x <= 0.4 has no point.
  Problem p({0, 0}, {0.4, 0.4}, {0.1, 0.1});
  LinearRecords rec(1);
  glob_info.nineq_total = 1;
  // The value at the start is 1 - 0.1 - 0.1 = 0.8. Even the corner (0.4, 0.4) reaches only a sum
  // of 0.8, below the needed 1.
  rec.cons[1].value = 0.8;
  lenw = 200;
  w = make_dv(lenw);
  leniw = 10;
  iw = make_iv(leniw);
  glob_prnt.iprint = 1;
  MessageLog log;
  initpt(2, 0, 0, 0, 1, 2, 1, &p.param, rec.cons.data(), linearValue,
         linearGradient);
  EXPECT_EQ(glob_prnt.inform, 1);
  // On failure the start point and the stored constraint value stay as they were.
  EXPECT_EQ(p.param.x[1], 0.1);
  EXPECT_EQ(rec.cons[1].value, 0.8);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "\n Error: No feasible point is found for the\n linear "
                "constraints."}));
}
