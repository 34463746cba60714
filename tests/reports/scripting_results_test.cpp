// The results record of a scripting caller, against the closed form of the
// one-constant binary logit.

#include <gtest/gtest.h>

#include "qelParameters.h"
#include "qelPythonResults.h"
#include "reports_testHelpers.h"

using namespace reporttest;

// Checks the results record that the model specification fills for a scripting caller. Each test
// first loads and estimates a one-constant binary logit through the fixture, then calls
// writePythonResults and compares the outcome with closed-form values or expected lists. Loading
// must come first, because the record is written from the process-wide qelModelSpec, whose state
// the fixture sets up.
class ScriptingResultsTest : public ReportFixture {};

TEST_F(ScriptingResultsTest, RecordsClosedFormEstimatesAndStatistics) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  qelPythonResults r;
  // Preset to recognisable values, so that any write to the draws members would show below.
  r.drawsType = "untouched";
  r.numberOfDraws = 77;
  qelModelSpec::the()->writePythonResults(&r, err);
  ASSERT_EQ(NULL, err);

  EXPECT_EQ(" One constant & <b>binary</b> logit\n"
            "Excluded: TIME >= 30, 100% of_the rest\n",
            r.description);
  EXPECT_EQ("Multinomial Logit", r.model);
  // No random coefficient: the draws members stay as the caller set them.
  EXPECT_EQ("untouched", r.drawsType);
  EXPECT_EQ(77u, r.numberOfDraws);
  EXPECT_EQ(1u, r.numberOfEstimatedParameters);
  EXPECT_EQ(100u, r.numberOfObservations);
  EXPECT_DOUBLE_EQ(nullLL(), r.nullLoglikelihood);
  EXPECT_DOUBLE_EQ(finalLL(), r.finalLoglikelihood);
  EXPECT_DOUBLE_EQ(-2.0 * (nullLL() - finalLL()), r.likelihoodRatioTest);
  EXPECT_DOUBLE_EQ(1.0 - finalLL() / nullLL(), r.rhoSquare);
  // The 1.0 is the count of estimated parameters: ASC counts, while B_FIX and the group scale are
  // fixed and do not.
  EXPECT_DOUBLE_EQ(1.0 - (finalLL() - 1.0) / nullLL(), r.adjustedRhoSquare);
  EXPECT_EQ("from finite difference hessian", r.varCovarSource);

  // ASC then the fixed B_FIX, in name order, then the default group
  // scale, fixed; statistics for ASC only.
  ASSERT_EQ(3u, r.numberOfParameters) << r.paramNames[2];
  EXPECT_EQ("ASC", r.paramNames[0]);
  EXPECT_EQ("B_FIX", r.paramNames[1]);
  EXPECT_EQ(1u, r.paramIndex["B_FIX"]);
  EXPECT_EQ((std::vector<std::int32_t>{0, 1, 1}), r.fixed);
  EXPECT_EQ((std::vector<std::int32_t>{0}), r.distributed);
  EXPECT_DOUBLE_EQ(betaHat(), r.estimates[0]);
  EXPECT_DOUBLE_EQ(0.5, r.estimates[1]);
  // The statistics lists are shorter than paramNames, one entry against three, so they cannot be
  // indexed by parameter position in general.
  ASSERT_EQ(1u, r.stdErr.size());
  EXPECT_NEAR(seHat(), r.stdErr[0], 1e-14);
  EXPECT_NEAR(betaHat() / seHat(), r.tTest[0], 1e-12);
  EXPECT_NEAR(pValueOf(betaHat() / seHat()), r.pValue[0], 1e-9);
  ASSERT_EQ(1u, r.robustStdErr.size());
  // The robust error is 1.1 times the plain one, a variance ratio of 1.21, so swapping the two
  // matrices would fail here.
  EXPECT_NEAR(1.1 * seHat(), r.robustStdErr[0], 1e-14);
  EXPECT_NEAR(pValueOf(betaHat() / (1.1 * seHat())), r.robustPValue[0], 1e-9);
}

TEST_F(ScriptingResultsTest, MissingMatricesLeaveTheirListsEmpty) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()}, false, false);
  // Must be set before the record is written, since it selects the varCovarSource text.
  qelParameters::the()->setgevVarCovarFromBHHH(1);
  qelPythonResults r;
  qelModelSpec::the()->writePythonResults(&r, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("from BHHH matrix", r.varCovarSource);
  EXPECT_TRUE(r.stdErr.empty());
  EXPECT_TRUE(r.tTest.empty());
  EXPECT_TRUE(r.robustPValue.empty());
  // This list does not depend on the matrices: it keeps its entry while the statistics are empty.
  EXPECT_EQ((std::vector<std::int32_t>{0}), r.distributed);
}

TEST_F(ScriptingResultsTest, NullRecordIsAWarningOnly) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  qelModelSpec::the()->writePythonResults(NULL, err);
  EXPECT_EQ(NULL, err);
}
