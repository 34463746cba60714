// Column map of the sample-enumeration table and the column of a test's
// variable.

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "qelArithConstant.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "qelSampleEnuGetIndices.h"
#include "simulation_testHelpers.h"
#include "../foundation/recordingScreen.h"

namespace {

using simtest::takeError;

// With utilities the row starts with two fixed columns, then one utility per alternative, a
// probability and residual pair per alternative, one total, and the expressions. For 3
// alternatives and 2 expressions that gives utilities 2 to 4, pairs 5 to 10, total 11, expressions
// 12 and 13, hence 14 columns. Without utilities everything after column 1 moves down by 3.
TEST(EnumerationColumns, LayoutWithAndWithoutUtilities) {
  const struct {
    short utilities;
    unsigned long util0, proba0, resid0, proba2, expr0, expr1, columns;
  } cases[] = {
      {1, 2, 5, 6, 9, 12, 13, 14},
      {7, 2, 5, 6, 9, 12, 13, 14},  // any nonzero flag means utilities
      {0, qelBadId, 2, 3, 6, 9, 10, 11},
  };
  for (const auto& c : cases) {
    qelSampleEnuGetIndices map(c.utilities, 3, 2);
    qelError* err = NULL;
    EXPECT_EQ(c.proba0, map.getIndexProba(0, err));
    EXPECT_EQ(c.resid0, map.getIndexResid(0, err));
    EXPECT_EQ(c.proba2, map.getIndexProba(2, err));
    EXPECT_EQ(c.proba2 + 1, map.getIndexResid(2, err));
    EXPECT_EQ(c.expr0, map.getIndexExpr(0, err));
    EXPECT_EQ(c.expr1, map.getIndexExpr(1, err));
    EXPECT_EQ(c.columns, map.getNbrOfColumns());
    EXPECT_EQ(NULL, err);
    // Asked for after the NULL check, because with flag 0 this call is expected to give qelBadId
    // and may set err.
    EXPECT_EQ(c.util0, map.getIndexUtil(0, err));
    takeError(err);
  }
  // The smallest layout: 2 fixed columns, 1 utility, 1 pair and the total make 6, with nothing
  // added for expressions.
  qelSampleEnuGetIndices single(1, 1, 0);
  qelError* err = NULL;
  EXPECT_EQ(2u, single.getIndexUtil(0, err));
  EXPECT_EQ(3u, single.getIndexProba(0, err));
  EXPECT_EQ(4u, single.getIndexResid(0, err));
  EXPECT_EQ(6u, single.getNbrOfColumns());
  EXPECT_EQ(NULL, err);
}

TEST(EnumerationColumns, IndicesOutOfRangeAreErrors) {
  ScreenConnection shown;
  qelSampleEnuGetIndices map(1, 3, 2);
  qelError* err = NULL;
  EXPECT_EQ(qelBadId, map.getIndexProba(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  EXPECT_EQ(qelBadId, map.getIndexResid(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  EXPECT_EQ(qelBadId, map.getIndexUtil(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  EXPECT_EQ(qelBadId, map.getIndexExpr(2, err));
  EXPECT_EQ("Value 2 out of range [0,1] ", takeError(err));
  // Each of the four failures above reaches the screen once, besides being handed back through
  // err.
  EXPECT_EQ(4, shown.screen.count("out of range"));

  qelSampleEnuGetIndices mixture(0, 3, 2);
  // Index 7 is out of range as well, but the missing utilities are what gets reported, so that
  // condition takes precedence over the range.
  EXPECT_EQ(qelBadId, mixture.getIndexUtil(7, err));
  EXPECT_EQ(
      "Error: Utilities cannot be accessed in the context of mixtures of "
      "models",
      takeError(err));
}

TEST(EnumerationColumns, ColumnOfATestVariable) {
  ScreenConnection shown;
  simtest::specWith({{1, "A"}, {2, "B"}});
  qelSampleEnuGetIndices map(0, 2, 1);
  qelError* err = NULL;

  qelOneZhengFosgerau onB(1, 0, 1, "B", "T");
  // A test on a probability uses the probability column of its alternative: B has internal index
  // 1, so the column is 2 + 2 * 1 = 4.
  EXPECT_EQ(map.getIndexProba(1, err), map.getIndexZhengFosgerau(&onB, err));
  EXPECT_EQ(NULL, err);

  qelArithConstant two(NULL);
  two.setValue(2.0);
  qelOneZhengFosgerau expr(1, 0, 1, "E", &two);
  // An expression test has no column until expressionIndex is set, and the message names the test
  // so that the user can find it.
  EXPECT_EQ(qelBadId, map.getIndexZhengFosgerau(&expr, err));
  EXPECT_EQ(0u, takeError(err).find(
                    "Error: Index of expression is not initialized: E = "));
  expr.expressionIndex = 0;
  EXPECT_EQ(map.getIndexExpr(0, err), map.getIndexZhengFosgerau(&expr, err));
  // The map was built for one expression, so index 0 is the only valid one.
  expr.expressionIndex = 1;
  EXPECT_EQ(qelBadId, map.getIndexZhengFosgerau(&expr, err));
  EXPECT_EQ("Value 1 out of range [0,0] ", takeError(err));

  qelOneZhengFosgerau unknown(1, 0, 1, "Walk", "T");
  // An unknown name yields qelBadId as internal index, which then fails the ordinary range check
  // on alternatives; that is why the message quotes the value of qelBadId.
  EXPECT_EQ(qelBadId, map.getIndexZhengFosgerau(&unknown, err));
  EXPECT_EQ("Value " + std::to_string(qelBadId) + " out of range [0,1] ",
            takeError(err));

  EXPECT_EQ(qelBadId, map.getIndexZhengFosgerau(NULL, err));
  EXPECT_EQ("Error: Pointer to qelOneZhengFosgerau is NULL. ",
            takeError(err));
}

}  // namespace
