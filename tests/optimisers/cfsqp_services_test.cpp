// Shared services of the feasible SQP routines: work storage, primitives,
// multiplier estimate, sign reset, slope, finite-difference gradients,
// input error report and report lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cfsqp_messages.h"
#include "mycfsqp.h"
#include "qelKestrum.h"

namespace {

// Starts every test from the initial run state.
class CfsqpServices : public ::testing::Test {
 protected:
  // Reset on both sides: before, because earlier tests in the process may have used the globals;
  // after, because these tests write to them directly.
  void SetUp() override { resetCfsqpRunState(); }
  void TearDown() override { resetCfsqpRunState(); }
};

// Shows every message on standard error, where a death test looks.
class StderrScreen : public qelScreen {
 public:
  // Standard error is unbuffered, so the text is out before the process ends.
  void addLogMessage(qelString text) override { std::cerr << text << '\n'; }
};

// Stricter than ==, which takes 0.0 and -0.0 as equal; it shows that a variable was put back
// exactly.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof(double)) == 0;
}

}  // namespace

TEST_F(CfsqpServices, WorkVectorsAndMatricesStartAtZero) {
  // Vectors are numbered from 1, and even a length of 0 gives a readable, zeroed element 1.
  double* v = make_dv(0);
  EXPECT_EQ(v[1], 0.0);
  free_dv(v);
  v = make_dv(4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(v[i], 0.0);
  free_dv(v);
  int* iv = make_iv(3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(iv[i], 0);
  free_iv(iv);
  double** m = make_dm(2, 3);
  // Fills the first row only, so that rows sharing storage would show up in the second.
  for (int j = 1; j <= 3; ++j) m[1][j] = 5.0;
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(m[2][j], 0.0);
  // The row count has to be the one given to make_dm.
  free_dm(m, 2);
  m = make_dm(0, 0);
  EXPECT_EQ(m[1][1], 0.0);
  free_dm(m, 0);
}

TEST_F(CfsqpServices, ConvertGivesColumnOrder) {
  double** m = make_dm(2, 3);
  const double rows[2][3] = {{1, 2, 3}, {4, 5, 6}};  // (a b c), (d e f)
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) m[i][j] = rows[i - 1][j - 1];
  // Element (i, j) goes to position (j - 1) * 2 + i: the 4 at (2, 1) lands at 2, the 3 at (1, 3)
  // at 5. The caller frees the result.
  double* v = convert(m, 2, 3);
  const double expected[6] = {1, 4, 2, 5, 3, 6};  // a d b e c f
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(v[k], expected[k - 1]) << k;
  EXPECT_EQ(m[2][1], 4.0);
  free_dv(v);
  // No rows still gives a vector whose first element can be read.
  v = convert(m, 0, 3);
  EXPECT_EQ(v[1], 0.0);
  free_dv(v);
  free_dm(m, 2);
}

TEST(CfsqpStorageDeath, ExhaustedMemoryEndsTheProcess) {
  // The lambdas below capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* text;
    void (*make)();
  };
  const Case cases[] = {
      {"Run-time error in make_dv", [] { make_dv(-1); }},
      {"Run-time error in make_iv", [] { make_iv(-1); }},
      {"Run-time error in make_dm", [] { make_dm(-1, 2); }},
      {"Run-time error in make_dm", [] { make_dm(2, -1); }},
  };
  // A negative size stands in for exhausted memory; for matrices the row count and the column
  // count are tried separately.
  for (const Case& c : cases) {
    // The statement runs in a child process, so neither the exit nor the screen connected inside
    // it affects the other tests.
    EXPECT_EXIT(
        {
          StderrScreen screen;
          qelDisplay::the()->setUserPointer(&screen);
          c.make();
        },
        ::testing::ExitedWithCode(255),
        std::string("FATAL ERROR: .*mycfsqp:[0-9]+ ") + c.text);
  }
}

