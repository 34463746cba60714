// The probe of the variance-covariance step: where a variable moves, and
// what one evaluation there says.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation_testHelpers.h"
#include "qelEqualityMoves.h"
#include "qelErrMiscError.h"
#include "qelProbeAlongVariable.h"

using Finding = qelProbeAlongVariable::Finding;

// across: the farthest of 0 (within the box) and the bounds; toward: the
// point of the box nearest 0.
TEST(ProbeAlongVariable, PointsAcrossTheBoxAndTowardZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, lower, upper, across, toward;
  } cases[] = {
      {5.0, 1.0, 10.0, 10.0, 1.0},       // a nest coefficient, 0 outside
      {86.5, -1e3, 1e3, -1e3, 0.0},      // far out on a wide box
      {-16.0, -1e6, 10.0, -1e6, 0.0},
      {0.632, -1.0, 1.0, -1.0, 0.0},
      {0.0, -10.0, 10.0, -10.0, 0.0},    // at 0: toward is x itself
      {3.0, -inf, 5.0, 0.0, 0.0},        // an infinite far end: 0
      {3.0, 2.0, inf, 2.0, 2.0},         // the finite bound
      {3.0, -inf, inf, 0.0, 0.0},        // 0 within an infinite box
      {3.0, 5.0, 1.0, 3.0, 3.0},         // an empty box
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " in [" << c.lower << ", "
                                    << c.upper << "]");
    EXPECT_EQ(c.across, qelProbeAlongVariable::across(c.x, c.lower, c.upper));
    EXPECT_EQ(c.toward, qelProbeAlongVariable::toward(c.x, c.lower, c.upper));
  }
}

// f = 1000 + a (x1 - 5)^2 at x1 = 5: unchanged within 1e-9, 1e-12 of f,
// risen when the point nearer 0 is worse, changed otherwise; no
// evaluation when the point is x itself, and none that counts when it
// fails or errs.
TEST(ProbeAlongVariable, OneEvaluationSaysWhatChanged) {
  const auto quadratic = [](double a) {
    return esttest::Constraint(
        2,
        [a](const trVector& x) {
          return 1000.0 + a * (x[1] - 5.0) * (x[1] - 5.0);
        },
        [](const trVector&) { return trVector(2, 0.0); });
  };
  const trVector x = {0.0, 5.0};
  qelError* err = NULL;
  const struct {
    double a, to;
    Finding found;
  } cases[] = {
      {0.0, 10.0, Finding::Unchanged},
      {1e-11, 0.0, Finding::Unchanged},  // 2.5e-10: rounding
      {1e-9, 0.0, Finding::Risen},       // 2.5e-8
      {1e-9, 10.0, Finding::Changed},    // worse, but away from 0
      {-1.0, 0.0, Finding::Changed},     // better toward 0
      {1.0, 5.0, Finding::Unknown},      // nowhere to go
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " to " << c.to);
    esttest::Constraint f = quadratic(c.a);
    EXPECT_EQ(c.found,
              qelProbeAlongVariable::probe(f, x, 1, c.to, 1000.0, err));
    EXPECT_EQ(NULL, err);
  }
  class Failing : public esttest::FunctionBase {
   public:
    explicit Failing(bool error) : FunctionBase(2), withError(error) {}
    qelReal getFunction(trVector*, qelBoolean* success, qelError*& e) override {
      if (withError) {
        e = new qelErrMiscError("cannot evaluate");
      } else {
        *success = qelFALSE;
      }
      return 0.0;
    }
    trVector* getGradient(trVector*, trVector* g, qelBoolean* success,
                          qelError*&) override {
      *success = qelFALSE;
      return g;
    }
    trHessian* computeHessian(trVector*, trHessian&, qelBoolean* success,
                              qelError*&) override {
      *success = qelFALSE;
      return NULL;
    }
    bool withError;
  };
  Failing numerical(false);
  EXPECT_EQ(Finding::Unknown,
            qelProbeAlongVariable::probe(numerical, x, 1, 0.0, 1000.0, err));
  EXPECT_EQ(NULL, err);
  Failing error(true);
  EXPECT_EQ(Finding::Unknown,
            qelProbeAlongVariable::probe(error, x, 1, 0.0, 1000.0, err));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: cannot evaluate", err->describe());
  delete err;
}

