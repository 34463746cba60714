// Declarations and lookups of estimable parameters: the default-value rule,
// betas, mu, group scales, covariances, composite names, ordinal-logit
// thresholds and selection-bias ids.

#include <cmath>
#include <limits>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

// Parameters are declared one by one and read back through their lookups, the log, the refused
// entry or the printed store. An out-of-range default is corrected with a logged message, while a
// declaration that conflicts with an earlier one may be refused, ignored or take its place,
// depending on the kind of parameter. beta() also reads covariances, because they can be found
// among the betas under their composite name. Each test starts from the store held in spec and
// looks up errors in err.
class ParameterDeclarations : public FreshSpec {
 protected:
  qelBetaLikeParameter beta(const std::string& name) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(name, &found);
    // A missing name fails the test here but does not stop it; the caller still gets the record
    // that the lookup answered.
    EXPECT_TRUE(found) << name;
    return p;
  }
  std::string summary() {
    std::ostringstream str;
    str << *spec;
    return str.str();
  }
};

// One row for addBeta: the declared default and bounds, then the value that both the default and
// the estimated value must have afterwards. An empty text means that no message is expected.
struct RuleCase {
  double value, lower, upper;
  double expected;
  const char* firstWarning;   // bound written in the first warning, or ""
  const char* secondWarning;  // bound written in the second warning, or ""
};

TEST_F(ParameterDeclarations, DefaultValueRuleBringsTheDefaultIntoTheBounds) {
  const RuleCase cases[] = {
      {0, -1, 1, 0, "", ""},       // inside: unchanged, silent
      {5, 10, 20, 10, "10", ""},   // below the lower bound
      {30, 10, 20, 20, "20", ""},  // above the upper bound
      {10, 10, 20, 10, "", ""},    // equal to a bound: silent
      {20, 10, 20, 20, "", ""},
      {1e-7, 0.5, 2, 0.5, "0.5", ""},
  };
  int k = 0;
  for (const RuleCase& c : cases) {
    // A new name for every row, because a second declaration of the same beta is refused and would
    // leave the values of the first.
    std::string name = "B" + std::to_string(k++);
    LogWatch log;
    spec->addBeta(name, c.value, c.lower, c.upper, 0);
    qelBetaLikeParameter p = beta(name);
    EXPECT_EQ(c.expected, p.defaultValue) << name;
    // The estimated value starts from the corrected default: 5 in [10, 20] gives 10 for both,
    // while the bounds stay as declared.
    EXPECT_EQ(c.expected, p.estimated) << name;
    EXPECT_EQ(c.lower, p.lowerBound) << name;
    EXPECT_EQ(c.upper, p.upperBound) << name;
    const std::string prefix = "Default value for " + name + " set to ";
    EXPECT_EQ((*c.firstWarning != 0) ? 1 : 0, log.count(prefix)) << name;
    if (*c.firstWarning != 0) {
      EXPECT_TRUE(log.has(prefix + c.firstWarning)) << log.text();
    }
  }
  // Moving a default into its bounds is only logged; it does not make the entry a refused one.
  EXPECT_TRUE(spec->getRefusedEntry().empty());
}

TEST_F(ParameterDeclarations, RecordFieldsOfADeclaredBeta) {
  LogWatch log;
  spec->addBeta("ASC", 0, -1, 1, 2);
  qelBetaLikeParameter p = beta("ASC");
  EXPECT_EQ("ASC", p.name);
  EXPECT_EQ(2, p.isFixed);  // stored unchanged
  EXPECT_EQ(0, p.hasDiscreteDistribution);
  EXPECT_EQ(qelBadId, p.index);
  EXPECT_EQ(qelBadId, p.id);
  EXPECT_FALSE(log.has("Warning"));
  qelBoolean found = qelTRUE;
  // qelBadId answers both a declared beta without an index and an unknown name, so only the found
  // flag separates them. Names are case sensitive: asc is not ASC.
  EXPECT_EQ(qelBadId, spec->getBetaIndex("ASC", &found));
  EXPECT_EQ(qelTRUE, found);
  EXPECT_EQ(qelBadId, spec->getBetaIndex("asc", &found));
  EXPECT_EQ(qelFALSE, found);
}

TEST_F(ParameterDeclarations, SecondDeclarationIsRefusedAndTheFirstStays) {
  spec->addBeta("B", 1, 0, 10, 0);
  // Every value differs from the first declaration, so the checks below would show even a partial
  // overwrite.
  spec->addBeta("B", 2, 1, 5, 1);
  EXPECT_EQ("Parameter B is declared twice in [Beta]: each parameter needs a "
            "name of its own",
            spec->getRefusedEntry());
  qelBetaLikeParameter p = beta("B");
  EXPECT_EQ(1, p.defaultValue);
  EXPECT_EQ(0, p.lowerBound);
  EXPECT_EQ(10, p.upperBound);
  EXPECT_EQ(0, p.isFixed);
  EXPECT_EQ(1ul, spec->getNbrOrigBeta());
}

