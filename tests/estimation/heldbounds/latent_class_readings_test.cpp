// The readings of the latent classes across their boxes from the passes of
// one class over the items, on a mixture of two binary logit classes whose
// probabilities of the items are written out here: the rise of an empty
// class and that of twins parted, each measured from the point, against
// the mixture's own log-likelihood at the point that the rise names; the
// moved points are read from the classes' passes, with no value of the
// minimised function.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelActiveSet.h"
#include "qelLatentClassRules.h"

namespace {

// Items with an attribute z and a choice y, weights 1 and 2 in turn; class
// k chooses y = 1 with probability 1 / (1 + exp(-theta_k z)). Variables:
// 0 and 1 the classes' probabilities, 2 and 3 their mass points.
struct Mixture {
  std::vector<double> z;
  std::vector<int> y;
  std::vector<double> w;

  Mixture() {
    // A fifth of the items follow z > 0.3, the rest z < 0.
    for (int i = 0; i < 200; ++i) {
      const double zi = -2.0 + 4.0 * (i % 40) / 39.0;
      z.push_back(zi);
      y.push_back(i % 5 == 0 ? (zi > 0.3 ? 1 : 0) : (zi < 0.0 ? 1 : 0));
      w.push_back(i % 2 == 0 ? 1.0 : 2.0);
    }
  }
  double p(double theta, std::size_t i) const {
    const double q = 1.0 / (1.0 + std::exp(-theta * z[i]));
    return y[i] == 1 ? q : 1.0 - q;
  }
  // Minus the weighted log-likelihood of the mixture at x.
  double value(const trVector& x) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) {
      sum += w[i] * std::log(x[0] * p(x[2], i) + x[1] * p(x[3], i));
    }
    return -sum;
  }
  // The one-class maximum's coefficient, by Newton steps.
  double oneClass() const {
    double theta = -1.0;
    for (int k = 0; k < 50; ++k) {
      double g = 0.0;
      double h = 0.0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        const double q = 1.0 / (1.0 + std::exp(-theta * z[i]));
        g += w[i] * ((y[i] == 1 ? 1.0 : 0.0) - q) * z[i];
        h += w[i] * q * (1.0 - q) * z[i] * z[i];
      }
      theta += g / h;
    }
    return theta;
  }
  // The classes, read through passes over these items.
  qelLatentClasses classes() const {
    std::vector<qelLatentClasses::Class> all(2);
    for (unsigned long k = 0; k < 2; ++k) {
      all[k].probability = k;
      all[k].massPoint = 2 + k;
    }
    qelLatentClasses c;
    c.addDistribution(all);
    c.setItemTerms([this](const trVector& x, unsigned long distribution,
                          unsigned long term, unsigned long,
                          std::vector<qelReal>* terms,
                          std::vector<qelReal>* weights, qelReal* v,
                          qelError*&) {
      terms->clear();
      if (weights != nullptr) *weights = w;
      double sum = 0.0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        const double pi = distribution == qelBadId
                              ? x[0] * p(x[2], i) + x[1] * p(x[3], i)
                              : p(x[2 + term], i);
        terms->push_back(w[i] * std::log(pi));
        sum += terms->back();
      }
      if (v != nullptr) *v = -sum;
      return true;
    });
    return c;
  }
};

// The minimised function, its values counted.
qelLatentClassRules::Lagrangian counted(const Mixture& m, int* values) {
  qelLatentClassRules::Lagrangian l;
  l.value = [&m, values](trVector& x, qelReal* v, qelError*&) {
    ++*values;
    *v = m.value(x);
    return true;
  };
  l.constraintTerms = [](trVector&, qelReal*, qelError*&) { return true; };
  return l;
}

const trVector lower = {0.0, 0.0, -5.0, -5.0};
const trVector upper = {1.0, 1.0, 5.0, 5.0};

// The point that a rise names: x with the partner's and the giver's
// probabilities and the rise's variable at their values there.
trVector pointOf(const qelProbeAlongVariable::Rise& r, trVector x) {
  x[r.partner] = r.partnerAt;
  x[r.giver] = r.giverAt;
  x[r.variable] = r.at;
  return x;
}

}  // namespace

// At the one-class fit with the second class empty, its gradient function
// rises where the minority's coefficient lies: the rise is the mixture's
// own at the point named, read from the classes' passes alone.
TEST(LatentClassReadings, AnEmptyClassRisesAsTheMixtureDoes) {
  const Mixture m;
  int values = 0;
  const qelLatentClassRules rules(m.classes(), counted(m, &values), 1e-3);
  const trVector x = {1.0, 0.0, m.oneClass(), 0.0};
  qelProbeAlongVariable::Rise rise;
  qelError* err = NULL;
  ASSERT_TRUE(rules.riseIntoEmptyClass(x, lower, upper, m.value(x), 1e-10, 1,
                                       &rise, err));
  ASSERT_EQ(NULL, err);
  ASSERT_GT(rise.rise, 1.0);
  EXPECT_EQ(1u, rise.partner);
  EXPECT_EQ(0u, rise.giver);
  EXPECT_EQ(3u, rise.variable);
  EXPECT_NEAR(m.value(x) - m.value(pointOf(rise, x)), rise.rise,
              1e-11 * m.value(x));
  EXPECT_EQ(0, values);
}

// Twins on either side of the one-class fit: merged into one at their
// mean, the other read across its box, and the rise taken from the point
// itself with the others held at their values (the twins' coefficients as
// they stand): the mixture's own rise there, read from the classes' passes.
TEST(LatentClassReadings, TwinsPartedRiseAsTheMixtureDoesAtThePointNamed) {
  const Mixture m;
  int values = 0;
  const qelLatentClassRules rules(m.classes(), counted(m, &values), 1e-3);
  const double theta = m.oneClass();
  const trVector x = {0.5, 0.5, theta - 0.05, theta + 0.05};
  qelActiveSet active;
  active.point = x;
  active.lower = lower;
  active.upper = upper;
  active.value = m.value(x);
  qelProbeAlongVariable::Rise rise;
  qelError* err = NULL;
  // The held model's steps promise nothing: the others are at their best.
  ASSERT_TRUE(rules.riseFromTwins(active, {0, 1}, 1e-10, &rise, err, 0.0));
  ASSERT_EQ(NULL, err);
  ASSERT_GT(rise.rise, 1.0);
  EXPECT_TRUE(rise.twins);
  EXPECT_FALSE(rise.reestimated);
  EXPECT_NEAR(active.value - m.value(pointOf(rise, x)), rise.rise,
              1e-11 * active.value);
  EXPECT_EQ(0, values);
}
