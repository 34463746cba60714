// The mixture's gradient function of a latent class, read from passes of
// the class alone: on a small mixture of two binary logit classes whose
// items' probabilities are written out, D and S are checked against their
// sums computed here by hand, the rise against the mixture's own
// log-likelihood at the move e = D / S, and a point whose D stays below 0
// across the box keeps its words.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qelGradientFunctionReading.h"
#include "qelProbeAlongVariable.h"

namespace {

// Items with an attribute z and a choice y; class c chooses y = 1 with
// probability 1 / (1 + exp(-theta_c z)). Variables: 0 the giver's
// probability, 1 the opened class's, 2 the giver's coefficient, 3 the
// opened class's.
struct Sample {
  std::vector<double> z;
  std::vector<int> y;
  std::vector<double> w;

  double p(double theta, std::size_t i) const {
    const double q = 1.0 / (1.0 + std::exp(-theta * z[i]));
    return y[i] == 1 ? q : 1.0 - q;
  }
  // Minus the weighted log-likelihood of the mixture.
  qelGradientFunctionReading::Value value() const {
    return [this](trVector& x, qelReal* f, qelError*&) {
      double sum = 0.0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        sum += w[i] * std::log(x[0] * p(x[2], i) + x[1] * p(x[3], i));
      }
      *f = -sum;
      return true;
    };
  }
  // The terms w ln P of the class of coefficient `at` (2 or 3).
  std::vector<double> classTerms(const trVector& x, unsigned long at) const {
    std::vector<double> t;
    for (std::size_t i = 0; i < z.size(); ++i) {
      t.push_back(w[i] * std::log(p(x[at], i)));
    }
    return t;
  }
  // The mixture's terms at x.
  std::vector<double> mixture(const trVector& x) const {
    std::vector<double> m;
    for (std::size_t i = 0; i < z.size(); ++i) {
      m.push_back(w[i] * std::log(x[0] * p(x[2], i) + x[1] * p(x[3], i)));
    }
    return m;
  }
  // The items at x, over the mixture's terms there (held by the caller).
  qelGradientFunctionReading::Items items(const trVector& x,
                                          const std::vector<double>& m) const {
    qelGradientFunctionReading::Items it;
    it.mixture = &m;
    it.weights = &w;
    qelGradientFunctionReading::prepareGiver(classTerms(x, 2), &it);
    return it;
  }
  qelGradientFunctionReading::ClassTerms opened() const {
    return [this](const trVector& x, std::vector<qelReal>* t, qelError*&) {
      *t = classTerms(x, 3);
      return true;
    };
  }
};

// 200 items whose choices follow z > 0.3 for a fifth of them (a class of
// coefficient 4) and z < 0 for the rest (a class of coefficient -1), with
// weights 1 and 2 in turn.
Sample twoClassSample() {
  Sample s;
  for (int i = 0; i < 200; ++i) {
    const double z = -2.0 + 4.0 * (i % 40) / 39.0;
    s.z.push_back(z);
    s.y.push_back(i % 5 == 0 ? (z > 0.3 ? 1 : 0) : (z < 0.0 ? 1 : 0));
    s.w.push_back(i % 2 == 0 ? 1.0 : 2.0);
  }
  return s;
}

qelGradientFunctionReading::Opening opening() {
  qelGradientFunctionReading::Opening o;
  o.opened = 1;
  o.giver = 0;
  return o;
}

const trVector lower = {0.0, 0.0, -5.0, -5.0};
const trVector upper = {1.0, 1.0, 5.0, 5.0};

// The giver's coefficient at the one-class maximum, by Newton steps, the
// opened class holding `opened` of the probability.
trVector oneClassStart(const Sample& s, double opened) {
  trVector start = {1.0 - opened, opened, -1.0, 0.0};
  for (int k = 0; k < 50; ++k) {
    double g = 0.0;
    double h = 0.0;
    for (std::size_t i = 0; i < s.z.size(); ++i) {
      const double q = 1.0 / (1.0 + std::exp(-start[2] * s.z[i]));
      g += s.w[i] * ((s.y[i] == 1 ? 1.0 : 0.0) - q) * s.z[i];
      h += s.w[i] * q * (1.0 - q) * s.z[i] * s.z[i];
    }
    start[2] += g / h;
  }
  return start;
}

// A reading from `start` whose moves are read from the items' terms, as
// the minimised function f plus `shift` gives them (a Lagrangian that adds
// `shift` at every point): the passes of f and of the class counted.
struct TermsReading {
  qelGradientFunctionReading::Found found;
  int values = 0;
  int passes = 0;
  qelReal base = 0.0;
};