// The minimised function f = 1000 - x0 (x1 - 1) + x0^2 at x0 = 0, its
// lower bound in [0, 1] (an alpha at 0), and x1 = 0.8 in [lo, hi] (the
// coefficient of a nest that x0 leaves with one alternative: no effect at
// the point). Moved alone, x0 lowers the log-likelihood (x1 - 1 < 0), and
// x1 alone changes nothing; together, with x0 at its box's width times
// 10^-k and x1 on a grid of nine across its box, the log-likelihood is
// highest at x0 = 0.1, x1 = hi: higher by 0.1 (hi - 1) - 0.01 (0.89 for
// hi = 10). The first step read it, and x1's highest point is the end of
// its box: neither parabola of the refinement has the points it needs,
// and the rise stays the grid's. Where the box of x1 leaves it below 1,
// nothing is higher.
TEST(ProbeAlongVariable, APartnerOnItsBoundSwitchesAVariablesEffectOn) {
  const struct {
    double hi;
    bool risen;
    double rise;
  } cases[] = {{10.0, true, 0.89}, {0.9, false, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hi);
    const esttest::Constraint::Value value = [](const trVector& x) {
      return 1000.0 - x[0] * (x[1] - 1.0) + x[0] * x[0];
    };
    const esttest::Constraint::Gradient none = [](const trVector&) {
      return trVector(2, 0.0);
    };
    esttest::Constraint g(2, value, none);
    const trVector x = {0.0, 0.8};
    const trVector lower = {0.0, 0.5};
    const trVector upper = {1.0, c.hi};
    std::vector<qelProbeAlongVariable::Rise> risen;
    qelError* err = NULL;
    ASSERT_TRUE(qelProbeAlongVariable::probeReachesWithPartners(
        g, x, lower, upper, 1000.0, {1}, {0}, {-1}, &risen, err));
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(c.risen ? 1u : 0u, risen.size());
    if (!c.risen) continue;
    EXPECT_EQ(1u, risen[0].variable);
    EXPECT_EQ(0u, risen[0].partner);
    EXPECT_NEAR(c.rise, risen[0].rise, 1e-9);
    EXPECT_DOUBLE_EQ(c.hi, risen[0].at);
    EXPECT_DOUBLE_EQ(0.1, risen[0].partnerAt);
  }
}

// The same partner x0 beside x1 and x2 tied by x1 + x2 = 10.8 (x2 at 10,
// in [0.5, 10.3]). f = 1000 - x0 (x1 - 1) + x0^2 + x0 (x1 + x2 - 10.8) is
// 1000 - x0 (x1 - 1) + x0^2 on the equality: x1 moves with x2 (x2 =
// 10.8 - x1), over [0.5, 10] where x2 stays in its box, and the rise is
// the one above, at x1 = 10 with x2 at 0.8, both held there. Off the
// equality x1 has no effect: f = 1000 + x0^2 - x0 (9.8 - x2) whatever x1
// is. With the term x0 (x1 - 1) dropped and the last one's sign turned
// (g), nothing
// rises within the equality, where x1 moved alone would raise the values
// by 0.1 (10 - 0.8) - 0.01 = 0.91.
namespace {

// 1000 - c x0 (x1 - 1) + x0^2 + s x0 (x1 + x2 - 10.8), and no gradient.
esttest::Constraint::Value tiedValue(double c, double s) {
  return [c, s](const trVector& x) {
    return 1000.0 - c * x[0] * (x[1] - 1.0) + x[0] * x[0] +
           s * x[0] * (x[1] + x[2] - 10.8);
  };
}

// 1000 - x0 q(x1) + 30 x0^2, q(x1) = 1 - (x1 - 3)^2.
esttest::Constraint::Value parabolas() {
  return [](const trVector& x) {
    const double q = 1.0 - (x[1] - 3.0) * (x[1] - 3.0);
    return 1000.0 - x[0] * q + 30.0 * x[0] * x[0];
  };
}

esttest::Constraint::Gradient noGradient(unsigned long n) {
  return [n](const trVector&) { return trVector(n, 0.0); };
}

}  // namespace

