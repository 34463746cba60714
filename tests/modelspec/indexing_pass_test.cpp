// The index computation pass: ids and estimation-vector indices of every
// parameter family, used attributes, bindings, and the refusals of
// inconsistent specifications. Expected numbers are worked out by hand
// from the byte order of the names.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "indexing_testHelpers.h"
#include "qelArithConstant.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelObservationData.h"
#include "qelOneZhengFosgerau.h"
#include "qelValueVariables.h"

using indexingtest::IndexedSpec;
using store2test::LogWatch;

namespace {

const std::vector<std::string> mnlColumns = {
    "TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO",  "CHOICE",
    "GROUP",    "TRAIN_AV", "CAR_AV", "WEIGHT", "ID"};

class IndexingPass : public IndexedSpec {};

TEST_F(IndexingPass, MultinomialIdsIndicesAndPublishedValues) {
  indexFile("mnl.mod", mnlColumns);
  ASSERT_EQ(NULL, err) << errorText();

  // Betas in byte order: ASC_CAR, ASC_TRAIN (fixed), B_COST, B_TIME.
  expectIds("ASC_CAR", 0, 0);
  expectIds("ASC_TRAIN", 1, qelBadId);
  expectIds("B_COST", 2, 1);
  expectIds("B_TIME", 3, 2);
  EXPECT_EQ(3ul, spec->getNbrNonFixedBetas());

  // Scales in byte order: Scale1 (fixed), Scale10, Scale2; then mu.
  EXPECT_EQ(0ul, spec->getScale(1, err).id);
  EXPECT_EQ(qelBadId, spec->getScale(1, err).index);
  EXPECT_EQ(1ul, spec->getScale(10, err).id);
  EXPECT_EQ(3ul, spec->getScale(10, err).index);
  EXPECT_EQ(2ul, spec->getScale(2, err).id);
  EXPECT_EQ(4ul, spec->getScale(2, err).index);
  EXPECT_EQ(5ul, spec->getMu(err).index);
  EXPECT_EQ(qelBadId, spec->getMu(err).id);
  EXPECT_EQ(6ul, spec->getNbrNonFixedParameters());
  // Mu is in no parameter chain; the others are found by their index.
  for (unsigned long i = 0; i < 5; ++i) {
    EXPECT_EQ(i, spec->getParameterFromIndex(i, NULL).index);
  }

  // Fixed values are published by name; a free mu is not.
  EXPECT_EQ(0.5, qelValueVariables::the()->getValue("ASC_TRAIN", err));
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("Scale1", err));
  EXPECT_EQ(NULL, err);

  EXPECT_EQ(4ul, spec->getPtrBetaParameters()->size());
  EXPECT_EQ(3ul, spec->getPtrScaleParameters()->size());
  EXPECT_EQ(0ul, spec->getPtrModelParameters()->size());
}

TEST_F(IndexingPass, UsedAttributesAreNumberedByNameAndBoundEverywhere) {
  indexFile("mnl.mod", mnlColumns, "[Weight]\nWEIGHT * 2\n");
  ASSERT_EQ(NULL, err) << errorText();

  // Literals CHOICE, WEIGHT, GROUP and the utility attributes, by name.
  const char* const expected[] = {"CAR_CO",   "CAR_TT",   "CHOICE", "GROUP",
                                  "TRAIN_CO", "TRAIN_TT", "WEIGHT", "one"};
  ASSERT_EQ(8ul, spec->getNbrUsedAttributes());
  for (unsigned long k = 0; k < 8; ++k) {
    qelBoolean found = qelFALSE;
    EXPECT_EQ(k, spec->getUsedAttributeId(expected[k], &found)) << expected[k];
    EXPECT_TRUE(found);
  }
  // A parameter met as a literal is not an attribute.
  qelBoolean found = qelTRUE;
  spec->getUsedAttributeId("ASC_TRAIN", &found);
  EXPECT_FALSE(found);

  // Linear terms: beta id and used-attribute id.
  std::list<qelUtilTerm>* train = spec->getUtil(1, err);
  ASSERT_NE(static_cast<std::list<qelUtilTerm>*>(NULL), train);
  std::vector<std::pair<unsigned long, unsigned long> > ids;
  for (const qelUtilTerm& t : *train) ids.push_back({t.betaId, t.xId});
  std::vector<std::pair<unsigned long, unsigned long> > want = {
      {1, 7}, {3, 5}, {2, 4}};
  EXPECT_EQ(want, ids);

  // The weight expression reads its attribute at its used-attribute id,
  // not at the column's position in the data file.
  qelObservationData::qelAttributeBlock row(8);
  for (unsigned long k = 0; k < 8; ++k) row[k].value = 10.0 * k;
  qelValueVariables::the()->setAttributes(&row);
  qelArithNode* weight = spec->getWeightExpr(err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), weight);
  EXPECT_EQ(120.0, weight->getValue(err));
  qelValueVariables::the()->setAttributes(NULL);
  EXPECT_EQ(NULL, err);
}

