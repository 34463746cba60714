// The start brought onto the equalities, linear and nonlinear, that it
// misses by the rounding of single precision (qelStartOnEqualities).

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "qelEqualityFunction.h"
#include "qelStartOnEqualities.h"

namespace {

typedef std::vector<std::pair<trVector, double> > Equalities;

double single(double x) { return static_cast<float>(x); }

double sum(const trVector& a, const trVector& x) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * x[i];
  return s;
}

// W1 + W2 = 1 at the values that the .res of examples/latentclass holds in
// single precision, written in two units of W1 (W1 itself, and
// B = W1 / 1024 with the equality 1024 B + W2 = 1, whose single precision
// rounds alike). The point nearest the
// start in relative terms has, for one equality, the closed form
// (y_i - x_i) / x_i = -t_i r / sum_j t_j^2, t_i = a_i x_i its terms and r
// the miss: the same relative moves in both units.
TEST(StartOnEqualities, AMissOfRoundingIsMovedOntoTheEquality) {
  const double w1 = single(0.6021132);
  const double w2 = single(0.39788684);
  ASSERT_NEAR(2.98e-8, w1 + w2 - 1.0, 1e-10);
  trVector moves[2];
  const double scales[] = {1.0, 1.0 / 1024.0};
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(scales[u]);
    const trVector a = {1.0 / scales[u], 1.0};
    const trVector x = {single(w1 * scales[u]), w2};
    const double r = sum(a, x) - 1.0;
    const double squares = a[0] * x[0] * a[0] * x[0] + x[1] * x[1];
    const qelStartOnEqualities start(x, {{a, 1.0}}, {0.0, 0.0},
                                     {1.0 / scales[u], 1.0});
    ASSERT_TRUE(start.isMoved());
    const trVector& y = start.getPoint();
    EXPECT_NEAR(1.0, sum(a, y), 4e-16);
    for (int i = 0; i < 2; ++i) {
      moves[u].push_back((y[i] - x[i]) / x[i]);
      EXPECT_NEAR(-a[i] * x[i] * r / squares, moves[u][i], 1e-15);
    }
    ASSERT_EQ(1u, start.getRoundingMisses().size());
    EXPECT_EQ(0u, start.getRoundingMisses()[0].first);
    EXPECT_DOUBLE_EQ(r, start.getRoundingMisses()[0].second);
  }
  EXPECT_NEAR(moves[0][0], moves[1][0], 1e-15);
  EXPECT_NEAR(moves[0][1], moves[1][1], 1e-15);
}

