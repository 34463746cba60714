// The values and gradients kept at the points asked for: a point asked for
// again costs no evaluation and gives what the first gave, a numerical
// failure is kept as one, an error is not kept, the oldest point goes
// once the kept ones fill the capacity, and a gradient given is served.

#include <gtest/gtest.h>

#include <vector>

#include "qelErrMiscError.h"
#include "qelKeptEvaluations.h"

namespace {

// f(x) = x0^2 + 3 x1, which writes into its copy of x; fails numerically
// at x0 = 2 and ends with an error at x0 = 3. Counts its calls.
struct Counted {
  int calls = 0;
  qelKeptEvaluations::Value value() {
    return [this](trVector& x, qelReal* f, qelError*& err) {
      ++calls;
      if (x[0] == 3.0) {
        err = new qelErrMiscError("an error");
        return false;
      }
      *f = x[0] * x[0] + 3.0 * x[1];
      const bool ok = x[0] != 2.0;
      x[0] = -99.0;
      return ok;
    };
  }
  qelKeptEvaluations::Gradient gradient() {
    return [this](trVector& x, trVector* g, qelError*&) {
      ++calls;
      *g = {2.0 * x[0], 3.0};
      return true;
    };
  }
};

}  // namespace

TEST(KeptEvaluations, APointAskedForAgainCostsNoEvaluation) {
  Counted c;
  qelKeptEvaluations kept(2);
  qelError* err = NULL;
  qelReal v = 0.0;
  const trVector a = {1.0, 1.0};
  const trVector b = {1.0, 1.0 + 1e-16 * 4.0};
  ASSERT_TRUE(kept.value(c.value(), a, &v, err));
  EXPECT_EQ(4.0, v);
  ASSERT_TRUE(kept.value(c.value(), a, &v, err));
  EXPECT_EQ(4.0, v);
  EXPECT_EQ(1, c.calls);
  // A coordinate a few units of its last place away is another point.
  ASSERT_TRUE(kept.value(c.value(), b, &v, err));
  EXPECT_EQ(2, c.calls);
  // A failure is kept as one; an error is not kept.
  const trVector failing = {2.0, 0.0};
  EXPECT_FALSE(kept.value(c.value(), failing, &v, err));
  EXPECT_FALSE(kept.value(c.value(), failing, &v, err));
  EXPECT_EQ(3, c.calls);
  const trVector wrong = {3.0, 0.0};
  EXPECT_FALSE(kept.value(c.value(), wrong, &v, err));
  ASSERT_NE(nullptr, err);
  delete err;
  err = NULL;
  EXPECT_FALSE(kept.value(c.value(), wrong, &v, err));
  ASSERT_NE(nullptr, err);
  delete err;
  err = NULL;
  EXPECT_EQ(5, c.calls);
  // Two points kept: a, the oldest, went when the failing point came.
  ASSERT_TRUE(kept.value(c.value(), a, &v, err));
  EXPECT_EQ(6, c.calls);
}

TEST(KeptEvaluations, AGradientGivenIsServedAndAGradientAskedForKept) {
  Counted c;
  qelKeptEvaluations kept;
  qelError* err = NULL;
  trVector g;
  const trVector a = {1.5, 0.0};
  kept.keepGradient(a, {7.0, 8.0});
  ASSERT_TRUE(kept.gradient(c.gradient(), a, &g, err));
  EXPECT_EQ((trVector{7.0, 8.0}), g);
  EXPECT_EQ(0, c.calls);
  const trVector b = {0.5, 0.0};
  ASSERT_TRUE(kept.gradient(c.gradient(), b, &g, err));
  ASSERT_TRUE(kept.gradient(c.gradient(), b, &g, err));
  EXPECT_EQ((trVector{1.0, 3.0}), g);
  EXPECT_EQ(1, c.calls);
  // Values and gradients are kept apart.
  qelReal v = 0.0;
  ASSERT_TRUE(kept.value(c.value(), b, &v, err));
  EXPECT_EQ(2, c.calls);
  kept.clear();
  ASSERT_TRUE(kept.gradient(c.gradient(), b, &g, err));
  EXPECT_EQ(3, c.calls);
}
