// The line search and the Hessian update of the feasible SQP routines,
// called on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cfsqp_messages.h"
#include "mycfsqp.h"

namespace {

// Calls the inner steps of the feasible SQP iteration one at a time: the line search step1(), the
// update hessian(), the direction search dir() and the report out(). Each test builds by hand the
// state that an iteration would pass on, with one-based arrays and records, and compares the
// results with values that can be worked out on paper. Control flows through globals: nstop is 1
// while the run goes on and 0 once it ends, and glob_prnt.inform gives the reason. The callbacks
// also read or write globals, which a test must set before the call.
class CfsqpSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCfsqpRunState();
    glob_grd.epsmac = small();
    bgbnd = 1e10;
    glob_prnt.print_every = 1;
    // This small workspace serves the tests of step1(), out() and the plain update; the others
    // replace it with a larger one.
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
  // Constraint 2, the violated equality, comes first in the order of testing, then constraint 1,
  // and the last entry is objective 1.
  int act_order[4] = {0, 2, 1, 1};
  int skip_list[3] = {0, 0, 0};
  int stored[3] = {0, 0, 0};
  double x[2] = {0, 0}, d[2] = {0, 1}, dtilde[2] = {0, 0}, xtrial[2] = {0, 0};
  double backup[4] = {0, 0, 0, 0};
  double pen_par[2] = {0, 1}, eq_sign[2] = {0, 1};
  double fm = 0, fm_pen = 0, fmax = 0, pen = 0, step = 0, eqv = 0;
  int lastcon = 0, lastobj = 0, nskip = 0;
  // A stale entry from before the call: it must be gone afterwards, because the constraint that
  // blocks the step is an equality and belongs to no related set.
  _violation viol{2, 7};
  nstop = 1;
  step1(1, 1, 1, 0, 1, 1, 1, 2, 0, 1, 2, &lastcon, &lastobj, obj_index,
        con_index, act_order, &nskip, skip_list, stored, 1, -1.0, objs.data(),
        &fm, &fm_pen, &fmax, &pen, pen_par, &step, &eqv, xtrial, x, d, dtilde,
        cons.data(), backup, eq_sign, &viol, square, violatedEquality,
        nullptr);
  EXPECT_EQ(glob_prnt.inform, 4);
  EXPECT_EQ(nstop, 0);
  // Both trials fail on the equality, so the step is halved from 1 to 0.5 and then to 0.25. That
  // is below epsmac = 0.3, and the search ends with code 4 without a trial at 0.25.
  EXPECT_EQ(step, 0.25);
  EXPECT_EQ(viol.kind, 0);
  EXPECT_EQ(viol.index, 0);
  // No trial was accepted, so the current point has not moved.
  EXPECT_EQ(x[1], 0.0);
}

namespace {

// The gradient at the new point comes from this value.
double newGradient = 0.0;
void noValue(int, int, double*, double* value, void*) { *value = 0.0; }
// Gives the gradient at the new point. The stored gradient is 0 in the update test, so this value
// is also the gradient change y.
void givenGradient(int, int, double*, double* g, cfsqpValueFn, void*) {
  g[0] = newGradient;
}

}  // namespace

TEST_F(CfsqpSteps, HessianResetsWhenTheUpdateCannotBeMade) {
  // One variable, one objective; the step is s = 1, the gradient change y.
  struct Case {
    double h0, y, expected;
  };
  // With s = 1 the plain update gives H = 2 - 2 + 3 = 3. For y = -1 the curvature s y is below 0.2
  // * 2 = 0.4, so y is blended with H s = 2: the weight is 1.6 / 3 = 0.533, and r = -0.533 + 0.467
  // * 2 = 0.4, which becomes the new H.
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
    // The callback has no parameter for the test value, so the global must be set before hessian()
    // runs.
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
    // The update also moves the current point to xnew, and a reset to the identity does not end
    // the run.
    EXPECT_EQ(xv[1], 1.0);
    EXPECT_EQ(nstop, 1);
    free_dm(hess, 1);
  }
}

