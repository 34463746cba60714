// Identification from the observations' scores, on binary logits whose index is
// written so that the data see some coefficients only together: a product
// (x0 x1 z), whose invariance (x0 c, x1 / c) curves; a sum (x0 + x1) z,
// straight, also under an equality; and a square (x1^2 w) at x1 = 0, whose
// scores vanish at the point alone, which is no invariance. Each finding is
// checked against the closed form of the invariance's tangent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelActiveSet.h"
#include "qelScoreIdentification.h"
#include "qelScoresFactor.h"
#include "qelSvd.h"

namespace {

// Minus the log-likelihood of a binary logit of index v(x, item): the
// index and its gradient are the case's.
class IndexLogit : public esttest::FunctionBase {
 public:
  using Index =
      std::function<double(const trVector&, unsigned long, trVector* gradient)>;
  IndexLogit(unsigned long n, unsigned long items, Index index)
      : esttest::FunctionBase(n), index(std::move(index)), y(items) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double& v : y) v = u(gen) < 0.4 ? 1.0 : 0.0;
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    double f = 0.0;
    trVector g(dimension, 0.0);
    for (unsigned long i = 0; i < y.size(); ++i) {
      const double v = index(*x, i, &g);
      f -= y[i] * v - std::log1p(std::exp(v));
    }
    *success = qelTRUE;
    return f;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    g->assign(dimension, 0.0);
    trVector dv(dimension, 0.0);
    for (unsigned long i = 0; i < y.size(); ++i) {
      const double v = index(*x, i, &dv);
      const double r = y[i] - 1.0 / (1.0 + std::exp(-v));
      for (unsigned long k = 0; k < dimension; ++k) (*g)[k] -= r * dv[k];
    }
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector*, trHessian& h, qelBoolean* success,
                            qelError*&) override {
    *success = qelFALSE;
    return &h;
  }
  bool isScoresFactorAvailable() const override { return true; }
  bool getScoresFactor(trVector* x, qelScoresFactor* factor,
                       qelBoolean* success, qelError*&) override {
    ++factorPasses;
    const bool bound = !termBound.empty() && factor->termBoundsAllowed();
    factor->reset(dimension);
    trVector dv(dimension, 0.0);
    std::vector<double> row(dimension);
    std::vector<double> sizes(dimension);
    for (unsigned long i = 0; i < y.size(); ++i) {
      const double v = index(*x, i, &dv);
      const double r = y[i] - 1.0 / (1.0 + std::exp(-v));
      for (unsigned long k = 0; k < dimension; ++k) {
        row[k] = r * dv[k];
        sizes[k] = termSize ? std::fabs(r) * termSize(i, k) : 0.0;
      }
      factor->addRow(row.data(), 1.0,
                     termSize && !bound ? sizes.data() : nullptr);
    }
    if (bound) factor->boundTerms(termBound);
    *success = qelTRUE;
    return true;
  }
  unsigned long scoresRowsAtMost() const override { return rowsAtMost; }
  unsigned long scoresItems() const override { return itemsKnown; }
  // The BHHH matrix at x: the sum of the items' scores' outer products.
  trHessian products(const trVector& x) const {
    qelMyMatrix b(dimension, dimension, 0.0);
    trVector dv(dimension, 0.0);
    for (unsigned long i = 0; i < y.size(); ++i) {
      const double v = index(x, i, &dv);
      const double r = y[i] - 1.0 / (1.0 + std::exp(-v));
      for (unsigned long k = 0; k < dimension; ++k) {
        for (unsigned long l = 0; l < dimension; ++l) {
          b.rowPtr[k][l] += r * dv[k] * r * dv[l];
        }
      }
    }
    trHessian h(dimension);
    qelError* err = nullptr;
    for (unsigned long k = 0; k < dimension; ++k) {
      for (unsigned long l = k; l < dimension; ++l) {
        h.setElement(k, l, b.rowPtr[k][l], err);
      }
    }
    return h;
  }
  Index index;
  /// The sizes of the terms of item i's derivative along k (none where
  /// empty), as a model tells them to the factor.
  std::function<double(unsigned long, unsigned long)> termSize;
  /// Where not empty, a bound of each item's terms along k, which the
  /// pass gives in place of the sizes where the factor allows it.
  std::vector<double> termBound;
  std::vector<double> y;
  int factorPasses = 0;
  unsigned long rowsAtMost = 0;
  unsigned long itemsKnown = 0;
};