TermsReading readFromTerms(const Sample& s, const trVector& start,
                           bool room, double shift) {
  TermsReading r;
  const qelGradientFunctionReading::Value plain = s.value();
  const qelGradientFunctionReading::Value f = [&](trVector& x, qelReal* v,
                                                  qelError*& e) {
    ++r.values;
    const bool ok = plain(x, v, e);
    *v += shift;
    return ok;
  };
  const qelGradientFunctionReading::ClassTerms opened = s.opened();
  const qelGradientFunctionReading::ClassTerms counted =
      [&](const trVector& x, std::vector<qelReal>* t, qelError*& e) {
        ++r.passes;
        return opened(x, t, e);
      };
  trVector at = start;
  qelError* err = NULL;
  EXPECT_TRUE(f(at, &r.base, err));
  r.values = 0;
  qelGradientFunctionReading reading(f, counted, lower, upper, r.base, 1e-10);
  reading.readMovesFromTerms([shift](trVector&, qelReal* v, qelError*&) {
    *v += shift;
    return true;
  });
  reading.setRoomForPasses(room);
  const std::vector<double> m = s.mixture(start);
  EXPECT_TRUE(
      reading.read(start, s.items(start, m), opening(), {3}, &r.found, err));
  EXPECT_EQ(NULL, err);
  return r;
}

}  // namespace

// D = sum w (P_b - P_a) / P and S = sum w ((P_b - P_a) / P)^2, by hand on
// three items: P_a = 0.5, 0.2, 0.9; P_b = 0.25, 0.6, 0.9; mixture 0.4,
// 0.4, 0.9 (weights 1, 2, 1): D = -0.625 + 2 + 0 = 1.375, S = 0.390625 +
// 2 + 0 = 2.390625. Where the giver holds the whole mixture (P = 0.8 P_a),
// its ratio 1 / 0.8 gives the sums without its terms: P_b / P = 0.625,
// 3.75, 1.25, so that D = -0.625 + 2 (2.5) + 0 = 4.375 and S = 0.390625 +
// 2 (6.25) + 0 = 12.890625.
TEST(GradientFunctionReading, TheSlopeIsTheSumOverTheItems) {
  const std::vector<double> weights = {1.0, 2.0, 1.0};
  const auto terms = [&](std::vector<double> p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      p[i] = weights[i] * std::log(p[i]);
    }
    return p;
  };
  const std::vector<double> mixture = terms({0.4, 0.4, 0.9});
  std::vector<double> b = terms({0.25, 0.6, 0.9});
  qelGradientFunctionReading::Items items;
  items.mixture = &mixture;
  items.weights = &weights;
  qelGradientFunctionReading::prepareGiver(terms({0.5, 0.2, 0.9}), &items);
  const qelGradientFunctionReading::Slope s =
      qelGradientFunctionReading::slopeOf(b, items);
  EXPECT_NEAR(1.375, s.d, 1e-14);
  EXPECT_NEAR(2.390625, s.s, 1e-14);
  EXPECT_GT(s.rounding, 0.0);
  EXPECT_LT(s.rounding, 1e-10);

  const std::vector<double> whole = terms({0.4, 0.16, 0.72});
  qelGradientFunctionReading::Items held;
  held.mixture = &whole;
  held.weights = &weights;
  qelGradientFunctionReading::prepareWholeGiver(0.8, &held);
  const qelGradientFunctionReading::Slope h =
      qelGradientFunctionReading::slopeOf(b, held);
  EXPECT_NEAR(4.375, h.d, 1e-13);
  EXPECT_NEAR(12.890625, h.s, 1e-13);
  // The same as the ratios from the giver's terms, and their rounding.
  qelGradientFunctionReading::Items ratios = held;
  qelGradientFunctionReading::prepareGiver(terms({0.5, 0.2, 0.9}), &ratios);
  const qelGradientFunctionReading::Slope r =
      qelGradientFunctionReading::slopeOf(b, ratios);
  EXPECT_NEAR(r.d, h.d, 1e-13);
  EXPECT_NEAR(r.rounding, h.rounding, 1e-6 * r.rounding);
  // A move that the equalities share among several classes (W2 by -3 and
  // W3 by +2 per unit into b, as W3 - 2 W1 = 0 asks): D is the slope of
  // sum w ln(P + e (P_b - 3 P_2 + 2 P_3)) at e = 0.
  const std::vector<double> second = terms({0.5, 0.2, 0.9});
  const std::vector<double> third = terms({0.1, 0.3, 0.9});
  qelGradientFunctionReading::Items shared;
  shared.mixture = &mixture;
  shared.weights = &weights;
  qelGradientFunctionReading::Giver g2;
  qelGradientFunctionReading::Giver g3;
  g2.terms = &second;
  g2.change = -3.0;
  g3.terms = &third;
  g3.change = 2.0;
  qelGradientFunctionReading::prepareGivers({g2, g3}, &shared);
  const qelGradientFunctionReading::Slope m =
      qelGradientFunctionReading::slopeOf(b, shared);
  EXPECT_NEAR(0.375, m.d, 1e-13);
  EXPECT_NEAR(11.390625, m.s, 1e-13);
  // Items that do not match give no slope.
  b.pop_back();
  EXPECT_TRUE(std::isnan(qelGradientFunctionReading::slopeOf(b, items).d));
}

