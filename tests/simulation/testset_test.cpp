// The Zheng-Fosgerau test set over small enumeration tables written here:
// statistics, trimming, degenerate variables, failed rows and errors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelArithConstant.h"
#include "qelSampleEnuGetIndices.h"
#include "qelZhengFosgerau.h"
#include "simulation_testHelpers.h"
#include "zheng_fixture.h"

using simtest::takeError;
using zhengtest::ZhengTables;

namespace {

// Statistics of one expression test over one alternative with the
// declared bandwidth 1 (h = 1 / sqrt(rows)), against values computed
// independently from the closed form.
TEST_F(ZhengTables, StatisticsOfSmallTables) {
  const struct {
    std::vector<float> variable;
    std::vector<float> residuals;
    // The third declared field is the statistic expected of the kept rows, whose variable is first
    // scaled to [0, 1]: 1, 2, 4 become 0, 1/3, 1. With two rows the single kernel value cancels
    // between numerator and root of the variance, so only the sign of the residuals' product is
    // left: 0.3 and 0.2 give 1, 0.3 and -0.2 give -1.
    double expected;
  } cases[] = {
      {{1, 2, 4}, {0.5f, 0.4f, -0.3f}, 0.40502273},
      {{0, 1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f}, 2.22512029},
      {{0, 1, 2, 3}, {0.5f, -0.5f, 0.5f, -0.5f}, -1.13602939},
      {{0, 1}, {0.3f, 0.2f}, 1.0},
      {{0, 1}, {0.3f, -0.2f}, -1.0},
  };
  for (const auto& c : cases) {
    useAlternatives({{1, "A"}});
    addExpressionTest(1.0, -100, 100, "T");
    // The tests must be declared before this call, because the table gets its columns from the
    // number of expression tests added so far.
    build(c.variable.size());
    for (unsigned long r = 0; r < c.variable.size(); ++r) {
      // Rows, alternatives and expressions are addressed by internal index from 0, so alternative
      // 0 is the one with user id 1.
      setAlternative(r, 0, 0.5f, c.residuals[r]);
      setExpression(r, 0, c.variable[r]);
    }
    ASSERT_TRUE(compute()) << error;
    EXPECT_NEAR(c.expected, set->testValues[0][0], 1e-6);
    // The bounds of -100 and 100 keep each row here, so the divisor is the full row count: four
    // rows give a bandwidth of 0.5.
    EXPECT_DOUBLE_EQ(1.0 / std::sqrt(double(c.variable.size())),
                     set->bandwidth[0]);
  }
}

TEST_F(ZhengTables, ProbabilityTestTrimsAndScalesItsColumn) {
  useAlternatives({{1, "A"}, {2, "B"}});
  addProbabilityTest(2.0, 0.2, 0.8, "PB", "B");
  build(6);
  // Probabilities of B: rows 1, 3 and 5 pass the trimming.
  const float probaB[] = {0.1f, 0.3f, 0.9f, 0.5f, 0.05f, 0.7f};
  // The residuals of the trimmed rows 0, 2 and 4 are not zero, so the statistic would change if
  // one of these rows slipped in.
  const float residA[] = {0.2f, -0.4f, 0.1f, 0.3f, -0.2f, 0.6f};
  for (unsigned long r = 0; r < 6; ++r) {
    setAlternative(r, 0, 1.0f - probaB[r], residA[r]);
    setAlternative(r, 1, probaB[r], -residA[r]);
  }
  ASSERT_TRUE(compute()) << error;
  // The tested column is that of alternative B, found by its internal index 1 and not by its user
  // id 2.
  EXPECT_EQ(map->getIndexProba(1, err), set->variableIndex[0]);
  EXPECT_EQ((std::vector<short>{0, 1, 0, 1, 0, 1}), set->keptRows);
  // The expected bounds are float literals on purpose: the table holds floats, and 0.3f widened to
  // double differs from 0.3 by far more than this comparison allows.
  EXPECT_DOUBLE_EQ(0.3f, set->smallestValue[0]);
  EXPECT_DOUBLE_EQ(0.7f, set->largestValue[0]);
  // The root is taken of the 3 kept rows, not of the 6 rows of the table.
  EXPECT_DOUBLE_EQ(2.0 / std::sqrt(3.0), set->bandwidth[0]);
  // Counts and shares run below, inside and above the bounds, over all 6 rows: 0.1 and 0.05 lie
  // below, 0.9 above, hence 2/6, 3/6 and 1/6.
  EXPECT_EQ(" [0.2:0.8]: 2 < 3 > 1 <==> 33.33% < 50.00% > 16.67%",
            set->trimmingText[0]);
  // The kept rows alone, scaled to 0, 0.5, 1, give the statistic.
  EXPECT_NEAR(zhengOf({0.0, 0.5, 1.0}, {-0.4f, 0.3f, 0.6f},
                      2.0 / std::sqrt(3.0)),
              set->testValues[0][0], 1e-12);
  // Binary mirror: the other alternative's residuals are the negatives.
  EXPECT_NEAR(set->testValues[0][0], set->testValues[0][1], 1e-12);
  // The specification's definition keeps its counts.
  EXPECT_EQ(0u, (*spec->getZhengFosgerauVariables())[0].nbrInside);
  // Curves on the variable's own scale, 100 points by default.
  ASSERT_EQ(100u, set->xAxis[0][1].size());
  EXPECT_DOUBLE_EQ(set->smallestValue[0], set->xAxis[0][1].front());
  EXPECT_NEAR(set->largestValue[0], set->xAxis[0][1].back(), 1e-12);
  EXPECT_EQ(100u, set->upperBand[0][0].size());
  EXPECT_NE(std::string::npos, set->regressionFigures[0][1].find("\\updata"));
  EXPECT_NE(std::string::npos, set->densityFigures[0].find("\\maindata"));
}

// The ordinate that a figure's main curve gives at the abscissa written
// xText, in the data's values: a y axis drawn in scaled coordinates names
// its factor in its labels. NaN when the figure has no such point.
double ordinateAt(const std::string& figure, const std::string& xText) {
  std::string::size_type at = figure.find("\n{" + xText + ",");
  // NaN makes the caller's EXPECT_NEAR fail, so a missing point can't pass as an ordinate of zero.
  if (at == std::string::npos) return std::nan("");
  double factor = 1.0;
  const std::string label = "ylabelFactor={\\cdot 10^{";
  const std::string::size_type f = figure.find(label);
  if (f != std::string::npos) {
    // The number conversion stops at the closing brace of the exponent, so a label with 10^{-3}
    // gives a factor of 0.001. Without such a label the factor stays 1.
    factor = std::pow(10.0, std::stod(figure.substr(f + label.size())));
  }
  // The offset skips the line break, the opening brace and the comma around the abscissa, 3
  // characters in all, and so lands on the ordinate.
  return factor * std::stod(figure.substr(at + 3 + xText.size()));
}

TEST_F(ZhengTables, DensityIsPerUnitOfTheVariable) {
  useAlternatives({{1, "A"}});
  addExpressionTest(1.0, -1000, 1000, "T");
  build(3);
  // The range differs from 1 so that a density left on the scaled variable would be 50 times too
  // large and be noticed.
  const float values[] = {10, 35, 60};  // a range of 50
  for (unsigned long r = 0; r < 3; ++r) {
    setAlternative(r, 0, 0.4f, r == 1 ? 0.6f : -0.4f);
    setExpression(r, 0, values[r]);
  }
  ASSERT_TRUE(compute()) << error;
  // Kernel density of the scaled values 0, 0.5, 1 at grid point 50 of 100
  // (50/99), divided by the range of 50.
  const double h = 1.0 / std::sqrt(3.0);
  double scaled = 0.0;
  for (double x : {0.0, 0.5, 1.0}) {
    double u = (50.0 / 99.0 - x) / h;
    scaled += std::exp(-u * u / 2) / std::sqrt(2 * std::acos(-1.0));
  }
  scaled /= 3 * h;
  const std::string& figure = set->densityFigures[0];
  // The horizontal axis runs over the variable's own values.
  EXPECT_NE(std::string::npos, figure.find("\\pspicture(0.00,0.00)(60.0,"))
      << figure;
  // The default stream format keeps six significant digits, so grid point 50 is looked up as
  // 35.2525. The lookup compares text, so the figure must write the abscissa in the same way.
  std::ostringstream x;
  x << 10.0 + 50.0 * 50.0 / 99.0;
  EXPECT_NEAR(scaled / 50.0, ordinateAt(figure, x.str()), 1e-5 * scaled / 50)
      << figure;
}

TEST_F(ZhengTables, NoVariationSetsTheTestToZero) {
  ScreenConnection shown;
  qelDisplay::the()->setScreenImportanceLevel(
      qelImportance(qelImportance::qelWARNING));
  useAlternatives({{1, "A"}, {2, "B"}});
  qelArithConstant two(NULL);
  two.setValue(2.0);
  addExpressionTest(2.0, 0, 10, "E", &two);
  build(4);
  for (unsigned long r = 0; r < 4; ++r) {
    setAlternative(r, 0, 0.5f, 0.5f);
    setAlternative(r, 1, 0.5f, -0.5f);
    // The column is constant although 2 lies inside the bounds: the rows are kept, and it is the
    // zero range that can't be scaled to [0, 1].
    setExpression(r, 0, 2.0f);
  }
  ASSERT_TRUE(compute()) << error;
  EXPECT_EQ(1, shown.screen.count("Not enough variation in E = "));
  EXPECT_EQ(1, shown.screen.count(". Test set to zero for all alternatives"));
  EXPECT_EQ((std::vector<double>{0.0, 0.0}), set->testValues[0]);
  EXPECT_EQ(0.0, set->bandwidth[0]);
  // The outer vector still has one entry per alternative, but the curves inside stay empty.
  EXPECT_EQ(2u, set->xAxis[0].size());
  EXPECT_TRUE(set->xAxis[0][1].empty());
  EXPECT_EQ("", set->densityFigures[0]);
}

TEST_F(ZhengTables, NoKeptRowAndEmptyTable) {
  useAlternatives({{1, "A"}});
  addExpressionTest(1.0, 5, 6, "T");
  build(3);
  // The values 0, 1 and 2 all lie below the lower bound of 5, so nothing is kept, and compute
  // still has to succeed.
  for (unsigned long r = 0; r < 3; ++r) setExpression(r, 0, float(r));
  ASSERT_TRUE(compute()) << error;
  EXPECT_EQ(0.0, set->smallestValue[0]);
  EXPECT_EQ(0.0, set->largestValue[0]);
  EXPECT_EQ((std::vector<double>{0.0}), set->testValues[0]);

  useAlternatives({{1, "A"}});
  addExpressionTest(1.0, 5, 6, "T");
  // With no rows the table still hands out a non-null row array, so the constructor's null check
  // isn't what is met here.
  build(0);
  ASSERT_TRUE(compute()) << error;
  EXPECT_TRUE(set->keptRows.empty());
}

TEST_F(ZhengTables, AlternativeNeverAvailableIsNotComputed) {
  ScreenConnection shown;
  useAlternatives({{1, "A"}, {2, "B"}});
  addExpressionTest(1.0, -10, 10, "T");
  build(4);
  for (unsigned long r = 0; r < 4; ++r) {
    // With all residuals zero, the statistic is zero divided by the root of a zero variance, hence
    // not a number. Alternative B must still get its value.
    setAlternative(r, 0, 0.0f, 0.0f);  // never available, never chosen
    setAlternative(r, 1, 1.0f, r % 2 ? 0.1f : -0.1f);
    setExpression(r, 0, float(r));
  }
  ASSERT_TRUE(compute()) << error;
  EXPECT_TRUE(std::isnan(set->testValues[0][0]));
  EXPECT_FALSE(std::isnan(set->testValues[0][1]));
  EXPECT_EQ(1, shown.screen.count("alternative A (1) is not finite"));
}

TEST_F(ZhengTables, FailedRowsAreLeftOut) {
  ScreenConnection shown;
  const float failed = qelSampleEnuGetIndices::failedEvaluation;
  useAlternatives({{1, "A"}, {2, "B"}});
  addExpressionTest(1.0, -10, 10, "T");
  build(6);
  const float x[] = {0, 1, 5, 2, 3, 7};
  const float e[] = {0.5f, 0.4f, 0.9f, -0.3f, 0.2f, 0.1f};
  for (unsigned long r = 0; r < 6; ++r) {
    setAlternative(r, 0, 0.5f, e[r]);
    setAlternative(r, 1, 0.5f, -e[r]);
    setExpression(r, 0, x[r]);
  }
  // Row 2: the whole evaluation failed; row 5: only alternative B.
  table->at(2, 1) = failed;
  setAlternative(2, 0, failed, failed);
  setAlternative(2, 1, failed, failed);
  // A failure in one alternative drops the row for both, so A's residual of 0.1 in this row must
  // not count either.
  setAlternative(5, 1, failed, failed);
  ASSERT_TRUE(compute()) << error;
  EXPECT_EQ(1, shown.screen.count("2 rows whose evaluation failed"));
  EXPECT_EQ((std::vector<short>{1, 1, 0, 1, 1, 0}), set->keptRows);
  // The dropped rows hold 5 and 7, both inside the bounds, so a maximum of 3 shows that they are
  // excluded for their failure and not by trimming.
  EXPECT_EQ(3.0, set->largestValue[0]);
  // Failed rows are left out of the total too: the shares are taken over 4 rows, not 6.
  EXPECT_EQ(" [-10:10]: 0 < 4 > 0 <==> 0.00% < 100.00% > 0.00%",
            set->trimmingText[0]);
  EXPECT_NEAR(zhengOf({0, 1.0 / 3, 2.0 / 3, 1}, {0.5f, 0.4f, -0.3f, 0.2f},
                      0.5),
              set->testValues[0][0], 1e-12);
}

TEST_F(ZhengTables, ConstructionErrors) {
  useAlternatives({{1, "A"}});
  addExpressionTest(1.0, 0, 1, "T");
  build(2);
  // Table and map are both null here, and the table is the one reported. Each takeError clears the
  // error before the next construction.
  qelZhengFosgerau noTable(NULL, 2, NULL, spec->getZhengFosgerauVariables(),
                           err);
  EXPECT_EQ("Error: Pointer to qelReal* is NULL. ", takeError(err));
  EXPECT_EQ(0u, noTable.nbrOfAlternatives);
  qelZhengFosgerau noMap(table->data(), 2, NULL, NULL, err);
  EXPECT_EQ("Error: Pointer to qelSampleEnuGetIndices is NULL. ",
            takeError(err));
  qelZhengFosgerau noList(table->data(), 2, map.get(), NULL, err);
  EXPECT_EQ("Error: Pointer to vector<qelOneZhengFosgerau> is NULL. ",
            takeError(err));
  EXPECT_TRUE(noList.largestValue.empty());
  EXPECT_EQ(2u, noList.keptRows.size());
}

TEST_F(ZhengTables, AFailingTestStopsTheLaterOnes) {
  ScreenConnection shown;
  useAlternatives({{1, "A"}});
  addExpressionTest(1.0, -10, 10, "T1");
  addProbabilityTest(1.0, 0, 1, "T2", "Walk");  // no such alternative
  addExpressionTest(1.0, -10, 10, "T3");
  build(3);
  for (unsigned long r = 0; r < 3; ++r) {
    setAlternative(r, 0, 0.5f, r == 1 ? 0.5f : -0.5f);
    setExpression(r, 0, float(r));
    // Expression indices count expression tests only: T3 is test 2 but expression 1, as the
    // probability test T2 takes no expression column.
    setExpression(r, 1, float(r));
  }
  EXPECT_FALSE(compute());
  EXPECT_EQ("Value " + std::to_string(qelBadId) + " out of range [0,0] ",
            error);
  // T1 was computed before the failure and keeps its result, while T3 is never reached and keeps
  // its unset column index and empty values.
  EXPECT_EQ(1u, set->testValues[0].size());
  EXPECT_EQ(qelBadId, set->variableIndex[2]);
  EXPECT_TRUE(set->testValues[2].empty());
  // Reported by the column map, the column query, the test and the loop.
  EXPECT_EQ(4, shown.screen.count("out of range [0,0]"));

  qelError* e = NULL;
  // Three tests have the indices 0 to 2, so 3 is the first one refused.
  set->computeOneTest(3, e);
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(e));
}

TEST_F(ZhengTables, CallerTablesTheTestsCannotRead) {
  qelSampleEnuGetIndices columns(0, 2, 1);  // 8 columns
  qelError* e = NULL;
  qelZhengFosgerau::checkCallerTable(10, 8, 10, columns, e);
  EXPECT_EQ(NULL, e);
  // Fewer rows than observations are accepted, as is an equal number above; only a surplus of rows
  // is an error.
  qelZhengFosgerau::checkCallerTable(5, 8, 10, columns, e);
  EXPECT_EQ(NULL, e);
  qelZhengFosgerau::checkCallerTable(10, 7, 10, columns, e);
  EXPECT_EQ(
      "Error: The data structure from the external program has 7 columns "
      "when the Zheng-Fosgerau tests need 8",
      takeError(e));
  qelZhengFosgerau::checkCallerTable(11, 8, 10, columns, e);
  // Comparing the position with 0 ties the message to this beginning and leaves the rest of its
  // text open.
  EXPECT_EQ(0u, takeError(e).find("Error: The data structure from the "
                                  "external program has 11 rows for 10 "
                                  "observations"));
}

}  // namespace