TEST_F(ParameterDeclarations, NanDefaultPassesTheRuleUnchanged) {
  // Comparisons with NaN are false, so neither bound triggers a correction and NaN reaches both
  // values.
  spec->addBeta("B", std::numeric_limits<double>::quiet_NaN(), 0, 1, 0);
  EXPECT_TRUE(std::isnan(beta("B").defaultValue));
  EXPECT_TRUE(std::isnan(beta("B").estimated));
}

TEST_F(ParameterDeclarations, LowerBoundAboveUpperBoundIsRefused) {
  LogWatch log;
  // The lower bound is applied first: 7 is below 10 and becomes 10, which is above 5 and becomes
  // 5. The order of the two checks thus decides the final value.
  spec->addBeta("B", 7, 10, 5, 0);
  // Both corrections are reported, the default ends at the upper bound.
  EXPECT_TRUE(log.has("Default value for B set to 10"));
  EXPECT_TRUE(log.has("Default value for B set to 5"));
  EXPECT_EQ("Lower bound 10 of parameter B is above its upper bound 5",
            spec->getRefusedEntry());
}

TEST_F(ParameterDeclarations, MuLowerBoundIsRaisedToTheMinimumMu) {
  LogWatch log;
  // The lower bound 0 is raised to the minimum first. Only then is the default 0 compared with it,
  // so it is raised too; the order of the messages checked below follows from this.
  spec->setMu(0, 0, 2, 0);
  qelBetaLikeParameter m = spec->getMu(err);
  EXPECT_EQ(NULL, err);
  // The minimum goes through a float, and 1e-05 has no exact binary form, so comparing with the
  // plain double 1e-05 would fail.
  const double minimum = static_cast<float>(1e-05);
  EXPECT_EQ("Mu", m.name);
  EXPECT_EQ(minimum, m.lowerBound);
  EXPECT_EQ(minimum, m.defaultValue);
  EXPECT_EQ(minimum, m.estimated);
  EXPECT_EQ(2, m.upperBound);
  std::string text = log.text();
  std::string::size_type a = text.find("Lower bound on mu set to 1e-05");
  std::string::size_type b = text.find(" Value defined by gevMinimumMu in " +
                                       qelFileNames::the()->getParFile());
  std::string::size_type c = text.find("Default value for mu set to 1e-05");
  ASSERT_NE(std::string::npos, a) << text;
  ASSERT_NE(std::string::npos, b) << text;
  ASSERT_NE(std::string::npos, c) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(ParameterDeclarations, MuAboveTheMinimumKeepsItsBounds) {
  // Before any setMu, mu is fixed at 1 in [0, 1]. Its lower bound 0 is still there because the
  // minimum is applied by setMu.
  qelBetaLikeParameter initial = spec->getMu(err);
  EXPECT_EQ(1, initial.defaultValue);
  EXPECT_EQ(0, initial.lowerBound);
  EXPECT_EQ(1, initial.upperBound);
  EXPECT_EQ(1, initial.isFixed);
  LogWatch log;
  // 0.5 is above the minimum, so the bound is kept and nothing about it is logged.
  spec->setMu(1, 0.5, 3, 0);
  qelBetaLikeParameter m = spec->getMu(err);
  EXPECT_EQ("Mu", m.name);
  EXPECT_EQ(0.5, m.lowerBound);
  EXPECT_EQ(1, m.defaultValue);
  EXPECT_EQ(0, m.isFixed);
  EXPECT_FALSE(log.has("Lower bound on mu"));
}

TEST_F(ParameterDeclarations, ScalesAreNamedByGroupAndListedInCallOrder) {
  spec->addScale(1, 1, 0.5, 2, 1);
  spec->addScale(2, 1, 0.5, 2, 0);
  spec->addScale(10, 1.2, 0.5, 2, 0);
  // Group 2 again: the new value replaces the old one under Scale2, but the declaration also adds
  // another entry to the generated list.
  spec->addScale(2, 1.5, 0.5, 2, 0);
  // Group numbers are compared as numbers, so 10 is the largest although Scale10 sorts before
  // Scale2.
  EXPECT_EQ(10ul, spec->getLargestGroupUserId());
  qelBetaLikeParameter s2 = spec->getScale(2, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ("Scale2", s2.name);
  EXPECT_EQ(1.5, s2.defaultValue);
  // The generated estimator lists every declaration, in call order, each
  // scale with 17 significant digits.
  std::ostringstream code;
  spec->generateCppCodeForGroupId(code, err);
  EXPECT_EQ(NULL, err);
  // Without an index the entry names qelBadId.
  const std::string bad = "qelBadId";
  // Group 2 appears twice, both times with 1.5: the values are looked up when the code is written,
  // not when each scale was declared.
  EXPECT_EQ("      groupIndex[1] = " + bad + " ; \n"
            "      scalesPerGroup[1] = 1.0;\n"
            "      groupIndex[2] = " + bad + " ; \n"
            "      scalesPerGroup[2] = 1.5;\n"
            "      groupIndex[10] = " + bad + " ; \n"
            "      scalesPerGroup[10] = 1.2;\n"
            "      groupIndex[2] = " + bad + " ; \n"
            "      scalesPerGroup[2] = 1.5;\n",
            code.str());
  // Scales are walked in the byte order of their names.
  std::string text = summary();
  // The tab after the name matters: a search for "Scale1" alone would also match Scale10.
  std::string::size_type s1 = text.find("Scale1\tx[");
  std::string::size_type s10 = text.find("Scale10\tx[");
  std::string::size_type s2p = text.find("Scale2\tx[");
  ASSERT_NE(std::string::npos, s1);
  EXPECT_LT(s1, s10);
  EXPECT_LT(s10, s2p);
}

TEST_F(ParameterDeclarations, ScaleWarningNamesTheScale) {
  LogWatch log;
  // The default 0 is below 0.5, and the message uses the name built from the group number.
  spec->addScale(4, 0, 0.5, 2, 0);
  EXPECT_TRUE(log.has("Default value for Scale4 set to 0.5"));
  EXPECT_EQ(0.5, spec->getScale(4, err).defaultValue);
}

TEST_F(ParameterDeclarations, NegativeOrHugeGroupNumbersAreRefused) {
  spec->addScale(-3, 1, 1, 1, 1);
  EXPECT_NE(std::string::npos, spec->getRefusedEntry().find(
                                   "Group number -3 in section [Scale] is negative"));
  // Cleared so that the next search cannot match the message about the negative number.
  spec->clearRefusedEntry();
  // One above the largest accepted number, the first value that is refused for its size.
  spec->addScale(static_cast<long>(qelModelSpec::largestUserNumber) + 1, 1, 1,
                 1, 1);
  EXPECT_NE(std::string::npos, spec->getRefusedEntry().find("too large"));
  // Refused groups leave no trace: the largest number stays 0 and the generated code below stays
  // empty.
  EXPECT_EQ(0ul, spec->getLargestGroupUserId());
  std::ostringstream code;
  spec->generateCppCodeForGroupId(code, err);
  EXPECT_EQ("", code.str());
}

TEST_F(ParameterDeclarations, ScaleLookupErrors) {
  spec->addScale(1, 1, 1, 1, 1);
  LogWatch log;
  qelBetaLikeParameter p = spec->getScale(7, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Scale parameter Scale7 for group 7 not found", errorText());
  EXPECT_TRUE(log.has("Error: Scale parameter Scale7 for group 7 not found"));
  // On failure the answer is a default record, so a caller has to check err before using its
  // values.
  EXPECT_EQ("???", p.name);
  clearError();
  // Before indexing every id is unset: the unset id finds the first scale.
  EXPECT_EQ("Scale1", spec->getScaleFromInternalId(qelBadId, err).name);
  EXPECT_EQ(NULL, err);
  // Group 1 exists, but this lookup goes by internal id, which is not the user's group number.
  spec->getScaleFromInternalId(1, err);
  EXPECT_EQ("Error: Scale parameter with ID 1 not found", errorText());
}

TEST_F(ParameterDeclarations, CovarianceIsNamedFirstThenSecond) {
  LogWatch log;
  // The default -2 is raised to -1. The message says "covar", but the record is then found like
  // any beta, under A_B.
  spec->addCovarParam("A", "B", -2, -1, 1, 0);
  EXPECT_TRUE(log.has("Default value for covar A_B set to -1"));
  qelBetaLikeParameter p = beta("A_B");
  EXPECT_EQ(-1, p.defaultValue);
  EXPECT_EQ(0, p.isFixed);
  EXPECT_EQ(qelBadId, p.id);
  qelBoolean found = qelTRUE;
  // The name keeps the order of the arguments, so the reversed name is not an alias.
  spec->getBeta("B_A", &found);
  EXPECT_EQ(qelFALSE, found);
  EXPECT_NE(std::string::npos, summary().find("CovarParameters\n"
                                              "~~~~~~~~~~~~~~~\n"
                                              "A_B\tx["));
}

TEST_F(ParameterDeclarations, CovarianceDeclaredAgainInEitherOrderIsIgnored) {
  spec->addCovarParam("A", "B", 0.1, -1, 1, 0);
  LogWatch log;
  // The reversed pair is recognised as the same covariance, though the message names it in the
  // order given, B_A. Its value 0.5 and its fixed flag are dropped.
  spec->addCovarParam("B", "A", 0.5, -1, 1, 1);
  // Ignored as well, but its default is compared with the bounds first, which logs a correction to
  // -1 for a value that is never stored.
  spec->addCovarParam("A", "B", -2, -1, 1, 1);
  EXPECT_TRUE(log.has("B_A already defined. New definition is ignored"));
  // The bound warning of the refused entry comes before the refusal.
  std::string text = log.text();
  std::string::size_type bound = text.find("Default value for covar A_B set to -1");
  std::string::size_type dup = text.find("A_B already defined. New definition is ignored");
  ASSERT_NE(std::string::npos, bound);
  ASSERT_NE(std::string::npos, dup);
  EXPECT_LT(bound, dup);
  EXPECT_EQ(0.1, beta("A_B").defaultValue);
  EXPECT_EQ(0, beta("A_B").isFixed);
  EXPECT_EQ(1ul, spec->getNbrOrigBeta());
}

TEST_F(ParameterDeclarations, CovarianceAndBetaOfTheSameNameShareOneRecord) {
  // A written-back specification lists the covariance under [Beta] before
  // [ParameterCovariances].
  spec->addBeta("A_B", 0.3, -1, 1, 1);
  // Unlike a second beta, the covariance takes over the record: 0.3 becomes 0.2, the number of
  // betas stays 1 and no entry is refused.
  spec->addCovarParam("A", "B", 0.2, -1, 1, 0);
  EXPECT_EQ(0.2, beta("A_B").defaultValue);
  EXPECT_EQ(1ul, spec->getNbrOrigBeta());
  EXPECT_NE(std::string::npos,
            summary().find("A_B\tx[" + std::to_string(qelBadId) +
                           "]=A_B (0.2,0.2)"));
  EXPECT_EQ("", spec->getRefusedEntry());
}

TEST_F(ParameterDeclarations, CovariancesWhoseNamesCollideAreRefused) {
  spec->addCovarParam("A_B", "C", 0.1, -1, 1, 0);
  // "A_B" + "_" + "C" and "A" + "_" + "B_C" both read A_B_C. These are different pairs, so the
  // second is refused rather than ignored as a repetition.
  spec->addCovarParam("A", "B_C", 0.5, -1, 1, 0);
  EXPECT_EQ(
      "The covariance of A and B_C and the covariance of A_B and C have the "
      "same name A_B_C",
      spec->getRefusedEntry());
  EXPECT_EQ(0.1, beta("A_B_C").defaultValue);
}

TEST_F(ParameterDeclarations, CompositeNames) {
  // The alternative is passed first but the nest leads the name. The other builders checked here
  // keep the order of their arguments.
  EXPECT_EQ("NEST_ALT", spec->buildAlphaName("ALT", "NEST"));
  EXPECT_EQ("ROOT_N1", spec->buildLinkName("ROOT", "N1"));
  EXPECT_EQ("B_TIME_S_TIME", spec->buildRandomName("B_TIME", "S_TIME"));
  EXPECT_EQ("X_Y", spec->buildCovarName("X", "Y"));
  // The separator is written even between empty names.
  EXPECT_EQ("_", spec->buildCovarName("", ""));
  EXPECT_EQ("Scale10", spec->getScaleNameFromId(10));
}

TEST_F(ParameterDeclarations, OrdinalLogitThresholdKeepsTheFirstName) {
  LogWatch log;
  spec->addOrdinalLogitThreshold(2, "A");
  spec->addOrdinalLogitThreshold(2, "B");
  // The first call for interval 2 is silent and the second finds it taken, so the message is
  // logged once over both calls.
  EXPECT_EQ(1, log.count("Interval 2 defined more than once in Section "
                         "[OrdinalLogit]"));
}

TEST_F(ParameterDeclarations, SelectionBiasIdOutsideTheAlternatives) {
  spec->getIdOfSelectionBiasParameter(0, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  // Only the start of the text is compared, so the test does not depend on the upper end of the
  // range.
  EXPECT_EQ(0u, errorText().find("Value 0 out of range [0,"));
}

}  // namespace
