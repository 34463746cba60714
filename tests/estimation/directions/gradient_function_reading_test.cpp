// The reading of a parameter that the point does not see, across its box
// with a variable beside it opened: on a function whose rise is known in
// closed form, e D(b) - e^2 S / 2 with the probability e moved from a
// giver (their sum kept) and the mass point b, as a mixture's is to second
// order.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "qelGradientFunctionReading.h"

namespace {

// Variables: 0 the giver's probability, 1 the opened class's, 2 its mass
// point, 3 a second mass point of the class. The minimised function, base
// 1000 at e = 0, falls by e D(b, c) - e^2 S / 2; a sum of the two
// probabilities off 1 fails, as a point off an equality would be refused.
struct Mixture {
  std::function<double(double, double)> D;
  double S;
  qelGradientFunctionReading::Value value() const {
    return [this](trVector& x, qelReal* f, qelError*&) {
      if (std::fabs(x[0] + x[1] - 1.0) > 1e-12) return false;
      const double e = x[1];
      *f = 1000.0 - (e * D(x[2], x[3]) - 0.5 * e * e * S);
      return true;
    };
  }
};

const trVector lower = {0.0, 0.0, -1.0, -1.0};
const trVector upper = {1.0, 1.0, 1.0, 1.0};
const trVector start = {1.0, 0.0, -0.9, 0.5};
const double beyond = 1e-10;

qelGradientFunctionReading::Opening opening() {
  qelGradientFunctionReading::Opening o;
  o.opened = 1;
  o.inward = 1;
  o.width = 1.0;
  o.giver = 0;
  return o;
}

}  // namespace

// The highest rise over the fractions and the grid, refined between the
// grid's neighbours: for D = d0 - k (b - b0)^2 the best e is d0 / S where
// the fractions hold it, else the nearest of them, and b = b0.
TEST(GradientFunctionReading, FindsTheHighestRiseAndWhereItIs) {
  const struct {
    const char* name;
    double d0, k, b0, S;
    double e;  // the fraction where the rise is highest
  } cases[] = {
      {"broad, on the grid", 1.0, 1.0, 0.375, 10.0, 1e-2},
      {"narrow, between grid points", 1.0, 100.0, 0.3, 10.0, 1e-2},
      {"on the bound", 2.0, 0.5, 1.0, 1e3, 1e-3},
      {"small, read with a smaller probability", 1e-3, 1.0, -0.2, 1.0, 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mixture m{[&c](double b, double) {
                      return c.d0 - c.k * (b - c.b0) * (b - c.b0);
                    },
                    c.S};
    const qelGradientFunctionReading reading(m.value(), lower, upper, 1000.0,
                                             beyond);
    qelGradientFunctionReading::Found found;
    qelError* err = NULL;
    ASSERT_TRUE(reading.read(start, opening(), {2}, {1e-2, 1e-3, 1e-4}, &found,
                             err));
    ASSERT_EQ(nullptr, err);
    EXPECT_TRUE(found.stands);
    const qelProbeAlongVariable::Rise& r = found.rise;
    EXPECT_EQ(2u, r.variable);
    EXPECT_EQ(1u, r.partner);
    EXPECT_EQ(0u, r.giver);
    EXPECT_DOUBLE_EQ(c.e, r.partnerAt);
    EXPECT_DOUBLE_EQ(1.0 - c.e, r.giverAt);
    EXPECT_NEAR(c.b0, r.at, 2e-3);
    const double highest = c.e * c.d0 - 0.5 * c.e * c.e * c.S;
    // The grid alone would be 25% short on the narrow peak.
    EXPECT_NEAR(highest, r.rise, 1e-3 * highest);
    EXPECT_LE(r.rise, highest * (1.0 + 1e-12));
    ASSERT_EQ(4u, found.point.size());
    EXPECT_EQ(r.at, found.point[2]);
  }
}

// D at or below 0 across the box (a maximum of the mixture, 0 at the
// class's own mass point), or a rise within `beyond`: nothing stands.
TEST(GradientFunctionReading, NoRiseWhereTheGradientFunctionStaysAtOrBelowZero) {
  const std::function<double(double, double)> flat[] = {
      [](double b, double) { return -(b - 0.2) * (b - 0.2); },
      [](double, double) { return -3.0; },
      [](double b, double) { return 1e-9 * (1.0 - b * b); },
  };
  for (const auto& D : flat) {
    const Mixture m{D, 50.0};
    const qelGradientFunctionReading reading(m.value(), lower, upper, 1000.0,
                                             1e-10);
    qelGradientFunctionReading::Found found;
    qelError* err = NULL;
    ASSERT_TRUE(reading.read(start, opening(), {2}, {1e-2, 1e-3, 1e-4}, &found,
                             err));
    EXPECT_FALSE(found.stands);
    EXPECT_FALSE(found.rise.rise > 1e-10);
  }
}

// A class of two mass points that rises only where both move: each alone
// reads no rise, the two in turn do, and the rise names the other one
// moved with its value.
TEST(GradientFunctionReading, AClassOfTwoMassPointsRisesWhereBothMove) {
  const Mixture m{[](double b, double c) {
                    return 1.0 - 20.0 * (b - 0.6) * (b - 0.6) -
                           20.0 * (c + 0.4) * (c + 0.4);
                  },
                  10.0};
  const qelGradientFunctionReading reading(m.value(), lower, upper, 1000.0,
                                           beyond);
  qelGradientFunctionReading::Found found;
  qelError* err = NULL;
  // From b = -0.9, c = 0.5: D <= 1 - 20 (0.9^2) < 0 along c alone, and
  // 1 - 16.2 < 0 along b alone.
  ASSERT_TRUE(reading.read(start, opening(), {2, 3}, {1e-2}, &found, err));
  ASSERT_TRUE(found.stands);
  const qelProbeAlongVariable::Rise& r = found.rise;
  ASSERT_EQ(1u, r.others.size());
  const unsigned long other = r.others[0];
  EXPECT_NE(r.variable, other);
  const double b = r.variable == 2 ? r.at : r.othersAt[0];
  const double c = r.variable == 3 ? r.at : r.othersAt[0];
  EXPECT_NEAR(0.6, b, 5e-3);
  EXPECT_NEAR(-0.4, c, 5e-3);
  EXPECT_NEAR(0.01 - 0.0005, r.rise, 1e-5);
}

// Nothing opened: the mass point read from the start as it is.
TEST(GradientFunctionReading, WithNothingOpenedReadsTheStartAsItIs) {
  const Mixture m{[](double b, double) { return 1.0 - (b - 0.5) * (b - 0.5); },
                  0.0};
  const trVector at = {0.9, 0.1, -0.9, 0.5};
  const qelGradientFunctionReading reading(m.value(), lower, upper,
                                           1000.0 - 0.1 * (1.0 - 1.96), beyond);
  qelGradientFunctionReading::Found found;
  qelError* err = NULL;
  ASSERT_TRUE(reading.read(at, qelGradientFunctionReading::Opening(), {2}, {},
                           &found, err));
  ASSERT_TRUE(found.stands);
  EXPECT_FALSE(found.rise.hasPartner());
  EXPECT_NEAR(0.5, found.rise.at, 2e-3);
  // From D(-0.9) = -0.96 to D(0.5) = 1, with e = 0.1.
  EXPECT_NEAR(0.1 * 1.96, found.rise.rise, 1e-6);
}