TEST_F(CfsqpServices, SmallIsTheDoublePrecision) {
  EXPECT_EQ(small(), 4.440892098500626e-16);
  // 2^-51 is twice the spacing of doubles at 1, and the match has to be exact.
  EXPECT_EQ(small(), std::ldexp(1.0, -51));
  double z = 0;
  // The result is x * y + y: 0.5 * 1 + 1 = 1.5 here, and 2 * 3 + 3 = 9 below.
  fool(0.5, 1, &z);
  EXPECT_EQ(z, 1.5);
  fool(2, 3, &z);
  EXPECT_EQ(z, 9.0);
}

TEST_F(CfsqpServices, ComparisonsAndIndexLists) {
  // The answer is 1 when the first argument's magnitude exceeds the second, and also when either
  // is NaN, so a value that cannot be compared counts as too large.
  EXPECT_EQ(fuscmp(-0.5, 0.5), 0);
  EXPECT_EQ(fuscmp(0.6, 0.5), 1);
  EXPECT_EQ(fuscmp(0, 0), 0);
  EXPECT_EQ(fuscmp(0, -1), 1);
  EXPECT_EQ(fuscmp(NAN, 1), 1);
  EXPECT_EQ(fuscmp(1, NAN), 1);

  // Each row is index, length, expected result. An index beyond the length wraps round, 7 with
  // length 3 to 1, while 0 and negative ones come back unchanged.
  const int idx[][3] = {{7, 3, 1}, {6, 3, 3}, {3, 3, 3},
                        {5, 1, 1}, {0, 3, 0}, {-2, 3, -2}};
  for (const auto& c : idx) EXPECT_EQ(indexs(c[0], c[1]), c[2]);

  struct ShiftCase {
    int n, e;
    std::vector<int> before, after;
  };
  // The entry e moves to the front and those before it slide back by one. If e is not among the
  // first n, it replaces the first entry: 3 5 7 9 with e = 4 becomes 4 5 7 9. With duplicates the
  // first match is the one that moves.
  const ShiftCase shifts[] = {
      {4, 7, {3, 5, 7, 9}, {7, 3, 5, 9}}, {4, 9, {3, 5, 7, 9}, {9, 3, 5, 7}},
      {4, 3, {3, 5, 7, 9}, {3, 5, 7, 9}}, {4, 4, {3, 5, 7, 9}, {4, 5, 7, 9}},
      {2, 7, {3, 5, 7, 9}, {7, 5, 7, 9}}, {0, 7, {3, 5, 7, 9}, {3, 5, 7, 9}},
      {4, 5, {3, 5, 5, 9}, {5, 3, 5, 9}}};
  for (const ShiftCase& c : shifts) {
    // A filler at position 0, since the lists are numbered from 1.
    std::vector<int> list = {0};
    list.insert(list.end(), c.before.begin(), c.before.end());
    shift(c.n, c.e, list.data());
    EXPECT_EQ(std::vector<int>(list.begin() + 1, list.end()), c.after)
        << "n " << c.n << " e " << c.e;
  }

  // The 0 at position 3 ends the list early: the 7 behind it is not found, nor is 0 itself. The
  // length limits the search as well, so 2 is missed when only one entry may be read.
  int list[5] = {0, 4, 2, 0, 7};
  EXPECT_EQ(element(list, 4, 2), 1);
  EXPECT_EQ(element(list, 4, 7), 0);
  EXPECT_EQ(element(list, 4, 0), 0);
  EXPECT_EQ(element(list, 1, 2), 0);
}

