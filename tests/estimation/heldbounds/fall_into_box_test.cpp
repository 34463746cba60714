// A variable on its bound 0 whose gradient there is 0 while the function
// rises into the box faster or slower than its curvature at the point
// says (a power of the variable, as a cross-nested logit's alpha^(mu_m/mu)
// at alpha = 0): held at its bound, the other taking the standard error of
// the model with it fixed, worked out in closed form; a quadratic maximum
// that touches the bound stays free with the inverse of its Hessian. So
// too under the BHHH matrix, five times the curvature (each person's rows
// repeated five times), and in a box narrower than a tenth of the
// standard error; a reading is kept while the point stays within its
// step, and a point of a reading is evaluated once. A power that an unseen
// coefficient raises, whose values near the bound are rounding, is read
// farther into the box.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelEstimationResult.h"
#include "qelFallIntoBox.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::FunctionBase;

namespace {

// f(x0, x1) = a x0^p + b x0 + c x0 (x1 - m) + k (x1 - m)^2 / 2,
// minimised, for x0 >= 0; its gradient is exact but at x0 = 0, where the
// power's part reads 0 (its limit for p > 1, a kink's lost slope for
// p = 1), its Hessian from finite differences of the gradient, as a model
// whose Hessian has no closed form takes it. With x0 fixed at 0, x1's
// variance is 1 / k.
class PowerAtBound : public FunctionBase {
 public:
  PowerAtBound(double a, double p, double c, double k, double m)
      : FunctionBase(2), a(a), p(p), c(c), k(k), m(m) {
    bhhh = Dense{{1.0, 0.0}, {0.0, k}};
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    const double x0 = (*x)[0], d = (*x)[1] - m;
    // Beyond `reach` of m in x1 the evaluation fails.
    *success = std::fabs(d) <= reach ? qelTRUE : qelFALSE;
    ++values;
    evaluated.push_back(*x);
    return a * std::pow(x0, p) + b * x0 + c * x0 * d + 0.5 * k * d * d;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    const double x0 = (*x)[0], d = (*x)[1] - m;
    g->assign(2, 0.0);
    (*g)[0] = (x0 > 0.0 ? a * p * std::pow(x0, p - 1.0) : 0.0) + b + c * d;
    (*g)[1] = c * x0 + k * d;
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    return computeFinDiffHessian(x, h, success, err);
  }
  double a, p, c, k, m;
  double b = 0.0;
  double reach = 1e300;
  int values = 0;
  std::vector<trVector> evaluated;
};

trBounds boxFromZero(double upper = 10.0) {
  trBounds b(2);
  qelError* err = NULL;
  b.setBounds(0, 0.0, upper, err);
  b.setBounds(1, -10.0, 10.0, err);
  return b;
}

// The inverse of the symmetric 2 x 2 matrix [[h00, h01], [h01, h11]].
Dense inverse2(double h00, double h01, double h11) {
  const double det = h00 * h11 - h01 * h01;
  return Dense{{h11 / det, -h01 / det}, {-h01 / det, h00 / det}};
}

// The reader's point: x with its value and gradient (into g) read from f,
// the gradient first, and the curvature h, in the box [lower, upper],
// each variable in `units`.
qelFallIntoBox::Point pointAt(trFunction& f, const trVector& x, trVector* g,
                              const qelMyMatrix& h, const trVector& lower,
                              const trVector& upper,
                              const qelVariables& units) {
  trVector at = x;
  qelBoolean success = qelTRUE;
  qelError* err = NULL;
  f.getGradient(&at, g, &success, err);
  qelFallIntoBox::Point p;
  p.objective = &f;
  p.x = &x;
  p.value = f.getFunction(&at, &success, err);
  p.gradient = g;
  p.hessian = &h;
  p.lower = &lower;
  p.upper = &upper;
  p.units = &units;
  return p;
}

}  // namespace

