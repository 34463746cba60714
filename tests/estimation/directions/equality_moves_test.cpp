// The moves that keep the equalities (qelEqualityMoves) against hand
// calculations: a variable's move completed by the least change of those
// that the equalities tie to it, its reach in the box, a step kept within
// the box without leaving them, and a point taken onto linear and
// nonlinear equalities.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelEqualityMoves.h"

namespace {

struct Equality {
  trVector a;
  double b;
};

// A constraint x0 + x1 - 1 = 0 whose gradient read gives what `how` says:
// its own, a failure, an error, a NaN or one entry too few.
enum class GradientGives { own, failure, error, nan, short_ };

class ReadConstraint : public esttest::Constraint {
 public:
  explicit ReadConstraint(GradientGives how)
      : esttest::Constraint(
            2, [](const trVector& p) { return p[0] + p[1] - 1.0; },
            [](const trVector&) { return trVector{1.0, 1.0}; }),
        how(how) {}
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*& err) override {
    esttest::Constraint::getGradient(x, g, success, err);
    if (how == GradientGives::failure) *success = qelFALSE;
    if (how == GradientGives::error) err = new qelErrMiscError("unreadable");
    if (how == GradientGives::nan) (*g)[1] = std::nan("");
    if (how == GradientGives::short_) g->resize(1);
    return g;
  }
  GradientGives how;
};

qelEqualityMoves linearMoves(const std::vector<Equality>& equalities,
                             const qelVariables& units = {}) {
  qelEqualityMoves moves;
  for (const Equality& e : equalities) moves.addLinear(e.a, e.b);
  moves.setUnits(units);
  return moves;
}

}  // namespace