TEST_F(CfsqpServices, MatrixPrimitives) {
  double** a = make_dm(4, 4);
  // The 9s mark what diagnl must leave alone outside its 3 x 3 block.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) a[i][j] = 9.0;
  diagnl(3, 2.5, a);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(a[i][j], i == j ? 2.5 : 0.0);
  EXPECT_EQ(a[4][4], 9.0);
  EXPECT_EQ(a[1][4], 9.0);

  // b gets the 2 x 2 block of a; row and column 3 are cleared.
  double** b = make_dm(4, 4);
  // The 8s show which elements matrcp writes; the one at (4, 4) must survive.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) b[i][j] = 8.0;
  a[1][2] = 1.0;
  matrcp(2, a, 3, b);
  EXPECT_EQ(b[1][1], 2.5);
  EXPECT_EQ(b[1][2], 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(b[3][i], 0.0);
    EXPECT_EQ(b[i][3], 0.0);
  }
  EXPECT_EQ(b[4][4], 8.0);

  // A new vector with the first 3 elements of column 2, to be freed by the caller.
  double* col = colvec(a, 2, 3);
  EXPECT_EQ(col[1], 1.0);
  EXPECT_EQ(col[2], 2.5);
  EXPECT_EQ(col[3], 0.0);
  free_dv(col);

  double x[4] = {0, 1, 2, 3}, y[4] = {0, 4, 5, 6};
  // 1 * 4 + 2 * 5 + 3 * 6 = 32.
  EXPECT_EQ(scaprd(3, x, y), 32.0);
  EXPECT_EQ(scaprd(0, x, y), 0.0);
  double out[3] = {0, 7, 7};
  // With no columns the product is zero, so the 7s have to be overwritten and not left standing.
  matrvc(2, 0, a, x, out);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  matrvc(2, 3, a, x, out);  // rows (2.5, 1, 0), (0, 2.5, 0)
  // Row 1 gives 2.5 * 1 + 1 * 2 = 4.5, row 2 gives 2.5 * 2 = 5.
  EXPECT_EQ(out[1], 4.5);
  EXPECT_EQ(out[2], 5.0);
  nullvc(3, y);
  EXPECT_EQ(y[3], 0.0);
  free_dm(a, 4);
  free_dm(b, 4);
}

namespace {

// The constraint records for the multiplier estimate and the sign reset:
// nineq_total inequality records, then the nonlinear equalities.
struct Records {
  Records(int nineq, const std::vector<std::vector<double>>& gradients,
          const std::vector<double>& values) {
    // The routines under test are not passed this count; they find the equality records through
    // the global, so it has to agree with the layout of cons.
    glob_info.nineq_total = nineq;
    // Position 0 is unused. With two inequalities the first equality stands at cons[3].
    cons.resize(1 + nineq + gradients.size());
    for (_constraint& c : cons) {
      // Inequality records keep a null gradient, which is how the destructor tells them from those
      // that own one.
      c = _constraint{0.0, nullptr, 0.0, 0, 0};
    }
    for (size_t i = 0; i < gradients.size(); ++i) {
      _constraint& c = cons[1 + nineq + i];
      c.gradient = make_dv(gradients[i].size());
      for (size_t j = 0; j < gradients[i].size(); ++j) {
        c.gradient[j + 1] = gradients[i][j];
      }
      // An empty list means value 0 throughout, for tests that use the gradients only.
      c.value = values.empty() ? 0.0 : values[i];
    }
  }
  ~Records() {
    for (_constraint& c : cons) {
      if (c.gradient != nullptr) free_dv(c.gradient);
    }
  }
  std::vector<_constraint> cons;
};

struct Estimate {
  // Starts at a value that the tests do not expect, so a code that was never written shows.
  int qlcode = -1;
  std::vector<double> est, lin;
  std::vector<std::vector<double>> gram;
};

// Runs the multiplier estimate with a real work vector of lenw elements.
Estimate estimate(const std::vector<std::vector<double>>& gradients,
                  const std::vector<double>& lgrad, double bnd, int lenwIn) {
  const int neqn = static_cast<int>(gradients.size());
  const int nparam = static_cast<int>(lgrad.size());
  Records rec(1, gradients, {});
  // The fixture's reset leaves epsmac at 0, so it is set here before the solver runs.
  glob_grd.epsmac = small();
  // The solver goes by lenw when it judges whether the work space suffices, so it must equal the
  // length of w.
  lenw = lenwIn;
  w = make_dv(lenw);
  leniw = 10;
  iw = make_iv(leniw);
  double** gram = make_dm(neqn, neqn);
  double* lin = make_dv(neqn);
  double* lo = make_dv(neqn);
  double* hi = make_dv(neqn);
  double* est = make_dv(neqn);
  double* lg = make_dv(nparam);
  for (int j = 0; j < nparam; ++j) lg[j + 1] = lgrad[j];
  // There are no general constraints in this problem, only bounds, so one dummy element each is
  // enough.
  double amat[2] = {0, 0}, bvec[2] = {0, 0};
  Estimate e;
  // Any estimate that is not written stays at 99.
  for (int i = 1; i <= neqn; ++i) est[i] = 99.0;
  estlam(nparam, neqn, &e.qlcode, bnd, gram, lin, amat, bvec, rec.cons.data(),
         lg, lo, hi, est);
  for (int i = 1; i <= neqn; ++i) {
    e.est.push_back(est[i]);
    e.lin.push_back(lin[i]);
    // Leaves out the unused position 0 of each row, so the tests can compare plain lists.
    e.gram.emplace_back(gram[i] + 1, gram[i] + 1 + neqn);
    // estlam fills in the bounds itself, the same limit on both sides for every multiplier.
    EXPECT_EQ(lo[i], -bnd);
    EXPECT_EQ(hi[i], bnd);
  }
  // The vector starts at zero, so this 1 was set during the call.
  EXPECT_EQ(iw[1], 1);
  free_dm(gram, neqn);
  free_dv(lin);
  free_dv(lo);
  free_dv(hi);
  free_dv(est);
  free_dv(lg);
  return e;
}

}  // namespace