// Attributes of the items, fixed.
struct Attributes {
  std::vector<double> z, w, u;
  explicit Attributes(unsigned long n) : z(n), w(n), u(n) {
    std::mt19937 gen(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (unsigned long i = 0; i < n; ++i) {
      z[i] = normal(gen);
      w[i] = normal(gen);
      u[i] = normal(gen);
    }
  }
};

qelActiveSet modelAt(const trVector& x) {
  qelActiveSet a;
  a.point = x;
  a.lower.assign(x.size(), -100.0);
  a.upper.assign(x.size(), 100.0);
  return a;
}

// |cos| of the angle between two directions.
double alignment(const qelVariables& a, const std::vector<double>& b) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (unsigned long i = 0; i < a.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return std::fabs(ab) / std::sqrt(aa * bb);
}

const unsigned long items = 2000;
const Attributes data(items);

// What is left of terms of 1e6 that cancel: u_i, 1e6 away, taken back.
const double farShift = 1e6;
double cancelledAt(unsigned long i) {
  const volatile double far = farShift + data.u[i];
  return (far - farShift) - data.u[i];
}

// The index x0 w + x1 (w + 1e-6 z), a near pair, beside a third variable
// whose scores are cancelledAt where `column`; and the sizes of the terms
// of the three derivatives (the third's 1e6 beside its scores).
IndexLogit::Index nearPairIndex(bool column) {
  return [column](const trVector& x, unsigned long i, trVector* g) {
    const double near = data.w[i] + 1e-6 * data.z[i];
    (*g)[0] = data.w[i];
    (*g)[1] = near;
    if (column) (*g)[2] = cancelledAt(i);
    return x[0] * data.w[i] + x[1] * near;
  };
}
double nearPairTermSize(unsigned long i, unsigned long k) {
  const double v[3] = {std::fabs(data.w[i]),
                       std::fabs(data.w[i] + 1e-6 * data.z[i]),
                       2.0 * (farShift + std::fabs(data.u[i]))};
  return v[k];
}

}  // namespace

TEST(ScoreIdentification, AProductIsNotIdentifiedAlongItsCurvedInvariance) {
  // v = x0 x1 z + x2 w: (x0, x1) -> (c x0, x1 / c), tangent (x0, -x1, 0).
  IndexLogit f(3, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = x[1] * data.z[i];
    (*g)[1] = x[0] * data.z[i];
    (*g)[2] = data.w[i];
    return x[0] * x[1] * data.z[i] + x[2] * data.w[i];
  });
  // Far from any maximum, and in units far apart: the verdict is the same.
  for (const trVector& x :
       {trVector{0.7, -1.3, 0.4}, trVector{3e-4, 2e3, -1.0}}) {
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2}, modelAt(x), &found, err));
    ASSERT_TRUE(found.decomposed);
    ASSERT_EQ(1u, found.directions.size());
    EXPECT_EQ((std::vector<unsigned long>{0, 1}), found.members);
    EXPECT_GT(alignment(found.directions[0], {x[0], -x[1], 0.0}), 1 - 1e-10);
    EXPECT_LE(found.singularValues[0], found.bound);
    EXPECT_EQ(0u, found.passing);
    EXPECT_EQ(2, f.factorPasses) << "the point and a second point";
    f.factorPasses = 0;
  }
}

TEST(ScoreIdentification, ASumUnderAnEqualityIsReadOnItsFreeDirections) {
  // v = (x0 + x1) z + x2 w + x3 u: (x0 + t, x1 - t) leaves v as it is.
  IndexLogit f(4, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = data.z[i];
    (*g)[2] = data.w[i];
    (*g)[3] = data.u[i];
    return (x[0] + x[1]) * data.z[i] + x[2] * data.w[i] + x[3] * data.u[i];
  });
  const trVector x{0.2, 0.5, -0.3, 0.1};
  {
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3}, modelAt(x), &found, err));
    ASSERT_EQ(1u, found.directions.size());
    EXPECT_EQ((std::vector<unsigned long>{0, 1}), found.members);
    EXPECT_GT(alignment(found.directions[0], {1.0, -1.0, 0.0, 0.0}), 1 - 1e-12);
  }
  // x0 - 2 x1 = 0 ties the pair: the data then determine both.
  {
    qelActiveSet a = modelAt(x);
    a.gradients.push_back(trVector{1.0, -2.0, 0.0, 0.0});
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3}, a, &found, err));
    EXPECT_TRUE(found.decomposed);
    EXPECT_TRUE(found.directions.empty());
  }
  // x2 + x3 = 1 leaves the pair's invariance as it is.
  {
    qelActiveSet a = modelAt(x);
    a.gradients.push_back(trVector{0.0, 0.0, 1.0, 1.0});
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3}, a, &found, err));
    ASSERT_EQ(1u, found.directions.size());
    EXPECT_EQ((std::vector<unsigned long>{0, 1}), found.members);
  }
}

TEST(ScoreIdentification, ANullAtThePointAloneIsNoInvariance) {
  // v = x0 z + (x1 + x2) w + (x1 - x2)^2 u at x1 = x2, as two latent
  // classes merged: the split (1, -1) moves no score there, and every
  // score beside it.
  IndexLogit f(3, items, [](const trVector& x, unsigned long i, trVector* g) {
    const double split = x[1] - x[2];
    (*g)[0] = data.z[i];
    (*g)[1] = data.w[i] + 2.0 * split * data.u[i];
    (*g)[2] = data.w[i] - 2.0 * split * data.u[i];
    return x[0] * data.z[i] + (x[1] + x[2]) * data.w[i] +
           split * split * data.u[i];
  });
  qelScoreIdentification id(&f);
  qelScoreIdentification::Finding found;
  qelError* err = nullptr;
  ASSERT_TRUE(id.find({0, 1, 2}, modelAt({0.3, -0.2, -0.2}), &found, err));
  EXPECT_TRUE(found.decomposed);
  EXPECT_TRUE(found.directions.empty());
  EXPECT_EQ(1u, found.passing);
}