// The expression of a Zheng-Fosgerau test counts its attributes as used
// attributes and reads them at their ids, like a generalized utility; a
// test on a probability adds nothing.
TEST_F(IndexingPass, ZhengFosgerauExpressionsUseTheUsedAttributeIds) {
  std::vector<std::string> columns = mnlColumns;
  columns.push_back("EXTRA");
  qelArithVariable* extra = new qelArithVariable(NULL);
  extra->setName("EXTRA");
  qelArithConstant* two = new qelArithConstant(NULL);
  two->setValue(2.0);
  // The test definitions keep the tree without owning it.
  std::unique_ptr<qelArithNode> tree(new qelArithMult(NULL, extra, two));
  spec->addZhengFosgerau(
      qelOneZhengFosgerau(1.0, 0.0, 1.0, "Car", "onCar"), err);
  spec->addZhengFosgerau(
      qelOneZhengFosgerau(1.0, 0.0, 1.0, "onExtra", tree.get()), err);
  ASSERT_EQ(NULL, err) << errorText();
  indexFile("mnl.mod", columns);
  ASSERT_EQ(NULL, err) << errorText();

  // CAR_CO, CAR_TT, CHOICE, EXTRA, GROUP, TRAIN_CO, TRAIN_TT, one.
  ASSERT_EQ(8ul, spec->getNbrUsedAttributes());
  qelBoolean found = qelFALSE;
  EXPECT_EQ(3ul, spec->getUsedAttributeId("EXTRA", &found));
  EXPECT_TRUE(found);
  qelObservationData::qelAttributeBlock row(8);
  for (unsigned long k = 0; k < 8; ++k) row[k].value = 10.0 * k;
  qelValueVariables::the()->setAttributes(&row);
  EXPECT_EQ(60.0, tree->getValue(err));
  qelValueVariables::the()->setAttributes(NULL);
  EXPECT_EQ(NULL, err) << errorText();
}

TEST_F(IndexingPass, NamedExpressionsReadTheUsedAttributeIds) {
  // The named expression and the utility agree on where TRAIN_TT sits in
  // an observation.
  indexFile("mnl.mod", mnlColumns, "[Expressions]\nSLOW = TRAIN_TT / 100\n");
  ASSERT_EQ(NULL, err) << errorText();
  qelBoolean found = qelFALSE;
  const unsigned long id = spec->getUsedAttributeId("TRAIN_TT", &found);
  ASSERT_EQ(5ul, id);
  qelObservationData::qelAttributeBlock row(7);
  for (unsigned long k = 0; k < 7; ++k) row[k].value = 100.0 * (k + 1);
  qelValueVariables::the()->setAttributes(&row);
  qelArithNode* slow = spec->getVariableExpr("SLOW", err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), slow);
  EXPECT_EQ(6.0, slow->getValue(err));
  qelValueVariables::the()->setAttributes(NULL);
}