TEST(StartOnEqualities, LeavesAStartThatItCannotOrNeedNotMove) {
  const trVector unit = {1.0, 1.0, 1.0};
  const trVector lower = {0.0, 0.0, 0.0};
  const trVector upper = {1.0, 1.0, 1.0};
  const struct {
    const char* name;
    trVector x;
    Equalities equalities;
    trVector lower;
    trVector upper;
    bool moved;
  } cases[] = {
      {"met", {0.5, 0.25, 0.25}, {{unit, 1.0}}, lower, upper, false},
      {"a miss of its own", {0.5, 0.25, 0.2500003}, {{unit, 1.0}}, lower,
       upper, false},
      // The move, 1.1e-7, would take the first value beyond its upper
      // bound, 6e-8 away.
      {"toward a bound", {1.0 - std::ldexp(1.0, -24), -5e-8, 0.0},
       {{unit, 1.0}}, {-1.0, -1.0, -1.0}, upper, false},
      // Values on a bound and at 0 stay: nothing else moves.
      {"on bounds", {0.5, 0.0, single(0.5 + 2e-8)}, {{unit, 1.0}},
       lower, {0.5, 1.0, single(0.5 + 2e-8)}, false},
      {"one value on its bound", {0.5, single(0.3), single(0.2)},
       {{unit, 1.0}}, lower, {0.5, 1.0, 1.0}, true},
      // Two equalities, one met exactly (nest coefficients held equal).
      {"two equalities", {single(0.6), single(0.2), single(0.2)},
       {{unit, 1.0}, {{0.0, 1.0, -1.0}, 0.0}}, lower, upper, true},
      // The same equality twice: no nearest point can be found.
      {"dependent", {single(0.6), single(0.3), single(0.1)},
       {{unit, 1.0}, {unit, 1.0}}, lower, upper, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qelStartOnEqualities start(c.x, c.equalities, c.lower, c.upper);
    EXPECT_EQ(c.moved, start.isMoved());
    const trVector& y = start.getPoint();
    if (!c.moved) {
      EXPECT_EQ(c.x, y);
      continue;
    }
    for (const auto& e : c.equalities) {
      EXPECT_NEAR(e.second, sum(e.first, y), 4e-16);
    }
    for (size_t i = 0; i < y.size(); ++i) {
      EXPECT_GE(y[i], c.lower[i]);
      EXPECT_LE(y[i], c.upper[i]);
      if (c.x[i] == c.upper[i]) {
        EXPECT_EQ(c.x[i], y[i]);
      }
    }
  }
}

// B_TIME = 0.5 B_COST^2 at the values that the .res of the logit example
// under it holds in single precision, off it by 7e-11, alone and beside
// W1 + W2 = 1 off by 3e-8. For the nonlinear one alone, the point nearest
// the start in relative terms has, to the second order of the miss, the
// closed form of a linear one with its gradient g: (y_i - x_i) / x_i =
// -t_i h / sum_j t_j^2, t_i = g_i x_i. Both are met, the nonlinear one to
// the rounding of its value in double precision.
TEST(StartOnEqualities, ANonLinearMissOfRoundingIsMovedOntoTheEquality) {
  auto parabola = [](const trVector& x, double* value, trVector* gradient) {
    *value = x[0] - 0.5 * x[1] * x[1];
    if (gradient != nullptr) {
      *gradient = trVector(x.size(), 0.0);
      (*gradient)[0] = 1.0;
      (*gradient)[1] = -x[1];
    }
    return true;
  };
  const double cost = single(-0.0523073313);
  const double time = single(0.5 * cost * cost);
  {
    SCOPED_TRACE("alone");
    const trVector x = {time, cost};
    double h = 0.0;
    parabola(x, &h, nullptr);
    ASSERT_NE(0.0, h);
    const qelStartOnEqualities start(x, {}, {parabola}, {-10, -10}, {10, 10});
    ASSERT_TRUE(start.isMoved());
    ASSERT_EQ(1u, start.getNonLinearRoundingMisses().size());
    EXPECT_EQ(h, start.getNonLinearRoundingMisses()[0].second);
    EXPECT_TRUE(start.getRoundingMisses().empty());
    const trVector& y = start.getPoint();
    trVector g;
    double atY = 0.0;
    parabola(y, &atY, &g);
    EXPECT_LE(std::fabs(atY), qelRoundingOfValue(atY, g, y));
    const double t[2] = {x[0], -x[1] * x[1]};
    const double squares = t[0] * t[0] + t[1] * t[1];
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(-t[i] * h / squares, (y[i] - x[i]) / x[i], 1e-15) << i;
    }
  }
  {
    SCOPED_TRACE("beside a weight sum");
    const trVector x = {time, cost, single(0.6021132), single(0.39788684)};
    const qelStartOnEqualities start(x, {{{0, 0, 1, 1}, 1.0}}, {parabola},
                                     {-10, -10, 0, 0}, {10, 10, 1, 1});
    ASSERT_TRUE(start.isMoved());
    EXPECT_EQ(1u, start.getRoundingMisses().size());
    EXPECT_EQ(1u, start.getNonLinearRoundingMisses().size());
    const trVector& y = start.getPoint();
    trVector g;
    double atY = 0.0;
    parabola(y, &atY, &g);
    EXPECT_LE(std::fabs(atY), qelRoundingOfValue(atY, g, y));
    EXPECT_NEAR(1.0, y[2] + y[3], 4e-16);
  }
}

