// One Zheng-Fosgerau test definition: trimming counts, their texts, the
// description of the tested variable.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <sstream>
#include <string>

#include "qelArithConstant.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "simulation_testHelpers.h"

namespace {

// The second and third constructor arguments are the bounds, and a value equal to either of them
// is kept. trim both answers whether the value is dropped and adds it to one of three counters.
TEST(ZhengFosgerauDefinition, TrimKeepsTheClosedIntervalAndCountsEachSide) {
  qelOneZhengFosgerau test(1.0, 0.0, 1.0, "A", "T");
  test.resetTrimCounter();
  // Comparisons with NaN are false, so NaN is neither below nor above the interval and is counted
  // inside. It is the fourth inside value, next to 0, 1 and 0.5.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    bool trimmed;
  } cases[] = {{0.0, false}, {1.0, false}, {0.5, false}, {nan, false},
               {-0.1, true}, {1.1, true},  {2.0, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.trimmed, test.trim(c.value) != qelFALSE) << c.value;
  }
  EXPECT_EQ(1u, test.nbrBelow);
  EXPECT_EQ(4u, test.nbrInside);
  EXPECT_EQ(2u, test.nbrAbove);

  // Reversed bounds trim everything; a value below the lower bound counts
  // as below even when it is above the upper bound too.
  qelOneZhengFosgerau reversed(1.0, 1.0, 0.0, "A", "T");
  // With lower bound 1 and upper bound 0, the value 0.5 violates both. It goes to nbrBelow along
  // with -1, which leaves only 2 in nbrAbove.
  reversed.resetTrimCounter();
  EXPECT_TRUE(reversed.trim(0.5));
  EXPECT_TRUE(reversed.trim(-1.0));
  EXPECT_TRUE(reversed.trim(2.0));
  EXPECT_EQ(2u, reversed.nbrBelow);
  EXPECT_EQ(1u, reversed.nbrAbove);
  EXPECT_EQ(0u, reversed.nbrInside);
}

TEST(ZhengFosgerauDefinition, TrimmingDescriptions) {
  qelOneZhengFosgerau test(1.0, 0.0, 1.0, "A", "T");
  test.resetTrimCounter();
  // 3 + 90 + 7 makes 100 values, so the percentages equal the counts and a swapped counter would
  // show at once.
  for (int i = 0; i < 3; ++i) test.trim(-1.0);
  for (int i = 0; i < 90; ++i) test.trim(0.5);
  for (int i = 0; i < 7; ++i) test.trim(3.0);
  EXPECT_EQ(" [0:1]: 3 < 90 > 7 <==> 3.00% < 90.00% > 7.00%",
            test.describeTrimming());
  // Same figures as the plain text, with the percent signs escaped and the angle brackets in math
  // mode, as LaTeX needs.
  EXPECT_EQ(
      " [0:1]: 3 $\\langle$ 90 $\\rangle$ 7 $\\Leftrightarrow$ 3.00\\% "
      "$\\langle$ 90.00\\% $\\rangle$ 7.00\\%",
      test.describeTrimmingLatex());

  // The reset must clear the 100 earlier values, or the shares would not be a third each. Each
  // share is rounded by itself, so the printed ones add up to 99.99.
  test.resetTrimCounter();
  test.trim(0.5);
  test.trim(1.5);
  test.trim(-0.5);
  EXPECT_EQ(" [0:1]: 1 < 1 > 1 <==> 33.33% < 33.33% > 33.33%",
            test.describeTrimming());
  // A copy carries the counts of the pass.
  qelOneZhengFosgerau copy = test;
  EXPECT_EQ(test.describeTrimming(), copy.describeTrimming());
}

TEST(ZhengFosgerauDefinition, DescriptionsAndNames) {
  qelOneZhengFosgerau proba(0.5, 0.0, 1.0, "Alt1", "P1");
  // Built with an alternative name and a title, the object is a probability test; built with an
  // expression pointer, as below, it is an expression test and its alternative name stays empty.
  EXPECT_EQ(qelTRUE, proba.isProbability());
  EXPECT_EQ("P1 = Proba(Alt1)", proba.describeVariable());
  EXPECT_EQ("P1 = Proba(Alt1)", proba.latexDescription());
  std::ostringstream printed;
  printed << proba;
  EXPECT_EQ("P1 = Proba(Alt1)", printed.str());

  qelArithConstant two(NULL);
  two.setValue(2.0);
  qelOneZhengFosgerau expr(1.0, 0.0, 10.0, "E1", &two);
  EXPECT_EQ(qelFALSE, expr.isProbability());
  EXPECT_EQ("", expr.getAltName());
  std::ostringstream twoText;
  twoText << two;
  EXPECT_EQ("E1 = " + twoText.str(), expr.describeVariable());
  // Until expressionIndex is assigned it holds qelBadId, and the default name shows that number.
  // Column headers need the index to be set first.
  EXPECT_EQ("ZhengFosgerauExpr" + std::to_string(qelBadId),
            expr.getDefaultExpressionName());
  expr.expressionIndex = 0;
  EXPECT_EQ("ZhengFosgerauExpr0", expr.getDefaultExpressionName());
  // Copies share the expression.
  qelOneZhengFosgerau copy = expr;
  // The copy holds the same pointer and not a clone, so the expression has to outlive both
  // objects. Here it does: two is declared before them and is therefore destroyed after them.
  EXPECT_EQ(&two, copy.expression);
}

TEST(ZhengFosgerauDefinition, AlternativeIndexComesFromTheSpecification) {
  // Car has the lower user id but Bus sorts first, so Bus gets internal index 0 and Car 1. A
  // lookup that used the user ids or the order of declaration would fail here.
  simtest::specWith({{1, "Car"}, {2, "Bus"}});
  // Internal indices follow the order of the names.
  EXPECT_EQ(1u, qelOneZhengFosgerau(1, 0, 1, "Car", "T").getAltInternalId());
  EXPECT_EQ(0u, qelOneZhengFosgerau(1, 0, 1, "Bus", "T").getAltInternalId());
  EXPECT_EQ(qelBadId,
            qelOneZhengFosgerau(1, 0, 1, "Walk", "T").getAltInternalId());
}

}  // namespace