TEST(FallIntoBox, PowerOnItsBoundIsHeldAndTheOtherTakesTheFixedModelsFigure) {
  const double c = 0.5, k = 4.0, m = 0.3;
  const struct {
    const char* name;
    double p;
    trVector x;
    bool held;
    // The variance of x0 and x1 that the data give.
    double v00, v11;
  } cases[] = {
      // x0^1.5: its curvature at the finite differences' step is 1.2e4;
      // a tenth of a standard error in, the fall is 1/200 of what that
      // curvature says.
      {"steeper than its curvature", 1.5, {0.0, m}, true, 0.0, 1.0 / k},
      {"a hair inside", 1.5, {1e-10, m}, true, 0.0, 1.0 / k},
      // x0^2.2: its curvature at the step is 0.06; a tenth of a standard
      // error in, the fall is 28 times what that curvature says.
      {"flatter than its curvature", 2.2, {0.0, m}, true, 0.0, 1.0 / k},
      // x0^2: a quadratic maximum that only touches the bound, free with
      // the inverse of [[2, c], [c, k]].
      {"quadratic touching", 2.0, {0.0, m}, false, k / (2.0 * k - c * c),
       2.0 / (2.0 * k - c * c)},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    PowerAtBound f(1.0, t.p, c, k, m);
    trBounds bounds = boxFromZero();
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    qelError* err = NULL;
    trVector x = t.x;
    problem.computeVarCovar(x, &r, err);
    ASSERT_EQ(NULL, err);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_EQ(!t.held, static_cast<bool>(r.isRobustVarCovarAvailable));
    const qelMyMatrix& v = *r.varCovar;
    EXPECT_NEAR(t.v00, v.rowPtr[0][0], 1e-6 * t.v11);
    EXPECT_NEAR(t.v11, v.rowPtr[1][1], 1e-6 * t.v11);
    if (t.held) {
      EXPECT_EQ(0.0, v.rowPtr[0][1]);
      qelError* e = NULL;
      trVector at = {0.0, m};
      EXPECT_EQ(1u, problem.getNumberOfActiveConstraints(at, e));
    }
  }
}

TEST(FallIntoBox, OtherThatGainsWhatTheVariableLosesMakesTheValuesRise) {
  // a x0^1.5 with a = 1e-3 rises with x1 held, but x1 re-estimated at
  // -c x0 / k takes c^2 x0^2 / (2 k) off it: at a tenth of x0's standard
  // error (0.026), 3e-4 against 4e-6, so that the log-likelihood rises
  // from the bound into the box, by c^2 t^2 / (2 k) - a t^1.5 at t, and
  // the point is no maximum along x0. With c = 0 nothing is taken off, and
  // the bound holds x0. Where the function cannot be evaluated with x1
  // re-estimated (sent beyond the model's reach, as finite differences
  // across a bound can send it), the re-estimation decides nothing, and
  // the bound holds x0 as with x1 held.
  const struct {
    double c;
    double reach;
    bool held;
  } cases[] = {{1.0, 1e300, false}, {0.0, 1e300, true}, {1.0, 1e-12, true}};
  for (const auto& t : cases) {
    const double c = t.c, a = 1e-3;
    SCOPED_TRACE(c);
    SCOPED_TRACE(t.reach);
    PowerAtBound f(a, 1.5, c, 1.0, 0.0);
    f.reach = t.reach;
    const trVector x = {0.0, 0.0};
    trVector g;
    qelError* err = NULL;
    // The curvature along x0 that finite differences read at x0 = 0.
    const double step = 1e-8;
    const double h00 = 1.5e-3 * std::sqrt(step) / step;
    qelMyMatrix h(2, 2, 0.0);
    h.rowPtr[0][0] = h00;
    h.rowPtr[0][1] = h.rowPtr[1][0] = c;
    h.rowPtr[1][1] = 1.0;
    const trVector lower = {0.0, -10.0}, upper = {10.0, 10.0};
    const qelVariables units = {1.0 / std::sqrt(h00), 1.0};
    const qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    std::vector<qelFallIntoBox::Held> held;
    qelFallIntoBox reader;
    ASSERT_TRUE(reader.find(p, {0, 1}, &held, err));
    if (t.held) {
      ASSERT_EQ(1u, held.size());
      EXPECT_EQ(0u, held[0].variable);
      EXPECT_EQ(-1, held[0].side);
      EXPECT_TRUE(reader.risen().empty());
      continue;
    }
    EXPECT_TRUE(held.empty());
    ASSERT_EQ(1u, reader.risen().size());
    const qelProbeAlongVariable::Rise& r = reader.risen()[0];
    EXPECT_EQ(0u, r.variable);
    EXPECT_TRUE(r.intoBox);
    EXPECT_EQ(0.0, r.bound);
    // The larger of the rises at the two steps, a tenth and a hundredth of
    // x0's unit in.
    const auto rise = [&](double s) {
      return c * c * s * s / 2.0 - a * std::pow(s, 1.5);
    };
    const double t1 = 0.1 * units[0], t2 = 0.01 * units[0];
    const double at = rise(t1) > rise(t2) ? t1 : t2;
    EXPECT_DOUBLE_EQ(at, r.at);
    EXPECT_NEAR(rise(at), r.rise, 1e-9 * rise(at));
  }
}

