// The linear constraint's text form and its violation at a point, and the
// estimation results record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include "qelCompareCorrelation.h"
#include "qelCorrelation.h"
#include "qelEstimationResult.h"
#include "qelLinearConstraint.h"
#include "qelModelSpec.h"

namespace {

qelLinearConstraint make(const std::vector<std::pair<double, std::string> >& t,
                         int relation, double rhs) {
  qelLinearConstraint c;
  for (const auto& term : t) c.terms.push_back(qelConstraintTerm(term.first, term.second));
  c.relation = static_cast<qelConstraintRelation>(relation);
  c.rightHandSide = rhs;
  return c;
}

std::string text(const qelLinearConstraint& c) {
  std::ostringstream str;
  str << c;
  return str.str();
}

}  // namespace

TEST(LinearConstraintText, TermsRelationsAndSigns) {
  const struct {
    qelLinearConstraint c;
    const char* expected;
  } cases[] = {
      {make({{1, "BETA1"}, {-1, "BETA2"}, {2.5, "BETA3"}, {-0.5, "BETA4"}}, 1,
            3),
       "BETA1 - BETA2 + 2.5*BETA3 - 0.5*BETA4 <= 3\n"},
      {make({}, 0, 0), " = 0\n"},
      {make({{-1, "A"}, {0, "B"}}, 2, -1), "-A + 0*B >= -1\n"},
      {make({{0, "A"}, {-2, "B"}}, 3, 1), "0*A - 2*B ?? 1\n"},
      {make({{-2.5, "A"}}, 0, 0), "-2.5*A = 0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, text(c.c));
}

// Violations worked out by hand: the excess over the largest of the sum
// of |a_k|, the sum of |a_k x_k| and |b|.
TEST(ConstraintViolation, IsRelativeToTheSizeOfTheConstraint) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::vector<std::pair<double, double> > terms;  // (a_k, x_k)
    qelConstraintRelation relation;
    double rhs;
    double expected;
  } cases[] = {
      {"met", {{1, 0.25}, {1, 0.75}}, qelEQUAL, 1, 0},
      {"1 of a sum of 2", {{1, 1}, {1, 1}}, qelEQUAL, 1, 0.5},
      {"the same scaled by 1e-30", {{1e-30, 1}, {1e-30, 1}}, qelEQUAL, 1e-30,
       0.5},
      {"the terms weigh most", {{2, 3}, {-1, 1}}, qelLESSEQUAL, 4, 1.0 / 7},
      {"an inequality met", {{2, 3}, {-1, 1}}, qelGREATEREQUAL, 4, 0},
      {"below its bound", {{2, 3}, {-1, 1}}, qelGREATEREQUAL, 6, 1.0 / 7},
      {"the coefficients weigh most", {{1, 1e-7}, {-1, 0}}, qelEQUAL, 0,
       5e-8},
      {"the right-hand side weighs most", {{1, 1}}, qelEQUAL, 10, 0.9},
      {"not a number", {{1, std::nan("")}}, qelEQUAL, 1, inf},
      {"an infinite term", {{1, inf}}, qelEQUAL, 1, inf},
  };
  for (const auto& c : cases) {
    qelConstraintViolation v;
    for (const auto& t : c.terms) v.addTerm(t.first, t.second);
    EXPECT_DOUBLE_EQ(c.expected, v.relative(c.relation, c.rhs)) << c.what;
  }
}

TEST(EstimationResult, CorrelationOfBothMatrices) {
  qelEstimationResult r;
  EXPECT_FALSE(r.isVarCovarAvailable);
  EXPECT_FALSE(r.isSmallestSingularValueAvailable);
  r.computeCorrelation();
  EXPECT_EQ(nullptr, r.correlation);
  qelMyMatrix v(3, 3, 0.0);
  v.rowPtr[0][0] = 4.0;
  v.rowPtr[0][1] = v.rowPtr[1][0] = 2.0;
  v.rowPtr[1][1] = 9.0;
  v.rowPtr[2][1] = v.rowPtr[1][2] = 1.0;  // variance 0 in row 2
  r.setVarCovar(&v, qelTRUE);
  r.computeCorrelation();
  ASSERT_NE(nullptr, r.correlation);
  EXPECT_EQ(nullptr, r.robustCorrelation);
  EXPECT_DOUBLE_EQ(1.0, r.correlation->rowPtr[0][0]);
  EXPECT_DOUBLE_EQ(1.0 / 3.0, r.correlation->rowPtr[0][1]);
  EXPECT_DOUBLE_EQ(1.0 / 3.0, r.correlation->rowPtr[1][0]);
  EXPECT_EQ(0.0, r.correlation->rowPtr[1][2]);
  EXPECT_EQ(0.0, r.correlation->rowPtr[2][2]);
}

