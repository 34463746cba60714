// The search that judges a point (qelRiseSearch) on toy log-likelihoods of
// two or three variables, whose maxima are known in closed form; its
// restarts are qelRestartSteps on the function written here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qelMyMatrix.h"
#include "qelRestartSteps.h"
#include "qelRiseSearch.h"

namespace {

// A log-likelihood and, unless the pointer is null, its gradient.
typedef std::function<double(const trVector& x, trVector* gradient)> LogLike;

// The model of the point `point` of `ll` over the box, every variable free
// and of unit 1; the restarts maximise ll with the held variables kept,
// their first curvature that of -ll at the point (by central differences
// of the gradient), as the run driver's restarts take it. With
// `withGradient` the model knows the gradient at the point.
qelRiseSearch::Model modelOf(const LogLike& ll, const trVector& point,
                             const trVector& lower, const trVector& upper,
                             qelReal rounding, bool withGradient = true) {
  qelRiseSearch::Model m;
  m.point = point;
  trVector g;
  m.logLikelihood = ll(point, &g);
  if (withGradient) m.gradient = g;
  m.lower = lower;
  m.upper = upper;
  m.units.assign(point.size(), 1.0);
  for (unsigned long i = 0; i < point.size(); ++i) m.free.push_back(i);
  m.rounding = rounding;
  m.value = [ll](const trVector& x, qelReal* out) {
    *out = ll(x, nullptr);
    return true;
  };
  const std::vector<unsigned long> all = m.free;
  const std::size_t n = point.size();
  qelMyMatrix hessian(n, n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    const double h = 1e-5;
    trVector up = point;
    trVector down = point;
    up[j] += h;
    down[j] -= h;
    trVector gu;
    trVector gd;
    ll(up, &gu);
    ll(down, &gd);
    for (std::size_t i = 0; i < n; ++i) {
      hessian.rowPtr[i][j] = -(gu[i] - gd[i]) / (2.0 * h);
    }
  }
  m.optimise = [ll, lower, upper, all, hessian](
                   const trVector& x, const std::vector<unsigned long>& held,
                   trVector* end, qelReal* out, qelString* how) {
    qelRestartSteps::Problem p;
    p.lower = lower;
    p.upper = upper;
    for (unsigned long i : all) {
      if (std::find(held.begin(), held.end(), i) == held.end()) {
        p.free.push_back(i);
      }
    }
    p.units.assign(x.size(), 1.0);
    p.curvature = hessian;
    p.evaluate = [ll](const trVector& y, qelReal* f, trVector* g) {
      trVector up;
      *f = -ll(y, g != nullptr ? &up : nullptr);
      if (g != nullptr) {
        g->assign(up.size(), 0.0);
        for (std::size_t i = 0; i < up.size(); ++i) (*g)[i] = -up[i];
      }
      return true;
    };
    qelRestartSteps::Limits limits;
    limits.iterations = 300;
    limits.gradientTolerance = 1e-10;
    const qelRestartSteps::Result r = qelRestartSteps::run(p, x, limits);
    if (r.how == qelRestartSteps::How::Failed) return false;
    *end = r.point;
    *out = -r.value;
    *how = "after " + std::to_string(r.iterations) + " steps";
    return true;
  };
  return m;
}

// -x^2 (x - 2)^2 + d x^2 (3 - x) / 4: strict maxima at 0 (value 0) and at
// 2 (value d), both second derivatives below -7 for 0 <= d <= 0.5.
double twoHumps(double x, double d, double* derivative) {
  if (derivative != nullptr) {
    *derivative = -(2.0 * x * (x - 2.0) * (x - 2.0) + 2.0 * x * x * (x - 2.0)) +
                  d * (6.0 * x - 3.0 * x * x) / 4.0;
  }
  return -x * x * (x - 2.0) * (x - 2.0) + d * x * x * (3.0 - x) / 4.0;
}

// twoHumps(x0) - (x1 - x0)^2 / 10 - (x2 - 1)^2: a maximum at (0, 0, 1), on
// the lower bound 0 of x0, and a higher one d above it at (2, 2, 1). With
// x0 <= 2.2 the start across the box (x0 = 2.2) lies beside the higher
// one, the start a tenth of the box in (0.22) beside the point.
LogLike humpsOfThree(double d) {
  return [d](const trVector& x, trVector* g) {
    double dh = 0.0;
    const double h = twoHumps(x[0], d, &dh);
    const double u = x[1] - x[0];
    if (g != nullptr) *g = {dh + 0.2 * u, -0.2 * u, -2.0 * (x[2] - 1.0)};
    return h - 0.1 * u * u - (x[2] - 1.0) * (x[2] - 1.0);
  };
}

qelRiseSearch::Proposals::Held heldAt(unsigned long i, int side) {
  qelRiseSearch::Proposals::Held h;
  h.variable = i;
  h.side = side;
  return h;
}

}  // namespace