TEST(ScoreIdentification, AVariableWithoutScoresIsLeftToItsReach) {
  // v = x0 z + x1^2 w at x1 = 0: its column of scores is 0, and it is read
  // over its reach, not here.
  IndexLogit f(2, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = 2.0 * x[1] * data.w[i];
    return x[0] * data.z[i] + x[1] * x[1] * data.w[i];
  });
  qelScoreIdentification id(&f);
  qelScoreIdentification::Finding found;
  qelError* err = nullptr;
  ASSERT_TRUE(id.find({0, 1}, modelAt({0.3, 0.0}), &found, err));
  EXPECT_TRUE(found.directions.empty());
  EXPECT_EQ(0u, found.passing);
}

// A derivative that is what is left of terms which cancel: the index's
// x2 enters as x2 ((M + u) - M - u), M = 1e6, whose value is the rounding
// of the shift and whose terms are 2 (M + |u|). Its column is null by
// itself, the direction of x2 alone with x2 to fix, beside a pair that the
// data determine however flat (w and w + 1e-6 z): its rounding, as large
// as the column, joins neither of them.
TEST(ScoreIdentification, AColumnWithinItsTermsRoundingIsNullByItself) {
  IndexLogit f(3, items, nearPairIndex(true));
  f.termSize = nearPairTermSize;
  unsigned long nonZero = 0;
  for (unsigned long i = 0; i < items; ++i) nonZero += cancelledAt(i) != 0.0;
  ASSERT_GT(nonZero, items / 10);
  qelScoreIdentification id(&f);
  qelScoreIdentification::Finding found;
  qelError* err = nullptr;
  ASSERT_TRUE(id.find({0, 1, 2}, modelAt({0.4, -0.2, 0.0}), &found, err));
  ASSERT_EQ(1u, found.directions.size());
  EXPECT_NEAR(1.0, alignment(found.directions[0], {0.0, 0.0, 1.0}), 1e-12);
  EXPECT_EQ(std::vector<unsigned long>{2}, found.members);
  EXPECT_EQ(std::vector<unsigned long>{2}, found.pivots);
  EXPECT_EQ(0u, found.passing);
  // The pair's smallest singular value, about 1e-6 of the largest, is far
  // beyond the bound, which stays the factor's own rounding.
  EXPECT_GT(found.nextSingularValue, 1e-8);
  EXPECT_DOUBLE_EQ(qelScoreIdentification::roundingBound(), found.bound);
}

// Where the objective may bound the sizes of the terms, the factor is
// taken with the bounds, and again with the sizes told only where the
// bounds leave a decision open. A pair 1e-6 of its spread apart, beside
// bounds of a thousand times its columns' largest entries: read from the
// bounds, in one pass. A column of terms that cancel beside 1e6 (as in
// the case above): within the bounds' rounding, so that the sizes decide,
// in a second pass, with the finding of the sizes.
TEST(ScoreIdentification, BoundsOfTheSizesDecideWhereTheyCanTheSizesElsewhere) {
  double largestW = 0.0, largestU = 0.0;
  for (unsigned long i = 0; i < items; ++i) {
    largestW = std::max(largestW,
                        std::fabs(data.w[i]) + 1e-6 * std::fabs(data.z[i]));
    largestU = std::max(largestU, std::fabs(data.u[i]));
  }
  for (bool withColumn : {false, true}) {
    SCOPED_TRACE(withColumn ? "a column within its terms' rounding"
                            : "a near pair");
    const unsigned long n = withColumn ? 3 : 2;
    IndexLogit f(n, items, nearPairIndex(withColumn));
    f.termSize = nearPairTermSize;
    f.termBound = {1e3 * largestW, 1e3 * largestW};
    if (withColumn) f.termBound.push_back(2.0 * (farShift + largestU));
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    std::vector<unsigned long> free = {0, 1};
    trVector x = {0.4, -0.2};
    if (withColumn) {
      free.push_back(2);
      x.push_back(0.0);
    }
    ASSERT_TRUE(id.find(free, modelAt(x), &found, err));
    // With the column, the point's factor twice, then the second point's
    // with the sizes told at once.
    EXPECT_EQ(withColumn ? 3 : 1, f.factorPasses);
    if (withColumn) {
      ASSERT_EQ(1u, found.directions.size());
      EXPECT_NEAR(1.0, alignment(found.directions[0], {0.0, 0.0, 1.0}), 1e-12);
      EXPECT_EQ(std::vector<unsigned long>{2}, found.pivots);
    } else {
      EXPECT_TRUE(found.directions.empty());
    }
    EXPECT_GT(found.nextSingularValue, 1e-8);
    // The figures along a direction are those of the sizes themselves.
    qelReal fraction = 0.0, bound = 0.0;
    const int before = f.factorPasses;
    EXPECT_EQ(qelScoreIdentification::Along::Identified,
              id.along(x, withColumn ? qelVariables{1.0, -1.0, 0.0}
                                     : qelVariables{1.0, -1.0},
                       {}, &fraction, &bound));
    EXPECT_EQ(withColumn ? before : before + 1, f.factorPasses);
    // The same figures as from the sizes told from the start.
    f.termBound.clear();
    qelScoreIdentification told(&f);
    qelScoreIdentification::Finding foundTold;
    ASSERT_TRUE(told.find(free, modelAt(x), &foundTold, err));
    EXPECT_EQ(foundTold.pivots, found.pivots);
    EXPECT_EQ(foundTold.nextSingularValue, found.nextSingularValue);
    EXPECT_EQ(foundTold.bound, found.bound);
    EXPECT_EQ(foundTold.open, found.open);
    qelReal fractionTold = 0.0, boundTold = 0.0;
    told.along(x, withColumn ? qelVariables{1.0, -1.0, 0.0}
                             : qelVariables{1.0, -1.0},
               {}, &fractionTold, &boundTold);
    EXPECT_EQ(fractionTold, fraction);
    EXPECT_EQ(boundTold, bound);
  }
}