// The least change in the units u that keeps A d = 0 with d_i = 1 and the
// fixed variables at 0: y = -D B' (B B')^-1 a_i, which for one equality of
// terms c_j is y_j = -c_i c_j u_j^2 / sum_k c_k^2 u_k^2 over the movable k.
TEST(EqualityMoves, AVariablesMoveTakesThoseTheEqualitiesTieToIt) {
  // The alphas of two alternatives in two nests, tied as the cross-nested
  // case ties them: PT + FT = 1, PP + FP = 1, PT = PP (PT, FT, PP, FP).
  const std::vector<Equality> alphas = {{{1, 1, 0, 0}, 1.0},
                                        {{0, 0, 1, 1}, 1.0},
                                        {{1, 0, -1, 0}, 0.0}};
  const std::vector<Equality> three = {{{1, 1, 1}, 1.0}};
  const std::vector<Equality> two = {{{1, 1, 0}, 1.0}};
  const struct {
    const char* name;
    std::vector<Equality> equalities;
    qelVariables units;
    unsigned long i;
    std::vector<unsigned long> fixed;
    trVector expected;
  } cases[] = {
      {"one free alpha: the other three follow", alphas, {}, 2, {},
       {1, -1, 1, -1}},
      {"three weights: the two others share the move", three, {}, 2, {},
       {-0.5, -0.5, 1}},
      {"three weights, one fixed: the other gives it all", three, {}, 2, {1},
       {-1, 0, 1}},
      {"the share of each as its unit squared", three, {1, 2, 1}, 2, {},
       {-0.2, -0.8, 1}},
      {"a variable that no equality ties moves alone", two, {}, 2, {},
       {0, 0, 1}},
      {"pinned by the fixed one: no move", two, {}, 1, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qelEqualityMoves moves = linearMoves(c.equalities, c.units);
    const trVector d = moves.along(c.i, c.fixed);
    ASSERT_EQ(c.expected.size(), d.size());
    for (unsigned long j = 0; j < d.size(); ++j) {
      EXPECT_NEAR(c.expected[j], d[j], 1e-14) << j;
    }
  }
}

// d = (1, -1) and H = [[4, 1], [1, 9]]: d'Hd = 4 + 9 - 2 = 11, so the unit
// along the move is 1 / sqrt(11), where variable 0 alone has 1 / 2; along
// (0.25, 0.75) + t (1, -1) the box [0, 1]^2 holds t in [-0.25, 0.75].
TEST(EqualityMoves, AMovesUnitAndReachAreThoseAlongIt) {
  qelMyMatrix h(2, 2);
  h.rowPtr[0][0] = 4.0;
  h.rowPtr[0][1] = h.rowPtr[1][0] = 1.0;
  h.rowPtr[1][1] = 9.0;
  EXPECT_NEAR(1.0 / std::sqrt(11.0),
              qelEqualityMoves::unitAlong({1.0, -1.0}, h), 1e-15);
  EXPECT_TRUE(std::isinf(qelEqualityMoves::unitAlong({0.0, 0.0}, h)));
  double from = 0.0;
  double to = 0.0;
  qelEqualityMoves::reach({0.25, 0.75}, {1.0, -1.0}, {0.0, 0.0}, {1.0, 1.0},
                          &from, &to);
  EXPECT_DOUBLE_EQ(-0.25, from);
  EXPECT_DOUBLE_EQ(0.75, to);
}

// x0 + x1 = 1 ties the first two; x2 is free. From (0.9, 0.1, 0.5) the
// step (0.2, -0.2, 0.7) would take x0 to 1.1: the tied part is halved, to
// (1, 0), where the equality holds, and x2 is clipped to its bound 1 as a
// step of one coefficient is. Without a tie the step is clipped alone.
TEST(EqualityMoves, AStepThatLeavesTheBoxIsShortenedWithinTheEqualities) {
  const trVector lower(3, 0.0);
  const trVector upper(3, 1.0);
  qelError* err = NULL;
  trVector out;
  const qelEqualityMoves tied = linearMoves({{{1, 1, 0}, 1.0}});
  ASSERT_TRUE(tied.stepWithinBox({0.9, 0.1, 0.5}, {0.2, -0.2, 0.7}, {},
                                 lower, upper, &out, err));
  ASSERT_EQ(NULL, err);
  EXPECT_NEAR(1.0, out[0], 1e-15);
  EXPECT_NEAR(0.0, out[1], 1e-15);
  EXPECT_DOUBLE_EQ(1.0, out[2]);
  const qelEqualityMoves none;
  ASSERT_TRUE(none.stepWithinBox({0.9, 0.1, 0.5}, {0.2, -0.2, 0.7}, {}, lower,
                                 upper, &out, err));
  EXPECT_DOUBLE_EQ(1.0, out[0]);
  EXPECT_NEAR(0.0, out[1], 1e-15);
  EXPECT_DOUBLE_EQ(1.0, out[2]);
}

// W1 + W2 = 1 with W1 held at its bound 1 and W2 left at 4.4e-4: W2 goes
// to 0. Both held, no point meets it. x0 x1 = 2 from (1, 1.5) with x0
// held: x1 = 2; with neither held, Gauss-Newton steps of the least change
// reach the curve (x0 x1 = 2 within the tolerance).
TEST(EqualityMoves, APointIsTakenOntoTheEqualitiesWithTheHeldOnesStill) {
  const trVector lower(2, 0.0);
  const trVector upper(2, 10.0);
  qelError* err = NULL;
  const qelEqualityMoves weights = linearMoves({{{1, 1}, 1.0}});
  trVector x = {1.0, 4.4e-4};
  EXPECT_FALSE(weights.meets(x, nullptr, err));
  ASSERT_TRUE(weights.meet(&x, {0}, lower, upper, err));
  EXPECT_DOUBLE_EQ(1.0, x[0]);
  EXPECT_NEAR(0.0, x[1], 1e-15);
  x = {1.0, 4.4e-4};
  EXPECT_FALSE(weights.meet(&x, {0, 1}, lower, upper, err));
  ASSERT_EQ(NULL, err);

  esttest::Constraint product(
      2, [](const trVector& p) { return p[0] * p[1] - 2.0; },
      [](const trVector& p) { return trVector{p[1], p[0]}; });
  qelEqualityMoves curve;
  trVector y = {1.0, 1.5};
  ASSERT_TRUE(curve.addNonLinear(&product, y, err));
  ASSERT_TRUE(curve.meet(&y, {0}, lower, upper, err));
  EXPECT_DOUBLE_EQ(1.0, y[0]);
  EXPECT_NEAR(2.0, y[1], 1e-11);
  y = {1.0, 1.5};
  ASSERT_TRUE(curve.meet(&y, {}, lower, upper, err));
  EXPECT_NEAR(2.0, y[0] * y[1], 1e-11);
  EXPECT_TRUE(curve.meets(y, nullptr, err));
  ASSERT_EQ(NULL, err);
}

// Whether a point on the equalities within the box holds variables at
// given values, from the fixture of two constants tied by x0 + x1 = 0 at
// (-0.5, 0.5), x1 >= 0.5 and x0 <= -0.4996: x1 at 0.5 leaves x0 at -0.5;
// x0 at -0.4996 needs x1 at 0.4996, below its box. Two equalities pin
// both; a third variable in another equality is free of them; the ratio
// x0 / x1 = -1 holds x0 at -0.4996 with x1 at 0.4996 where x1's box allows.
TEST(EqualityMoves, ABoundIsReachedWhereAPointOnTheEqualitiesHoldsIt) {
  const trVector x = {-0.5, 0.5, 2.0};
  const trVector lower = {-10.0, 0.5, -10.0};
  const trVector upper = {-0.4996, 10.0, 10.0};
  const trVector wide = {-10.0, 0.4, -10.0};
  esttest::Constraint ratio(
      3, [](const trVector& p) { return p[0] / p[1] + 1.0; },
      [](const trVector& p) {
        return trVector{1.0 / p[1], -p[0] / (p[1] * p[1]), 0.0};
      });
  qelError* err = NULL;
  qelEqualityMoves curve;
  ASSERT_TRUE(curve.addNonLinear(&ratio, x, err));
  const qelEqualityMoves tied = linearMoves({{{1, 1, 0}, 0.0}});
  const qelEqualityMoves pinned =
      linearMoves({{{1, 1, 0}, 0.0}, {{-1, 1, 0}, 1.0}});
  const struct {
    const char* name;
    const qelEqualityMoves* moves;
    std::vector<std::pair<unsigned long, qelReal>> at;
    const trVector* lower;
    bool reached;
  } cases[] = {
      {"x1 on its bound, x0 following", &tied, {{1, 0.5}}, &lower, true},
      {"x0 on its bound, x1 out of its box", &tied, {{0, -0.4996}}, &lower,
       false},
      {"x0 on its bound, x1's box wider", &tied, {{0, -0.4996}}, &wide, true},
      {"both on their bounds", &tied, {{0, -0.4996}, {1, 0.5}}, &wide, false},
      {"pinned by two equalities", &pinned, {{1, 0.5004}}, &wide, false},
      {"in no equality", &tied, {{2, 10.0}}, &lower, true},
      {"the ratio, x1 on its bound", &curve, {{1, 0.5}}, &lower, true},
      {"the ratio, x0 on its bound", &curve, {{0, -0.4996}}, &lower, false},
      {"the ratio, x1's box wider", &curve, {{0, -0.4996}}, &wide, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reached, c.moves->reaches(x, c.at, *c.lower, upper, err));
    ASSERT_EQ(NULL, err);
  }
}

// A constraint's gradient that cannot be had: taking the constraint in
// fails with the reason in err, a message of its own where the constraint
// gives no error; a point's test against one already taken in (its gradient
// read again there) fails quietly where the gradient is not had or not
// finite, and an error of the constraint stays in err.
TEST(EqualityMoves, AGradientThatCannotBeHadFailsTheConstraint) {
  const trVector x = {0.25, 0.75};
  const struct {
    const char* name;
    GradientGives how;
    bool taken;
    const char* message;
    bool met;
    bool errorAtPoint;
  } cases[] = {
      {"its own", GradientGives::own, true, "", true, false},
      {"a failure", GradientGives::failure, false,
       "Error in constraint gradient computation", false, false},
      {"an error", GradientGives::error, false, "unreadable", false, true},
      {"a NaN", GradientGives::nan, true, "", false, false},
      {"one entry too few", GradientGives::short_, false,
       "The gradient of a nonlinear constraint has 1 entries and not 2", true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadConstraint h(c.how);
    qelError* err = NULL;
    qelEqualityMoves moves;
    EXPECT_EQ(c.taken, moves.addNonLinear(&h, x, err));
    const std::string text = err == NULL ? "" : err->describe();
    EXPECT_NE(std::string::npos, text.find(c.message)) << text;
    EXPECT_EQ(c.taken, err == NULL);
    delete err;
    err = NULL;
    // The point's test, the constraint taken in with its own gradient.
    ReadConstraint own(GradientGives::own);
    ASSERT_TRUE(moves.addNonLinear(&own, x, err));
    own.how = c.how;
    qelReal miss = 0.0;
    EXPECT_EQ(c.met, moves.meets(x, &miss, err));
    EXPECT_EQ(c.errorAtPoint, err != NULL);
    if (!c.met) {
      EXPECT_TRUE(std::isinf(miss));
    }
    delete err;
  }
}