// At a strict maximum in a corner of the box nothing rises, and the bound
// that holds it is read: held where the values fall into the box (by its
// slope where the gradient is known, by a restart without it), without a
// figure where they are flat along it.
TEST(SearchFromAPoint, HeldBoundsAtAStrictMaximumAreRead) {
  struct Case {
    const char* name;
    LogLike ll;
    bool withGradient;
    bool unseen;
    bool falls;
  };
  // -(x0 + 1)^2 - (x1 - 1)^2 over x0 >= 0: the maximum -1 at (0, 1).
  const LogLike falling = [](const trVector& x, trVector* g) {
    if (g != nullptr) *g = {-2.0 * (x[0] + 1.0), -2.0 * (x[1] - 1.0)};
    return -(x[0] + 1.0) * (x[0] + 1.0) - (x[1] - 1.0) * (x[1] - 1.0);
  };
  // -(x1 - 1)^2: x0 does nothing.
  const LogLike flat = [](const trVector& x, trVector* g) {
    if (g != nullptr) *g = {0.0, -2.0 * (x[1] - 1.0)};
    return -(x[1] - 1.0) * (x[1] - 1.0);
  };
  const Case cases[] = {
      {"falls at its slope", falling, true, false, true},
      {"falls by a restart", falling, false, false, true},
      {"flat along it", flat, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qelRiseSearch::Model model = modelOf(
        c.ll, {0.0, 1.0}, {0.0, -4.0}, {4.0, 4.0}, 1e-9, c.withGradient);
    qelRiseSearch::Proposals proposals;
    proposals.held = {heldAt(0, -1)};
    const qelRiseSearch::Outcome out = qelRiseSearch::search(model, proposals);
    EXPECT_FALSE(out.risen);
    EXPECT_TRUE(out.moved.empty());
    ASSERT_EQ(out.falls.size(), 1u);
    const qelRiseSearch::Outcome::Fall& f = out.falls[0];
    EXPECT_EQ(f.variable, 0u);
    EXPECT_EQ(f.side, -1);
    EXPECT_TRUE(f.read);
    EXPECT_EQ(f.unseen, c.unseen);
    EXPECT_EQ(f.falls, c.falls);
  }
}

// A higher maximum beyond the hill from a held bound: the start across the
// box reaches it, the best end is that maximum (2, 2, 1), d above the
// point, and the rise is credited to the bound's variable; x2, proposed
// but left where it was, is not; x1, which follows x0, only where a
// proposed direction joins it to x0. Where the readings find every free
// direction curving downward, the fall from the bound (x0 at 0.22, the
// others re-estimated: twoHumps(0.22) < 0) makes the point a local
// maximum beside the higher one; otherwise it is no maximum.
TEST(SearchFromAPoint, RiseFromAHeldBoundEndsAtTheHigherMaximum) {
  const double d = 0.5;
  const qelRiseSearch::Model model =
      modelOf(humpsOfThree(d), {0.0, 0.0, 1.0}, {0.0, -5.0, -5.0},
              {2.2, 5.0, 5.0}, 1e-9);
  ASSERT_EQ(model.logLikelihood, 0.0);
  struct Case {
    const char* name;
    bool joined;
    bool curvesDownward;
    std::vector<unsigned long> moved;
  };
  const Case cases[] = {
      {"the bound alone", false, false, {0}},
      {"a direction joining x0 and x1", true, false, {0, 1}},
      {"every free direction curving downward", false, true, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelRiseSearch::Model curved = model;
    curved.curvesDownward = c.curvesDownward;
    qelRiseSearch::Proposals proposals;
    proposals.held = {heldAt(0, -1)};
    proposals.coefficients = {2};
    if (c.joined) {
      qelRiseSearch::Proposals::Direction dir;
      dir.along = {1.0, 1.0, 0.0};
      dir.members = {0, 1};
      proposals.directions = {dir};
    }
    const qelRiseSearch::Outcome out = qelRiseSearch::search(curved, proposals);
    ASSERT_TRUE(out.risen);
    EXPECT_EQ(out.localMaximum, c.curvesDownward);
    ASSERT_GE(out.best, 0);
    const qelRiseSearch::End& best = out.ends[out.best];
    EXPECT_EQ(out.starts[out.best].point, (trVector{2.2, 0.0, 1.0}));
    ASSERT_EQ(best.point.size(), 3u);
    EXPECT_NEAR(best.point[0], 2.0, 1e-8);
    EXPECT_NEAR(best.point[1], 2.0, 1e-8);
    EXPECT_NEAR(best.point[2], 1.0, 1e-8);
    EXPECT_NEAR(best.logLikelihood, d, 1e-12);
    EXPECT_NEAR(out.rise, d, 1e-12);
    EXPECT_EQ(out.moved, c.moved);
    if (!c.curvesDownward) {
      EXPECT_TRUE(out.falls.empty());
      continue;
    }
    ASSERT_EQ(out.falls.size(), 1u);
    EXPECT_TRUE(out.falls[0].read);
    EXPECT_TRUE(out.falls[0].falls);
    double dh = 0.0;
    EXPECT_NEAR(out.falls[0].logLikelihood, twoHumps(0.22, d, &dh), 1e-9);
  }
}

// g(p) = -(p^2 - 1)^2 - e (p^3 - 3 p) has its maxima at p = 1 (2 e) and
// p = -1 (-2 e); the log-likelihood g(x0 x1) - (x0^2 - x1^2)^2 / 10 has a
// strict maximum at (1, -1), -2 e, and the higher one 2 e at (1, 1) and
// (-1, -1). From (1, -1), the product's signs mirrored start at the higher
// ones: the search reaches 2 e, and, every free direction curving
// downward there, the point is a local maximum beside it. Without the
// product proposed, nothing is started.
TEST(SearchFromAPoint, MirroredSignsOfAProductReachTheOtherMaximum) {
  const double e = 0.1;
  const LogLike ll = [e](const trVector& x, trVector* g) {
    const double p = x[0] * x[1];
    const double q = x[0] * x[0] - x[1] * x[1];
    const double dg = -4.0 * p * (p * p - 1.0) - 3.0 * e * (p * p - 1.0);
    if (g != nullptr) {
      *g = {dg * x[1] - 0.4 * q * x[0], dg * x[0] + 0.4 * q * x[1]};
    }
    return -(p * p - 1.0) * (p * p - 1.0) - e * (p * p * p - 3.0 * p) -
           0.1 * q * q;
  };
  qelRiseSearch::Model model =
      modelOf(ll, {1.0, -1.0}, {-3.0, -3.0}, {3.0, 3.0}, 1e-9);
  model.curvesDownward = true;
  ASSERT_NEAR(model.logLikelihood, -2.0 * e, 1e-15);
  ASSERT_NEAR(model.gradient[0], 0.0, 1e-15);
  {
    const qelRiseSearch::Outcome out =
        qelRiseSearch::search(model, qelRiseSearch::Proposals());
    EXPECT_FALSE(out.risen);
    EXPECT_TRUE(out.starts.empty());
  }
  qelRiseSearch::Proposals proposals;
  proposals.mirrored = {{0, 1}};
  const qelRiseSearch::Outcome out = qelRiseSearch::search(model, proposals);
  ASSERT_TRUE(out.risen);
  EXPECT_TRUE(out.localMaximum);
  EXPECT_NEAR(out.rise, 4.0 * e, 1e-9);
  const qelRiseSearch::End& best = out.ends[out.best];
  EXPECT_NEAR(best.point[0] * best.point[1], 1.0, 1e-6);
  EXPECT_NEAR(std::fabs(best.point[0]), 1.0, 1e-6);
  // Each mirrored start, x0 alone (-1, -1) and x1 alone (1, 1), is a
  // higher maximum itself; both mirrored, (-1, 1), is the point's twin.
  unsigned mirrored = 0;
  for (std::size_t k = 0; k < out.starts.size(); ++k) {
    if (out.starts[k].how != "signs mirrored") continue;
    ++mirrored;
    const trVector& x = out.starts[k].point;
    const double expected = x[0] * x[1] > 0.0 ? 2.0 * e : -2.0 * e;
    ASSERT_TRUE(out.ends[k].reached);
    EXPECT_NEAR(out.ends[k].logLikelihood, expected, 1e-9);
  }
  EXPECT_EQ(mirrored, 3u);
}

// alpha (x0, held on its bound 0) times mu - 1 (x1, in [1, 10] at 1):
// -(x0 (x1 - 1) - 3)^2 - 5 x0^2. At (0, 1) x1 alone changes nothing (the
// point does not determine it) and x0 alone hardly; the bound moved into
// the box with x1 at each end of its reach and midway is started, and the
// search reaches the box's maximum: x1 on its upper bound 10, where
// -(9 x0 - 3)^2 - 5 x0^2 is highest at x0 = 27/86, -3870/7396.
TEST(SearchFromAPoint, AHeldBoundMovesWithACoefficientThePointLeavesUndetermined) {
  const LogLike ll = [](const trVector& x, trVector* g) {
    const double r = x[0] * (x[1] - 1.0) - 3.0;
    if (g != nullptr) {
      *g = {-2.0 * r * (x[1] - 1.0) - 10.0 * x[0], -2.0 * r * x[0]};
    }
    return -r * r - 5.0 * x[0] * x[0];
  };
  const qelRiseSearch::Model model =
      modelOf(ll, {0.0, 1.0}, {0.0, 1.0}, {1.0, 10.0}, 1e-9);
  qelRiseSearch::Proposals proposals;
  proposals.held = {heldAt(0, -1), heldAt(1, -1)};
  const qelRiseSearch::Outcome out = qelRiseSearch::search(model, proposals);
  EXPECT_EQ(out.undetermined, (std::vector<unsigned long>{1}));
  const auto started = [&out](const trVector& x) {
    return std::any_of(out.starts.begin(), out.starts.end(),
                       [&x](const qelRiseSearch::Start& s) {
                         return std::fabs(s.point[0] - x[0]) < 1e-12 &&
                                std::fabs(s.point[1] - x[1]) < 1e-12;
                       });
  };
  EXPECT_TRUE(started({0.1, 1.0}));
  EXPECT_TRUE(started({0.1, 10.0}));
  EXPECT_TRUE(started({0.1, 5.5}));
  ASSERT_TRUE(out.risen);
  EXPECT_FALSE(out.localMaximum);
  EXPECT_NEAR(out.rise, 9.0 - 3870.0 / 7396.0, 1e-8);
  const qelRiseSearch::End& best = out.ends[out.best];
  EXPECT_NEAR(best.point[0], 27.0 / 86.0, 1e-6);
  EXPECT_NEAR(best.point[1], 10.0, 1e-9);
}

// B (exp(G) - 1) at B = G = 0, both on their lower bounds, in
// -(B (exp(G) - 1) + 1)^2: the maximum -1 holds wherever B or G is 0, each
// hides the other. The first held bound (B) is read with G moved into the
// box beside it, where B's move falls: held. G, read alone with B on its
// bound, changes nothing: no figure. The same whatever the order of the
// proposals.
TEST(SearchFromAPoint, TwoBoundsThatHideEachOtherGiveOneVerdict) {
  const LogLike corner = [](const trVector& x, trVector* g) {
    const double e = std::exp(x[1]);
    const double r = x[0] * (e - 1.0) + 1.0;
    if (g != nullptr) *g = {-2.0 * r * (e - 1.0), -2.0 * r * x[0] * e};
    return -r * r;
  };
  const qelRiseSearch::Model model =
      modelOf(corner, {0.0, 0.0}, {0.0, 0.0}, {5.0, 5.0}, 1e-9);
  const std::vector<std::vector<qelRiseSearch::Proposals::Held> > orders = {
      {heldAt(0, -1), heldAt(1, -1)}, {heldAt(1, -1), heldAt(0, -1)}};
  for (const auto& held : orders) {
    SCOPED_TRACE(held[0].variable);
    qelRiseSearch::Proposals proposals;
    proposals.held = held;
    const qelRiseSearch::Outcome out = qelRiseSearch::search(model, proposals);
    EXPECT_FALSE(out.risen);
    ASSERT_EQ(out.falls.size(), 2u);
    const qelRiseSearch::Outcome::Fall& b = out.falls[0];
    const qelRiseSearch::Outcome::Fall& g = out.falls[1];
    EXPECT_EQ(b.variable, 0u);
    EXPECT_TRUE(b.read);
    EXPECT_TRUE(b.unseen);
    EXPECT_TRUE(b.falls);
    // B = 0.5 (a tenth of its box) beside G = 0.5, both kept:
    // -(0.5 (e^0.5 - 1) + 1)^2.
    const double r = 0.5 * (std::exp(0.5) - 1.0) + 1.0;
    EXPECT_NEAR(b.logLikelihood, -r * r, 1e-12);
    EXPECT_EQ(g.variable, 1u);
    EXPECT_TRUE(g.read);
    EXPECT_TRUE(g.unseen);
    EXPECT_FALSE(g.falls);
    EXPECT_NEAR(g.logLikelihood, -1.0, 1e-12);
  }
}

// The starts: the same from the same proposals; never the point itself
// (though a reading names it), never one twice; each in the box and on the
// equality x0 + x1 = 3 (the model's move onto it shifts the variables that
// the start did not move); the held bound moved into the box and across
// it, the direction both ways to the end of its reach, the point named,
// the sign mirrored and two points drawn.
TEST(SearchFromAPoint, StartsAreDeterministicAndNoneIsThePoint) {
  const LogLike ll = [](const trVector& x, trVector* g) {
    if (g != nullptr) g->assign(3, 0.0);
    return -x[0] * x[0];
  };
  const trVector lower = {-4.0, -8.0, 0.0};
  const trVector upper = {4.0, 8.0, 4.0};
  qelRiseSearch::Model model = modelOf(ll, {1.0, 2.0, 0.0}, lower, upper, 1e-9,
                                       false);
  model.meet = [lower, upper](trVector* x,
                              const std::vector<unsigned long>& kept) {
    std::vector<unsigned long> others;
    for (unsigned long i = 0; i < 2; ++i) {
      if (std::find(kept.begin(), kept.end(), i) == kept.end()) {
        others.push_back(i);
      }
    }
    const double gap = 3.0 - ((*x)[0] + (*x)[1]);
    if (gap == 0.0) return true;
    if (others.empty()) return false;
    for (unsigned long i : others) (*x)[i] += gap / others.size();
    for (unsigned long i = 0; i < 3; ++i) {
      if ((*x)[i] < lower[i] || (*x)[i] > upper[i]) return false;
    }
    return true;
  };
  qelRiseSearch::Proposals proposals;
  proposals.held = {heldAt(2, -1)};
  qelRiseSearch::Proposals::Direction dir;
  dir.along = {1.0, -1.0, 0.0};
  dir.members = {0, 1};
  proposals.directions = {dir};
  qelRiseSearch::Proposals::Point named;
  named.at = model.point;
  named.moved = {0};
  proposals.points = {named};
  named.at = {2.0, 1.0, 0.0};
  proposals.points.push_back(named);
  proposals.coefficients = {0};

  const std::vector<qelRiseSearch::Start> starts =
      qelRiseSearch::startsOf(model, proposals);
  const std::vector<qelRiseSearch::Start> again =
      qelRiseSearch::startsOf(model, proposals);
  ASSERT_EQ(starts.size(), again.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    EXPECT_EQ(starts[k].point, again[k].point);
    EXPECT_EQ(starts[k].moved, again[k].moved);
    EXPECT_EQ(starts[k].how, again[k].how);
  }
  const auto has = [&starts](const trVector& x) {
    return std::any_of(starts.begin(), starts.end(),
                       [&x](const qelRiseSearch::Start& s) {
                         for (std::size_t i = 0; i < x.size(); ++i) {
                           if (std::fabs(s.point[i] - x[i]) > 1e-12) {
                             return false;
                           }
                         }
                         return true;
                       });
  };
  unsigned drawn = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const trVector& x = starts[k].point;
    SCOPED_TRACE(starts[k].how);
    EXPECT_NE(x, model.point);
    for (std::size_t l = 0; l < k; ++l) EXPECT_NE(x, starts[l].point);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_GE(x[i], lower[i]);
      EXPECT_LE(x[i], upper[i]);
    }
    EXPECT_NEAR(x[0] + x[1], 3.0, 1e-12);
    if (starts[k].how == "drawn across the box") ++drawn;
  }
  EXPECT_EQ(drawn, qelRiseSearch::drawnPoints(2));
  // x2 a tenth of its box into it, and across it to its other bound.
  EXPECT_TRUE(has({1.0, 2.0, 0.4}));
  EXPECT_TRUE(has({1.0, 2.0, 4.0}));
  // Along (1, -1, 0) from (1, 2, 0): x0 reaches 4 first (3 against 10),
  // the other way x0 reaches -4 first (5 against 6).
  EXPECT_TRUE(has({4.0, -1.0, 0.0}));
  EXPECT_TRUE(has({-4.0, 7.0, 0.0}));
  // The point named, and x0 mirrored with x1 taking the gap.
  EXPECT_TRUE(has({2.0, 1.0, 0.0}));
  EXPECT_TRUE(has({-1.0, 4.0, 0.0}));
  EXPECT_EQ(starts.size(), 10u);
}