TEST(FallIntoBox, ACoefficientThatThePointDoesNotSeeIsReadAcrossItsBox) {
  // f = x0 (1 - x1 / 5) + k (x1 - m)^2 x0 / 2 for x0 >= 0, x1 in [0, 10],
  // minimised, at x0 = 0 and x1 = 1 (an alpha at 0 beside the coefficient
  // of a nest that it leaves with one alternative): the point does not see
  // x1 (no curvature, no gradient), and with x1 held the function rises
  // into the box as 0.8 x0, a kink whose slope the gradient reads as 0.
  // Read across its box, x1 at its bound 10 makes it fall: the
  // log-likelihood rises into the box by t (1 - 81 k / 2) at t, the larger
  // at the larger step, a tenth of x0's unit; the point is no maximum
  // along x0, and nothing is held. Where x1 is not named unseen, the
  // bound holds x0.
  class Unseen : public FunctionBase {
   public:
    Unseen() : FunctionBase(2) { bhhh = Dense{{1.0, 0.0}, {0.0, 1.0}}; }
    qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
      const double x0 = (*x)[0], x1 = (*x)[1];
      *success = qelTRUE;
      return x0 * (1.0 - x1 / 5.0) + 0.5 * k * (x1 - m) * (x1 - m) * x0;
    }
    trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                          qelError*&) override {
      // The kink's slope lost at x0 = 0, as a power's derivative reads.
      const double x0 = (*x)[0], x1 = (*x)[1];
      g->assign(2, 0.0);
      (*g)[0] = x0 > 0.0 ? (1.0 - x1 / 5.0) + 0.5 * k * (x1 - m) * (x1 - m)
                         : 0.0;
      (*g)[1] = x0 * (-1.0 / 5.0 + k * (x1 - m));
      *success = qelTRUE;
      return g;
    }
    trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                              qelError*& err) override {
      return computeFinDiffHessian(x, h, success, err);
    }
    const double k = 1e-3, m = 1.0;
  } f;
  for (bool named : {true, false}) {
    SCOPED_TRACE(named);
    const trVector x = {0.0, 1.0};
    trVector g;
    qelError* err = NULL;
    // x0's curvature as finite differences read the kink at their step.
    qelMyMatrix h(2, 2, 0.0);
    h.rowPtr[0][0] = 1e8;
    const trVector lower = {0.0, 0.0}, upper = {10.0, 10.0};
    const qelVariables units = {1e-4, 10.0};
    qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    const std::vector<unsigned long> still = {1};
    p.still = &still;
    if (named) p.unseen = &still;
    std::vector<qelFallIntoBox::Held> held;
    qelFallIntoBox reader;
    ASSERT_TRUE(reader.find(p, {0}, &held, err));
    if (!named) {
      ASSERT_EQ(1u, held.size());
      EXPECT_TRUE(reader.risen().empty());
      continue;
    }
    EXPECT_TRUE(held.empty());
    ASSERT_EQ(1u, reader.risen().size());
    const double t = 1e-5;
    EXPECT_DOUBLE_EQ(t, reader.risen()[0].at);
    EXPECT_NEAR(t * (1.0 - 0.5 * f.k * 81.0), reader.risen()[0].rise, 1e-15);
  }
}