TEST_F(CfsqpServices, MultiplierEstimateSolvesTheLeastSquaresProblem) {
  // Minimises the length of (3, 4, 5) + m1 (1, 0, 0) + m2 (0, 2, 0). The products of the gradients
  // give diag(1, 4) and the linear term (3, 8), hence m = (-3, -8/4). The 5 is out of reach of
  // both gradients and does not matter.
  Estimate e = estimate({{1, 0, 0}, {0, 2, 0}}, {3, 4, 5}, 1e10, 40);
  ASSERT_EQ(e.qlcode, 0);
  EXPECT_NEAR(e.est[0], -3.0, 1e-10);
  EXPECT_NEAR(e.est[1], -2.0, 1e-10);
  EXPECT_EQ(e.lin, (std::vector<double>{3, 8}));
  EXPECT_EQ(e.gram, (std::vector<std::vector<double>>{{1, 0}, {0, 4}}));

  Estimate one = estimate({{1, 0}}, {3, 4}, 1e10, 40);
  EXPECT_EQ(one.qlcode, 0);
  EXPECT_NEAR(one.est[0], -3.0, 1e-10);

  // The free answer would be -5; the bound of 2 stops it at -2.
  Estimate bounded = estimate({{1}}, {5}, 2.0, 40);
  EXPECT_EQ(bounded.qlcode, 0);
  EXPECT_NEAR(bounded.est[0], -2.0, 1e-12);
}

TEST_F(CfsqpServices, MultiplierEstimateStaysInsideTheWorkVector) {
  // Two equalities: the solver needs 1 + 1 + 26 = 28 elements, lent from
  // position 3 of w, so w must hold 30.
  Estimate fits = estimate({{1, 0, 0}, {0, 2, 0}}, {3, 4, 5}, 1e10, 30);
  EXPECT_EQ(fits.qlcode, 0);
  Estimate tooShort = estimate({{1, 0, 0}, {0, 2, 0}}, {3, 4, 5}, 1e10, 29);
  // One element short leaves 27 of the 28 needed. The estimate is cleared to zero, neither left at
  // 99 nor half computed.
  EXPECT_EQ(tooShort.qlcode, 5);
  EXPECT_EQ(tooShort.est, (std::vector<double>{0, 0}));
}

