// The latent classes of a model however it writes their coefficients: the
// own coefficients of a class index's classes, read from a pass of one
// class whose items' probabilities are written out here, and the matching
// of two classes' own coefficients.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "qelLatentClasses.h"

namespace {

// Three classes of a class index (fixed mass points 0, 1, 2; probabilities
// at variables 0, 1, 2) over 150 items with an attribute z. Variables:
// 3 B_1 (class 0 alone), 4 B_2 (class 1 alone), 5 B_3 (class 2 alone),
// 6 B_SHARED (every class), 7 B_TWO (classes 0 and 1), 8 B_LATE (class 2,
// and only on items past the 120th, so that the first items do not see
// it). Class c's probability of item i is 1 / (1 + exp(-u)).
qelLatentClasses classIndex(int* passes) {
  std::vector<qelLatentClasses::Class> all(3);
  for (unsigned long k = 0; k < 3; ++k) {
    all[k].probability = k;
    all[k].fixedMassPoint = static_cast<qelReal>(k);
  }
  qelLatentClasses c;
  c.addDistribution(all);
  c.setItemTerms([passes](const trVector& x, unsigned long distribution,
                          unsigned long term, unsigned long limit,
                          std::vector<qelReal>* terms,
                          std::vector<qelReal>* weights, qelReal*,
                          qelError*&) {
    ++*passes;
    terms->clear();
    weights->clear();
    if (distribution != 0) return false;
    const unsigned long n = limit == 0 ? 150 : std::min(limit, 150ul);
    for (unsigned long i = 0; i < n; ++i) {
      const double z = -1.5 + 3.0 * static_cast<double>(i % 30) / 29.0;
      double u = x[6] * z;
      if (term == 0) u += (x[3] + x[7]) * z;
      if (term == 1) u += (x[4] + x[7]) * z;
      if (term == 2) u += x[5] * z + (i >= 120 ? x[8] : 0.0);
      terms->push_back(-std::log(1.0 + std::exp(-u)));
      weights->push_back(1.0);
    }
    return true;
  });
  return c;
}

}  // namespace

TEST(LatentClasses, AClassIndexsOwnCoefficientsAreThoseThatMoveItAlone) {
  int passes = 0;
  qelLatentClasses c = classIndex(&passes);
  const trVector x = {0.3, 0.3, 0.4, -1.0, 0.5, 1.5, 0.2, 0.1, 0.7};
  const trVector lower = {0, 0, 0, -5, -5, -5, -5, -5, -5};
  const trVector upper = {1, 1, 1, 5, 5, 5, 5, 5, 5};
  ASSERT_TRUE(c.ownUnread());
  qelError* err = NULL;
  ASSERT_TRUE(c.readOwnCoefficients(x, lower, upper, {3, 4, 5, 6, 7, 8}, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ((std::vector<unsigned long>{3}), c.ownOf(0));
  EXPECT_EQ((std::vector<unsigned long>{4}), c.ownOf(1));
  // B_LATE, unseen by the first items, is found over the whole sample.
  EXPECT_EQ((std::vector<unsigned long>{5, 8}), c.ownOf(2));
  // Read once: three passes at x and three at each of the six steps over
  // the first items, then three and three for B_LATE over all of them.
  EXPECT_EQ(3 + 3 * 6 + 3 + 3, passes);
  EXPECT_FALSE(c.ownUnread());
  ASSERT_TRUE(c.readOwnCoefficients(x, lower, upper, {3, 4, 5, 6, 7, 8}, err));
  EXPECT_EQ(3 + 3 * 6 + 3 + 3, passes);
  // Matched in the classes' order; apart by their largest distance.
  const auto& d = c.all().front();
  EXPECT_EQ(1u, qelLatentClasses::matchedOwn(d[0], d[1]).size());
  EXPECT_TRUE(qelLatentClasses::matchedOwn(d[0], d[2]).empty());
  EXPECT_DOUBLE_EQ(1.5, qelLatentClasses::apartAt(d[0], d[1], x));
  EXPECT_TRUE(std::isinf(qelLatentClasses::apartAt(d[0], d[2], x)));
}

// A coefficient's mass points are their classes' own coefficients, and no
// pass reads them.
TEST(LatentClasses, MassPointsAreTheirClassesOwnCoefficients) {
  std::vector<qelLatentClasses::Class> all(2);
  for (unsigned long k = 0; k < 2; ++k) {
    all[k].probability = k;
    all[k].massPoint = 2 + k;
  }
  qelLatentClasses c;
  c.addDistribution(all);
  int passes = 0;
  c.setItemTerms([&passes](const trVector&, unsigned long, unsigned long,
                           unsigned long, std::vector<qelReal>*,
                           std::vector<qelReal>*, qelReal*, qelError*&) {
    ++passes;
    return true;
  });
  EXPECT_FALSE(c.ownUnread());
  EXPECT_EQ((std::vector<unsigned long>{2}), c.ownOf(0));
  EXPECT_EQ((std::vector<unsigned long>{3}), c.ownOf(1));
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{2, 3}}),
            c.ownByDistribution({0, 1}));
  const trVector x = {0.5, 0.5, -1.0, -1.25};
  EXPECT_DOUBLE_EQ(0.25, qelLatentClasses::apartAt(all[0], all[1], x));
  EXPECT_EQ(0, passes);
}