TEST(FallIntoBox, APowerThatAnUnseenCoefficientRaisesIsReadFartherIn) {
  // f = 1 + x0^x1 - b x0^12 for x0 in [0, 1], x1 in [1, 10], minimised,
  // at x0 = 0 and x1 = 2 (an alpha at 0 beside its nest's coefficient,
  // the alpha's term alpha^mu_m): x1 is unseen there, and x0's curvature
  // as finite differences read it makes its unit 1e-3. With x1 moved
  // across its box, to 10, the steps into the box, 1e-4 and 1e-5, change
  // f by 1e-40 and 1e-50, nothing in a double beside 1; farther in, at a
  // hundredth and a tenth of the box, x0^10 - b x0^12 is 1e-20 - b 1e-24
  // and 1e-10 - b 1e-12. With b = 0 f rises by 1e-10 at 0.1, beyond the
  // rounding of its values (1e-12): the log-likelihood falls into the
  // box, and the bound holds x0. With b = 1e4 it drops by 9.9e-9 there: a
  // rise, which holds nothing and is not the reading's to tell (the
  // reading of x1 with x0 as its partner tells it); the steps near the
  // bound say what they said, values within their rounding.
  class Raised : public FunctionBase {
   public:
    explicit Raised(double b) : FunctionBase(2), b(b) {
      bhhh = Dense{{1.0, 0.0}, {0.0, 1.0}};
    }
    qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
      const double x0 = (*x)[0], x1 = (*x)[1];
      *success = qelTRUE;
      return 1.0 + std::pow(x0, x1) - b * std::pow(x0, 12.0);
    }
    trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                          qelError*&) override {
      const double x0 = (*x)[0], x1 = (*x)[1];
      g->assign(2, 0.0);
      if (x0 > 0.0) {
        (*g)[0] = x1 * std::pow(x0, x1 - 1.0) - 12.0 * b * std::pow(x0, 11.0);
        (*g)[1] = std::pow(x0, x1) * std::log(x0);
      }
      *success = qelTRUE;
      return g;
    }
    trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                              qelError*& err) override {
      return computeFinDiffHessian(x, h, success, err);
    }
    const double b;
  };
  for (const double b : {0.0, 1e4}) {
    SCOPED_TRACE(b);
    Raised f(b);
    const trVector x = {0.0, 2.0};
    trVector g;
    qelError* err = NULL;
    qelMyMatrix h(2, 2, 0.0);
    h.rowPtr[0][0] = 1e6;
    const trVector lower = {0.0, 1.0}, upper = {1.0, 10.0};
    const qelVariables units = {1e-3, 9.0};
    qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    const std::vector<unsigned long> unseen = {1};
    p.still = &unseen;
    p.unseen = &unseen;
    std::vector<qelFallIntoBox::Held> held;
    qelFallIntoBox reader;
    ASSERT_TRUE(reader.find(p, {0}, &held, err));
    EXPECT_TRUE(reader.risen().empty());
    if (b == 0.0) {
      ASSERT_EQ(1u, held.size());
      EXPECT_EQ(0u, held[0].variable);
      EXPECT_EQ(-1, held[0].side);
      EXPECT_TRUE(reader.flatIntoBox().empty());
    } else {
      EXPECT_TRUE(held.empty());
      EXPECT_EQ(std::vector<unsigned long>{0}, reader.flatIntoBox());
    }
  }
}

TEST(FallIntoBox, ABoundAcrossACombinationThatTheValuesDoNotSeeHoldsNothing) {
  // f = k (x0 + x1 - m)^2 / 2: the values do not move along x0 - x1. With
  // x0 on its bound 0 and x1 at m, x1 re-estimated keeps the function at
  // its value whatever x0: a bound that the search holds by a multiplier
  // within the push tolerance is then one across that combination, and
  // the reading says so (flatIntoBox); with x1 held, the fall is the
  // quadratic's, and a bound read for its gradient alone stays free.
  class Sum : public FunctionBase {
   public:
    Sum() : FunctionBase(2) { bhhh = Dense{{1.0, 1.0}, {1.0, 1.0}}; }
    qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
      *success = qelTRUE;
      const double s = (*x)[0] + (*x)[1] - m;
      return 0.5 * k * s * s;
    }
    trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                          qelError*&) override {
      const double s = (*x)[0] + (*x)[1] - m;
      g->assign(2, k * s);
      *success = qelTRUE;
      return g;
    }
    trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                              qelError*& err) override {
      return computeFinDiffHessian(x, h, success, err);
    }
    const double k = 3.0, m = 0.5;
  } f;
  for (bool weak : {true, false}) {
    SCOPED_TRACE(weak);
    const trVector x = {0.0, 0.5};
    trVector g;
    qelError* err = NULL;
    qelMyMatrix h(2, 2, f.k);
    const trVector lower = {0.0, -10.0}, upper = {10.0, 10.0};
    const qelVariables units = {1.0 / std::sqrt(f.k), 1.0 / std::sqrt(f.k)};
    qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    const std::vector<unsigned long> held0 = {0};
    if (weak) p.weaklyHeld = &held0;
    std::vector<qelFallIntoBox::Held> held;
    qelFallIntoBox reader;
    ASSERT_TRUE(reader.find(p, {0}, &held, err));
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(reader.risen().empty());
    EXPECT_EQ(weak ? held0 : std::vector<unsigned long>(),
              reader.flatIntoBox());
  }
}