// An exact copy under bounds a few times its terms: the rounding along the
// copy is the factor's own whether the sizes are told or bounded, so that
// the bounds read it, at the point and at the second point, one pass
// each, with the finding of the sizes told (its pivot, its rounding and
// the reach that its rounding leaves).
TEST(ScoreIdentification, BoundsReadAnInvarianceWhoseRoundingIsTheFactors) {
  double largestW = 0.0;
  for (unsigned long i = 0; i < items; ++i) {
    largestW = std::max(largestW, std::fabs(data.w[i]));
  }
  IndexLogit f(2, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.w[i];
    (*g)[1] = data.w[i];
    return (x[0] + x[1]) * data.w[i];
  });
  f.termSize = [](unsigned long i, unsigned long) {
    return std::fabs(data.w[i]);
  };
  f.termBound = {largestW, largestW};
  const trVector x = {0.4, -0.2};
  qelScoreIdentification bounded(&f);
  qelScoreIdentification::Finding found;
  qelError* err = nullptr;
  ASSERT_TRUE(bounded.find({0, 1}, modelAt(x), &found, err));
  EXPECT_EQ(2, f.factorPasses);
  ASSERT_EQ(1u, found.directions.size());
  EXPECT_NEAR(1.0, alignment(found.directions[0], {1.0, -1.0}), 1e-12);
  f.termBound.clear();
  qelScoreIdentification told(&f);
  qelScoreIdentification::Finding foundTold;
  ASSERT_TRUE(told.find({0, 1}, modelAt(x), &foundTold, err));
  EXPECT_EQ(foundTold.pivots, found.pivots);
  EXPECT_EQ(foundTold.bound, found.bound);
  EXPECT_EQ(foundTold.open, found.open);
  EXPECT_EQ(foundTold.singularValues, found.singularValues);
}

// Two invariances, a sum and a product: two pivots, one of each, and the
// members of each. The pivots are the last member of each, whatever the
// point: the model chooses them.
TEST(ScoreIdentification, TwoInvariancesTakeAPivotEach) {
  IndexLogit f(5, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = data.z[i];
    (*g)[2] = x[3] * data.w[i];
    (*g)[3] = x[2] * data.w[i];
    (*g)[4] = data.u[i];
    return (x[0] + x[1]) * data.z[i] + x[2] * x[3] * data.w[i] +
           x[4] * data.u[i];
  });
  for (const trVector& x : {trVector{0.1, 0.4, 1.5, -0.6, 0.3},
                            trVector{-2.0, 0.7, -0.2, 4.0, 1.0}}) {
    qelScoreIdentification id(&f);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3, 4}, modelAt(x), &found, err));
    ASSERT_EQ(2u, found.directions.size());
    EXPECT_EQ((std::vector<unsigned long>{0, 1, 2, 3}), found.members);
    EXPECT_EQ((std::vector<unsigned long>{1, 3}), found.pivots);
    EXPECT_EQ((std::vector<std::vector<unsigned long> >{{0, 1}, {2, 3}}),
              found.membersOf);
  }
}