TEST(EstimationResult, CopiesOwnTheirMatrices) {
  qelEstimationResult r;
  qelMyMatrix v(2, 2, 1.0);
  r.setVarCovar(&v, qelTRUE);
  r.setRobustVarCovar(NULL, qelTRUE);
  EXPECT_FALSE(r.isRobustVarCovarAvailable);
  qelEstimationResult copy(r);
  qelEstimationResult assigned;
  assigned = r;
  r.varCovar->rowPtr[0][0] = 5.0;
  EXPECT_EQ(1.0, copy.varCovar->rowPtr[0][0]);
  EXPECT_EQ(1.0, assigned.varCovar->rowPtr[0][0]);
  EXPECT_TRUE(assigned.isVarCovarAvailable);
}

// Which parameters the reports give a standard error, classical and
// robust: a robust figure is withheld for the robust list alone, and with
// every classical one; copies keep both lists.
TEST(EstimationResult, StandardErrorsWithheldByTheLists) {
  qelEstimationResult r;
  r.notIdentified = {1};
  r.notMaximumAlong = {2};
  r.withheldFigures = {3};
  r.robustImpreciseFigures = {4, 6};
  qelEstimationResult assigned;
  assigned = r;
  const struct {
    unsigned long index;
    bool classical;
    bool robust;
  } cases[] = {{0, true, true},   {1, false, false}, {2, false, false},
               {3, false, false}, {4, true, false},  {5, true, true},
               {6, true, false}};
  for (const qelEstimationResult& record :
       {r, qelEstimationResult(r), assigned}) {
    for (const auto& c : cases) {
      EXPECT_EQ(c.classical, bool(record.hasStandardError(c.index)))
          << c.index;
      EXPECT_EQ(c.robust, bool(record.hasRobustStandardError(c.index)))
          << c.index;
    }
  }
}

// The one answer of the reports for each coefficient: a figure with its
// tests, a 0 without tests (held at its bound, held by the constraints,
// rounding), or none; a record without a matrix of a kind has no figure of
// that kind, and copies keep the answer.
TEST(EstimationResult, FigureOfEachCoefficient) {
  using Figure = qelEstimationResult::Figure;
  qelEstimationResult r;
  qelMyMatrix v(7, 7, 0.0);
  for (unsigned long i = 0; i < 7; ++i) v.rowPtr[i][i] = 0.01;
  r.setVarCovar(&v, qelTRUE);
  r.setRobustVarCovar(&v, qelTRUE);
  r.heldAtBounds = {1};
  r.heldByConstraints = {2};
  r.roundingFigures = {3};
  r.robustRoundingFigures = {4};
  r.notIdentified = {5};
  r.robustImpreciseFigures = {6};
  const struct {
    unsigned long index;
    Figure classical;
    Figure robust;
  } cases[] = {{0, Figure::Tested, Figure::Tested},
               {1, Figure::Zero, Figure::Zero},
               {2, Figure::Zero, Figure::Zero},
               {3, Figure::Zero, Figure::Tested},
               {4, Figure::Tested, Figure::Zero},
               {5, Figure::Withheld, Figure::Withheld},
               {6, Figure::Tested, Figure::Withheld},
               {7, Figure::Withheld, Figure::Withheld}};
  for (const qelEstimationResult& record : {r, qelEstimationResult(r)}) {
    for (const auto& c : cases) {
      EXPECT_EQ(c.classical, record.figureOf(c.index, false)) << c.index;
      EXPECT_EQ(c.robust, record.figureOf(c.index, true)) << c.index;
    }
  }
  r.isRobustVarCovarAvailable = qelFALSE;
  EXPECT_EQ(Figure::Withheld, r.figureOf(0, true));
  EXPECT_EQ(Figure::Tested, r.figureOf(0, false));
}