// A box far wider than the coefficients' units (bounds of 1e6 on
// coefficients of unit 1, or of unit 1e-3): the drawn starts stay within
// a hundred units of the point, where a step can climb back, and still
// spread around it.
TEST(SearchFromAPoint, DrawsInAFarBoxStayWithinReachOfThePoint) {
  const LogLike ll = [](const trVector& x, trVector* g) {
    if (g != nullptr) g->assign(2, 0.0);
    return -x[0] * x[0] - x[1] * x[1];
  };
  qelRiseSearch::Model model =
      modelOf(ll, {5.0, -0.2}, {-1e6, -1e6}, {1e6, 1e6}, 1e-9, false);
  model.units = {1.0, 1e-3};
  qelRiseSearch::Proposals proposals;
  proposals.coefficients = {0, 1};
  unsigned drawn = 0;
  double widest[2] = {0.0, 0.0};
  for (const qelRiseSearch::Start& s :
       qelRiseSearch::startsOf(model, proposals)) {
    if (s.how != "drawn across the box") continue;
    ++drawn;
    for (std::size_t i = 0; i < 2; ++i) {
      const double away = std::fabs(s.point[i] - model.point[i]);
      EXPECT_LE(away, 100.0 * model.units[i] * (1.0 + 1e-12)) << i;
      widest[i] = std::max(widest[i], away);
    }
  }
  EXPECT_EQ(drawn, qelRiseSearch::drawnPoints(2));
  EXPECT_GT(widest[0], 10.0);
  EXPECT_GT(widest[1], 10.0 * 1e-3);
}