TEST(ProbeAlongVariable, ACandidateTiedByAnEqualityMovesWithinIt) {
  esttest::Constraint f(3, tiedValue(1.0, 1.0), noGradient(3));
  esttest::Constraint g(3, tiedValue(0.0, -1.0), noGradient(3));
  const trVector x = {0.0, 0.8, 10.0};
  const trVector lower = {0.0, 0.5, 0.5};
  const trVector upper = {1.0, 10.0, 10.3};
  qelEqualityMoves moves;
  moves.addLinear({0.0, 1.0, 1.0}, 10.8);
  qelError* err = NULL;
  std::vector<qelProbeAlongVariable::Rise> risen;
  ASSERT_TRUE(qelProbeAlongVariable::probeReachesWithPartners(
      f, x, lower, upper, 1000.0, {1}, {0}, {-1}, &risen, err, &moves));
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(1u, risen.size());
  EXPECT_EQ(1u, risen[0].variable);
  EXPECT_EQ(0u, risen[0].partner);
  EXPECT_NEAR(0.89, risen[0].rise, 1e-9);
  EXPECT_DOUBLE_EQ(10.0, risen[0].at);
  ASSERT_EQ(1u, risen[0].others.size());
  EXPECT_EQ(2u, risen[0].others[0]);
  EXPECT_NEAR(0.8, risen[0].othersAt[0], 1e-12);
  risen.clear();
  ASSERT_TRUE(qelProbeAlongVariable::probeReachesWithPartners(
      g, x, lower, upper, 1000.0, {1}, {0}, {-1}, &risen, err, &moves));
  EXPECT_TRUE(risen.empty());
  ASSERT_TRUE(qelProbeAlongVariable::probeReachesWithPartners(
      g, x, lower, upper, 1000.0, {1}, {0}, {-1}, &risen, err));
  EXPECT_EQ(1u, risen.size());
}

// f = 1000 - x0 q(x1) + 30 x0^2, q(x1) = 1 - (x1 - 3)^2, x0 on its bound 0
// in [0, 1], x1 = 0.8 in [0.5, 10]. At x0 = 0.1 nothing rises (0.1 q - 0.3
// is -0.2 at most); at 0.01 the grid's highest point is x1 = 2.875
// (q = 0.984375, a rise of 0.00684375), between 1.6875 and 4.0625. Both
// profiles are parabolas: the candidate's vertex is x1 = 3, the partner's
// (through its bound, 0.01 and 0.1) t = q / 60 = 0.01640625, where the
// rise is t - 30 t^2 = 0.008331298828125, read with one value more.
TEST(ProbeAlongVariable, TheRiseIsRefinedAtTheVerticesOfItsGridsParabolas) {
  esttest::Constraint f(2, parabolas(), noGradient(2));
  std::vector<qelProbeAlongVariable::Rise> risen;
  qelError* err = NULL;
  ASSERT_TRUE(qelProbeAlongVariable::probeReachesWithPartners(
      f, {0.0, 0.8}, {0.0, 0.5}, {1.0, 10.0}, 1000.0, {1}, {0}, {-1}, &risen,
      err));
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(1u, risen.size());
  // The vertices from values of 1000 rounded to 1e-13.
  EXPECT_NEAR(3.0, risen[0].at, 1e-9);
  EXPECT_NEAR(0.01640625, risen[0].partnerAt, 1e-9);
  EXPECT_NEAR(0.008331298828125, risen[0].rise, 1e-12);
}