TEST_F(CfsqpServices, MultiplierEstimateRefusesNonFiniteAnswers) {
  // The NaN reaches the linear term through the product with the gradient, and it must not come
  // out as a successful solve.
  Estimate e = estimate({{1, 0}}, {NAN, 4}, 1e10, 40);
  EXPECT_NE(e.qlcode, 0);
}

TEST_F(CfsqpServices, SignResetAndPenaltyTerm) {
  struct Case {
    int consmode, penmode;
    double value, g1, g2, pensum, p1, p2;
  };
  // sgn -1, gval 3, gradg (1, 2), penpar 2; pensum starts at 5 and grdpsf
  // at (7, 7), so that what is not recomputed shows.
  const Case cases[] = {
      {12, 12, -3, -1, -2, -6, -2, -4}, {10, 12, -3, 1, 2, -6, 2, 4},
      {20, 20, 3, 1, 2, 5, 7, 7},       {11, 11, 3, -1, -2, 5, -2, -4},
      {10, 20, -3, 1, 2, 5, 7, 7},      {10, 10, -3, 1, 2, -6, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.consmode) + "/" + std::to_string(c.penmode));
    // Built anew for each case, because resign changes the record in place.
    Records rec(2, {{1, 2}}, {3});
    double pensum = 5;
    double grdpsf[3] = {0, 7, 7}, penpar[2] = {0, 2}, sgn[2] = {0, -1};
    resign(2, 1, &pensum, grdpsf, penpar, rec.cons.data(), sgn, c.consmode,
           c.penmode);
    // Two inequality records come first, so the single equality is the third.
    const _constraint& r = rec.cons[3];
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.gradient[1], c.g1);
    EXPECT_EQ(r.gradient[2], c.g2);
    EXPECT_EQ(pensum, c.pensum);
    EXPECT_EQ(grdpsf[1], c.p1);
    EXPECT_EQ(grdpsf[2], c.p2);
  }
  // No equality: the penalty term and its gradient are zero.
  double pensum = 5, grdpsf[3] = {0, 7, 7};
  // With no equality the null arguments must not be read, yet the outputs still have to be
  // cleared.
  resign(2, 0, &pensum, grdpsf, nullptr, nullptr, nullptr, 12, 12);
  EXPECT_EQ(pensum, 0.0);
  EXPECT_EQ(grdpsf[1], 0.0);
}

TEST_F(CfsqpServices, SlopeAndWeightBound) {
  // Needed for the call without objectives further down, whose result is built from it.
  bgbnd = 1e10;
  double grad[3] = {0, 1, 0};
  _objective obj[2];
  obj[1] = _objective{1.0, grad, 0.0, 0.0, 0};
  // The gradient gives -1 along da and +1 along db; their difference is the delta of 2 in the
  // weight bound.
  double da[3] = {0, -1, 0}, db[3] = {0, 1, 0}, grdpsf[3] = {0, 1, 0};
  double falt[2] = {0, 1};
  // Linearised maximum 1 - 1 = 0, less fref 1.
  EXPECT_EQ(slope(1, 1, 0, 2, 0, obj, grdpsf, da, db, 1, 0, 0, falt, 0), -1);
  // Bound: rhs 0.8, gx -1, delta 2: (0.8 - 1 + 1) / 2.
  EXPECT_DOUBLE_EQ(slope(1, 1, 0, 2, 0, obj, grdpsf, da, db, 1, 0.2, 1, falt, 0),
                   0.4);
  // Absolute-value form: the reversed term adds -(0.8 + 1 - 1) / 2.
  EXPECT_EQ(slope(1, 2, 0, 2, 0, obj, grdpsf, da, db, 1, 0, 0, falt, 0), -1);
  EXPECT_DOUBLE_EQ(slope(1, 2, 0, 2, 0, obj, grdpsf, da, db, 1, 0.2, 1, falt, 0),
                   -0.4);
  // With the penalty term in: pa = -1.
  EXPECT_EQ(slope(1, 1, 1, 2, 1, obj, grdpsf, da, db, 1, 0, 0, falt, 0), 0);
  // No objective.
  EXPECT_EQ(slope(0, 0, 0, 2, 1, obj, grdpsf, da, db, 2, 0, 0, falt, 0), -2);
  // With 0 as fifth argument the empty maximum is -bgbnd instead of 0, so the reference value 2 is
  // taken from -1e10.
  EXPECT_EQ(slope(0, 0, 0, 2, 0, obj, grdpsf, da, db, 2, 0, 0, falt, 0),
            -1e10 - 2);
  // With no objective nothing limits the weight, and the bound keeps its full value of 1.
  EXPECT_EQ(slope(0, 0, 0, 2, 0, obj, grdpsf, da, db, 2, 0.2, 1, falt, 0), 1);
  // The alternative values replace the objective's.
  falt[1] = 3;
  // 3 replaces the stored value 1, so the result is 3 - 1 - 1 = 1 instead of -1.
  EXPECT_EQ(slope(1, 1, 0, 2, 0, obj, grdpsf, da, db, 1, 0, 0, falt, 1), 1);
}

