/*
 * Checks that the example model files are read into the expected model store, one test per model
 * file. A test first has readExample load the data header and parse the model, then lets
 * expectCommonPart verify what the models share, and last looks at what sets its own model apart.
 * The tests reach the store through qelModelSpec::the(), so they work on a shared object and not
 * on a local one. The checks stop at the parsed specification; no model is estimated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qelArithNode.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelSpecParser.h"

namespace {

std::string example(const std::string& name) {
  return std::string(KESTRUM_SOURCE_DIR) + "/examples/" + name;
}

// Reads the data header of the example's own data file ("nested.dat" for
// "nested.mod"), then parses the model file into the store; returns the
// store.
qelModelSpec* readExample(const std::string& model) {
  // Cuts at the last dot, so "nested.mod" gives "nested"; a name without a dot would be kept
  // whole.
  const std::string stem = model.substr(0, model.rfind('.'));
  qelFileNames::the()->addSamFile(example(stem + ".dat"));
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  // Has to come before the parse: the data columns then take the first attribute ids, which
  // expectCommonPart checks with CHOICE as 1.
  spec->readDataHeader(err);
  EXPECT_EQ(NULL, err);
  qelSpecParser parser(example(model));
  EXPECT_EQ(1, parser.parse(spec));
  // The streamed message is evaluated only when the check fails, so a null syntaxError is not
  // dereferenced on success.
  EXPECT_EQ(NULL, spec->syntaxError) << spec->syntaxError->describe();
  EXPECT_EQ("", spec->getRefusedEntry());
  spec->compute_altIdToInternalId();
  return spec;
}

// Runs a lookup that reports through its flag whether the name exists. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value; after a failed lookup the
// caller still gets whatever the lookup returned.
qelBetaLikeParameter parameterOf(
    const std::function<qelBetaLikeParameter(qelBoolean*)>& lookup) {
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p = lookup(&found);
  EXPECT_TRUE(found);
  return p;
}

// The part common to every example: three alternatives, their utilities
// over the data columns (with `linearTerms` terms in the utility of SM),
// and the choice.
void expectCommonPart(qelModelSpec* spec, size_t linearTerms = 3) {
  EXPECT_EQ(3u, spec->getNbrAlternatives());
  qelError* err = NULL;
  EXPECT_EQ("Train", spec->getAltName(1, err));
  EXPECT_EQ("CAR_AV", spec->getAvailName(3, err));
  EXPECT_EQ(linearTerms, spec->getUtilFormula(2, err)->size());
  EXPECT_EQ("CHOICE", spec->getChoiceExpr(err)->getOperatorName());
  EXPECT_EQ(NULL, err);
  // The data columns keep the first attribute ids.
  EXPECT_EQ(1u, spec->getAttributeId("CHOICE"));
  EXPECT_TRUE(parameterOf([&](qelBoolean* f) {
                return spec->getBeta("ASC_SM", f);
              }).isFixed);
}

TEST(SpecReaderExamples, MultinomialLogit) {
  qelModelSpec* spec = readExample("mnl.mod");
  expectCommonPart(spec);
  EXPECT_TRUE(spec->isMNL());
  qelError* err = NULL;
  EXPECT_TRUE(spec->getExcludeExpr(err) != NULL);
  // ASSERT ends the test here on null, since the next check dereferences the expression.
  ASSERT_TRUE(spec->getVariableExpr("CAR_CO_SCALED", err) != NULL);
  EXPECT_EQ("/", spec->getVariableExpr("CAR_CO_SCALED", err)
                     ->getOperatorName());
  EXPECT_EQ(NULL, err);
}

TEST(SpecReaderExamples, NestedLogit) {
  qelModelSpec* spec = readExample("nested.mod");
  expectCommonPart(spec);
  EXPECT_TRUE(spec->isNL());
  EXPECT_EQ(2u, spec->getNbrNests());
  qelBetaLikeParameter p = parameterOf(
      [&](qelBoolean* f) { return spec->getNlNest("PUBLIC", f); });
  EXPECT_EQ(1.5, p.defaultValue);
  EXPECT_FALSE(p.isFixed);
  qelError* err = NULL;
  // The bound is compared with 0.001f widened to double, about 0.00100000004750, which differs
  // from the double 0.001. The 1.5 above needs no such cast, as single precision holds it exactly.
  EXPECT_EQ(static_cast<double>(0.001f), spec->getMu(err).lowerBound);
}

TEST(SpecReaderExamples, CrossNestedLogit) {
  qelModelSpec* spec = readExample("crossnested.mod");
  expectCommonPart(spec);
  EXPECT_TRUE(spec->isCNL());
  EXPECT_EQ(2u, spec->getNbrNests());
  // The nest is passed first, then the alternative.
  EXPECT_EQ(0.5, parameterOf([&](qelBoolean* f) {
                   return spec->getCnlAlpha("FAST", "SM", f);
                 }).defaultValue);
  EXPECT_TRUE(parameterOf([&](qelBoolean* f) {
                return spec->getCnlAlpha("PUBLIC", "Train", f);
              }).isFixed);
}

TEST(SpecReaderExamples, NetworkGev) {
  qelModelSpec* spec = readExample("networkgev.mod");
  expectCommonPart(spec);
  EXPECT_TRUE(spec->isNetworkGEV());
  EXPECT_EQ(1.5, parameterOf([&](qelBoolean* f) {
                   return spec->getNetworkNode("PUBLIC", f);
                 }).defaultValue);
  // A link's name joins its two ends with an underscore: "PUBLIC_Train" runs from PUBLIC to Train,
  // and "__ROOT_Car" ties Car straight to the root.
  for (const char* link : {"__ROOT_PUBLIC", "__ROOT_Car", "PUBLIC_Train",
                           "PUBLIC_SM"}) {
    qelBoolean found = qelFALSE;
    spec->getNetworkLink(link, &found);
    EXPECT_TRUE(found) << link;
  }
}

TEST(SpecReaderExamples, MixedLogit) {
  qelModelSpec* spec = readExample("mixed.mod");
  expectCommonPart(spec);
  // One random coefficient, written in three utilities.
  EXPECT_EQ(1u, spec->getNbrRandomParameters());
  qelError* err = NULL;
  std::list<qelUtilTerm>* train = spec->getUtilFormula(1, err);
  std::list<qelUtilTerm>* car = spec->getUtilFormula(3, err);
  // Steps once past begin() and copies that term, so the list must hold at least two terms.
  auto second = [](std::list<qelUtilTerm>* l) { return *++l->begin(); };
  EXPECT_TRUE(second(train).isRandom);
  EXPECT_EQ(second(train).randomCoefficient, second(car).randomCoefficient);
  EXPECT_EQ(30u, spec->getNumberOfDraws());
  EXPECT_FALSE(spec->isPanelData());
}

TEST(SpecReaderExamples, PanelMixedLogit) {
  qelModelSpec* spec = readExample("panel.mod");
  expectCommonPart(spec);
  EXPECT_TRUE(spec->isPanelData());
  EXPECT_TRUE(spec->isIndividualSpecific("B_TIME_B_TIME_S"));
  qelError* err = NULL;
  EXPECT_FALSE(spec->getScale(3, err).isFixed);
  EXPECT_TRUE(spec->getScale(2, err).isFixed);
  EXPECT_EQ("GROUP", spec->getGroupExpr(err)->getOperatorName());
  EXPECT_EQ(NULL, err);
}

TEST(SpecReaderExamples, LatentClassLogit) {
  qelModelSpec* spec = readExample("latentclass.mod");
  expectCommonPart(spec);
  // Must hold before the parameter at index 0 is asked for, hence ASSERT.
  ASSERT_TRUE(spec->containsDiscreteParameters());
  qelError* err = NULL;
  EXPECT_EQ("B_TIME", spec->getDiscreteParamName(0, err));
  EXPECT_EQ(NULL, err);
}

TEST(SpecReaderExamples, GeneralizedUtilities) {
  qelModelSpec* spec = readExample("boxcox.mod");
  // The time enters the generalized part of the utility only.
  expectCommonPart(spec, 2);
  qelError* err = NULL;
  for (unsigned long alt = 1; alt <= 3; ++alt) {
    EXPECT_TRUE(spec->getNonLinearUtilExpr(alt, err) != NULL) << alt;
  }
  EXPECT_EQ(NULL, err);
}

}  // namespace