// A variance that is negative or not a number is no figure, classical or
// robust: the one answer withholds it, and the record names it for the
// words, but not one that a verdict already withholds, nor a held one's 0.
TEST(EstimationResult, AVarianceThatIsNoFigureIsWithheld) {
  using Figure = qelEstimationResult::Figure;
  qelEstimationResult r;
  qelMyMatrix v(5, 5, 0.0);
  const double diagonal[5] = {0.01, -1e-20, std::nan(""), 0.0, -3.0};
  for (unsigned long i = 0; i < 5; ++i) v.rowPtr[i][i] = diagonal[i];
  qelMyMatrix robust(5, 5, 0.0);
  robust.rowPtr[0][0] = -0.01;
  robust.rowPtr[1][1] = robust.rowPtr[2][2] = 1.0;
  r.setVarCovar(&v, qelTRUE);
  r.setRobustVarCovar(&robust, qelTRUE);
  r.heldAtBounds = {3};
  r.notIdentified = {4};
  const Figure classical[5] = {Figure::Tested, Figure::Withheld,
                               Figure::Withheld, Figure::Zero,
                               Figure::Withheld};
  const Figure robustFigure[5] = {Figure::Withheld, Figure::Withheld,
                                  Figure::Withheld, Figure::Zero,
                                  Figure::Withheld};
  for (unsigned long i = 0; i < 5; ++i) {
    EXPECT_EQ(classical[i], r.figureOf(i, false)) << i;
    EXPECT_EQ(robustFigure[i], r.figureOf(i, true)) << i;
  }
  EXPECT_EQ((std::vector<unsigned long>{1, 2}), r.unreadableFigures(false));
  EXPECT_EQ((std::vector<unsigned long>{0}), r.unreadableFigures(true));
  r.isRobustVarCovarAvailable = qelFALSE;
  EXPECT_TRUE(r.unreadableFigures(true).empty());
}

// The standard errors that a message says are not available are those
// that the reports withhold (figureOf): those taken out along an upward
// curvature where they are all, the others named besides where the
// reports withhold more, and none at all where no matrix is available.
TEST(EstimationResult, TheFiguresNotAvailableAreTheOnesWithheld) {
  qelEstimationResult r;
  qelMyMatrix v(4, 4, 0.0);
  for (unsigned long i = 0; i < 4; ++i) v.rowPtr[i][i] = 0.01;
  r.setVarCovar(&v, qelTRUE);
  r.notMaximumAlong = {1, 2};
  r.notMaximumAlongNames = "B_TIME_2 and B_TIME_3";
  r.upwardWithoutNegativeVariance = qelTRUE;
  EXPECT_EQ((std::vector<unsigned long>{1, 2}), r.withheldBelow(4));
  EXPECT_EQ("", r.unavailableWords({1, 2}, "B_TIME_2 and B_TIME_3"));
  EXPECT_EQ(
      "B_TIME_2 and B_TIME_3, though no variance is negative (the inverse of "
      "a matrix that curves both ways can keep them positive); the standard "
      "errors of B_TIME_2 and B_TIME_3 are not available",
      r.upwardText());
  r.notIdentified = {0};
  EXPECT_EQ((std::vector<unsigned long>{0, 1, 2}), r.withheldBelow(4));
  const qelString more = r.unavailableWords(
      r.withheldBelow(4), "ASC_BUS, B_TIME_2 and B_TIME_3");
  EXPECT_EQ(
      "the standard errors of ASC_BUS, B_TIME_2 and B_TIME_3 are not "
      "available",
      more);
  EXPECT_EQ(
      "B_TIME_2 and B_TIME_3, though no variance is negative (the inverse of "
      "a matrix that curves both ways can keep them positive); the standard "
      "errors of ASC_BUS, B_TIME_2 and B_TIME_3 are not available",
      r.upwardText(more));
  r.upwardWithoutNegativeVariance = qelFALSE;
  EXPECT_EQ(
      "B_TIME_2 and B_TIME_3 (the variance of their estimates would be "
      "negative); the standard errors of ASC_BUS, B_TIME_2 and B_TIME_3 are "
      "not available",
      r.upwardText(more));
  // No matrix: every figure is withheld.
  r.setVarCovar(nullptr, qelFALSE);
  EXPECT_EQ((std::vector<unsigned long>{0, 1, 2, 3}), r.withheldBelow(4));
  EXPECT_EQ(
      "no standard error is available (the variance-covariance matrix is "
      "not)",
      r.unavailableWords(r.withheldBelow(4), "ASC_BUS, B_TIME_2, B_TIME_3 and W"));
}

// A standard error is rounding at or below 1e-10 of the size it is
// measured against, whatever the units: 8.7e-17 beside 0.8 is, and 1e-19
// beside 1e-8 (t = 1e11), 1e-9 beside 1e-8 (a coefficient in small units,
// t = 10) is not; a variance of 0 or below, and the indices already
// decided, are left alone.
TEST(EstimationResult, RoundingFiguresAreAShareOfTheirSize) {
  const std::vector<qelReal> se = {8.7e-17, 1e-9, 1e-19, 0.0, 1e-20, 0.5};
  const std::vector<qelReal> sizes = {0.8, 1e-8, 1e-8, 1.0, 1.0, 1e12};
  qelMyMatrix v(se.size(), se.size(), 0.0);
  for (unsigned long i = 0; i < se.size(); ++i) v.rowPtr[i][i] = se[i] * se[i];
  v.rowPtr[3][3] = -1.0;
  EXPECT_EQ((std::vector<unsigned long>{0, 2, 5}),
            qelEstimationResult::roundingFiguresOf(v, sizes, {4}));
}