TEST_F(IndexingPass, ReadingAModelFileIndexesIt) {
  for (const char* file : {"mnl.mod", "mixed.mod"}) {
    spec = qelModelSpec::the(qelTRUE);
    readModel(kestrumtest::readFile(
                  kestrumtest::dataFile(std::string("indexing/") + file)),
              {"TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO", "CHOICE", "GROUP",
               "TRAIN_AV", "CAR_AV", "X", "TIME1", "TIME2", "AV1", "AV2",
               "ID"});
    EXPECT_EQ(NULL, err) << file << ": " << errorText();
    clearError();
  }
  // The last one read: the mixture.
  expectIds("B_TIME_S", 2, 2);
  EXPECT_EQ(3ul, spec->getNbrNonFixedParameters());
}

TEST_F(IndexingPass, NestedLogitNestsFollowMuAndScales) {
  indexFile("nested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"});
  ASSERT_EQ(NULL, err) << errorText();
  expectIds("ASC", 0, 0);
  expectIds("B", 1, 1);
  // Default group scale and mu are fixed; nests N1 (fixed) then N2.
  EXPECT_EQ(0ul, spec->getScale(1, err).id);
  EXPECT_EQ(qelBadId, spec->getScale(1, err).index);
  qelBoolean found = qelFALSE;
  EXPECT_EQ(0ul, spec->getNlNest("N1", &found).id);
  EXPECT_EQ(qelBadId, spec->getNlNest("N1", &found).index);
  EXPECT_EQ(1ul, spec->getNlNest("N2", &found).id);
  EXPECT_EQ(2ul, spec->getNlNest("N2", &found).index);
  EXPECT_EQ(3ul, spec->getNbrNonFixedParameters());
  EXPECT_EQ(2ul, spec->getPtrModelParameters()->size());
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("MU", err));
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("N1", err));
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("Scale1", err));
  EXPECT_EQ(NULL, err);
}

TEST_F(IndexingPass, CrossNestedAlphasAreNumberedNestByNest) {
  // Nests N (id 0, fixed) and N1 (id 1). The alpha keys sort N1_Car,
  // N1_Train, N_Bus, N_Car; the ids follow the nests: N_Bus 2, N_Car 3,
  // N1_Car 4, N1_Train 5. Alternatives Bus 0, Car 1, Train 2.
  indexFile("crossnested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"});
  ASSERT_EQ(NULL, err) << errorText();
  qelBoolean found = qelFALSE;
  EXPECT_EQ(0ul, spec->getCnlNest("N", &found).id);
  EXPECT_EQ(qelBadId, spec->getCnlNest("N", &found).index);
  EXPECT_EQ(1ul, spec->getCnlNest("N1", &found).id);
  EXPECT_EQ(1ul, spec->getCnlNest("N1", &found).index);

  struct Alpha {
    const char* nest;
    const char* alt;
    unsigned long id;
    unsigned long index;
  };
  const Alpha alphas[] = {{"N", "Bus", 2, qelBadId},
                          {"N", "Car", 3, 2},
                          {"N1", "Car", 4, 3},
                          {"N1", "Train", 5, 4}};
  for (const Alpha& a : alphas) {
    qelBetaLikeParameter p = spec->getCnlAlpha(a.nest, a.alt, &found);
    ASSERT_TRUE(found) << a.nest << " " << a.alt;
    EXPECT_EQ(a.id, p.id) << p.name;
    EXPECT_EQ(a.index, p.index) << p.name;
  }
  EXPECT_EQ(5ul, spec->getNbrNonFixedParameters());
  EXPECT_EQ(6ul, spec->getPtrModelParameters()->size());
  EXPECT_EQ(1.5, qelValueVariables::the()->getValue("N", err));
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("N_Bus", err));

  // The translations agree with the records.
  EXPECT_EQ(2ul, spec->getIdCnlAlpha(0, 0));
  EXPECT_EQ(3ul, spec->getIdCnlAlpha(0, 1));
  EXPECT_EQ(qelBadId, spec->getIdCnlAlpha(0, 2));
  EXPECT_EQ(4ul, spec->getIdCnlAlpha(1, 1));
  EXPECT_EQ(5ul, spec->getIdCnlAlpha(1, 2));
  EXPECT_EQ(qelBadId, spec->getIdCnlAlpha(1, 0));
  for (unsigned long id = 2; id < 6; ++id) {
    std::pair<unsigned long, unsigned long> na =
        spec->getNestAltFromParamIndex(id);
    EXPECT_EQ(id, spec->getIdCnlAlpha(na.first, na.second));
  }
  EXPECT_EQ(std::make_pair(1ul, 1ul), spec->getNestAltFromParamIndex(4));
  EXPECT_EQ(std::make_pair(1ul, qelBadId), spec->getNestAltFromParamIndex(1));
  EXPECT_TRUE(spec->isCnlParamNestCoef(1));
  EXPECT_TRUE(spec->isCnlParamAlpha(2));
  EXPECT_TRUE(spec->isCnlParamAlpha(9));
}