TEST(FallIntoBox, UnderTheBhhhMatrixTheValuesTellAKinkFromASmoothFall) {
  // The BHHH matrix is five times the curvature [[2, c], [c, k]] of the
  // quadratic, and says nothing of how the values fall: a smooth bound
  // stays free with the inverse of that matrix, whatever its factor, a
  // kink (a slope that the gradient reads as 0 at the bound) or a power
  // that falls faster or slower than a quadratic is held.
  struct FromBhhh {
    FromBhhh() { qelParameters::the()->setgevVarCovarFromBHHH(1); }
    ~FromBhhh() { qelParameters::the()->setgevVarCovarFromBHHH(0); }
  } fromBhhh;
  const double c = 0.5, k = 4.0, m = 0.3, factor = 5.0;
  const struct {
    const char* name;
    double p;
    // The linear term's slope b, that puts the free maximum 1e-4 of x0's
    // standard error inside the bound (with x1 following, f = (1 - c^2 /
    // (2k)) x0^2 + b x0, whose maximum is at -b / (2 - c^2 / k); the
    // standard error sqrt(k / (2k - c^2))).
    double b;
    bool held;
  } cases[] = {
      {"quadratic touching", 2.0, 0.0, false},
      {"quadratic, its maximum 1e-4 of its standard error inside", 2.0,
       -1e-4 * (2.0 - c * c / k) * std::sqrt(k / (2.0 * k - c * c)), false},
      {"kink", 1.0, 0.0, true},
      {"steeper than a quadratic", 1.5, 0.0, true},
      {"flatter than a quadratic", 2.5, 0.0, true},
  };
  const Dense free = inverse2(factor * 2.0, factor * c, factor * k);
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    PowerAtBound f(1.0, t.p, c, k, m);
    f.b = t.b;
    f.bhhh = Dense{{factor * 2.0, factor * c}, {factor * c, factor * k}};
    trBounds bounds = boxFromZero();
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    qelError* err = NULL;
    trVector x = {0.0, m};
    problem.computeVarCovar(x, &r, err);
    ASSERT_EQ(NULL, err);
    ASSERT_TRUE(r.isVarCovarAvailable);
    const qelMyMatrix& v = *r.varCovar;
    if (t.held) {
      EXPECT_EQ(0.0, v.rowPtr[0][0]);
      EXPECT_EQ(0.0, v.rowPtr[0][1]);
      EXPECT_NEAR(1.0 / (factor * k), v.rowPtr[1][1], 1e-9);
    } else {
      EXPECT_NEAR(free[0][0], v.rowPtr[0][0], 1e-9);
      EXPECT_NEAR(free[0][1], v.rowPtr[0][1], 1e-9);
      EXPECT_NEAR(free[1][1], v.rowPtr[1][1], 1e-9);
    }
  }
}