// From one class fitted to every item (the opened class empty), D across
// the opened coefficient's box is highest near the minority's coefficient;
// the rise is the mixture's own at e = D / S there, and it stands beyond
// the rounding of the values where it was read.
TEST(GradientFunctionReading, AnEmptyClassRisesWhereItsGradientFunctionDoes) {
  const Sample s = twoClassSample();
  // The one-class maximum, by Newton steps on the giver's coefficient.
  trVector start = {1.0, 0.0, -1.0, 0.0};
  for (int k = 0; k < 50; ++k) {
    double g = 0.0;
    double h = 0.0;
    for (std::size_t i = 0; i < s.z.size(); ++i) {
      const double q = 1.0 / (1.0 + std::exp(-start[2] * s.z[i]));
      g += s.w[i] * ((s.y[i] == 1 ? 1.0 : 0.0) - q) * s.z[i];
      h += s.w[i] * q * (1.0 - q) * s.z[i] * s.z[i];
    }
    start[2] += g / h;
  }
  const qelGradientFunctionReading::Value f = s.value();
  trVector at = start;
  qelReal base = 0.0;
  qelError* err = NULL;
  ASSERT_TRUE(f(at, &base, err));
  const qelGradientFunctionReading reading(f, s.opened(), lower, upper, base,
                                           1e-10);
  qelGradientFunctionReading::Found found;
  const std::vector<double> m = s.mixture(start);
  ASSERT_TRUE(
      reading.read(start, s.items(start, m), opening(), {3}, &found, err));
  ASSERT_EQ(NULL, err);
  ASSERT_TRUE(found.stands);
  EXPECT_FALSE(found.clear);
  bool stands = false;
  ASSERT_TRUE(qelProbeAlongVariable::riseStands(f, found.point, base,
                                                found.rise.rise, lower, upper,
                                                &stands, err));
  ASSERT_TRUE(stands);
  // D by hand at the coefficient read: the giver's P is the mixture's.
  const double b = found.rise.at;
  double d = 0.0;
  double sq = 0.0;
  for (std::size_t i = 0; i < s.z.size(); ++i) {
    const double r = s.p(b, i) / s.p(start[2], i) - 1.0;
    d += s.w[i] * r;
    sq += s.w[i] * r * r;
  }
  EXPECT_NEAR(d, found.highest.d, 1e-9 * std::fabs(d));
  EXPECT_NEAR(sq, found.highest.s, 1e-9 * sq);
  EXPECT_GT(d, 1.0);
  // Above every coefficient of a grid of 4001 across the box.
  for (int k = 0; k <= 4000; ++k) {
    const double t = -5.0 + 10.0 * k / 4000.0;
    double dt = 0.0;
    for (std::size_t i = 0; i < s.z.size(); ++i) {
      dt += s.w[i] * (s.p(t, i) / s.p(start[2], i) - 1.0);
    }
    EXPECT_LE(dt, d + 1e-6 * std::fabs(d)) << t;
  }
  // The move is e = D / S, and the rise the mixture's there.
  EXPECT_NEAR(d / sq, found.rise.partnerAt, 1e-9);
  EXPECT_EQ(1u, found.rise.partner);
  EXPECT_EQ(0u, found.rise.giver);
  EXPECT_NEAR(1.0 - d / sq, found.rise.giverAt, 1e-9);
  trVector moved = {1.0 - d / sq, d / sq, start[2], b};
  qelReal there = 0.0;
  ASSERT_TRUE(f(moved, &there, err));
  EXPECT_NEAR(base - there, found.rise.rise, 1e-9);
  // To second order D^2 / (2 S); a fifth of the items' class moved at once
  // leaves a tenth of it to the higher terms.
  EXPECT_NEAR(d * d / (2.0 * sq), found.rise.rise, 0.15 * found.rise.rise);
}