namespace {

// The messages up to the general level of one closing call of the report,
// without the value lines of the listing.
std::vector<std::string> closingReport(int inform, double ktnorm) {
  // The call is a closing one because nstop is 0; inform then selects the message. Each call sets
  // all of this again, so the cases do not depend on their order.
  glob_prnt.iprint = 1;
  glob_prnt.iteration = 5;
  glob_prnt.inform = inform;
  glob_prnt.first_report = 0;
  nstop = 0;
  double x[2] = {0, 1};
  std::vector<_objective> objs(2, _objective{0, nullptr, 0, 0, 0});
  int sizes[2] = {0, 0};
  MessageLog log(qelImportance::qelGENERAL);
  out(10, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, sizes, x, nullptr, objs.data(), 0.0,
      0.0, 1.0, ktnorm, 0.0, 1);
  std::vector<std::string> kept;
  for (const std::string& t : log.texts()) {
    // rfind with position 0 tests for a prefix. Lines that begin with this indent hold the values
    // of the listing and are dropped.
    if (t.rfind(" \t\t\t ", 0) != 0) kept.push_back(t);
  }
  EXPECT_EQ(glob_prnt.first_report, 0);
  return kept;
}

}  // namespace

TEST_F(CfsqpSteps, TerminationMessages) {
  const std::string normal =
      "\nNormal termination: You have obtained a solution !!";
  const std::string largeKt = "Warning: Norm of Kuhn-Tucker vector is large !!";
  struct Case {
    int inform;
    double ktnorm;
    std::vector<std::string> texts;
  };
  // The warning on the norm needs code 0 and a norm strictly above 0.1, so 0.1 itself gives none
  // and neither does NaN, whose comparisons are false. Code 3 with a norm of 5 shows that other
  // endings leave it out. Codes 1 and 7 add nothing here; initpt() and check() print their own
  // messages when they set them.
  const Case cases[] = {
      {0, 0.05, {normal}},
      {0, 0.1, {normal}},
      {0, std::nan(""), {normal}},
      {0, 0.2, {normal, largeKt}},
      {3, 5.0,
       {"\nWarning: Maximum iterations have been reached before\n"
        "obtaining a solution !!\n\n"}},
      {4, 0.0,
       {"\nError : Step size has been smaller than the computed\n"
        "machine precision !!\n"}},
      {5, 0.0, {"\nError: Failure in constructing d0 !!\n"}},
      {6, 0.0, {"\nError: Failure in constructing d1 !!\n"}},
      {8, 0.0,
       {"\nError: The new iterate is numerically equivalent to the\n"
        "previous iterate, though the stopping criterion is not \n"
        "satisfied"}},
      {9, 0.0,
       {"\nError: Could not satisfy nonlinear equality constraints -\n"
        "       Penalty parameter too large\n"}},
      {1, 0.0, {}},
      {2, 0.0, {}},
      {7, 0.0, {}},
      {10, 0.0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closingReport(c.inform, c.ktnorm), c.texts)
        << c.inform << " " << c.ktnorm;
  }
}

namespace {

// One ordinary call of the report at the given state.
std::vector<std::string> reportCall(int iprint, int every, int iteration,
                                    int limit, int stop) {
  // inform is not set here, so a caller that has reached the limit must clear the 3 it leaves
  // behind before the next group of calls.
  glob_prnt.iprint = iprint;
  glob_prnt.print_every = every;
  glob_prnt.iteration = iteration;
  glob_prnt.first_report = 0;
  nstop = stop;
  double x[2] = {0, 1};
  std::vector<_objective> objs(2, _objective{0, nullptr, 0, 0, 0});
  int sizes[2] = {0, 0};
  MessageLog log;
  out(limit, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, sizes, x, nullptr, objs.data(),
      0.0, 0.0, 1.0, 0.0, 0.0, 1);
  return log.texts();
}

}  // namespace