namespace {

// 3 x0 - 2 x1, recording the points it is called at.
std::vector<std::vector<double>> calls;
void linear(int nparam, int /*j*/, double* x, double* value, void* /*cd*/) {
  // Stores a copy of the point, since the caller moves one variable at a time in the same array
  // and puts it back.
  calls.emplace_back(x, x + nparam);
  *value = 3 * x[0] - 2 * x[1];
}

}  // namespace

TEST_F(CfsqpServices, ConstraintGradientByForwardDifferences) {
  glob_grd.rel_eps = 1e-8;
  double x[2] = {0.1, -0.7};
  const double start[2] = {0.1, -0.7};
  // The value at the start, 0.3 + 1.4 = 1.7, must be set beforehand: the routine makes one call
  // per variable and none at the start itself.
  glob_grd.fd_base = 3 * x[0] - 2 * x[1];
  double grad[2] = {0, 0};
  calls.clear();
  x_is_new = 0;
  grcnfd(2, 2, x, grad, linear, nullptr);
  EXPECT_NEAR(grad[0], 3.0, 1e-6);
  EXPECT_NEAR(grad[1], -2.0, 1e-6);
  EXPECT_TRUE(sameBits(x[0], start[0]));
  EXPECT_TRUE(sameBits(x[1], start[1]));
  // Moving x and restoring it makes values kept for the point stale, so the flag has to be raised.
  EXPECT_EQ(x_is_new, 1);
  // Each call sees one variable moved, the others at their values.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0][0], start[0]);
  EXPECT_TRUE(sameBits(calls[0][1], start[1]));
  EXPECT_TRUE(sameBits(calls[1][0], start[0]));
  // The step takes the sign of the variable, so -0.7 moves further down.
  EXPECT_LT(calls[1][1], start[1]);

  // No variable: nothing is called or changed.
  calls.clear();
  x_is_new = 0;
  grcnfd(0, 1, x, grad, linear, nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(x_is_new, 0);
}

TEST_F(CfsqpServices, StepsOfTheDifferences) {
  struct Case {
    double rel, minstep;
    std::vector<double> x, steps;
  };
  // The step is the larger of minstep and rel * max(1, |x|), with the sign of x, and 0 and -0.0
  // both step upwards. For rel 0.5 and minstep 2, x = 3 gives max(2, 1.5) = 2 and x = -5 gives
  // -2.5.
  const Case cases[] = {
      {0.5, 0.25, {0, -0.0, 0.5, 1, -1, 3, -3}, {0.5, 0.5, 0.5, 0.5, -0.5, 1.5, -1.5}},
      {0.5, 2, {0, 3, -3, 5, -5}, {2, 2, -2, 2.5, -2.5}},
      {0.5, 1.5, {3, -3}, {1.5, -1.5}}};
  for (const Case& c : cases) {
    glob_grd.rel_eps = c.rel;
    glob_grd.fd_minstep = c.minstep;
    std::vector<double> x = c.x;
    std::vector<double> grad(x.size());
    calls.clear();
    auto record = [](int nparam, int, double* p, double* value, void*) {
      calls.emplace_back(p, p + nparam);
      *value = 0;
    };
    grobfd(static_cast<int>(x.size()), 2, x.data(), grad.data(), record,
           nullptr);
    ASSERT_EQ(calls.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      // Exact equality works because these numbers are all sums of small powers of two.
      EXPECT_EQ(calls[i][i] - c.x[i], c.steps[i]) << "x " << c.x[i];
      EXPECT_TRUE(sameBits(x[i], c.x[i]));
    }
  }
}

TEST_F(CfsqpServices, StepTraceOfTheFirstConstraint) {
  glob_grd.rel_eps = 1e-8;
  glob_prnt.iprint = 3;
  // Chosen to show the scaling: 0.5 and 0 both step by 1e-8, -200 by -200 * 1e-8 = -2e-6.
  double x[3] = {0.5, -200, 0};
  double grad[3];
  auto zero = [](int, int, double*, double* value, void*) { *value = 0; };
  {
    MessageLog log;
    grcnfd(3, 1, x, grad, zero, nullptr);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"\tdelta(i)\t  +1.00000000000000e-08",
                                        "\t\t\t  -2.00000000000000e-06",
                                        "\t\t\t  +1.00000000000000e-08"}));
    // The constraint routine marks the trace as shown, which is what silences the next call.
    EXPECT_EQ(glob_prnt.fd_shown, 1);
  }
  {
    // Once shown, the objective's differences trace nothing.
    MessageLog log;
    grobfd(3, 1, x, grad, zero, nullptr);
    EXPECT_TRUE(log.texts().empty());
    glob_prnt.fd_shown = 0;
    grobfd(3, 1, x, grad, zero, nullptr);
    EXPECT_EQ(log.texts().size(), 3u);
    // The objective routine obeys the flag but does not set it.
    EXPECT_EQ(glob_prnt.fd_shown, 0);
  }
  {
    // Another constraint, or a lower print level: no trace.
    MessageLog log;
    grcnfd(3, 2, x, grad, zero, nullptr);
    glob_prnt.iprint = 2;
    grcnfd(3, 1, x, grad, zero, nullptr);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(glob_prnt.fd_shown, 0);
  }
}