TEST(FallIntoBox, ABoxNarrowerThanATenthOfItsStandardErrorIsReadWithinIt) {
  // x0 in [0, 1], its curvature at the finite differences' step so small
  // that its standard error is over 10 (as an alpha at 0 beside a nest
  // that the others identify): its steps are a tenth and a hundredth of
  // the box. x0^2.5 falls into the box far faster than that curvature
  // says and is held; a quadratic of that curvature that touches the
  // bound stays free with the inverse of its Hessian.
  const double c = 0.01, k = 4.0, m = 0.3;
  const struct {
    const char* name;
    double a, p;
    bool held;
  } cases[] = {{"power 2.5", 1.0, 2.5, true},
               {"quadratic of standard error 70", 1e-4, 2.0, false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    PowerAtBound f(t.a, t.p, c, k, m);
    trBounds bounds = boxFromZero(1.0);
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    qelError* err = NULL;
    trVector x = {0.0, m};
    problem.computeVarCovar(x, &r, err);
    ASSERT_EQ(NULL, err);
    ASSERT_TRUE(r.isVarCovarAvailable);
    const qelMyMatrix& v = *r.varCovar;
    const Dense free = inverse2(2.0 * t.a, c, k);
    EXPECT_NEAR(t.held ? 0.0 : free[0][0], v.rowPtr[0][0],
                1e-6 * free[0][0]);
    EXPECT_NEAR(t.held ? 1.0 / k : free[1][1], v.rowPtr[1][1], 1e-6 / k);
  }
}

TEST(FallIntoBox, AReadingIsKeptWhileThePointStaysWithinItsSmallerStep) {
  // x0^1.5 held at 0 (its curvature at the finite differences' step,
  // 1.5e4, makes its unit 8.2e-3): read again from a point whose x1 moved
  // by less than a hundredth of its unit, the verdict is kept without a
  // value more; moved by more, it is read again. x0's own gradient and
  // side are those of the new point.
  const double step = 1e-8;
  const double h00 = 0.75 * std::sqrt(step) / step;
  qelMyMatrix h(2, 2, 0.0);
  h.rowPtr[0][0] = h00;
  h.rowPtr[1][1] = 1.0;
  const trVector lower = {0.0, -10.0}, upper = {10.0, 10.0};
  const qelVariables units = {1.0 / std::sqrt(h00), 1.0};
  PowerAtBound f(1.0, 1.5, 0.0, 1.0, 0.0);
  qelFallIntoBox reader;
  const struct {
    const char* name;
    double x1;
    bool readAgain;
  } moves[] = {{"first reading", 0.0, true},
               {"x1 moved by 0.9 of a hundredth", 0.009, false},
               {"x1 moved by 1.1 of a hundredth", 0.011, true}};
  for (const auto& t : moves) {
    SCOPED_TRACE(t.name);
    trVector x = {0.0, t.x1};
    trVector g;
    qelError* err = NULL;
    const qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    f.values = 0;
    std::vector<qelFallIntoBox::Held> held;
    ASSERT_TRUE(reader.find(p, {0}, &held, err));
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(0u, held[0].variable);
    EXPECT_EQ(t.readAgain, f.values > 0) << f.values;
  }
}

TEST(FallIntoBox, EachPointOfAReadingIsEvaluatedOnce) {
  // x0 a hair beside its bound 0, held there by a multiplier within the
  // push tolerance (weakly held): the values decide, with x1 re-estimated
  // at the bound and at each step into the box. The value with x1 held at
  // each of those points and the start of its re-estimation there are
  // one evaluation; and where the Hessian in hand is off by a hair, the
  // Newton step that would follow the first moves x1 by far less than
  // anything the reading reads, and is not taken.
  for (const double off : {0.0, 1e-6}) {
    PowerAtBound f(1.0, 1.5, 0.5, 1.0, 5.0);
    trVector x = {1e-14, 5.0};
    trVector g;
    qelError* err = NULL;
    qelMyMatrix h(2, 2, 0.0);
    h.rowPtr[0][0] = 1.0;
    h.rowPtr[0][1] = h.rowPtr[1][0] = 0.5;
    h.rowPtr[1][1] = 1.0 + off;
    const trVector lower = {0.0, -10.0}, upper = {10.0, 10.0};
    const qelVariables units = {1.0, 1.0};
    qelFallIntoBox::Point p = pointAt(f, x, &g, h, lower, upper, units);
    const std::vector<unsigned long> weak = {0};
    p.weaklyHeld = &weak;
    f.evaluated.clear();
    qelFallIntoBox reader;
    std::vector<qelFallIntoBox::Held> held;
    ASSERT_TRUE(reader.find(p, {0}, &held, err));
    ASSERT_EQ(nullptr, err);
    ASSERT_FALSE(f.evaluated.empty());
    for (std::size_t a = 0; a < f.evaluated.size(); ++a) {
      for (std::size_t b = a + 1; b < f.evaluated.size(); ++b) {
        const trVector& u = f.evaluated[a];
        const trVector& v = f.evaluated[b];
        EXPECT_GT(std::max(std::fabs(u[0] - v[0]), std::fabs(u[1] - v[1])),
                  1e-7)
            << "off " << off << ": (" << u[0] << ", " << u[1] << ") and ("
            << v[0] << ", " << v[1] << ")";
      }
    }
  }
}