// Three coefficients under one attribute, (x0 + x1 + x2) z: two
// combinations that overlap, and taking one member of each, as a user
// might read it, can take x1 twice. The pivots are independent over the
// invariances: fixed, they leave the rest determined (the echelon basis is
// the identity at them, and x0 moves along both), and mu, where preferred,
// comes first.
TEST(ScoreIdentification, OverlappingCombinationsGetPivotsThatCanBeFixed) {
  IndexLogit f(4, items, [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = data.z[i];
    (*g)[2] = data.z[i];
    (*g)[3] = data.w[i];
    return (x[0] + x[1] + x[2]) * data.z[i] + x[3] * data.w[i];
  });
  const struct {
    unsigned long preferred;
    std::vector<unsigned long> pivots;
  } cases[] = {{99, {1, 2}}, {0, {0, 2}}, {3, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred);
    qelScoreIdentification id(&f);
    id.preferFirst(c.preferred);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3}, modelAt({0.2, 0.3, -0.1, 0.5}), &found,
                        err));
    ASSERT_EQ(2u, found.directions.size());
    EXPECT_EQ(c.pivots, found.pivots);
    EXPECT_EQ((std::vector<unsigned long>{0, 1, 2}), found.members);
    for (unsigned long l = 0; l < 2; ++l) {
      // Direction l moves its own pivot and not the other.
      const double own = found.echelon.rowPtr[found.pivots[l]][l];
      EXPECT_GT(std::fabs(own), 0.0);
      EXPECT_NEAR(0.0, found.echelon.rowPtr[found.pivots[1 - l]][l] / own,
                  1e-12);
      // Each direction keeps the sum: its components add up to 0.
      double sum = 0.0;
      for (unsigned long i = 0; i < 3; ++i) sum += found.echelon.rowPtr[i][l];
      EXPECT_NEAR(0.0, sum / own, 1e-12);
    }
  }
}

// Fewer rows of scores than coefficients (a panel of a few people): the
// factor has null directions at every point, invariance or not, and the
// scores say that they cannot tell. Where the items and the BHHH matrix
// at the point are known before the pass, the finding is the same and
// the factor takes no pass.
TEST(ScoreIdentification, FewerRowsThanCoefficientsCannotTell) {
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "the items known" : "the items unknown");
    IndexLogit f(4, 3, [](const trVector& x, unsigned long i, trVector* g) {
      (*g)[0] = data.z[i];
      (*g)[1] = data.w[i];
      (*g)[2] = data.u[i];
      (*g)[3] = data.z[i + 3];
      return x[0] * data.z[i] + x[1] * data.w[i] + x[2] * data.u[i] +
             x[3] * data.z[i + 3];
    });
    const trVector x{0.1, 0.2, 0.3, 0.4};
    qelScoreIdentification id(&f);
    const trHessian products = f.products(x);
    if (known) {
      f.rowsAtMost = 3;
      f.itemsKnown = 3;
      id.knowProducts(x, products);
    }
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2, 3}, modelAt(x), &found, err));
    EXPECT_TRUE(found.cannotTell());
    EXPECT_EQ(3u, found.rows);
    EXPECT_EQ(4u, found.decomposedDirections);
    EXPECT_TRUE(found.directions.empty());
    EXPECT_EQ(known ? 0 : 1, f.factorPasses);
  }
}

// Two classes merged, as a latent class model whose class coefficients x3
// and x4 are equal and which the inversion holds (taken out): the split
// of the weights (x1, x2) moves no score while x3 = x4, over the weights
// alone wherever they are. The second point moves the held coefficients
// too, off the merged set, where the split moves the scores.
TEST(ScoreIdentification, AMergedSplitIsNoInvarianceWhereItsClassesAreHeld) {
  IndexLogit f(5, items, [](const trVector& x, unsigned long i, trVector* g) {
    const double split = x[1] - x[2];
    const double apart = x[3] - x[4];
    (*g)[0] = data.z[i];
    (*g)[1] = data.w[i] + apart * data.u[i];
    (*g)[2] = data.w[i] - apart * data.u[i];
    (*g)[3] = split * data.u[i];
    (*g)[4] = -split * data.u[i];
    return x[0] * data.z[i] + (x[1] + x[2]) * data.w[i] +
           split * apart * data.u[i];
  });
  qelScoreIdentification id(&f);
  qelScoreIdentification::Finding found;
  qelError* err = nullptr;
  ASSERT_TRUE(id.find({0, 1, 2}, modelAt({0.3, 0.4, 0.1, -0.5, -0.5}), &found,
                      err));
  EXPECT_TRUE(found.decomposed);
  EXPECT_TRUE(found.directions.empty());
  EXPECT_EQ(1u, found.passing);
}

namespace {

// The smallest singular value of the equilibrated factor over its largest,
// for random scores whose last column is `copy` times the first, shifted
// by `apart` times a column of its own size.
double copyReading(unsigned long k, unsigned long rows, double apart,
                   unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> units(k);
  for (double& u : units) u = std::exp(3.0 * normal(gen));
  qelScoresFactor factor(k);
  std::vector<double> row(k);
  for (unsigned long i = 0; i < rows; ++i) {
    for (unsigned long j = 0; j < k; ++j) row[j] = normal(gen) * units[j];
    row[k - 1] = 3.7 * row[0] * (1.0 + apart * normal(gen));
    factor.addRow(row.data(), 1.0);
  }
  qelMyMatrix r = factor.triangle();
  for (unsigned long j = 0; j < k; ++j) {
    double squares = 0.0;
    for (unsigned long i = 0; i <= j; ++i) squares += r.rowPtr[i][j] * r.rowPtr[i][j];
    for (unsigned long i = 0; i <= j; ++i) r.rowPtr[i][j] /= std::sqrt(squares);
  }
  qelSvd svd(&r);
  qelError* err = nullptr;
  svd.computeSvd(err);
  EXPECT_EQ(nullptr, err);
  double smallest = 1e300, largest = 0.0;
  for (double w : *svd.getSingularValues()) {
    smallest = std::min(smallest, w);
    largest = std::max(largest, w);
  }
  return smallest / largest;
}

}  // namespace