TEST_F(CfsqpSteps, ReportCountsAndEndsTheRun) {
  // Silent level: one count per call below the limit, none at it.
  EXPECT_TRUE(reportCall(0, 1, 4, 10, 1).empty());
  EXPECT_EQ(glob_prnt.iteration, 5);
  EXPECT_EQ(nstop, 1);
  // The counter already equals the limit of 10, so it stays there and the run stops with code 3.
  EXPECT_TRUE(reportCall(0, 1, 10, 10, 1).empty());
  EXPECT_EQ(glob_prnt.iteration, 10);
  EXPECT_EQ(nstop, 0);
  EXPECT_EQ(glob_prnt.inform, 3);
  // Display period 3: only the calls that reach a multiple of 3 show, each
  // headed by the counter before the call.
  glob_prnt.inform = 0;
  const std::string header = "\n iteration           " + std::string(25, ' ');
  // The counter goes up before the period is tested: a call at 5 reaches 6 and is shown under the
  // header 5, and one at 8 reaches 9. The calls at 3, 4, 6 and 7 print nothing.
  for (int it = 3; it <= 8; ++it) {
    const std::vector<std::string> texts = reportCall(2, 3, it, 100, 1);
    if ((it + 1) % 3 == 0) {
      // ASSERT leaves the test here on an empty list, so the access to texts[0] below cannot run
      // past its end.
      ASSERT_FALSE(texts.empty()) << it;
      EXPECT_EQ(texts[0], header + std::to_string(it)) << it;
    } else {
      EXPECT_TRUE(texts.empty()) << it;
    }
  }
}

namespace {

int objectiveCalls = 0;
void countedValue(int, int, double*, double* value, void*) {
  ++objectiveCalls;
  *value = 0.0;
}

}  // namespace

TEST_F(CfsqpSteps, DirectionOfOneObjectiveWithoutConstraints) {
  // H = I and gradient (3, 4) at the origin: d0 = (-3, -4), which the
  // first iteration shortens to the length max(|x|, 1) = 1.
  free_dv(w);
  lenw = 200;
  w = make_dv(lenw);
  leniw = 20;
  iw = make_iv(leniw);
  tolfea = 1e-8;
  glob_log.first_iter = 1;
  const int n = 2;
  double xv[3] = {0, 0, 0}, lo[3] = {0, -1e10, -1e10}, up[3] = {0, 1e10, 1e10};
  double bm[3] = {0, 0, 0};
  _parameter param{xv, lo, up, bm, nullptr};
  double grad[3] = {0, 3, 4};
  std::vector<_objective> objs(2, _objective{1.0, grad, 0, 0, 0});
  double** hess = make_dm(n, n);
  double** hess_ext = make_dm(n + 1, n + 1);
  double** rows = make_dm(4, n + 2);
  diagnl(n, 1.0, hess);
  // Values such as 7 in dt and -1 in nskip, ktnorm and d0norm differ from the expected results, so
  // an output that dir() failed to write would show.
  double d[4] = {}, dt[4] = {7, 7, 7, 7}, qlo[10] = {}, qup[10] = {};
  double qmult[16] = {}, qlin[4] = {}, pen_grad[3] = {}, backup[4] = {};
  int act_order[3] = {0, 1, 0}, skip_list[3] = {}, stored[3] = {};
  int obj_index[2] = {0, 1}, con_index[2] = {0, 0};
  double step = 0, ktnorm = -1, eqv = 0, d0norm = -1, deriv = 0;
  double fm = 1, fm_pen = 1, fmax = 1, pen = 0;
  int nskip = -1;
  _violation viol{0, 0};
  nstop = 1;
  objectiveCalls = 0;
  dir(n, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, &step, 1e-8, 1e-8, &ktnorm, &eqv,
      0.01, &d0norm, &deriv, obj_index, con_index, act_order, &nskip,
      skip_list, stored, &param, d, dt, nullptr, objs.data(), &fm, &fm_pen,
      &fmax, &pen, pen_grad, nullptr, rows, qlo, qup, qmult, qlin, hess,
      hess_ext, backup, nullptr, &viol, countedValue, countedValue);
  EXPECT_EQ(nstop, 1);
  // The full step (-3, -4) has length 5 and is divided by 5, which gives (-0.6, -0.8).
  EXPECT_NEAR(d[1], -0.6, 1e-12);
  EXPECT_NEAR(d[2], -0.8, 1e-12);
  EXPECT_NEAR(d0norm, 1.0, 1e-12);
  EXPECT_NEAR(ktnorm, 1.0, 1e-12);
  // This is not the slope of the objective along the shortened step, which would be -1.8 - 3.2 =
  // -5. It equals -d'Hd = -(0.36 + 0.64).
  EXPECT_NEAR(deriv, -1.0, 1e-12);
  EXPECT_EQ(dt[1], 0.0);
  EXPECT_EQ(dt[2], 0.0);
  EXPECT_EQ(nskip, 0);
  // With no constraints the direction comes from the stored gradient alone, and no objective value
  // is asked for.
  EXPECT_EQ(objectiveCalls, 0);
  // free_dm gets the same row counts that make_dm was given.
  free_dm(hess, n);
  free_dm(hess_ext, n + 1);
  free_dm(rows, 4);
}