TEST_F(IndexingPass, NetworkGevAddsAlternativeNodesAndNumbersLinks) {
  indexFile("networkgev.mod", {"CHOICE", "X", "AV1", "AV2"});
  ASSERT_EQ(NULL, err) << errorText();
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter bus = spec->getNetworkNode("Bus", &found);
  ASSERT_TRUE(found);
  EXPECT_TRUE(bus.isFixed);
  EXPECT_EQ(1.0, bus.defaultValue);
  EXPECT_EQ(0ul, bus.id);
  EXPECT_EQ(1ul, spec->getNetworkNode("Car", &found).id);
  EXPECT_EQ(2ul, spec->getNetworkNode("N1", &found).id);
  EXPECT_EQ(1ul, spec->getNetworkNode("N1", &found).index);
  // Links in byte order: N1_Bus, N1_Car, __ROOT_N1.
  EXPECT_EQ(3ul, spec->getNetworkLink("N1_Bus", &found).id);
  EXPECT_EQ(4ul, spec->getNetworkLink("N1_Car", &found).id);
  EXPECT_EQ(2ul, spec->getNetworkLink("N1_Car", &found).index);
  EXPECT_EQ(5ul, spec->getNetworkLink("__ROOT_N1", &found).id);
  EXPECT_EQ(3ul, spec->getNbrNonFixedParameters());
  EXPECT_EQ(6ul, spec->getPtrModelParameters()->size());
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("Bus", err));
  EXPECT_EQ(1.0, qelValueVariables::the()->getValue("N1_Bus", err));
  EXPECT_EQ(NULL, err);
}

TEST_F(IndexingPass, MixedModelBindsRandomTermsAndUsesTheOne) {
  indexFile("mixed.mod", {"CHOICE", "X", "TIME1", "TIME2", "AV1", "AV2", "ID"});
  ASSERT_EQ(NULL, err) << errorText();
  expectIds("ASC", 0, 0);
  expectIds("B_TIME", 1, 1);
  expectIds("B_TIME_S", 2, 2);
  // The name of the constant one is a used attribute of every mixture.
  const char* const expected[] = {"CHOICE", "ID", "TIME1", "TIME2", "X", "one"};
  ASSERT_EQ(6ul, spec->getNbrUsedAttributes());
  for (unsigned long k = 0; k < 6; ++k) {
    qelBoolean found = qelFALSE;
    EXPECT_EQ(k, spec->getUsedAttributeId(expected[k], &found)) << expected[k];
  }
  // A random term keeps its own (unset) beta id; its attribute is bound.
  std::list<qelUtilTerm>* car = spec->getUtil(2, err);
  ASSERT_NE(static_cast<std::list<qelUtilTerm>*>(NULL), car);
  ASSERT_EQ(1ul, car->size());
  EXPECT_TRUE(car->front().isRandom);
  EXPECT_EQ(qelBadId, car->front().betaId);
  EXPECT_EQ(3ul, car->front().xId);

  // The random coefficient is tied to the records of its two betas.
  std::ostringstream location, spread, summary;
  location << spec->getBeta("B_TIME", NULL);
  spread << spec->getBeta("B_TIME_S", NULL);
  summary << *spec;
  EXPECT_NE(std::string::npos,
            summary.str().find("B_TIME_B_TIME_S Location {" + location.str() +
                               "} StdDev {" + spread.str() + "}"))
      << summary.str();
}

