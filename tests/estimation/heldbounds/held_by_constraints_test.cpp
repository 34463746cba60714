// The free variables that the active constraints hold at one value with
// the held variables held (qelHeldByConstraints), and the held variables
// named as holding them, on small systems whose answer is read off the
// equalities by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qelActiveSet.h"
#include "qelHeldByConstraints.h"

namespace {

// An active set over n variables in the box [-10, 10], the variables of
// `held` held, the constraints of `gradients` active.
qelActiveSet activeSet(unsigned long n, const std::vector<unsigned long>& held,
                       const std::vector<trVector>& gradients) {
  qelActiveSet a;
  a.held = held;
  a.gradients = gradients;
  a.point = trVector(n, 0.1);
  a.lower = trVector(n, -10.0);
  a.upper = trVector(n, 10.0);
  return a;
}

}  // namespace

// Each case: the variables 0 .. n-1, those held, the active constraints'
// gradients, the variables left out of the inversion besides the held
// ones (`out`), and the groups expected.
TEST(HeldByConstraints, GroupsWhatNothingFreeMovesByWhatHoldsIt) {
  using Group = qelHeldByConstraints::Group;
  const struct {
    std::string name;
    unsigned long n;
    std::vector<unsigned long> held;
    std::vector<trVector> gradients;
    std::vector<unsigned long> out;
    std::vector<Group> expected;
  } cases[] = {
      // FAST_Train (0) + PUBLIC_Train (3) = 1, FAST_Plane (1) +
      // PUBLIC_Plane (2) = 1, PUBLIC_Train - PUBLIC_Plane = 0, PUBLIC_Train
      // held; a cost (4) outside the equalities stays free.
      {"alphas tied to one held",
       5,
       {3},
       {{1, 0, 0, 1, 0}, {0, 1, 1, 0, 0}, {0, 0, -1, 1, 0}},
       {},
       {Group{{0, 1, 2}, {3}}}},
      // ASC_BUS (0) + ASC_TRAIN (1) + B_COST (2) = 0 with both of the
      // others held; B_TIME (3) free.
      {"a constant tied to two held",
       4,
       {1, 2},
       {{1, 1, 1, 0}},
       {},
       {Group{{0}, {1, 2}}}},
      // The same equality with B_COST free: ASC_BUS moves with it.
      {"one of the two free",
       4,
       {1},
       {{1, 1, 1, 0}},
       {},
       {}},
      // A nonlinear equality B_TIME * B_COST = c at (0.5, 2) with B_COST
      // held: its gradient (B_COST, B_TIME) pins B_TIME.
      {"a nonlinear equality",
       3,
       {1},
       {{2.0, 0.5, 0.0}},
       {},
       {Group{{0}, {1}}}},
      // An equality whose other coefficients are fixed (not in the
      // estimation vector): the constraint alone holds it.
      {"the constraints alone",
       3,
       {},
       {{0.0, 1.0, 0.0}},
       {},
       {Group{{1}, {}}}},
      // Two groups: W1 + W2 = 1 with W2 held, and A + B = 0 with B held.
      {"two groups",
       4,
       {1, 3},
       {{1, 1, 0, 0}, {0, 0, 1, 1}},
       {},
       {Group{{0}, {1}}, Group{{2}, {3}}}},
      // W1 + W2 + W3 = 1 with W2 held and W3 left out at its value (no
      // bound holds it): W3 would move W1, which is then no held one's.
      {"tied to a variable left out",
       3,
       {1},
       {{1, 1, 1}},
       {2},
       {}},
      // Without an active constraint nothing is held by one.
      {"no constraint", 2, {1}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qelActiveSet active = activeSet(c.n, c.held, c.gradients);
    std::vector<unsigned long> left = c.held;
    left.insert(left.end(), c.out.begin(), c.out.end());
    std::sort(left.begin(), left.end());
    const std::vector<unsigned long> free =
        qelActiveSet::complementOf(left, c.n);
    const std::vector<Group> found =
        qelHeldByConstraints::find(free, c.out, active);
    ASSERT_EQ(c.expected.size(), found.size());
    for (size_t g = 0; g < found.size(); ++g) {
      EXPECT_EQ(c.expected[g].variables, found[g].variables) << g;
      EXPECT_EQ(c.expected[g].by, found[g].by) << g;
    }
  }
}

// A constraint written in other units, or nearly tied (a coefficient of
// 1e-6 to 1e-11 on a free variable), is read by the rows' directions: the
// units change nothing, and a free variable that moves by a millionth, or
// by 1e-11, of the other still moves.
TEST(HeldByConstraints, PinnedOverIsTheNullSpaceRowToRounding) {
  const std::vector<unsigned long> over = {0, 1};
  EXPECT_EQ((std::vector<bool>{true, false}),
            qelHeldByConstraints::pinnedOver(over, {{1e8, 0.0, 1e8}}));
  for (const double k : {1e-6, 1e-8, 1e-9, 1e-11}) {
    EXPECT_EQ((std::vector<bool>{false, false}),
              qelHeldByConstraints::pinnedOver(over, {{1.0, k, 1.0}}))
        << k;
  }
  EXPECT_EQ((std::vector<bool>{true, true}),
            qelHeldByConstraints::pinnedOver(
                over, {{1.0, 1.0, 0.0}, {1.0, -1.0, 3.0}}));
  // A gradient that is not finite over the variables tells nothing.
  EXPECT_EQ((std::vector<bool>{false, false}),
            qelHeldByConstraints::pinnedOver(
                over, {{1.0, std::nan(""), 0.0}}));
}

// The tied alphas PT + FT = 1, PP + FP = 1, PT = PP (PT, FT, PP, FP), PP
// left out of the inversion: over PT, FT and FP the three equalities pin
// every one, FT among them. With PP free again they leave the direction
// (1, -1, 1, -1): FT's pin is through PP, no bound's, unless a bound holds
// PP.
TEST(HeldByConstraints, APinThroughALeftOutVariableIsNoHeldBoundsPin) {
  qelActiveSet active =
      activeSet(4, {}, {{1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, -1, 0}});
  active.lower = trVector(4, 0.0);
  active.upper = trVector(4, 1.0);
  const std::vector<unsigned long> free = {0, 1, 3};
  EXPECT_TRUE(qelHeldByConstraints::pinnedOver(free, active.gradients)[1]);
  EXPECT_FALSE(qelHeldByConstraints::isPinnedToHeldAlone(1, free, {2}, active));
  active.held = {2};
  EXPECT_TRUE(qelHeldByConstraints::isPinnedToHeldAlone(1, free, {2}, active));
}