// The Diagnostic line ends with the words of the figures withheld: the
// variance step's text on its flat combinations, line by line, where it
// withholds a figure or the point is no maximum, and the other words
// after it; where that text only says why figures are printed, it stays
// out of the line.
TEST(EstimationResult, DiagnosticEndsWithTheWordsOfTheFiguresWithheld) {
  qelEstimationResult r;
  r.isVarCovarAvailable = qelTRUE;
  r.diagnostic = "Normal termination";
  r.flatText = "Not identified: B. The log-likelihood keeps rising\nSecond line.";
  r.withheldWords = {"A ends on its bound"};
  EXPECT_EQ("Normal termination. A ends on its bound", r.reportedDiagnostic());
  for (int withholds = 0; withholds < 3; ++withholds) {
    qelEstimationResult w = r;
    if (withholds == 0) w.notIdentified = {1};
    if (withholds == 1) w.withheldFigures = {1};
    if (withholds == 2) w.isVarCovarAvailable = qelFALSE;
    EXPECT_EQ("Normal termination. Not identified: B. The log-likelihood "
              "keeps rising. Second line. A ends on its bound",
              w.reportedDiagnostic())
        << withholds;
  }
}

// A correlation lies in [-1, 1]: the ratio that rounding of the entries
// pushes beyond is held to the bound, one farther out (a matrix that is no
// variance) is left as it is and never passes for a bound, an ordinary one
// is left as it is, a zero or negative variance gives 0 and a NaN stays
// NaN.
TEST(Correlation, RatioHeldToTheUnitIntervalWithinRoundingOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v11, v22, v12;
    double expected;
  } cases[] = {
      {4.0, 9.0, -6.0 * 1.00956561, -6.0 * 1.00956561 / 6.0},  // 1% beyond
      {4.0, 9.0, 6.0 * 3.9, 6.0 * 3.9 / 6.0},
      {4.0, 9.0, -6.0000000018, -1.0},      // -1.0000000003
      {4.0, 9.0, 6.0000000018, 1.0},
      {4.0, 9.0, -3.0, -0.5},
      {4.0, 9.0, 6.0, 1.0},
      {4.0, 0.0, 1.0, 0.0},
      {4.0, 9.0, nan, nan},
  };
  for (const auto& c : cases) {
    qelMyMatrix v(2, 2, 0.0);
    v.rowPtr[0][0] = c.v11;
    v.rowPtr[1][1] = c.v22;
    v.rowPtr[0][1] = v.rowPtr[1][0] = c.v12;
    const double r = qelCorrelationOf(v, 0, 1);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.v12;
    } else {
      EXPECT_EQ(c.expected, r) << c.v12;
    }
  }
  // The pairs' statistics and the correlation matrices take it.
  qelMyMatrix v(2, 2, 0.0);
  v.rowPtr[0][0] = 4.0;
  v.rowPtr[1][1] = 9.0;
  v.rowPtr[0][1] = v.rowPtr[1][0] = -6.0000000018;
  qelCorrelation c;
  c.setClassical(v, 0, 1, 1.0, 0.0);
  c.setRobust(v, 0, 1, 1.0, 0.0);
  EXPECT_EQ(-1.0, c.correl);
  EXPECT_EQ(-1.0, c.robustCorrel);
  qelEstimationResult r;
  r.setVarCovar(&v, qelTRUE);
  r.computeCorrelation();
  EXPECT_EQ(-1.0, r.correlation->rowPtr[1][0]);
}

