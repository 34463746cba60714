/*
 * Checks, section by section, that model text accepted by the parser arrives in the store with the
 * right values. A test parses a text with parseModel, which returns an empty string when no error
 * was recorded, then queries the one qelModelSpec of the process. Expressions are compared in the
 * prefix form of shape and expressionShape, parameters through beta and expectParameter. Since the
 * store is shared, the queries of a test must follow its own parse. Some sections are only
 * required to parse without an error, and nothing is read back from them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <sstream>
#include <string>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelUtilTerm.h"
#include "qelVariables.h"
#include "readerTestSupport.h"

using readertest::expressionShape;
using readertest::parseModel;
using readertest::shape;

namespace {

// An unknown name is reported as a failure but does not stop the test; the caller then goes on
// with whatever getBeta returned.
qelBetaLikeParameter beta(const char* name) {
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p = qelModelSpec::the()->getBeta(name, &found);
  EXPECT_TRUE(found) << name;
  return p;
}

// The printed form of the whole store, for the details that a test checks as text, such as the
// alternatives of a nest.
std::string summary() {
  std::ostringstream str;
  str << *qelModelSpec::the();
  return str.str();
}

void expectParameter(const qelBetaLikeParameter& p, double def, double low,
                     double up, qelBoolean fixed) {
  EXPECT_EQ(def, p.defaultValue) << p.name;
  EXPECT_EQ(low, p.lowerBound) << p.name;
  EXPECT_EQ(up, p.upperBound) << p.name;
  EXPECT_EQ(fixed, p.isFixed) << p.name;
}

// An entry is a name, or a group number in [Scale], then the default, the lower bound, the upper
// bound and the fixed flag; [Mu] has no name. The flag counts as set for any non-zero integer
// tried here: 2, -1, 7 and 65536. The last has sixteen zero low bits, so cutting the flag to 16
// bits would turn it into 0.
TEST(SpecParserSections, ParameterSections) {
  ASSERT_EQ("", parseModel(
                    "[Beta] B_TIME -1 -10 10 0 B_COST 0.1 -1 1 2\n"
                    "B_BIG 16777217 -1e30 1e30 -1 B_SIX 0 -1 1 65536\n"
                    "[Mu] 1.5 1 2 0\n[Mu] 1.2 1 3 1\n"
                    "[Scale] 2 1.0 0.5 2.0 0 10 1 0 5 7\n"
                    "[ParameterCovariances] X Y 0.1 -1 1 0\n"
                    "[Utilities] 1 A av B_TIME [ B_COST ] * Z "
                    "+ B_COST [ B_TIME ] * Z\n"
                    "[MassAtZero] B_TIME_B_COST 0.5 \"B_COST_B_TIME\" 0.25\n"));
  expectParameter(beta("B_TIME"), -1, -10, 10, qelFALSE);
  expectParameter(beta("B_COST"), 0.100000001490116119384765625, -1, 1,
                  qelTRUE);
  // 16777217 is 2^24 + 1, which a float cannot hold, so it is stored as 16777216.
  expectParameter(beta("B_BIG"), 16777216, -1e30f, 1e30f, qelTRUE);
  EXPECT_TRUE(beta("B_SIX").isFixed);
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  // [Mu] appears twice in the text and the later section wins: 1.2 between 1 and 3, fixed, instead
  // of 1.5 between 1 and 2.
  expectParameter(spec->getMu(err), 1.2f, 1, 3, qelTRUE);
  expectParameter(spec->getScale(2, err), 1, 0.5, 2, qelFALSE);
  expectParameter(spec->getScale(10, err), 1, 0, 5, qelTRUE);
  EXPECT_EQ(NULL, err);
  // A covariance is stored like a beta, under its two names joined by an underscore: X Y becomes
  // X_Y.
  expectParameter(beta("X_Y"), 0.100000001490116119384765625, -1, 1,
                  qelFALSE);
}

TEST(SpecParserSections, EmptyForms) {
  // "$NONE" alone declares an empty section; [Scale] may stay empty.
  ASSERT_EQ("", parseModel("[Scale]\n[Scale] $NONE\n[ParameterCovariances] "
                           "$NONE [MassAtZero] $NONE [NLNests] $NONE "
                           "[CNLNests] $NONE [CNLAlpha] $NONE "
                           "[NetworkGEVNodes] $NONE [NetworkGEVLinks] $NONE "
                           "[ConstraintNestCoef] $NONE [Ratios] $NONE "
                           "[Expressions] $NONE [GeneralizedUtilities] $NONE "
                           "[Derivatives] $NONE [Weight] $NONE "
                           "[PanelData] $NONE [AggregateLast] $NONE "
                           "[AggregateWeight] $NONE [LaTeX] $NONE "
                           "[Latex] $NONE [DiscreteDistributions] $NONE "
                           "[SelectionBias] $NONE [SNP] $NONE "
                           "[OrdinalLogit] $NONE [GeneralizedExtremeValue] "
                           "$NONE [IIATest] $NONE [ZhengFosgerau] $NONE "
                           "[LinearConstraints] $NONE "
                           "[NonLinearEqualityConstraints] $NONE "
                           "[NonLinearInequalityConstraints] $NONE "
                           "[ConstantProduct] $NONE [Exclude] $NONE "
                           "[Group] $NONE\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  // Without an expression, weight and panel data are null pointers, so code that uses them has to
  // test for that. Exclude and group differ: they still give a tree, which evaluates to 0 and 1.
  EXPECT_EQ(NULL, spec->getWeightExpr(err));
  EXPECT_EQ(NULL, spec->getPanelExpr(err));
  EXPECT_EQ(0.0, spec->getExcludeExpr(err)->getValue(err));
  EXPECT_EQ(1.0, spec->getGroupExpr(err)->getValue(err));
  // A group without a [Scale] entry gets the fixed scale 1, with both bounds at 1.
  expectParameter(spec->getScale(1, err), 1, 1, 1, qelTRUE);
  EXPECT_EQ(0u, spec->getNbrAlternatives());
  EXPECT_FALSE(spec->containsDiscreteParameters());
  EXPECT_EQ(NULL, err);
}

// Covers a fixed and a random term, a utility that is only $NONE, and $NONE followed by a term.
// The number +3 is one signed integer token and names alternative 3.
TEST(SpecParserSections, UtilitiesAndTheirTerms) {
  ASSERT_EQ("", parseModel("[Utilities]\n"
                           "1 Car av_car B1 * X1 + B2 [S2 ] * X2\n"
                           "2 Bus av_bus $NONE\n"
                           "+3 Walk av_walk $NONE + B1 * X3\n"));
  qelModelSpec* spec = qelModelSpec::the();
  spec->compute_altIdToInternalId();
  EXPECT_EQ(3u, spec->getNbrAlternatives());
  qelError* err = NULL;
  std::list<qelUtilTerm>* car = spec->getUtilFormula(1, err);
  ASSERT_TRUE(car != NULL);
  ASSERT_EQ(2u, car->size());
  EXPECT_EQ("B1", car->front().beta);
  EXPECT_EQ("X1", car->front().x);
  EXPECT_FALSE(car->front().isRandom);
  // The name of a random term is rebuilt with its own spacing, whatever the text had: "B2 [S2 ]"
  // becomes "B2 [ S2 ] ", trailing blank included. A lookup by this name must use exactly that
  // form.
  EXPECT_EQ("B2 [ S2 ] ", car->back().beta);
  EXPECT_TRUE(car->back().isRandom);
  EXPECT_EQ(qelBadId, car->back().betaId);
  ASSERT_TRUE(car->back().randomCoefficient != NULL);
  EXPECT_EQ("S2", car->back().randomCoefficient->getScaleParameter());
  // $NONE gives an empty list, not a null pointer; in alternative 3 it adds no term, so only B1 *
  // X3 is counted.
  EXPECT_TRUE(spec->getUtilFormula(2, err)->empty());
  EXPECT_EQ(1u, spec->getUtilFormula(3, err)->size());
  EXPECT_EQ("av_walk", spec->getAvailName(3, err));
  EXPECT_EQ(NULL, err);
  // Attributes are listed in the order of their terms.
  EXPECT_EQ(0u, spec->getAttributeId("X1"));
  EXPECT_EQ(1u, spec->getAttributeId("X2"));
  EXPECT_EQ(2u, spec->getAttributeId("X3"));
}

// The second [Model] replaces $MNL by $NL. In [NLNests] the alternatives follow the fixed flag and
// run up to the next name: NEST_A has flag 0 and alternatives 1, 2, 3, while NEST_B has flag 1 and
// alternatives 4, 5.
TEST(SpecParserSections, ModelTypeAndNests) {
  ASSERT_EQ("", parseModel("[Model] $MNL\n[Model] $NL\n"
                           "[NLNests] NEST_A 1 1 10 0 1 2 3 NEST_B 1 1 10 1 "
                           "4 5\n[CNLNests] N1 0.5 0 1 0\n"
                           "[CNLAlpha] CAR N1 0.5 0 1 0\n"
                           "[NetworkGEVNodes] G1 1 0 5 0\n"
                           "[NetworkGEVLinks] G1 A 1 0 1 1\n"
                           "[ConstraintNestCoef] NEST_A == NEST_B\n"));
  qelModelSpec* spec = qelModelSpec::the();
  EXPECT_TRUE(spec->isNL());
  qelBoolean found = qelFALSE;
  expectParameter(spec->getNlNest("NEST_B", &found), 1, 1, 10, qelTRUE);
  EXPECT_TRUE(found);
  std::string s = summary();
  EXPECT_NE(std::string::npos, s.find("Alternatives: 1,2,3")) << s;
  EXPECT_NE(std::string::npos, s.find("Alternatives: 4,5")) << s;
  expectParameter(spec->getCnlNest("N1", &found), 0.5, 0, 1, qelFALSE);
  // The lookup takes the nest first and the alternative second, the reverse of the order in
  // [CNLAlpha], where CAR comes before N1.
  expectParameter(spec->getCnlAlpha("N1", "CAR", &found), 0.5, 0, 1,
                  qelFALSE);
  EXPECT_TRUE(found);
  expectParameter(spec->getNetworkNode("G1", &found), 1, 0, 5, qelFALSE);
  // A link is found under its two node names joined by an underscore, here G1 and A.
  expectParameter(spec->getNetworkLink("G1_A", &found), 1, 0, 1, qelTRUE);
  EXPECT_TRUE(found);
}

TEST(SpecParserSections, ModelKeywordsSetTheirTypes) {
  // Each query is wrapped in a function so that it runs after the parse of its own case; a plain
  // value in this table would be computed before any of them.
  const std::pair<const char*, std::function<qelBoolean()> > cases[] = {
      {"$OL", [] { return qelModelSpec::the()->isOL(); }},
      {"$BP", [] { return qelModelSpec::the()->isBP(); }},
      {"$MNL", [] { return qelModelSpec::the()->isMNL(); }},
      {"$CNL", [] { return qelModelSpec::the()->isCNL(); }},
      {"$NGEV", [] { return qelModelSpec::the()->isNetworkGEV(); }},
  };
  for (const auto& c : cases) {
    ASSERT_EQ("", parseModel(std::string("[Model] ") + c.first));
    EXPECT_TRUE(c.second()) << c.first;
  }
}

TEST(SpecParserSections, RowExpressions) {
  ASSERT_EQ("", parseModel("[Choice] CHOICE\n[Choice] CHOICE + 1\n"
                           "[Weight] W * 2\n[Group] GROUP\n"
                           "[Exclude] PURPOSE != 1\n"
                           "[PanelData] ID A_S \"B_T\"\n"
                           "[AggregateLast] LAST [AggregateWeight] AW\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  // The name of the constant is taken from the tree itself, so the check fixes the structure of
  // CHOICE + 1 without depending on how a number is printed. It also shows that the second
  // [Choice] replaced the first.
  EXPECT_EQ("+(CHOICE," + spec->getChoiceExpr(err)->getRightChild()
                              ->getOperatorName() + ")",
            shape(spec->getChoiceExpr(err)));
  EXPECT_EQ("GROUP", shape(spec->getGroupExpr(err)));
  EXPECT_EQ("ID", shape(spec->getPanelExpr(err)));
  EXPECT_EQ("LAST", shape(spec->getAggLastExpr(err)));
  EXPECT_EQ("AW", shape(spec->getAggWeightExpr(err)));
  EXPECT_TRUE(spec->isPanelData());
  EXPECT_TRUE(spec->isSampleWeighted());
  // In [PanelData] the first entry is the panel expression, and the names after it are the
  // individual-specific ones, written bare or in quotes.
  EXPECT_TRUE(spec->isIndividualSpecific("A_S"));
  EXPECT_TRUE(spec->isIndividualSpecific("B_T"));
  EXPECT_EQ(NULL, err);
}

// The separator after a name may be "=" or "==", and a further "=" is a comparison, so Y = A = B
// defines Y as ==(A,B). A loop gives its index, first value, last value and step, and defines one
// expression for each value, the last one included if the step reaches it.
TEST(SpecParserSections, NamedExpressionsAndLoops) {
  ASSERT_EQ("", parseModel("[Expressions]\nX = A + B\nX2 == A + B\n"
                           "Y = A = B\n"
                           "$LOOP { i 1 3 1 } x_i = y_i * z\n"
                           "$LOOP {k\t+1 10 4 } w_k = k\n"
                           "$LOOP { j 4 3 1 } never_j = 1\n"
                           "$LOOP { n -2 0 1 } m_n = 1\n"));
  EXPECT_EQ("+(A,B)", expressionShape("X"));
  EXPECT_EQ("+(A,B)", expressionShape("X2"));
  EXPECT_EQ("==(A,B)", expressionShape("Y"));
  // The index is replaced at the end of names on both sides: for i = 1, x_i = y_i * z defines x_1
  // as *(y_1,z).
  EXPECT_EQ("*(y_1,z)", expressionShape("x_1"));
  EXPECT_EQ("*(y_3,z)", expressionShape("x_3"));
  EXPECT_EQ("?", expressionShape("x_4"));
  EXPECT_EQ("1", expressionShape("w_1"));
  // From 1 to 10 by 4 the index takes 1, 5 and 9; the next value, 13, is beyond 10, so w_10 does
  // not exist. An index standing alone becomes its value.
  EXPECT_EQ("9", expressionShape("w_9"));
  EXPECT_EQ("?", expressionShape("w_10"));
  // A first value above the last, 4 against 3, gives no pass at all and no error.
  EXPECT_EQ("?", expressionShape("never_4"));
  // A negative index keeps its minus sign in the name, which makes m_-2 a single name.
  EXPECT_NE("?", expressionShape("m_-2"));
  EXPECT_NE("?", expressionShape("m_0"));
}

TEST(SpecParserSections, GeneralizedUtilitiesAndDerivatives) {
  ASSERT_EQ("", parseModel("[Beta] B 0 -1 1 0\n"
                           "[Utilities] 1 A1 AV1 $NONE\n2 A2 AV2 $NONE\n"
                           "[GeneralizedUtilities] 1 B * X ^ 2\n"
                           "2 exp(B * Y )\n"
                           "[Derivatives] 1 B 2 * B * X\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  // The power binds tighter than the product, so B * X ^ 2 is B times the power, and the constant
  // is the right child of the right child.
  EXPECT_EQ("*(B,^(X," + spec->getNonLinearUtilExpr(1, err)
                              ->getRightChild()
                              ->getRightChild()
                              ->getOperatorName() +
                "))",
            shape(spec->getNonLinearUtilExpr(1, err)));
  EXPECT_EQ("exp(*(B,Y))", shape(spec->getNonLinearUtilExpr(2, err)));
  ASSERT_TRUE(spec->getDerivative(1, "B", err) != NULL);
  EXPECT_TRUE(spec->utilDerivativesAvailableFromUser());
  EXPECT_EQ(NULL, err);
}

// The blank before each ")" in the text matters: the scanner accepts a name only when white space
// ends it, so "P1)" would not give the name P1.
TEST(SpecParserSections, SubModelSections) {
  ASSERT_EQ("", parseModel(
                    "[Beta] B1 1 0 2 1 B2 2 0 3 1 P1 0.5 0 1 0 P2 0.5 0 1 0\n"
                    "[DiscreteDistributions] B < B1 (P1 ) B2 (P2 ) >\n"
                    "[OrdinalLogit] 1 $NONE 3 TAU_3 2 TAU_2\n"
                    "[Utilities] 1 A av B1 [ B2 ] * X1\n"
                    "[SNP] B1_B2 1 C1 2 C2\n"
                    "[Draws] +500\n"
                    "[SelectionBias] 1 B_SEL\n"
                    "[IIATest] T 3 1 3 U 2\n"
                    "[GeneralizedExtremeValue] G\n"
                    "[DurationModelGamma] T0 GAMMA\n"
                    "[RegressionModels] Y $ACQ = $NONE + B1 * X1 "
                    "$SIGMA_ACQ = S $VAL = B2 * X2 $SIGMA_VAL = S2\n"));
  qelModelSpec* spec = qelModelSpec::the();
  EXPECT_TRUE(spec->containsDiscreteParameters());
  // B is not listed in [Beta]; the discrete distribution itself creates it, as a fixed parameter
  // marked with hasDiscreteDistribution.
  EXPECT_TRUE(beta("B").hasDiscreteDistribution);
  EXPECT_TRUE(beta("B").isFixed);
  EXPECT_EQ(2u, spec->numberOfSnpTerms());
  EXPECT_TRUE(spec->applySnpTransform());
  // The signed +500 is read as a plain count, and both getters for the number of draws give it.
  EXPECT_EQ(500u, spec->getNumberOfDraws());
  EXPECT_EQ(500u, spec->getAlgoNumberOfDraws());
  EXPECT_TRUE(spec->isPelmor());
}

// [Ratios] uses B_COST before the [Beta] section that declares it, so a name need not be declared
// ahead of its use there.
TEST(SpecParserSections, ReportSections) {
  ASSERT_EQ("", parseModel("[ModelDescription] \"A model\" of_cars\n"
                           "[Beta] B_TIME 0 -1 1 0\n"
                           "[LaTeX] B_TIME \"\\beta_{t}\" [Latex] B_TIME "
                           "\"\\beta_{time}\"\n"
                           "[Gnuplot] TT 0 100\n[SampleEnum] 5\n"
                           "[DataFile] $COLUMNS = 12\n"
                           "[Ratios] B_TIME B_COST VOT\n"
                           "[Beta] B_COST 0 -1 1 0\n"));
  EXPECT_EQ(5, qelModelSpec::the()->nbrSimulatedChoiceInSampleEnumeration());
}

// Entries are stored one at a time and are not taken back when an error follows. A and B are
// complete and stay; C has only two of its four numbers when ")" arrives and is dropped, and D
// comes after the error and is not read.
TEST(SpecParserSections, EntriesOfALaterSyntaxErrorStayInTheStore) {
  std::string error = parseModel("[Beta] A 1 0 2 0\n[Beta] B 1 0 2 0 C 1 0 ) "
                                 "D 1 0 2 0\n");
  EXPECT_NE(std::string::npos, error.find("at line 2\nUnidentified token: <)>"))
      << error;
  qelBoolean found = qelFALSE;
  qelModelSpec* spec = qelModelSpec::the();
  spec->getBeta("A", &found);
  EXPECT_TRUE(found);
  spec->getBeta("B", &found);
  EXPECT_TRUE(found);
  spec->getBeta("C", &found);
  EXPECT_FALSE(found);
  spec->getBeta("D", &found);
  EXPECT_FALSE(found);
  // A complete entry reaches the store before the error at the token after
  // it is reported.
  EXPECT_NE(std::string::npos,
            parseModel("[DurationModelGamma] T0 GAMMA EXTRA ")
                .find("Unidentified token: <EXTRA >"));
  EXPECT_TRUE(spec->isPelmor());
}

}  // namespace

namespace {

// A constraint ends at the number on its right-hand side, so "<= 1 - B3 = 0" closes the first
// constraint at 1 and starts a second one, -B3 = 0. Equalities and inequalities go to separate
// lists, each in the order of the text.
TEST(SpecParserSections, LinearConstraintsReachTheStore) {
  ASSERT_EQ("", parseModel("[Model] $MNL [Choice] CHOICE\n"
                           "[Beta] B1 0 -10 10 0 B2 0 -10 10 0 "
                           "B3 0 -10 10 0\n"
                           "[Utilities] 1 A one B1 * x + B2 * y 2 B one "
                           "B3 * x\n"
                           "[Expressions] one = 1 x = 2 y = 3\n"
                           "[LinearConstraints]\nB1 + 2 * B2 <= 1 - B3 = 0\n"
                           "2 * B1 - B3 >= 0.1 B1 - -2 * B3 <= 0\n"
                           "B2 + 0 * B3 = 0.3\n"));
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->compute_altIdToInternalId();
  // The coefficient vectors below are laid out by parameter index, so the indices are computed
  // before the constraints are fetched.
  spec->computeIndex(err);
  ASSERT_EQ(NULL, err) << err->describe();
  // Free parameters are indexed in byte order of their names.
  std::list<std::pair<qelVariables, qelReal> > equalities =
      spec->getLinearEqualityConstraints(err);
  ASSERT_EQ(2u, equalities.size());
  EXPECT_EQ(qelVariables({0, 0, -1}), equalities.front().first);
  EXPECT_EQ(0.0, equalities.front().second);
  // A coefficient written 0 is a term of coefficient 0.
  EXPECT_EQ(qelVariables({0, 1, 0}), equalities.back().first);
  // The right-hand side was rounded to float before it became a double, so it equals 0.3f and not
  // the double 0.3.
  EXPECT_EQ(static_cast<double>(0.3f), equalities.back().second);
  // "<=" as written, ">=" with both sides negated.
  std::list<std::pair<qelVariables, qelReal> > inequalities =
      spec->getLinearInequalityConstraints(err);
  ASSERT_EQ(3u, inequalities.size());
  std::list<std::pair<qelVariables, qelReal> >::const_iterator i =
      inequalities.begin();
  EXPECT_EQ(qelVariables({1, 2, 0}), i->first);
  EXPECT_EQ(1.0, i->second);
  ++i;
  // 2 * B1 - B3 >= 0.1 is stored as -2 * B1 + B3 <= -0.1.
  EXPECT_EQ(qelVariables({-2, 0, 1}), i->first);
  EXPECT_EQ(-static_cast<double>(0.1f), i->second);
  // A "-" before a negative coefficient gives a positive one.
  ++i;
  EXPECT_EQ(qelVariables({1, 0, 2}), i->first);
  EXPECT_EQ(NULL, err);
}

}  // namespace