TEST_F(CfsqpServices, InputErrorReport) {
  int inform = 0;
  {
    MessageLog log;
    error("Error: nparam < 1.   ", &inform);
    // At print level 0 the code is still set; only the message is left out.
    EXPECT_EQ(inform, 7);
    EXPECT_TRUE(log.shown.empty());
  }
  glob_prnt.iprint = 1;
  // A different code beforehand, to show that it gets overwritten.
  inform = 3;
  MessageLog log(qelImportance::qelWARNING);
  error("Error: nparam < 1.   ", &inform);
  error("", &inform);
  EXPECT_EQ(inform, 7);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Error: nparam < 1.   ", ""}));
  EXPECT_EQ(log.shown[0].rfind("Warning: ", 0), 0u);
}

TEST_F(CfsqpServices, ReportLinesOfValuesAndVectors) {
  const char* label = "x                   ";
  // The 99 stands at the unused position 0 and must not appear in any line.
  double v[4] = {99, 0.5, -2, 0};
  MessageLog log;
  sbout1(nullptr, 0, label, 0.5, nullptr, 1, 1);
  sbout1(nullptr, 0, label, -0.5, nullptr, 1, 2);
  sbout1(nullptr, 3, label, 0, v, 2, 1);
  sbout1(nullptr, 2, label, 0, v, 2, 2);
  // No element, no line. The next two calls pass 0 and 3 as the last argument, where only 1 and 2
  // choose a layout, and print nothing either.
  sbout1(nullptr, 0, label, 0, v, 2, 1);
  sbout1(nullptr, 0, label, 1, nullptr, 1, 0);
  sbout1(nullptr, 3, label, 0, v, 2, 3);
  const std::string L(label);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                " " + L + "     +5.00000000000000e-01",
                "\t\t\t" + L + " -5.00000000000000e-01",
                " " + L + "\t  +5.00000000000000e-01",
                " \t\t\t  -2.00000000000000e+00",
                " \t\t\t  +0.00000000000000e+00",
                "\t\t\t " + L + " +5.00000000000000e-01",
                "\t\t\t\t\t\t  -2.00000000000000e+00"}));
}