// A ratio, a product and a sum, each at the single-precision values of the
// .res that a run under it writes (the logit example under B_TIME / B_COST
// = 0.1 and B_TIME B_COST = 0.02, the latent class weights under
// W1 + W2 = 1), their constants read in single precision too. Each misses
// its equality by less than 2^-23 sum_i |t_i|, t_i = g_i x_i its terms
// computed by hand: (r, -r) for r = x0 / x1, (x0 x1, x0 x1), (x0, x1). A
// ratio is unchanged when every value moves by the same factor, so its
// terms show only as each value moves alone. Each start is moved, to first
// order by (y_i - x_i) / x_i = -t_i h / sum_j t_j^2; the same start set
// off by twice that rounding by the equality's constant stays.
TEST(StartOnEqualities, ARatioAProductAndASumAreEachJudgedByTheirTerms) {
  typedef double (*Form)(const trVector&, trVector*);
  typedef trVector (*Terms)(const trVector&);
  const struct {
    const char* name;
    Form form;
    Terms terms;
    double constant;
    trVector x;
  } cases[] = {
      {"ratio",
       [](const trVector& x, trVector* g) {
         if (g != nullptr) *g = {1.0 / x[1], -x[0] / (x[1] * x[1])};
         return x[0] / x[1];
       },
       [](const trVector& x) { return trVector{x[0] / x[1], -x[0] / x[1]}; },
       single(0.1), {single(-0.04440236), single(-0.4440236)}},
      {"product",
       [](const trVector& x, trVector* g) {
         if (g != nullptr) *g = {x[1], x[0]};
         return x[0] * x[1];
       },
       [](const trVector& x) { return trVector{x[0] * x[1], x[0] * x[1]}; },
       single(0.02), {single(-0.036024258), single(-0.55518144)}},
      {"sum",
       [](const trVector& x, trVector* g) {
         if (g != nullptr) *g = {1.0, 1.0};
         return x[0] + x[1];
       },
       [](const trVector& x) { return x; },
       1.0, {single(0.6021132), single(0.39788684)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const trVector& x = c.x;
    const trVector t = c.terms(x);
    const double terms = std::fabs(t[0]) + std::fabs(t[1]);
    const double squares = t[0] * t[0] + t[1] * t[1];
    const double h = c.form(x, nullptr) - c.constant;
    ASSERT_NE(0.0, h);
    ASSERT_LE(std::fabs(h), std::ldexp(terms, -23));
    for (const double constant :
         {c.constant, c.form(x, nullptr) - std::ldexp(2.0 * terms, -23)}) {
      const Form form = c.form;
      auto equality = [form, constant](const trVector& at, double* value,
                                       trVector* gradient) {
        *value = form(at, gradient) - constant;
        return true;
      };
      const bool byRounding = constant == c.constant;
      const qelStartOnEqualities start(x, {}, {equality}, {-10, -10},
                                       {10, 10});
      ASSERT_EQ(byRounding, start.isMoved());
      if (!byRounding) {
        EXPECT_EQ(x, start.getPoint());
        EXPECT_TRUE(start.getNonLinearRoundingMisses().empty());
        continue;
      }
      ASSERT_EQ(1u, start.getNonLinearRoundingMisses().size());
      EXPECT_EQ(h, start.getNonLinearRoundingMisses()[0].second);
      const trVector& y = start.getPoint();
      trVector g;
      double atY = 0.0;
      equality(y, &atY, &g);
      EXPECT_LE(std::fabs(atY), qelRoundingOfValue(atY, g, y));
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(-t[i] * h / squares, (y[i] - x[i]) / x[i], 1e-15) << i;
      }
    }
  }
}

// A start that misses the nonlinear equality by more than rounding (the
// ratio B1 / B2 = 1.5 at 0, whose gradient cannot be computed there; a
// time 1e-4 off the parabola), or where it cannot be evaluated, stays as
// it is, with nothing to say; the gradient is not asked for where the
// values show a miss beyond rounding.
TEST(StartOnEqualities, LeavesAStartThatMissesANonLinearEqualityByMore) {
  int gradients = 0;
  auto ratio = [&gradients](const trVector& x, double* value,
                            trVector* gradient) {
    *value = (x[1] == 0.0 ? 0.0 : x[0] / x[1]) - 1.5;
    if (gradient == nullptr) return true;
    ++gradients;
    return x[1] != 0.0;
  };
  auto parabola = [&gradients](const trVector& x, double* value,
                               trVector* gradient) {
    *value = x[0] - 0.5 * x[1] * x[1];
    if (gradient == nullptr) return true;
    ++gradients;
    *gradient = {1.0, -x[1]};
    return true;
  };
  auto undefined = [](const trVector&, double*, trVector*) { return false; };
  const struct {
    const char* name;
    qelEqualityFunction h;
    trVector x;
  } cases[] = {{"ratioAtZero", ratio, {0.0, 0.0}},
               {"aMissOfItsOwn", parabola, {0.00146803, -0.0523073}},
               {"undefined", undefined, {0.5, 0.5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gradients = 0;
    const qelStartOnEqualities start(c.x, {}, {c.h}, {-1, -1}, {1, 1});
    EXPECT_FALSE(start.isMoved());
    EXPECT_EQ(c.x, start.getPoint());
    EXPECT_TRUE(start.getNonLinearRoundingMisses().empty());
    EXPECT_EQ(0, gradients);
  }
}

}  // namespace