namespace {

double objectiveSlope = 0.0;
void slopeGradient(int, int, double*, double* g, cfsqpValueFn, void*) {
  g[0] = objectiveSlope;
}
void unitGradient(int, int, double*, double* g, cfsqpValueFn, void*) {
  g[0] = 1.0;
}

}  // namespace

TEST_F(CfsqpSteps, PenaltyParametersFollowTheMultiplierEstimate) {
  // One variable, one objective and one nonlinear equality of gradient 1:
  // an objective gradient of -mu gives the estimate mu.
  free_dv(w);
  lenw = 100;
  w = make_dv(lenw);
  leniw = 10;
  iw = make_iv(leniw);
  struct Case {
    double mu, p;
    int skip;
    double expected;
  };
  // When mu + p is below 1 the parameter grows: 0.3 + 0.2 gives 1 - 0.3 = 0.7, and -1 + 0.5 gives
  // 1 + 1 = 2. When the sum already reaches 1, as with 0.9 + 0.6, p stays at 0.6. With the skip
  // flag set the estimate plays no part and p doubles from 0.2 to 0.4.
  const Case cases[] = {{0.3, 0.2, 0, 0.7},
                        {-1.0, 0.5, 0, 2.0},
                        {0.9, 0.6, 0, 0.6},
                        {0.3, 0.2, 1, 0.4}};
  for (const Case& c : cases) {
    glob_log.skip_step = c.skip;
    // The estimate is the factor that makes the objective gradient plus mu times the constraint
    // gradient of 1 vanish, hence the minus sign.
    objectiveSlope = -c.mu;
    double xv[2] = {0, 0}, lo[2] = {0, -10}, hi[2] = {0, 10}, bm[2] = {0, 0};
    _parameter param{xv, lo, hi, bm, nullptr};
    double fgrad[2] = {0, 0}, cgrad[2] = {0, 1};
    std::vector<_objective> objs(2, _objective{0, fgrad, 1, 0, 0});
    std::vector<_constraint> cons(2, _constraint{0, cgrad, 0, 0, 0});
    double** hess = make_dm(1, 1);
    double** gram = make_dm(1, 1);
    hess[1][1] = 1.0;
    double xnew[3] = {0, 0.5, 0};
    double wstep[3] = {}, wdamp[3] = {}, wdiff[3] = {}, whs[3] = {};
    double grdpsf[2] = {}, lagrad[2] = {}, fhist[5] = {}, eqhist[5] = {};
    double penalty[2] = {0, c.p}, eqsign[2] = {0, 1}, psmu[2] = {0, 0};
    int conidx[2] = {0, 1}, objidx[2] = {0, 1};
    double fref = 0, frefpen = 0, pen = 0;
    int hcount = 0, nupdates = 0;
    _violation viol{0, 0};
    nstop = 1;
    // Again a reference maximum away from fmax = 0, so that the run does not stop on an unchanged
    // objective.
    w[1] = 1.0;
    hessian(1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, &hcount, 1, xnew, &param,
            objs.data(), 0.0, &fref, &frefpen, &pen, grdpsf, penalty,
            cons.data(), eqhist, objidx, conidx, wstep, wdamp, wdiff, hess,
            whs, 1.0, &nupdates, eqsign, fhist, noValue, noValue,
            slopeGradient, unitGradient, gram, lagrad, psmu, &viol);
    EXPECT_NEAR(penalty[1], c.expected, 1e-12) << c.mu << " " << c.p;
    // In the skipped case the new parameter does not come from the estimate, so psmu is not
    // compared there.
    if (c.skip == 0) {
      EXPECT_NEAR(psmu[1], c.mu, 1e-12);
    }
    EXPECT_EQ(nstop, 1);
    free_dm(hess, 1);
    free_dm(gram, 1);
  }
  // The last case leaves this global flag at 1.
  glob_log.skip_step = 0;
}
