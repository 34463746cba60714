// The passes over the items kept for the readers that ask again: found by
// what they are of and their key, the last asked for kept longest within
// the budget of bytes, a pass larger than the budget handed out but not
// kept, failures kept without terms, and the weights kept once (none where
// every item weighs 1).

#include <gtest/gtest.h>

#include <vector>

#include "qelKeptItemTerms.h"

namespace {

qelKeptItemTerms::Of classOf(unsigned long term) {
  qelKeptItemTerms::Of of;
  of.distribution = 0;
  of.term = term;
  return of;
}

// A pass of four items whose terms are all `v`.
std::vector<qelReal> pass(qelReal v) { return std::vector<qelReal>(4, v); }

bool kept(qelKeptItemTerms& k, const qelKeptItemTerms::Of& of,
          const trVector& key) {
  qelKeptItemTerms::Terms t;
  bool ok = false;
  return k.find(of, key, &t, &ok);
}

}  // namespace

// A budget of three passes of four items (96 bytes): a fourth drops the
// one asked for least recently, and a pass found is asked for again.
TEST(KeptItemTerms, TheLastPassesAskedForStayWithinTheBudget) {
  qelKeptItemTerms k(3 * 4 * sizeof(qelReal));
  const trVector x = {0.5, 1.0};
  const trVector y = {0.5, 2.0};
  ASSERT_TRUE(k.keepWeights(std::vector<qelReal>(4, 1.0)));
  k.keep(classOf(0), x, pass(-1.0), true);
  k.keep(classOf(1), x, pass(-2.0), true);
  k.keep(qelKeptItemTerms::Of(), x, pass(-3.0), true);
  // Class 0 at y is another pass.
  EXPECT_FALSE(kept(k, classOf(0), y));
  qelKeptItemTerms::Terms t;
  bool ok = false;
  ASSERT_TRUE(k.find(classOf(0), x, &t, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(pass(-1.0), *t);
  // Class 1 at x is now the oldest: the fourth pass drops it.
  k.keep(classOf(0), y, pass(-4.0), true);
  EXPECT_FALSE(kept(k, classOf(1), x));
  EXPECT_TRUE(kept(k, classOf(0), x));
  EXPECT_TRUE(kept(k, qelKeptItemTerms::Of(), x));
  EXPECT_TRUE(kept(k, classOf(0), y));
  // A reader keeps the terms it holds, whether they stay kept or not.
  EXPECT_EQ(pass(-1.0), *t);
}

// A pass larger than the whole budget is handed out and not kept; a
// failure is kept, without terms, so that it is not taken again.
TEST(KeptItemTerms, LargePassesAreHandedOutAndFailuresKept) {
  qelKeptItemTerms k(2 * sizeof(qelReal));
  const trVector x = {0.25};
  const qelKeptItemTerms::Terms large = k.keep(classOf(0), x, pass(-1.0), true);
  ASSERT_NE(nullptr, large);
  EXPECT_EQ(pass(-1.0), *large);
  EXPECT_FALSE(kept(k, classOf(0), x));
  EXPECT_EQ(nullptr, k.keep(classOf(1), x, pass(-1.0), false));
  qelKeptItemTerms::Terms t;
  bool ok = true;
  ASSERT_TRUE(k.find(classOf(1), x, &t, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(nullptr, t);
}

// Weights of 1 are none; others are kept once, and a pass of another
// number of items does not match them.
TEST(KeptItemTerms, TheWeightsAreKeptOnceAndNoneWhereAllAreOne) {
  qelKeptItemTerms ones;
  EXPECT_FALSE(ones.hasWeights());
  ASSERT_TRUE(ones.keepWeights({1.0, 1.0, 1.0}));
  EXPECT_TRUE(ones.hasWeights());
  EXPECT_EQ(3u, ones.items());
  EXPECT_EQ(nullptr, ones.weights());
  EXPECT_EQ(1.0, ones.weight(2));
  EXPECT_FALSE(ones.keepWeights({1.0, 1.0}));

  qelKeptItemTerms weighted;
  ASSERT_TRUE(weighted.keepWeights({1.0, 2.0, 0.5}));
  ASSERT_NE(nullptr, weighted.weights());
  EXPECT_EQ(2.0, weighted.weight(1));
  EXPECT_TRUE(weighted.keepWeights({1.0, 1.0, 1.0}));
  EXPECT_EQ(0.5, weighted.weight(2));
  weighted.clear();
  EXPECT_FALSE(weighted.hasWeights());
  EXPECT_EQ(nullptr, weighted.weights());
}
