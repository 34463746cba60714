// The directions along which a decomposed symmetric matrix curves upward,
// against matrices built from known eigenvalues: the sign that a singular
// value decomposition hides (u = -v), two eigenvalues c and -c whose
// singular vectors may be any rotation of their plane, what lies within
// the rounding, and the variables taken in the variables' units; the
// variable that carries most of a direction; and the rise of a function
// along a direction against the closed form of a quartic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelSvd.h"
#include "qelUpwardCurvature.h"

namespace {

// Q diag(values) Q', Q the rotation by `angle` in the plane (0, 1)
// followed by the rotation by `angle` / 3 in the plane (1, 2) and, in a
// larger order, by `angle` / (i + 2) in each plane (i, i + 1) after.
qelMyMatrix withEigenvalues(const std::vector<double>& values, double angle) {
  const unsigned long n = values.size();
  std::vector<std::vector<double> > q(n, std::vector<double>(n, 0.0));
  for (unsigned long i = 0; i < n; ++i) q[i][i] = 1.0;
  const auto rotate = [&](unsigned long a, unsigned long b, double t) {
    for (unsigned long i = 0; i < n; ++i) {
      const double qa = q[i][a];
      const double qb = q[i][b];
      q[i][a] = std::cos(t) * qa - std::sin(t) * qb;
      q[i][b] = std::sin(t) * qa + std::cos(t) * qb;
    }
  };
  rotate(0, 1, angle);
  if (n > 2) rotate(1, 2, angle / 3.0);
  for (unsigned long i = 2; i + 1 < n; ++i) {
    rotate(i, i + 1, angle / (i + 2.0));
  }
  qelMyMatrix m(n, n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      for (unsigned long k = 0; k < n; ++k) {
        m.rowPtr[i][j] += q[i][k] * values[k] * q[j][k];
      }
    }
  }
  return m;
}

