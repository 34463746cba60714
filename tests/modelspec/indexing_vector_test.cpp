// The estimation vector and the parameter records: values move both ways,
// the value vectors follow, and the cross-nested id translations end the
// process when they cannot answer.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "indexing_testHelpers.h"
#include "qelValueVariables.h"

using indexingtest::IndexedSpec;

namespace {

const std::vector<std::string> mnlColumns = {
    "TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO", "CHOICE", "GROUP",
    "TRAIN_AV", "CAR_AV"};

class EstimationVector : public IndexedSpec {};

TEST_F(EstimationVector, ValuesMoveBothWaysAndReachTheValueVectors) {
  indexFile("mnl.mod", mnlColumns);
  ASSERT_EQ(NULL, err) << errorText();
  qelVariables* betas = spec->getPtrBetaParameters();
  qelVariables* scales = spec->getPtrScaleParameters();
  qelReal* mu = spec->getPtrMu();

  // Free list: ASC_CAR, B_COST, B_TIME, Scale10, Scale2, Mu. A value out
  // of its bounds (B_TIME in [-10,10]) is written as it is.
  const qelVariables x = {1.0, 2.0, 30.0, 4.0, 5.0, 0.25};
  spec->setEstimatedCoefficients(&x, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(betas, spec->getPtrBetaParameters());
  EXPECT_EQ(qelVariables({1.0, 0.5, 2.0, 30.0}), *betas);
  EXPECT_EQ(qelVariables({1.0, 4.0, 5.0}), *scales);
  EXPECT_EQ(0.25, *mu);
  EXPECT_EQ(30.0, spec->getBeta("B_TIME", NULL).estimated);
  // The fixed constant keeps its value.
  EXPECT_EQ(0.5, spec->getBeta("ASC_TRAIN", NULL).estimated);

  qelVariables back = spec->getEstimatedCoefficients(err);
  EXPECT_EQ(x, back);
  back[0] = -7.0;
  EXPECT_EQ(1.0, spec->getBeta("ASC_CAR", NULL).estimated);
}

TEST_F(EstimationVector, WrongLengthChangesNothing) {
  indexFile("mnl.mod", mnlColumns);
  ASSERT_EQ(NULL, err) << errorText();
  const qelVariables start = spec->getEstimatedCoefficients(err);
  const qelVariables x = {1.0, 2.0, 3.0, 4.0, 5.0};
  spec->setEstimatedCoefficients(&x, err);
  EXPECT_EQ("Error: There are 6 parameters to be estimated, not 5",
            errorText());
  clearError();
  EXPECT_EQ(start, spec->getEstimatedCoefficients(err));
}

TEST_F(EstimationVector, FixedAndDistributedBetasAreNotEstimated) {
  // B_TIME has a discrete distribution over two free mass points.
  indexFile("mnl.mod", mnlColumns,
            "[Beta]\nB1 -1 -10 10 0\nB2 -2 -10 10 0\nP1 0.5 0 1 1\n"
            "P2 0.5 0 1 1\n"
            "[DiscreteDistributions]\nB_TIME < B1 ( P1 ) B2 ( P2 ) >\n");
  ASSERT_EQ(NULL, err) << errorText();
  // Betas: ASC_CAR, ASC_TRAIN (fixed), B1, B2, B_COST, B_TIME
  // (distributed), P1, P2 (fixed).
  expectIds("B_TIME", 5, qelBadId);
  expectIds("B_COST", 4, 3);
  expectIds("P2", 7, qelBadId);
  EXPECT_EQ(4ul, spec->getNbrNonFixedBetas());
  qelError* missing = NULL;
  qelValueVariables::the()->getValue("B_TIME", missing);
  EXPECT_NE(static_cast<qelError*>(NULL), missing);
  delete missing;
  EXPECT_EQ(0.5, qelValueVariables::the()->getValue("P1", err));
  EXPECT_EQ(7ul, spec->getNbrNonFixedParameters());
  const qelVariables x(7, 3.0);
  spec->setEstimatedCoefficients(&x, err);
  EXPECT_EQ(NULL, err) << errorText();
  EXPECT_EQ(0.5, (*spec->getPtrBetaParameters())[6]);
}

TEST_F(EstimationVector, NothingFreeMeansAnEmptyVector) {
  setColumns({"CHOICE", "X", "AV1"});
  spec->addBeta("B", 1.0, -10.0, 10.0, qelTRUE);
  std::list<qelUtilTerm> terms;
  qelUtilTerm term;
  term.beta = "B";
  term.x = "X";
  terms.push_back(term);
  spec->addUtil(1, "A", "AV1", &terms);
  spec->setModelType(qelModelSpec::MNL);
  spec->setDefaultGroup();
  spec->compute_altIdToInternalId();
  spec->computeIndex(err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_TRUE(spec->getEstimatedCoefficients(err).empty());
  const qelVariables empty;
  spec->setEstimatedCoefficients(&empty, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelVariables({1.0}), *spec->getPtrBetaParameters());
  const qelVariables one(1, 0.0);
  spec->setEstimatedCoefficients(&one, err);
  EXPECT_EQ("Error: There are 0 parameters to be estimated, not 1",
            errorText());
}

TEST_F(EstimationVector, CrossNestedValuesSitAtTheAlphaIds) {
  indexFile("crossnested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"});
  ASSERT_EQ(NULL, err) << errorText();
  // Free: B, N1, N_Car, N1_Car, N1_Train.
  const qelVariables x = {0.1, 3.0, 0.2, 0.3, 0.4};
  spec->setEstimatedCoefficients(&x, err);
  ASSERT_EQ(NULL, err) << errorText();
  // Nest coefficients N, N1, then alphas of N (Bus, Car), of N1 (Car,
  // Train).
  EXPECT_EQ(qelVariables({1.5, 3.0, 1.0, 0.2, 0.3, 0.4}),
            *spec->getPtrModelParameters());
  EXPECT_EQ(0.3, (*spec->getPtrModelParameters())[spec->getIdCnlAlpha(1, 1)]);
}

using CrossNestedIdsDeathTest = EstimationVector;

// The screen is standard output; the death test matches standard error.
#define SCREEN_TO_STDERR std::cout.rdbuf(std::cerr.rdbuf())

TEST_F(CrossNestedIdsDeathTest, AlphaIdBeforeIndexingEndsTheProcess) {
  EXPECT_EQ(7ul, spec->getIdCnlNestCoef(7));
  EXPECT_EXIT((SCREEN_TO_STDERR, spec->getIdCnlAlpha(0, 0)),
              ::testing::ExitedWithCode(255),
              "Indices have not been computed yet");
}

TEST_F(CrossNestedIdsDeathTest, AddedUtilityInvalidatesTheIndices) {
  indexFile("crossnested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"});
  ASSERT_EQ(NULL, err) << errorText();
  std::list<qelUtilTerm> none;
  spec->addUtil(4, "Plane", "AV1", &none);
  EXPECT_EXIT((SCREEN_TO_STDERR, spec->getIdCnlAlpha(0, 0)),
              ::testing::ExitedWithCode(255),
              "Indices have not been computed yet");
  // A nest coefficient needs no table.
  EXPECT_EQ(std::make_pair(0ul, qelBadId), spec->getNestAltFromParamIndex(0));
}

TEST_F(CrossNestedIdsDeathTest, IdPastTheLastAlphaEndsTheProcess) {
  indexFile("crossnested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"});
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EXIT((SCREEN_TO_STDERR, spec->getNestAltFromParamIndex(6)),
              ::testing::ExitedWithCode(255), "Index incompatibility");
}

}  // namespace