// An end higher than the point by d = 1e-6 is a rise only where d lies
// beyond the rounding: the point's own, and that of the end (roundingAt).
TEST(SearchFromAPoint, ARiseWithinTheRoundingIsNoRise) {
  const double d = 1e-6;
  struct Case {
    const char* name;
    qelReal rounding;
    qelReal roundingThere;  // negative: none
    bool risen;
  };
  const Case cases[] = {
      {"beyond both", 1e-9, -1.0, true},
      {"beyond both, the end's given", 1e-9, 1e-9, true},
      {"within the end's", 1e-9, 1e-5, false},
      {"within the point's", 1e-5, -1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelRiseSearch::Model model =
        modelOf(humpsOfThree(d), {0.0, 0.0, 1.0}, {0.0, -5.0, -5.0},
                {2.2, 5.0, 5.0}, c.rounding);
    const qelReal there = c.roundingThere;
    if (there >= 0.0) {
      model.roundingAt = [there](const trVector&, qelReal) { return there; };
    }
    qelRiseSearch::Proposals proposals;
    proposals.held = {heldAt(0, -1)};
    const qelRiseSearch::Outcome out = qelRiseSearch::search(model, proposals);
    EXPECT_EQ(out.risen, c.risen);
    // A rise is the other maximum's; within the rounding the ends are level,
    // and the first of them, the start that moved least, is the best.
    ASSERT_GE(out.best, 0);
    EXPECT_NEAR(out.rise, c.risen ? d : 0.0, 1e-9);
    EXPECT_EQ(out.moved.empty(), !c.risen);
  }
}

// The point's own steps: where they gain more than its gradient promised,
// the point is no maximum, the rise found from the point itself; within
// it, the gain is only the polish of the point, and the ends are measured
// from the polished value.
TEST(SearchFromAPoint, ThePointsOwnStepsRiseBeyondWhatTheyPromised) {
  // -(x0 - 0.1)^2 - (x1 - 1)^2 from (0, 1): the steps gain 0.01.
  const LogLike ll = [](const trVector& x, trVector* g) {
    if (g != nullptr) *g = {-2.0 * (x[0] - 0.1), -2.0 * (x[1] - 1.0)};
    return -(x[0] - 0.1) * (x[0] - 0.1) - (x[1] - 1.0) * (x[1] - 1.0);
  };
  struct Case {
    qelReal promised;
    bool risen;
  };
  for (const Case& c : {Case{0.001, true}, Case{0.02, false}}) {
    SCOPED_TRACE(c.promised);
    qelRiseSearch::Model model =
        modelOf(ll, {0.0, 1.0}, {-5.0, -5.0}, {5.0, 5.0}, 1e-9);
    model.promised = c.promised;
    const qelRiseSearch::Outcome out =
        qelRiseSearch::search(model, qelRiseSearch::Proposals());
    EXPECT_EQ(out.risen, c.risen);
    // Within the promise, the end of the point's own steps is the point's
    // maximum, 0.01 above it: no rise, but an end that the reports give.
    EXPECT_EQ(out.polishedHigher, !c.risen);
    ASSERT_TRUE(out.polished.reached);
    EXPECT_NEAR(out.polished.point[0], 0.1, 1e-9);
    EXPECT_NEAR(out.polished.logLikelihood, 0.0, 1e-15);
    if (c.risen) {
      ASSERT_EQ(out.best, 0);
      EXPECT_EQ(out.starts[0].how, "the point itself");
      EXPECT_NEAR(out.rise, 0.01, 1e-12);
    } else {
      EXPECT_NEAR(out.reference, 0.0, 1e-15);
      EXPECT_TRUE(out.starts.empty());
    }
  }
}