TEST_F(IndexingPass, SecondPassGivesTheSameNumbers) {
  indexFile("mnl.mod", mnlColumns);
  ASSERT_EQ(NULL, err) << errorText();
  spec->computeIndex(err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(6ul, spec->getNbrNonFixedParameters());
  EXPECT_EQ(3ul, spec->getNbrNonFixedBetas());
  expectIds("B_TIME", 3, 2);
}

// ---------------------------------------------------------------------
// Inconsistent specifications, read through readFile.

struct BadModel {
  const char* name;
  const char* sections;  // appended to a valid multinomial logit
  const char* message;   // the error's description (prefix when `prefix`)
  bool prefix;
};

const char* const baseModel =
    "[Choice]\nCHOICE\n"
    "[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\nS 1 -10 10 0\n"
    "[Utilities]\n1 Bus AV1 ASC * one + B * X\n2 Car AV2 B * X\n"
    "[Expressions]\none = 1\n";

const BadModel badModels[] = {
    {"UnknownCoefficient", "[Utilities]\n3 Train AV1 B_X * X\n[Model]\n$MNL\n",
     "Error: Parameter B_X is unknown in file [model.mod] at line 13", false},
    {"UnknownColumn", "[Utilities]\n3 Train AV1 B * NOCOL\n[Model]\n$MNL\n",
     "Error: Attribute NOCOL undefined in file [model.mod] at line 13", false},
    {"AvailabilityNoColumn", "[Utilities]\n3 Train NOAV B * X\n[Model]\n$MNL\n",
     "Error: Expression [NOAV] defining availability for alt. 3 is not "
     "defined. The availability of alternative 3 in file [model.mod] at line "
     "13 must be a column of the data in sample.dat or a named expression "
     "of [Expressions]",
     false},
    {"UnknownSpread",
     "[Utilities]\n3 Train AV1 B [ SPREAD ] * X\n[Model]\n$MNL\n",
     "Error: Unknown parameter SPREAD defined in random parameter B_SPREAD",
     false},
    {"UnknownMean", "[Utilities]\n3 Train AV1 MEAN [ S ] * X\n[Model]\n$MNL\n",
     "Error: Unknown parameter MEAN defined in random parameter MEAN_S", false},
    {"RandomCoefficientWithTwoDistributions",
     "[GeneralizedUtilities]\n1 B [ S ] * X + B { S } * X\n[Model]\n$MNL\n",
     "Error: Entry refused in file [model.mod] at line 13\nRandom parameter "
     "B_S cannot have two different distributions",
     false},
    {"PanelWithoutEffect",
     "[Utilities]\n3 Train AV1 B [ S ] * X\n[PanelData]\nID\n[Model]\n$MNL\n",
     "Error: User Id [ID", true},
    {"UnknownPanelVariable",
     "[Utilities]\n3 Train AV1 B [ S ] * X\n[PanelData]\nID\nB_S\nQ_R\n"
     "[Model]\n$MNL\n",
     "Error: Panel variable Q_R is unknown ", false},
    {"SelectionBiasInMnl", "[SelectionBias]\n1 ASC\n[Model]\n$MNL\n",
     "Error: The correction for selection bias is captured by the constants "
     "for MNL. The section [SelectionBias] is designed for other GEV models. "
     "Just make sure you have a full set of constants and  remove section "
     "[SelectionBias]",
     false},
    {"SelectionBiasInMixture",
     "[Utilities]\n3 Train AV1 B [ S ] * X\n[SelectionBias]\n1 ASC\n"
     "[NLNests]\nN 1 1 10 1 1 2 3\n[Model]\n$NL\n",
     "Error: The correction for selection bias is valid for GEV models only. "
     "Not for mixtures of GEV. Pls remove section [SelectionBias]",
     false},
    {"SelectionBiasInPanel",
     "[SelectionBias]\n1 ASC\n[PanelData]\nID\n[NLNests]\nN 1 1 10 1 1 2\n"
     "[Model]\n$NL\n",
     "Error: The correction for selection bias is not yet implemented for "
     "panel data models. Sorry.",
     false},
    {"SelectionBiasUnknownBeta",
     "[SelectionBias]\n2 NOBETA\n[NLNests]\nN 1 1 10 1 1 2\n[Model]\n$NL\n",
     "Error: Beta parameter NOBETA not found", false},
    {"SelectionBiasUnknownAlternative",
     "[SelectionBias]\n7 ASC\n[NLNests]\nN 1 1 10 1 1 2\n[Model]\n$NL\n",
     "Error: Alternative 7 is unknown", false},
    {"SnpUnknownCoefficient",
     "[Utilities]\n3 Train AV1 B [ S ] * X\n[SNP]\nB_S\n1 NOCOEF\n"
     "[Model]\n$MNL\n",
     "Error: Coefficient NOCOEF is used for a SNP term, but not defined in "
     "section [Beta]",
     false},
    {"SnpNotIndividualSpecific",
     "[Utilities]\n3 Train AV1 B [ S ] * X + ASC [ S ] * X\n[PanelData]\n"
     "ID\nB_S\n[SNP]\nASC_S\n1 ASC\n[Model]\n$MNL\n",
     "Error: In a panel data setting, only individual specific parameters "
     "can be tested with the SNP approach. Parameter ASC_S must appear in "
     "the [PanelData] section",
     false},
    {"OrdinalLogitUnknownThreshold",
     "[OrdinalLogit]\n1 $NONE\n2 TAU\n[Model]\n$OL\n",
     "Error: Unknown parameter for Ordinal Logit: TAU", false},
    {"GevParameterUnknown",
     "[GeneralizedExtremeValue]\nGAMMA\n[Model]\n$MNL\n",
     "Error: **** No parameter GAMMA has been defined", false},
    {"CnlAlphaNamesSwapped",
     "[CNLNests]\nN 1 1 10 0\n[CNLAlpha]\nN Bus 1 0 1 1\n[Model]\n$CNL\n",
     "Value 18446744073709551615 out of range [0,1]", true},
    {"CnlAlphaUnknownNest",
     "[CNLNests]\nN 1 1 10 0\n[CNLAlpha]\nBus M 1 0 1 1\n[Model]\n$CNL\n",
     "Value 18446744073709551615 out of range [0,0]", true},
    {"NestOfAnUnknownAlternative",
     "[NLNests]\nN 1 1 10 1 1 2 6\n[Model]\n$NL\n",
     "Error: Alternative 6 is unknown in file [model.mod] at line 13: the "
     "nest N of [NLNests] lists it, and no alternative of [Utilities] has "
     "that id",
     false},
    // The line of the id, which continues the entry.
    {"NestOfAnUnknownAlternativeOnALaterLine",
     "[NLNests]\nM 1 1 10 1 1\nN 1 1 10 1 2\n  7\n[Model]\n$NL\n",
     "Error: Alternative 7 is unknown in file [model.mod] at line 15: the "
     "nest N of [NLNests] lists it, and no alternative of [Utilities] has "
     "that id",
     false},
};

void PrintTo(const BadModel& bad, std::ostream* out) { *out << bad.name; }

class InconsistentModel : public IndexedSpec,
                          public ::testing::WithParamInterface<BadModel> {};

TEST_P(InconsistentModel, GivesItsMessage) {
  const BadModel& bad = GetParam();
  readModel(std::string(baseModel) + bad.sections,
            {"CHOICE", "X", "AV1", "AV2", "ID"});
  ASSERT_NE(static_cast<qelError*>(NULL), err) << bad.name;
  if (bad.prefix) {
    EXPECT_EQ(0u, errorText().find(bad.message)) << errorText();
  } else {
    EXPECT_EQ(bad.message, errorText());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InconsistentModel,
                         ::testing::ValuesIn(badModels),
                         [](const ::testing::TestParamInfo<BadModel>& info) {
                           return std::string(info.param.name);
                         });

// A name of a generalized utility that is no parameter must be a column
// or a named expression: once the data headers are known, the first one
// of the file that is neither is refused at its line, with the nearest
// column, expression or coefficient.
TEST_F(IndexingPass, UndefinedGeneralizedUtilityNamesAreRefusedAtTheirLine) {
  const std::string neither =
      ": it is neither a column of the data in sample.dat nor an expression "
      "of the model file; a coefficient must be declared in [Beta]";
  const struct {
    const char* name;
    const char* utilities;  // [GeneralizedUtilities], from line 13
    std::string error;      // empty: none
  } cases[] = {
      {"misspelt column", "1 B * XX\n",
       "Error: Attribute XX undefined in file [model.mod] at line 13" +
           neither + " (the nearest column is X)"},
      {"coefficient declared nowhere", "2 ASCC * X\n",
       "Error: Attribute ASCC undefined in file [model.mod] at line 13" +
           neither + " (the nearest coefficient is ASC)"},
      {"misspelt expression", "1 B * ones\n",
       "Error: Attribute ones undefined in file [model.mod] at line 13" +
           neither + " (the nearest expression is one)"},
      {"nothing near", "1 B * X + QWERTY\n",
       "Error: Attribute QWERTY undefined in file [model.mod] at line 13" +
           neither},
      // Alternative 1 comes first in the store, alternative 2 in the file.
      {"the first of the file", "2 B * X * ZZZZ9\n1 B * AAAA9\n",
       "Error: Attribute ZZZZ9 undefined in file [model.mod] at line 13" +
           neither},
      {"on a later line of the entry", "1 B * X +\n  B * NOPE\n",
       "Error: Attribute NOPE undefined in file [model.mod] at line 14" +
           neither},
      {"columns, expressions and coefficients", "1 B * X + ASC * one\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    readModel(std::string(baseModel) + "[GeneralizedUtilities]\n" +
                  c.utilities + "[Model]\n$MNL\n",
              {"CHOICE", "X", "AV1", "AV2", "ID"});
    ASSERT_EQ(NULL, err) << errorText();
    LogWatch log;
    spec->checkNamesOfEvaluatedExpressions(err);
    if (c.error.empty()) {
      EXPECT_EQ(NULL, err) << errorText();
      continue;
    }
    EXPECT_EQ(c.error, errorText());
    // Said once, by the check; its callers repeat it as they pass it on.
    EXPECT_EQ(1, log.count(c.error));
    clearError();
  }
}

TEST_F(IndexingPass, ExpressionNamingItselfIsRefused) {
  // The reader refuses such a file already; an expression added to the
  // store directly meets the same refusal in the pass.
  setColumns({"CHOICE", "X"});
  qelArithVariable* self = new qelArithVariable(NULL);
  self->setName("A");
  spec->addExpression("A", self, err);
  ASSERT_EQ(NULL, err) << errorText();
  spec->setModelType(qelModelSpec::MNL);
  spec->computeIndex(err);
  std::ostringstream tree;
  tree << *self;
  EXPECT_EQ("Error: Expression A=" + tree.str() +
                " contains a recursive statement.List of literals: A ",
            errorText());
  // Nothing after the first step ran.
  EXPECT_EQ(0ul, spec->getNbrUsedAttributes());
}

TEST_F(IndexingPass, SelectionBiasIsBoundByInternalIndex) {
  // Alternatives Bus (id 1, internal 0) and Car (id 2, internal 1).
  readModel(std::string(baseModel) +
                "[SelectionBias]\n2 S\n[NLNests]\nN 1 1 10 1 1 2\n"
                "[Model]\n$NL\n",
            {"CHOICE", "X", "AV1", "AV2"});
  clearError();  // a later completion step may not be available yet
  EXPECT_EQ(qelBadId, spec->getIdOfSelectionBiasParameter(0, err));
  EXPECT_EQ(2ul, spec->getIdOfSelectionBiasParameter(1, err));
  EXPECT_EQ(NULL, err);
}

TEST_F(IndexingPass, SnpWithoutPanelDataNeedsNoPanelDeclaration) {
  indexFile("nested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3", "ID"},
            "[GeneralizedUtilities]\n3 B [ ASC ] * X\n[SNP]\nB_ASC\n1 ASC\n");
  EXPECT_EQ(NULL, err) << errorText();
}

TEST_F(IndexingPass, PanelWithoutRandomCoefficientPasses) {
  // Without random coefficients the panel list is not checked.
  indexFile("nested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3", "ID"},
            "[PanelData]\nID\nQ_R\n");
  EXPECT_EQ(NULL, err) << errorText();
}