// The bound is the factor's rounding as measured, with its margin: an
// exact copy reads within a quarter of it from 2 to 100 columns and 1,000
// to 100,000 rows under the one bound, whatever the columns, and a copy
// 1e-13 apart (a pair of attributes that the data tell apart) reads
// beyond it.
TEST(ScoreIdentification, TheRoundingBoundIsTheFactorsMeasuredRounding) {
  const double bound = qelScoreIdentification::roundingBound();
  EXPECT_NEAR(qelScoreIdentification::margin *
                  qelScoreIdentification::measuredRounding * qelEPSILON,
              bound, 1e-30);
  const struct {
    unsigned long k, rows;
  } cases[] = {{2, 1000}, {2, 100000}, {5, 10000}, {30, 10000}, {100, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    SCOPED_TRACE(c.rows);
    EXPECT_LT(copyReading(c.k, c.rows, 0.0, 11), 0.25 * bound);
    EXPECT_GT(copyReading(c.k, c.rows, 1e-13, 12), bound);
  }
}

// The figure of a variable outside the members moves with the
// normalisation where the direction carries it: fixing the member q in
// place of the pivot moves its variance by -2 (e_i / e_q) Cov_iq +
// (e_i / e_q)^2 Var_q, and moving q by one standard error along the
// direction moves it by |e_i / e_q| SE_q. A component of rounding moves it
// by less than a thousandth of its standard error.
TEST(ScoreIdentification, FiguresThatTheNormalisationMovesAreWithheld) {
  // Variables 0 (the pivot) and 1 are the members; variable 2 has the
  // component `e` along the direction; the inverse is over 1 and 2, with
  // SE 2 for 1, SE 0.1 for 2, correlation 0.5.
  const double varQ = 4.0, varI = 0.01, cov = 0.5 * 2.0 * 0.1;
  qelMyMatrix inverse(2, 2, 0.0);
  inverse.rowPtr[0][0] = varQ;
  inverse.rowPtr[1][1] = varI;
  inverse.rowPtr[0][1] = inverse.rowPtr[1][0] = cov;
  const struct {
    double e;
    bool moved;
  } cases[] = {{0.0, false},     // the direction does not carry it
               {1e-9, false},    // 2e-8 of its SE per SE of the member
               {4e-5, false},    // 8e-4: within a thousandth
               {1e-4, true},     // 2e-3 along, and its variance moves
               {-3e-2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.e);
    qelScoreIdentification::Finding f;
    f.pivots = {0};
    f.members = {0, 1};
    f.membersOf = {{0, 1}};
    f.echelon = qelMyMatrix(3, 1, 0.0);
    f.echelon.rowPtr[0][0] = 1.0;
    f.echelon.rowPtr[1][0] = -1.0;
    f.echelon.rowPtr[2][0] = c.e;
    const std::vector<unsigned long> moved =
        qelScoreIdentification::movedByNormalisation(f, {1, 2}, inverse, 1e-3);
    EXPECT_EQ(c.moved ? std::vector<unsigned long>{2}
                      : std::vector<unsigned long>(),
              moved);
  }
}

// Where the BHHH matrix at the point shows every free direction's scores
// beyond the rounding of its sums, no invariance can be there: the factor
// takes no pass. Along an invariance, or where the rows that bound that
// rounding are not known, or at another point, the factor decides.
TEST(ScoreIdentification, TheBhhhMatrixSparesTheFactorWhereNoScoresCanVanish) {
  const auto identified = [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = data.w[i];
    (*g)[2] = data.u[i];
    return x[0] * data.z[i] + x[1] * data.w[i] + x[2] * data.u[i];
  };
  const auto product = [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = x[1] * data.z[i];
    (*g)[1] = x[0] * data.z[i];
    (*g)[2] = data.w[i];
    return x[0] * x[1] * data.z[i] + x[2] * data.w[i];
  };
  const trVector x{0.7, -1.3, 0.4};
  const struct {
    const char* name;
    IndexLogit::Index index;
    unsigned long rows;
    bool productsHere;
    bool factorRead;
    unsigned long invariances;
  } cases[] = {
      {"identified, the rows known", identified, items, true, false, 0},
      {"identified, the rows unknown", identified, 0, true, true, 0},
      {"identified, the matrix of another point", identified, items, false,
       true, 0},
      {"an invariance", product, items, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexLogit f(3, items, c.index);
    f.rowsAtMost = c.rows;
    qelScoreIdentification id(&f);
    trVector at = x;
    if (!c.productsHere) at[0] += 0.1;
    const trHessian products = f.products(at);
    id.knowProducts(at, products);
    qelScoreIdentification::Finding found;
    qelError* err = nullptr;
    ASSERT_TRUE(id.find({0, 1, 2}, modelAt(x), &found, err));
    EXPECT_EQ(c.factorRead, f.factorPasses > 0);
    EXPECT_EQ(c.invariances, found.directions.size());
  }
}

// Where the BHHH matrix spared the factor, the scores' figures along a
// direction are read from that matrix: the same as the factor gives, and a
// curvature of d'Bd.
TEST(ScoreIdentification, TheFiguresAlongADirectionAreTheFactorsWhereItIsSpared) {
  const auto identified = [](const trVector& x, unsigned long i, trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = 3.0 * data.w[i];
    (*g)[2] = data.u[i] + 0.5 * data.z[i];
    return x[0] * data.z[i] + 3.0 * x[1] * data.w[i] +
           x[2] * (data.u[i] + 0.5 * data.z[i]);
  };
  const trVector x{0.7, -1.3, 0.4};
  const qelVariables d{0.6, -0.2, 0.9};
  IndexLogit f(3, items, identified);
  f.rowsAtMost = items;
  const trHessian products = f.products(x);
  qelError* err = nullptr;
  qelReal curvatureOf[2] = {0.0, 0.0};
  qelReal fractionOf[2] = {0.0, 0.0};
  for (int spared = 0; spared < 2; ++spared) {
    SCOPED_TRACE(spared ? "spared" : "factor read");
    f.factorPasses = 0;
    qelScoreIdentification id(&f);
    if (spared) id.knowProducts(x, products);
    qelScoreIdentification::Finding found;
    ASSERT_TRUE(id.find({0, 1, 2}, modelAt(x), &found, err));
    EXPECT_EQ(spared == 0, f.factorPasses > 0);
    qelReal bound = 0.0;
    EXPECT_EQ(qelScoreIdentification::Along::Identified,
              id.along(x, d, {}, &fractionOf[spared], &bound, &curvatureOf[spared]));
    EXPECT_GT(fractionOf[spared], bound);
  }
  double expected = 0.0;
  for (unsigned long k = 0; k < 3; ++k) {
    for (unsigned long l = 0; l < 3; ++l) {
      expected += d[k] * products.getElement(k, l, err) * d[l];
    }
  }
  EXPECT_NEAR(expected, curvatureOf[1], 1e-12 * expected);
  EXPECT_NEAR(curvatureOf[0], curvatureOf[1], 1e-10 * expected);
  EXPECT_NEAR(fractionOf[0], fractionOf[1], 1e-10 * fractionOf[0]);
}

namespace {

// A logit's scores over two coefficients of three alternatives, each
// formed as the likelihood forms it, x_c - sum_j P_j x_j, with the sizes
// of its terms, (1 + P_c) |x_c| + sum_{j != c} P_j |x_j|: attributes
// a = t and b = mean - t + apart * s^2 (t and s spread 1), whose sum is
// the mean exactly, up to the rounding of b in double, where `apart` is 0.
// The fraction of the largest singular value of the scores, each column
// in units of its length, along (1, 1), and the sum of its terms' sizes
// along it in those units, as the scores' factor reads them.
struct TermReading {
  double fraction = 0.0;
  double terms = 0.0;
  double largest = 0.0;
};

TermReading pairReading(double mean, double apart, unsigned long rows,
                        unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  qelScoresFactor factor(2);
  for (unsigned long i = 0; i < rows; ++i) {
    double a[3], b[3], p[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      a[j] = normal(gen);
      const double s = normal(gen);
      b[j] = mean - a[j] + apart * s * s;
      p[j] = std::exp(normal(gen));
      sum += p[j];
    }
    for (double& q : p) q /= sum;
    const int c = static_cast<int>(3.0 * uniform(gen)) % 3;
    double row[2], sizes[2] = {0.0, 0.0};
    const double* columns[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
      double m = 0.0;
      for (int j = 0; j < 3; ++j) {
        m += p[j] * columns[k][j];
        sizes[k] += (j == c ? 1.0 + p[j] : p[j]) * std::fabs(columns[k][j]);
      }
      row[k] = columns[k][c] - m;
    }
    factor.addRow(row, 1.0, sizes);
  }
  const qelMyMatrix r = factor.triangle();
  const std::vector<qelReal> termLengths = factor.termLengths(r);
  double lengths[2];
  for (int k = 0; k < 2; ++k) {
    double squares = 0.0;
    for (int i = 0; i <= k; ++i) squares += r.rowPtr[i][k] * r.rowPtr[i][k];
    lengths[k] = std::sqrt(squares);
  }
  qelMyMatrix scaled(2, 2, 0.0);
  for (int i = 0; i < 2; ++i) {
    for (int k = i; k < 2; ++k) scaled.rowPtr[i][k] = r.rowPtr[i][k] / lengths[k];
  }
  TermReading out;
  // (1, 1) over the variables, in the scores' units, of length 1.
  const double y[2] = {lengths[0], lengths[1]};
  const double size = std::hypot(y[0], y[1]);
  double along = 0.0;
  for (int i = 0; i < 2; ++i) {
    double e = 0.0;
    for (int k = i; k < 2; ++k) e += scaled.rowPtr[i][k] * y[k] / size;
    along += e * e;
  }
  // The decomposition works on its matrix in place: after the length.
  qelSvd svd(&scaled);
  qelError* err = nullptr;
  svd.computeSvd(err);
  EXPECT_EQ(nullptr, err);
  for (double w : *svd.getSingularValues()) out.largest = std::max(out.largest, w);
  out.fraction = std::sqrt(along) / out.largest;
  for (int k = 0; k < 2; ++k) {
    out.terms += y[k] / size * std::max(1.0, termLengths[k] / lengths[k]);
  }
  return out;
}

}  // namespace

// The scores' bound along a direction is a stated margin over the rounding
// that their terms give: beside means of 1e2 to 1e9, an exact invariance
// (a + b the mean) reads between a twelfth and a third of it (6 to 8
// times below it), never near it nor far below it (the bound once lay 15
// to 19 times above it there), and a
// pair that the data tell apart by some 80 spacings of the doubles near
// the mean reads beyond it.
TEST(ScoreIdentification, TheTermsBoundIsAMarginOverTheTermsRounding) {
  const struct {
    double mean;
    unsigned long rows;
  } cases[] = {{1e2, 2000}, {1e4, 5000}, {1e6, 2000}, {1e6, 20000}, {1e9, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mean);
    SCOPED_TRACE(c.rows);
    const TermReading exact = pairReading(c.mean, 0.0, c.rows, 5);
    const double bound =
        qelScoreIdentification::boundOfTerms(exact.terms, exact.largest);
    EXPECT_GT(bound, qelScoreIdentification::roundingBound());
    EXPECT_GT(exact.fraction, bound / 12.0);
    EXPECT_LT(exact.fraction, bound / 3.0);
    // 80 spacings of the doubles near the mean, 80 eps times it, in the
    // mean square of s^2 (3).
    const double spacing = c.mean * std::numeric_limits<double>::epsilon();
    const TermReading apart = pairReading(c.mean, 80.0 * spacing / 3.0, c.rows, 5);
    EXPECT_GT(apart.fraction,
              qelScoreIdentification::boundOfTerms(apart.terms, apart.largest));
  }
}

// Two coefficients whose scores are proportional, x1 + 2 x2 beside x0 in
// the index (as the time coefficients of merged classes, w1 s and w2 s):
// the BHHH matrix is singular along their division, and the scores give no
// inverse over all three. Tied, the column of x2 stands for both, (x1 + 2
// x2)'s scores (1 + 2) w: the inverse is that of T' B T, B summed here
// item by item, over x0 and x2, with and without the equality x0 + x1 +
// x2 = 1 (whose tied gradient is (1, 0, 2) over x0 and x2, leaving one
// direction (2, -1) / sqrt(5), whose inverse is d d' / (d' T'BT d)).
TEST(ScoreIdentification, TiedColumnsGiveTheInverseOfTheTiedModel) {
  const auto proportional = [](const trVector& x, unsigned long i,
                               trVector* g) {
    (*g)[0] = data.z[i];
    (*g)[1] = data.w[i];
    (*g)[2] = 2.0 * data.w[i];
    return x[0] * data.z[i] + (x[1] + 2.0 * x[2]) * data.w[i];
  };
  const trVector x{0.3, -0.4, 0.2};
  IndexLogit f(3, items, proportional);
  f.rowsAtMost = items;
  qelError* err = nullptr;
  const trHessian b = f.products(x);
  // T' B T over (x0, tied).
  const double t00 = b.getElement(0, 0, err);
  const double t01 = b.getElement(0, 1, err) + b.getElement(0, 2, err);
  const double t11 = b.getElement(1, 1, err) + 2.0 * b.getElement(1, 2, err) +
                     b.getElement(2, 2, err);
  qelScoreIdentification id(&f);
  qelMyMatrix inverse;
  EXPECT_FALSE(id.productsInverse(x, {0, 1, 2}, {}, &inverse, err));
  ASSERT_EQ(nullptr, err);
  ASSERT_TRUE(id.productsInverse(x, {0, 2}, {}, &inverse, err, {{1, 2}}));
  const double det = t00 * t11 - t01 * t01;
  EXPECT_NEAR(t11 / det, inverse.rowPtr[0][0], 1e-10 * t11 / det);
  EXPECT_NEAR(-t01 / det, inverse.rowPtr[0][1], 1e-10 * t11 / det);
  EXPECT_NEAR(t00 / det, inverse.rowPtr[1][1], 1e-10 * t00 / det);
  const std::vector<trVector> tiedGradient = {{1.0, 0.0, 2.0}};
  ASSERT_TRUE(
      id.productsInverse(x, {0, 2}, tiedGradient, &inverse, err, {{1, 2}}));
  const double d[2] = {2.0 / std::sqrt(5.0), -1.0 / std::sqrt(5.0)};
  const double along = d[0] * d[0] * t00 + 2.0 * d[0] * d[1] * t01 +
                       d[1] * d[1] * t11;
  for (int a = 0; a < 2; ++a) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(d[a] * d[c] / along, inverse.rowPtr[a][c],
                  1e-10 / along);
    }
  }
}