// Pairs of classes join into groups: a pair whose two classes are already
// in two groups joins the groups, so that each probability is in one group.
TEST(LatentClasses, PairsThatLinkTwoGroupsJoinThem) {
  typedef std::vector<std::pair<unsigned long, unsigned long> > Pairs;
  typedef std::vector<std::vector<unsigned long> > Groups;
  const struct {
    const char* what;
    Pairs pairs;
    Groups groups;
  } cases[] = {
      {"no pair", {}, {}},
      {"one pair, written high first", {{7, 2}}, {{2, 7}}},
      {"two apart, in the order of their first pairs",
       {{5, 6}, {1, 3}, {2, 4}},
       {{5, 6}, {1, 3}, {2, 4}}},
      {"a chain", {{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3, 4}}},
      {"a pair that links two groups", {{1, 3}, {2, 4}, {3, 4}},
       {{1, 2, 3, 4}}},
      {"a pair that links two groups, a third apart",
       {{6, 8}, {0, 5}, {1, 2}, {2, 5}, {8, 9}},
       {{6, 8, 9}, {0, 1, 2, 5}}},
      {"linked groups, then a pair already within",
       {{4, 5}, {1, 2}, {1, 5}, {2, 4}},
       {{1, 2, 4, 5}}},
  };
  for (const auto& c : cases) {
    std::vector<qelLatentClasses::Pair> pairs;
    for (const auto& ab : c.pairs) {
      qelLatentClasses::Pair p;
      p.first.probability = ab.first;
      p.second.probability = ab.second;
      pairs.push_back(p);
    }
    EXPECT_EQ(c.groups, qelLatentClasses::groupsOf(pairs)) << c.what;
  }
}

// Classes alike divide their probability freely only where the equalities
// leave some division between them unchanged. Probabilities W1..W4 are
// variables 0..3 of five (variable 4 a mass point); each case's answer is
// worked out by hand from the equalities' rows.
TEST(LatentClasses, ADivisionIsFreeOnlyWhereTheEqualitiesLeaveIt) {
  typedef std::vector<std::pair<unsigned long, unsigned long> > Pairs;
  const struct {
    const char* what;
    Pairs pairs;
    std::vector<trVector> rows;
    std::vector<bool> free;
  } cases[] = {
      {"no equality", {{0, 2}}, {}, {true}},
      {"the sum alone", {{0, 2}}, {{1, 1, 1, 0, 0}}, {true}},
      {"the sum and a tie of mass points",
       {{0, 2}},
       {{1, 1, 1, 0, 0}, {0, 0, 0, 0, 1}},
       {true}},
      // W2 - 2 W1 = 0 beside the sum: moving probability from class 1 to 3
      // moves W1 alone, which the ratio forbids.
      {"a ratio of one twin to another class",
       {{0, 2}},
       {{1, 1, 1, 0, 0}, {-2, 1, 0, 0, 0}},
       {false}},
      {"a tie of the twins' probabilities", {{0, 2}}, {{1, 0, -1, 0, 0}},
       {false}},
      // The ratio ties W1 to W2, and the pairs (1, 3) and (2, 4) alike: the
      // division e3 - e1 + 2 (e4 - e2) keeps it.
      {"two pairs that one division frees together",
       {{0, 2}, {1, 3}},
       {{1, 1, 1, 1, 0}, {-2, 1, 0, 0, 0}},
       {true, true}},
      // W1 - W3 = 0 with three alike: e1 - 2 e2 + e3 keeps it, and moves
      // every class.
      {"three alike, two of them tied",
       {{0, 1}, {0, 2}, {1, 2}},
       {{1, 1, 1, 0, 0}, {1, 0, -1, 0, 0}},
       {true, true, true}},
      // W1 = W2 and W2 = W3: the three pairs are dependent, yet no division
      // keeps both ties.
      {"three alike, all tied",
       {{0, 1}, {0, 2}, {1, 2}},
       {{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}},
       {false, false, false}},
      // Written in other units (1e6 W2 - 2e6 W1 = 0), the ratio still binds.
      {"a ratio in large units",
       {{0, 2}},
       {{1, 1, 1, 0, 0}, {-2e6, 1e6, 0, 0, 0}},
       {false}},
      // The tie of W1 and W3 is no constraint of the pair (1, 2) alike with
      // class 4: its division keeps every row.
      {"one pair bound, another free",
       {{0, 2}, {1, 3}},
       {{1, 1, 1, 1, 0}, {1, 0, -1, 0, 0}},
       {false, true}},
  };
  for (const auto& c : cases) {
    std::vector<qelLatentClasses::Pair> pairs;
    for (const auto& ab : c.pairs) {
      qelLatentClasses::Pair p;
      p.first.probability = ab.first;
      p.second.probability = ab.second;
      pairs.push_back(p);
    }
    EXPECT_EQ(c.free, qelLatentClasses::freeDivisions(pairs, c.rows))
        << c.what;
  }
}