TEST_F(CfsqpServices, ReportLinesOfAnIndexedVector) {
  double v[5] = {99, 1, -2, 3, -4};
  {
    // At debug level the routine's own name is shown first; the default level used further down
    // leaves it out.
    MessageLog log(qelImportance::qelDEBUG);
    sbout2(nullptr, 4, 7, "hess (j,", ")", v);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{
                  "sbout2", "\t\t\thess (j,     7 )  +1.00000000000000e+00",
                  "\t\t\t\t\t\t -2.00000000000000e+00",
                  "\t\t\t\t\t\t +3.00000000000000e+00",
                  "\t\t\t\t\t\t -4.00000000000000e+00"}));
  }
  MessageLog detailed;
  // A length of 0 still prints the first value. The label is set right in 8 columns and the number
  // in 6, which gives the blanks around abc and -12.
  sbout2(nullptr, 0, -12, "abc", "", v);
  EXPECT_EQ(detailed.texts(),
            (std::vector<std::string>{
                "\t\t\t     abc   -12    +1.00000000000000e+00"}));
}

TEST_F(CfsqpServices, ResetPutsTheRunStateBack) {
  // Each field gets a value other than its initial one, so the checks below cannot pass by chance.
  glob_info.nineq_total = 3;
  glob_prnt.iteration = 12;
  glob_prnt.inform = 4;
  glob_grd.epsmac = 1;
  glob_log.stop_at_first = 1;
  bgbnd = 1e10;
  nstop = 1;
  lenw = 10;
  w = make_dv(lenw);
  leniw = 10;
  iw = make_iv(leniw);
  x_is_new = 0;
  objeps = objrep = gLgeps = 2;
  resetCfsqpRunState();
  EXPECT_EQ(glob_info.nineq_total, 0);
  EXPECT_EQ(glob_prnt.iteration, 0);
  EXPECT_EQ(glob_prnt.inform, 0);
  EXPECT_EQ(glob_grd.epsmac, 0.0);
  EXPECT_EQ(glob_log.stop_at_first, 0);
  EXPECT_EQ(bgbnd, 0.0);
  EXPECT_EQ(nstop, 0);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(iw, nullptr);
  EXPECT_EQ(lenw + leniw, 0);
  // The initial state is 1, not 0: the first point of a run counts as new.
  EXPECT_EQ(x_is_new, 1);
  // These three go back to -1, so zero is not their initial value.
  EXPECT_EQ(objeps, -1.0);
  EXPECT_EQ(objrep, -1.0);
  EXPECT_EQ(gLgeps, -1.0);
}

TEST_F(CfsqpServices, ProcessResetReachesTheRunState) {
  glob_prnt.iteration = 7;
  glob_prnt.inform = 3;
  glob_log.stop_at_first = 1;
  lenw = 10;
  w = make_dv(lenw);
  // The reset of the whole process must include the solver's own state; a few fields and the work
  // vector stand for the rest.
  qelKestrum::resetProcessState();
  EXPECT_EQ(glob_prnt.iteration, 0);
  EXPECT_EQ(glob_prnt.inform, 0);
  EXPECT_EQ(glob_log.stop_at_first, 0);
  EXPECT_EQ(w, nullptr);
}