// The pairs whose correlation lies beyond [-1, 1] by more than the
// rounding of the entries, the farthest first, among the rows asked for;
// a pair of a zero variance has no correlation to be beyond.
TEST(Correlation, PairsBeyondTheUnitIntervalAreFound) {
  // Variances 4, 9, 1, 0; covariances: (0,1) -6.0000000018 (rounding),
  // (0,2) 2 * 1.5 = 3 (1.5 beyond), (1,2) 3 * 1.2 = 3.6 (1.2), (2,3) 5.
  qelMyMatrix v(4, 4, 0.0);
  const double d[4] = {4.0, 9.0, 1.0, 0.0};
  for (int i = 0; i < 4; ++i) v.rowPtr[i][i] = d[i];
  v.rowPtr[0][1] = v.rowPtr[1][0] = -6.0000000018;
  v.rowPtr[0][2] = v.rowPtr[2][0] = 3.0;
  v.rowPtr[1][2] = v.rowPtr[2][1] = 3.6;
  v.rowPtr[2][3] = v.rowPtr[3][2] = 5.0;
  const std::vector<qelCorrelationBeyondOne> all =
      qelCorrelationsBeyondOne(v, {3, 2, 1, 0});
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(0u, all[0].first);
  EXPECT_EQ(2u, all[0].second);
  EXPECT_DOUBLE_EQ(1.5, all[0].correlation);
  EXPECT_EQ(1u, all[1].first);
  EXPECT_EQ(2u, all[1].second);
  EXPECT_DOUBLE_EQ(1.2, all[1].correlation);
  EXPECT_TRUE(qelCorrelationsBeyondOne(v, {0, 1, 3}).empty());
}

TEST(EstimationResult, StoreForwardsTheRandomParameterVariances) {
  qelError* err = NULL;
  qelModelSpec::the()->computeVarCovarOfRandomParameters(err);
  ASSERT_NE(nullptr, err);
  delete err;
  err = NULL;
  qelEstimationResult r;
  qelMyMatrix v(1, 1, 2.0);
  r.setVarCovar(&v, qelTRUE);
  qelModelSpec::the()->setEstimationResults(r);
  qelModelSpec::the()->computeVarCovarOfRandomParameters(err);
  EXPECT_EQ(NULL, err);
  delete err;
}

TEST(Correlation, StatisticsWithNonPositiveVariancesAreZero) {
  qelMyMatrix v(2, 2, 0.0);
  v.rowPtr[0][0] = 4.0;
  v.rowPtr[1][1] = 1.0;
  v.rowPtr[0][1] = v.rowPtr[1][0] = 1.0;
  qelCorrelation c;
  c.setClassical(v, 0, 1, 3.0, 1.0);
  EXPECT_DOUBLE_EQ(1.0, c.covar);
  EXPECT_DOUBLE_EQ(0.5, c.correl);
  EXPECT_DOUBLE_EQ(2.0 / std::sqrt(3.0), c.ttest);
  v.rowPtr[1][1] = -3.0;
  c.setRobust(v, 0, 1, 3.0, 1.0);
  EXPECT_EQ(0.0, c.robustCorrel);
  EXPECT_EQ(0.0, c.robustTtest);
}

TEST(Correlation, OrderIsAStrictWeakOrder) {
  auto make = [](const char* a, const char* b, double t) {
    qelCorrelation c;
    c.coeff1 = a;
    c.coeff2 = b;
    c.ttest = t;
    return c;
  };
  qelCompareCorrelation less;
  EXPECT_TRUE(less(make("Z", "Z", 0.3), make("A", "A", -0.5)));
  EXPECT_TRUE(less(make("ASC_A", "B_TIME", 1), make("B_COST", "B_TIME", 1)));
  EXPECT_TRUE(less(make("B_COST", "B_TIME", 1), make("B_COST", "B_TIME2", 1)));
  EXPECT_TRUE(less(make("Z", "Z", 1e9), make("A", "A", std::nan(""))));
  // Both orders of one pair are one entry; a set stays ordered with NaNs.
  std::set<qelCorrelation, qelCompareCorrelation> set;
  set.insert(make("A", "B", 2.0));
  set.insert(make("A", "B", -2.0));
  set.insert(make("A", "C", std::nan("")));
  set.insert(make("B", "C", std::nan("")));
  set.insert(make("A", "D", 0.1));
  ASSERT_EQ(4u, set.size());
  EXPECT_EQ("D", set.begin()->coeff2);
  EXPECT_EQ("C", set.rbegin()->coeff2);
}

#include "../estimation/estimation_testHelpers.h"
#include "qelSpecParser.h"
#include "testSupport.h"

TEST(LinearConstraintText, ReaderShowsEveryInequality) {
  kestrumtest::writeFile("model.mod",
                         "[LinearConstraints]\nB1 + 2 * B2 <= 1\n"
                         "B1 - B3 = 0\n- B2 >= -4\n");
  esttest::LogWatch log;
  {
    qelSpecParser parser("model.mod");
    parser.parse(qelModelSpec::the());
  }
  EXPECT_TRUE(log.has("B1 + 2*B2 <= 1"));
  EXPECT_TRUE(log.has("-B2 >= -4"));
  EXPECT_FALSE(log.has("B1 - B3 = 0"));
}