TEST_F(IndexingPass, SnpThresholdsAndGevParameterAreBound) {
  // SNP terms in file order (not name order), thresholds given out of
  // order, and the parameter of [GeneralizedExtremeValue]. Betas: ASC 0,
  // B 1, S 2.
  indexFile("nested.mod", {"CHOICE", "X", "AV1", "AV2", "AV3"},
            "[Beta]\nS 1 -10 10 1\n"
            "[GeneralizedUtilities]\n3 B [ S ] * X\n"
            "[SNP]\nB_S\n2 S\n1 ASC\n3 S\n"
            "[OrdinalLogit]\n1 $NONE\n5 S\n2 ASC\n"
            "[GeneralizedExtremeValue]\nB\n");
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(2, spec->orderOfSnpTerm(0, err));
  EXPECT_EQ(1, spec->orderOfSnpTerm(1, err));
  EXPECT_EQ(3, spec->orderOfSnpTerm(2, err));
  EXPECT_EQ(std::vector<unsigned long>({2, 0, 2}),
            spec->getIdOfSnpBetaParameters());
  std::map<unsigned long, qelBetaLikeParameter*>* thresholds =
      spec->getOrdinalLogitThresholds();
  ASSERT_EQ(2ul, thresholds->size());
  EXPECT_EQ("ASC", (*thresholds)[2]->name);
  EXPECT_EQ("S", (*thresholds)[5]->name);
  EXPECT_EQ(3ul, spec->getOrdinalLogitNumberOfIntervals());
  ASSERT_NE(static_cast<qelBetaLikeParameter*>(NULL), spec->getMGEVParameter());
  EXPECT_EQ("B", spec->getMGEVParameter()->name);
  EXPECT_EQ(NULL, err);
}

TEST_F(IndexingPass, ExpressionsInARingAreRefused) {
  readModel(std::string(baseModel) +
                "[Expressions]\nP = Q + 1\nQ = P * 2\n[Model]\n$MNL\n",
            {"CHOICE", "X", "AV1", "AV2"});
  ASSERT_NE(static_cast<qelError*>(NULL), err);
}

TEST_F(IndexingPass, CrossNestedAlphaErrorNamesTheLine) {
  store2test::LogWatch log;
  readModel(std::string(baseModel) +
                "[CNLNests]\nN 1 1 10 0\n[CNLAlpha]\nN Bus 1 0 1 1\n"
                "[Model]\n$CNL\n",
            {"CHOICE", "X", "AV1", "AV2"});
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_TRUE(log.has("Error in processing Bus_N"));
  EXPECT_TRUE(log.has("Check the order of the names in section [CNLAlpha] of "));
  EXPECT_TRUE(
      log.has("--> Make sure the name of the alternative is followed by nest "
              "name"));
}

}  // namespace