// The signed curvatures found, each checked against the full product
// v' P v along its vector, to 1e-12 of the largest eigenvalue in size.
std::vector<double> signedCurvatures(const qelMyMatrix& p,
                                     std::vector<double> rounding,
                                     double largest = 1.0) {
  qelMyMatrix decomposed = p;
  qelSvd svd(&decomposed);
  qelError* err = NULL;
  svd.computeSvd(err);
  EXPECT_EQ(nullptr, err);
  rounding.resize(p.nRows, rounding.empty() ? 0.0 : rounding.back());
  const std::vector<qelUpwardCurvature::Curvature> all =
      qelUpwardCurvature::curvatures(p, *svd.getU(), *svd.getV(),
                                     *svd.getSingularValues(), rounding,
                                     std::vector<bool>(p.nRows, false));
  std::vector<double> values;
  for (const auto& c : all) {
    values.push_back(c.value);
    // Each is a unit vector along which the matrix has that curvature.
    double length = 0.0;
    double q = 0.0;
    for (unsigned long i = 0; i < p.nRows; ++i) {
      length += c.vector[i] * c.vector[i];
      for (unsigned long j = 0; j < p.nCols; ++j) {
        q += c.vector[i] * p.rowPtr[i][j] * c.vector[j];
      }
    }
    EXPECT_NEAR(1.0, length, 1e-12);
    EXPECT_NEAR(c.value, q, 1e-12 * std::max(largest, std::fabs(q)));
  }
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

// Each case's eigenvalues, sorted, are the signed curvatures found, each
// that of the full product along its direction: a negative one is told
// from the positive one of the same size, also when the two are equal in
// size (the decomposition's singular vectors then mix them) or just apart
// beyond the decomposition's rounding, beside a zero one, and beside
// eigenvalues a billion times larger.
TEST(UpwardCurvature, CurvaturesKeepTheSignThatTheDecompositionHides) {
  const struct {
    const char* name;
    std::vector<double> eigenvalues;
    double angle;
  } cases[] = {
      {"one upward", {3.0, -1.5, 0.5}, 0.7},
      {"c and -c", {2.0, -2.0, 0.25}, 0.9},
      {"c and -c, 2 x 2", {1.0, -1.0}, 0.3},
      {"every way", {-4.0, 4.0, -4.0}, 1.1},
      {"definite", {5.0, 1.0, 1e-3}, 0.4},
      {"c and -c 1e-7 apart", {1.0, -1.0000001, 0.5}, 0.5},
      {"a zero one", {2.0, 0.0, -1.0}, 0.6},
      {"a billion apart", {1e6, -1e-3, 1.0, 2e-3}, 0.5},
      {"order 8", {3.0, -2.0, 1.5, -1.0, 0.5, -0.25, 0.125, -4.0}, 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> want = c.eigenvalues;
    std::sort(want.begin(), want.end());
    double largest = 0.0;
    for (double e : want) largest = std::max(largest, std::fabs(e));
    const std::vector<double> got = signedCurvatures(
        withEigenvalues(c.eigenvalues, c.angle), {}, largest);
    ASSERT_EQ(want.size(), got.size());
    for (unsigned long k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(want[k], got[k], 1e-12 * largest) << k;
    }
  }
}

// Only what lies beyond the rounding curves upward, the most upward
// first; over the variables it is Z c in the equilibrated units and D Z c
// in theirs, with the curvature along that direction of theirs.
TEST(UpwardCurvature, UpwardDirectionsLieBeyondTheirRounding) {
  const qelMyMatrix p = withEigenvalues({2.0, -1.0, -1e-9, -0.25}, 0.6);
  qelMyMatrix decomposed = p;
  qelSvd svd(&decomposed);
  qelError* err = NULL;
  svd.computeSvd(err);
  ASSERT_EQ(nullptr, err);
  const std::vector<qelReal> rounding(4, 1e-10);
  // The free variables 0, 2, 3 and 5 of six, with the scales D.
  const std::vector<unsigned long> free = {0, 2, 3, 5};
  const qelVariables scales = {1.0, 10.0, 0.5, 2.0};
  qelUpwardCurvature::Over over{&free, nullptr, &scales, 6};
  const std::vector<qelUpwardCurvature::Direction> up =
      qelUpwardCurvature::upward(
          qelUpwardCurvature::curvatures(p, *svd.getU(), *svd.getV(),
                                         *svd.getSingularValues(), rounding,
                                         std::vector<bool>(4, false)),
          50.0, over);
  ASSERT_EQ(2u, up.size());
  EXPECT_NEAR(-1.0, up[0].curvature, 1e-12);
  EXPECT_NEAR(-0.25, up[1].curvature, 1e-12);
  for (const auto& d : up) {
    EXPECT_EQ(0.0, d.equilibrated[1]);
    EXPECT_EQ(0.0, d.units[4]);
    // The units' direction is D times the equilibrated one, of length 1,
    // and d' H d along it, H = D^-1 P D^-1, is its curvature.
    double length = 0.0;
    for (unsigned long a = 0; a < free.size(); ++a) {
      const double e = d.equilibrated[free[a]] * scales[a];
      length += e * e;
    }
    length = std::sqrt(length);
    double q = 0.0;
    for (unsigned long a = 0; a < free.size(); ++a) {
      EXPECT_NEAR(d.equilibrated[free[a]] * scales[a] / length,
                  d.units[free[a]], 1e-12);
      for (unsigned long b = 0; b < free.size(); ++b) {
        q += d.units[free[a]] / scales[a] * p.rowPtr[a][b] *
             d.units[free[b]] / scales[b];
      }
    }
    EXPECT_NEAR(q, d.alongUnits, 1e-12 * std::fabs(q));
  }
}

// The variable of the largest component in the equilibrated units,
// whatever the units' direction says; none for a direction of zeros. Two
// components that only the rounding tells apart (the mass points of two
// merged classes moving apart, 1/sqrt(2) each) name the first, whichever
// the rounding made the larger, and a component a little more than that
// larger names its own.
TEST(UpwardCurvature, TheVariableHeldCarriesMostOfTheDirection) {
  const std::vector<unsigned long> free = {1, 3, 4};
  qelUpwardCurvature::Direction d;
  d.equilibrated = {0.0, 0.3, 0.0, -0.8, 0.52};
  d.units = {0.0, 0.99, 0.0, -0.01, 0.1};
  EXPECT_EQ(1u, qelUpwardCurvature::heldAlong(d, free));
  const double half = std::sqrt(0.5);
  for (const double e : {-1e-9, 1e-9, 0.0}) {
    d.equilibrated = {0.0, half - e, 0.0, -half - e, 1e-3};
    EXPECT_EQ(0u, qelUpwardCurvature::heldAlong(d, free)) << e;
  }
  d.equilibrated = {0.0, half, 0.0, -half * (1.0 + 1e-3), 1e-3};
  EXPECT_EQ(1u, qelUpwardCurvature::heldAlong(d, free));
  d.equilibrated.assign(5, 0.0);
  EXPECT_EQ(free.size(), qelUpwardCurvature::heldAlong(d, free));
}

// A combination is said to be of its components of a tenth of its
// largest or more; the combination along which the point is not a maximum
// also holds each variable taken out (one that a later inversion, with
// the first held, found along a direction of its own), so that no variable
// named beside it lies outside it.
TEST(UpwardCurvature, TheCombinationNamedHoldsEachVariableTakenOut) {
  const std::vector<qelVariables> first = {{0.9, -0.5, 0.0, 0.05, 0.12}};
  EXPECT_EQ((std::vector<unsigned long>{0, 1, 4}),
            qelUpwardCurvature::variablesOf(first, 0.1));
  const struct {
    const char* name;
    std::vector<unsigned long> takenOut;
    std::vector<unsigned long> named;
  } cases[] = {
      {"taken out along it", {0}, {0, 1, 4}},
      {"a second outside it", {0, 3}, {0, 1, 3, 4}},
      {"none", {}, {0, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.named,
              qelUpwardCurvature::combinationOf(first, c.takenOut, 0.1));
  }
  EXPECT_EQ((std::vector<unsigned long>{2, 3}),
            qelUpwardCurvature::combinationOf({}, {3, 2}, 0.1));
}

namespace {

// f(x) = F + c t^2 / 2 + a t^4 along t = x0 (c < 0, a > 0), plus x1^2:
// along (1, 0) the minimised function is lowest at t* = sqrt(-c / 4a), by
// c^2 / 16a, and back at F at sqrt(-2c / a).
struct Saddle {
  double F = 2000.0, c = -2.0, a = 50.0;
  // A slope and a cubic term, which make the two sides differ.
  double g = 0.0, b = 0.0;
  int calls = 0;
  double along(double t) const {
    return F + g * t + c * t * t / 2.0 + b * t * t * t + a * t * t * t * t;
  }
  qelCurvatureAlongDirection::Value value() {
    return [this](trVector& x, qelReal* f, qelError*&) {
      ++calls;
      *f = along(x[0]) + x[1] * x[1];
      return true;
    };
  }
  double largestRise() const { return c * c / (16.0 * a); }
};

// The search that the rise's reading stands for, step by step: on each
// side, from the step at which the curvature alone makes a rise of 1e5
// units of the last place of F, doubled until the function is back above
// F or the box ends; the largest rise, the first read where two are
// equal, and the steps read.
struct Scan {
  double rise = 0.0, at = 0.0;
  int values = 0;
};
Scan scanOf(const Saddle& s, double lower, double upper) {
  Scan best;
  const double first =
      std::sqrt(2.0 * 1e5 * qelEPSILON * std::fabs(s.F) / -s.c);
  for (const double sign : {1.0, -1.0}) {
    const double room = sign > 0.0 ? upper : -lower;
    double t = std::min(first, room);
    for (int k = 0; k < 40 && t > 0.0; ++k, t *= 2.0) {
      const double step = std::min(t, room);
      ++best.values;
      const double rise = s.F - s.along(sign * step);
      if (rise > best.rise) {
        best.rise = rise;
        best.at = sign * step;
      }
      if (!(rise > 0.0) || step >= room) break;
    }
  }
  return best;
}

qelUpwardCurvature::Rise riseOf(Saddle& s, double x0, double lower,
                                double upper, double curvature) {
  const trVector x = {x0, 0.0};
  qelError* err = NULL;
  trVector at = x;
  qelReal fx = 0.0;
  s.value()(at, &fx, err);
  const qelUpwardCurvature::Rise r = qelUpwardCurvature::riseAlong(
      s.value(), x, fx, {1.0, 0.0}, {lower, -10.0}, {upper, 10.0}, curvature,
      err);
  EXPECT_EQ(nullptr, err);
  return r;
}

}  // namespace

// Doubling its step from where the curvature alone makes a rise far
// beyond rounding, the search reads at least 0.6 of the largest rise
// (a step within a factor of 2 of t*), never more, on the side the box
// leaves; within rounding, or with no room on either side, none.
TEST(UpwardCurvature, TheRiseAlongADirectionIsReadFromItsValues) {
  {
    SCOPED_TRACE("free");
    Saddle s;
    const qelUpwardCurvature::Rise r = riseOf(s, 0.0, -10.0, 10.0, s.c);
    EXPECT_LE(r.rise, s.largestRise() * (1.0 + 1e-12));
    EXPECT_GE(r.rise, 0.6 * s.largestRise());
    // The rise said is the one at the point said.
    EXPECT_NEAR(-(s.c * r.at * r.at / 2.0 + s.a * std::pow(r.at, 4.0)),
                r.rise, 1e-9);
    EXPECT_LT(s.calls, 80);
  }
  {
    SCOPED_TRACE("a bound at 0.02 above, none below");
    Saddle s;
    const qelUpwardCurvature::Rise r = riseOf(s, 0.0, -10.0, 0.02, s.c);
    EXPECT_LT(r.at, 0.0);
    EXPECT_GE(r.rise, 0.6 * s.largestRise());
  }
  {
    SCOPED_TRACE("bounds at 0.01 on both sides");
    Saddle s;
    const qelUpwardCurvature::Rise r = riseOf(s, 0.0, -0.01, 0.01, s.c);
    // Read at the bound, where the function is below F by
    // -c 1e-4 / 2 - a 1e-8.
    EXPECT_NEAR(-s.c * 1e-4 / 2.0 - s.a * 1e-8, r.rise, 1e-9);
  }
  {
    // A largest rise of 6.25e-12, within 100 times the rounding of
    // F = 2000, 4.5e-11.
    SCOPED_TRACE("within rounding");
    Saddle s;
    s.c = -1e-6;
    s.a = 1e-2;
    EXPECT_EQ(0.0, riseOf(s, 0.0, -10.0, 10.0, s.c).rise);
  }
  {
    SCOPED_TRACE("no room");
    Saddle s;
    EXPECT_EQ(0.0, riseOf(s, 0.0, 0.0, 0.0, s.c).rise);
  }
}

// The reading passes over the steps where the rises keep the square law of
// the curvature and, where the other side reads as this one mirrored,
// over that side's steps between its first and those around the rise: its
// rise and the point of it are those of the search step by step, from
// fewer values, whether the two sides read alike or not.
TEST(UpwardCurvature, TheRiseIsTheLargestOfTheStepsReadOneByOne) {
  struct Case {
    const char* name;
    double g, b, lower, upper;
    bool fewer;  // fewer values than the search step by step
  };
  const Case cases[] = {
      {"two sides alike", 0.0, 0.0, -10.0, 10.0, true},
      {"a slope that decides the first steps", 1e-3, 0.0, -10.0, 10.0,
       false},
      {"a cubic term, higher on the far side", 0.0, 0.5, -10.0, 10.0, true},
      {"a cubic term, higher on the near side", 0.0, -0.5, -10.0, 10.0,
       true},
      {"a bound at 0.02 above", 0.0, 0.0, -10.0, 0.02, true},
      {"a slope that the first steps feel", 1e-6, 0.0, -10.0, 10.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Saddle s;
    s.g = c.g;
    s.b = c.b;
    const Scan expected = scanOf(s, c.lower, c.upper);
    const qelUpwardCurvature::Rise r = riseOf(s, 0.0, c.lower, c.upper, s.c);
    ASSERT_GT(expected.rise, 0.0);
    EXPECT_EQ(expected.rise, r.rise);
    EXPECT_EQ(expected.at, r.at);
    // The search's values and the three of the rounding where it rose,
    // besides the one at the point that riseOf takes.
    if (c.fewer) {
      EXPECT_LT(s.calls - 1, expected.values + 3);
    } else {
      EXPECT_LE(s.calls - 1, expected.values + 3);
    }
  }
}