// At the two-class maximum the gradient function of an empty third class
// (a copy of the opened class, here read beside the fitted mixture) stays
// below its rounding: nothing rises.
TEST(GradientFunctionReading, NoRiseWhereTheGradientFunctionStaysBelowZero) {
  // A sample from one class of coefficient 1: its own maximum is the
  // class itself, and D(b) = sum w (P(b) / P - 1) <= 0 there for every b
  // (the one-class maximum of a logit is the mixture's over its box).
  Sample s;
  for (int i = 0; i < 300; ++i) {
    const double z = -3.0 + 6.0 * (i % 60) / 59.0;
    s.z.push_back(z);
    s.y.push_back((i * 7919) % 100 < 100.0 / (1.0 + std::exp(-z)) ? 1 : 0);
    s.w.push_back(1.0);
  }
  trVector start = {1.0, 0.0, 0.5, 0.0};
  for (int k = 0; k < 60; ++k) {
    double g = 0.0;
    double h = 0.0;
    for (std::size_t i = 0; i < s.z.size(); ++i) {
      const double q = 1.0 / (1.0 + std::exp(-start[2] * s.z[i]));
      g += ((s.y[i] == 1 ? 1.0 : 0.0) - q) * s.z[i];
      h += q * (1.0 - q) * s.z[i] * s.z[i];
    }
    start[2] += g / h;
  }
  const qelGradientFunctionReading::Value f = s.value();
  trVector at = start;
  qelReal base = 0.0;
  qelError* err = NULL;
  ASSERT_TRUE(f(at, &base, err));
  const qelGradientFunctionReading reading(f, s.opened(), lower, upper, base,
                                           1e-10);
  qelGradientFunctionReading::Found found;
  const std::vector<double> m = s.mixture(start);
  ASSERT_TRUE(
      reading.read(start, s.items(start, m), opening(), {3}, &found, err));
  EXPECT_FALSE(found.stands);
  EXPECT_EQ(0.0, found.rise.rise);
  EXPECT_LE(found.highest.d, found.highest.rounding);
}

// The moved point differs from the start only in the two probabilities and
// the opened class's coefficient: its mixture from the items' terms, P' / P
// = 1 + da P_a / P + db P_b / P - pb P_b(start) / P, gives the rise that
// the mixture's own log-likelihood gives there, with no value of f, and it
// stands beyond any jitter. The pass where D was highest is kept where
// there is room, taken again where there is none; a class not empty at the
// start needs its pass there, which only the room allows.
TEST(GradientFunctionReading, TheMovesAreReadFromTheItemsTerms) {
  const Sample s = twoClassSample();
  const qelGradientFunctionReading::Value f = s.value();
  for (const double opened : {0.0, 1e-3}) {
    const trVector start = oneClassStart(s, opened);
    const TermsReading roomy = readFromTerms(s, start, true, 0.0);
    ASSERT_TRUE(roomy.found.stands) << opened;
    EXPECT_TRUE(roomy.found.clear) << opened;
    EXPECT_EQ(0, roomy.values) << opened;
    trVector moved = roomy.found.point;
    qelReal there = 0.0;
    qelError* err = NULL;
    ASSERT_TRUE(f(moved, &there, err));
    EXPECT_NEAR(roomy.base - there, roomy.found.rise.rise,
                1e-11 * std::fabs(there))
        << opened;
    EXPECT_GT(roomy.found.rise.rise, 1.0);

    const TermsReading tight = readFromTerms(s, start, false, 0.0);
    ASSERT_TRUE(tight.found.stands) << opened;
    EXPECT_EQ(roomy.found.point, tight.found.point) << opened;
    if (opened == 0.0) {
      // One pass more, where D was highest; the same rise.
      EXPECT_TRUE(tight.found.clear);
      EXPECT_EQ(roomy.passes + 1, tight.passes);
      EXPECT_EQ(0, tight.values);
      EXPECT_NEAR(roomy.found.rise.rise, tight.found.rise.rise, 1e-12);
    } else {
      // The class's pass at the start would be one vector too many: the
      // move is read on f, for the caller to confirm.
      EXPECT_FALSE(tight.found.clear);
      EXPECT_GT(tight.values, 0);
      EXPECT_NEAR(roomy.found.rise.rise, tight.found.rise.rise,
                  1e-11 * std::fabs(there));
    }
  }
}

// A function whose values add 1e12 carries a rounding of 1e-4 beside a
// rise of a few units: the rise read from the terms does not clear it, and
// the move is read on the function itself.
TEST(GradientFunctionReading, AMoveNearTheTermsRoundingIsReadOnTheFunction) {
  const Sample s = twoClassSample();
  const double shift = 1e12;
  const TermsReading r = readFromTerms(s, oneClassStart(s, 0.0), true, shift);
  ASSERT_TRUE(r.found.stands);
  EXPECT_FALSE(r.found.clear);
  EXPECT_GT(r.values, 0);
  trVector moved = r.found.point;
  qelReal there = 0.0;
  qelError* err = NULL;
  ASSERT_TRUE(s.value()(moved, &there, err));
  EXPECT_EQ(r.base - (there + shift), r.found.rise.rise);
}
