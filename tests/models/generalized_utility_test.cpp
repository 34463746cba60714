// The generalized utility: user derivatives and the parameters they leave
// out, the entries that give their terms' factors and those that replace
// derivatives, alternatives without expression, numerical failures,
// refused arguments and the C++ texts; the factory's choice of utility.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qelArithNode.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelGeneralizedUtility.h"
#include "qelValueVariables.h"
#include "utility_testSupport.h"

namespace {

const std::vector<std::string> columns = {"CHOICE", "AV1", "AV2", "AV3",
                                          "TIME",   "X"};

std::string modelWith(const std::string& sections) {
  return "[Choice] CHOICE\n"
         "[Beta]\n"
         "B_TIME -0.7 -10 10 0\n"
         "B_X 0.9 -10 10 0\n"
         "B_F 0.5 -10 10 1\n"
         "[Utilities]\n"
         "1 A AV1 $NONE\n"
         "2 B AV2 $NONE\n"
         "3 C AV3 B_F * X\n"
         "[GeneralizedUtilities]\n"
         "1 B_TIME * TIME ^ 2 + B_X * X\n"
         "2 B_X / ( X - 3 ) + B_TIME * TIME * TIME\n" +
         sections + "[Model]\n$MNL\n";
}

class GeneralizedUtility : public utiltest::UtilitySpec {
 protected:
  void load(const std::string& sections) {
    ASSERT_NO_FATAL_FAILURE(read(modelWith(sections), columns));
    utility.reset(new qelGeneralizedUtility());
    b = coefficients({});
    obs = observation(3, {{"TIME", 1.5}, {"X", 2.0}});
    select(obs, 0);
  }

  qelVariables derivatives(unsigned long alt, double fill = 0.0) {
    qelVariables d(b.size(), fill);
    utility->computeBetaDerivative(3, 1, alt, &b, &obs.attributes, &d, err);
    return d;
  }

  std::unique_ptr<qelGeneralizedUtility> utility;
  qelVariables b;
  qelObservationData obs;
};

}  // namespace

TEST_F(GeneralizedUtility, ValueAndAnalyticDerivatives) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  const double bt = b[beta("B_TIME").id];
  const double bx = b[beta("B_X").id];
  EXPECT_NEAR(bt * 2.25 + bx * 2.0,
              utility->computeFunction(3, 1, 0, &b, &obs.attributes, err),
              1e-12);
  qelVariables d = derivatives(0);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_NEAR(2.25, d[beta("B_TIME").id], 1e-12);
  EXPECT_NEAR(2.0, d[beta("B_X").id], 1e-12);
  EXPECT_EQ(0.0, d[beta("B_F").id]);
  EXPECT_EQ("Nonlinear stochastic utility function", utility->getName());
  // Never a simple logit, though its terms (a coefficient times factors
  // that the rows hold) are evaluated from flat tables.
  EXPECT_EQ(qelFALSE, utility->isLinearUtilitiesSection());
  EXPECT_EQ(qelTRUE, utility->evaluatesFromFlatTables());
}

// With [Derivatives], the user's expression serves its pair; a parameter
// it leaves out, and an alternative without any entry, are differentiated
// from the utility, never taken as 0.
TEST_F(GeneralizedUtility, UserDerivativesAndTheParametersTheyLeaveOut) {
  // A deliberately different formula shows that the user's one is used.
  ASSERT_NO_FATAL_FAILURE(load("[Derivatives]\n1 B_TIME 10 * TIME\n"));
  qelVariables d = derivatives(0);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_NEAR(15.0, d[beta("B_TIME").id], 1e-12);
  EXPECT_NEAR(2.0, d[beta("B_X").id], 1e-12);
  qelVariables d1 = derivatives(1);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_NEAR(2.25, d1[beta("B_TIME").id], 1e-12);
  EXPECT_NEAR(1.0 / (2.0 - 3.0), d1[beta("B_X").id], 1e-12);
  // A second call gives the same entries.
  EXPECT_EQ(d, derivatives(0));
  // The user's derivatives are read from their expressions.
  EXPECT_EQ(qelFALSE, utility->evaluatesFromFlatTables());
}

// An entry of [Derivatives] that reads the row's entry of its term's
// factor (the column, the sub-tree, the product of a term written as a
// chain) is that term's derivative: the terms stay in the flat tables and
// every one is handed to the linear utility, which gives the derivatives
// the entries give, at TIME = 1.5 and X = 2.
TEST_F(GeneralizedUtility, EntriesThatReadTheirTermsFactorsLeaveTheTerms) {
  ASSERT_NO_FATAL_FAILURE(load(
      "[Derivatives]\n1 B_TIME TIME ^ 2\n1 B_X X\n2 B_TIME TIME * TIME\n"));
  EXPECT_EQ(qelTRUE, utility->evaluatesFromFlatTables());
  std::unique_ptr<qelUtility> sum = fullUtility();
  // Every term with the linear utility: the sum holds no other part.
  EXPECT_NE(nullptr, sum->linearUtilityOfEveryTerm());
  const struct {
    unsigned long alt;
    const char* coefficient;
    double derivative;
  } cases[] = {{0, "B_TIME", 2.25}, {0, "B_X", 2.0}, {1, "B_TIME", 2.25},
               {1, "B_X", 1.0 / (2.0 - 3.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.alt) + " " + c.coefficient);
    qelVariables d(b.size(), 0.0);
    sum->computeBetaDerivative(3, 1, c.alt, &b, &obs.attributes, &d, err);
    ASSERT_EQ(NULL, err) << errorText();
    EXPECT_EQ(c.derivative, d[beta(c.coefficient).id]);
  }
}

// Any other entry replaces its coefficient's derivative, whatever the
// utility's own (it may be wrong: the check of the run says so): from the
// row's entry that the reader computes, from its flat form where it reads
// a parameter, or from its tree (abs has no flat form); its terms stay
// with the generalized utility, the other coefficients keep their own
// derivatives, in the weighted ones too, and once the entries are set
// aside every derivative is the utility's own. The values, at
// B_TIME = -0.7, B_X = 0.9, TIME = 1.5 and X = 2, are worked out by hand.
TEST_F(GeneralizedUtility, OtherEntriesReplaceTheirCoefficientsDerivative) {
  const struct {
    const char* entry;
    unsigned long alt;
    const char* coefficient;
    double written;
    double own;
    const char* other;
    double otherOwn;
  } cases[] = {
      {"1 B_TIME 10 * TIME", 0, "B_TIME", 15.0, 2.25, "B_X", 2.0},
      {"1 B_X - X", 0, "B_X", -2.0, 2.0, "B_TIME", 2.25},
      {"1 B_TIME 3 * B_TIME * TIME", 0, "B_TIME", 3.0 * -0.7 * 1.5, 2.25,
       "B_X", 2.0},
      {"1 B_X abs( B_X ) * X", 0, "B_X", 0.9 * 2.0, 2.0, "B_TIME", 2.25},
      {"2 B_X 1 / ( X - 3 )", 1, "B_X", -1.0, -1.0, "B_TIME", 2.25},
  };
  const qelValueBlock<qelBoolean> available = {qelTRUE, qelTRUE, qelFALSE};
  const qelReal weights[] = {2.0, -0.5, 7.0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    spec = qelModelSpec::the(qelTRUE);
    ASSERT_NO_FATAL_FAILURE(load(std::string("[Derivatives]\n") + c.entry +
                                 "\n"));
    b = coefficients({{"B_TIME", -0.7}, {"B_X", 0.9}});
    EXPECT_EQ(qelFALSE, utility->evaluatesFromFlatTables());
    EXPECT_EQ(nullptr, fullUtility()->linearUtilityOfEveryTerm());
    const unsigned long k = beta(c.coefficient).id;
    const unsigned long other = beta(c.other).id;
    qelVariables d = derivatives(c.alt);
    ASSERT_EQ(NULL, err) << errorText();
    EXPECT_NEAR(c.written, d[k], 1e-14);
    EXPECT_NEAR(c.otherOwn, d[other], 1e-14);
    std::vector<qelReal> V(3, 0.0);
    ASSERT_EQ(qelTRUE, utility->computeUtilities(3, 1, &b, &obs.attributes,
                                                 available, V.data(), err));
    qelVariables weighted(b.size(), 0.0);
    qelBoolean finite = qelFALSE;
    ASSERT_EQ(qelTRUE, utility->addWeightedBetaDerivatives(
                           3, 1, &b, &obs.attributes, available, weights,
                           std::vector<qelBoolean>(b.size(), qelTRUE),
                           &weighted, finite, err));
    const qelVariables row0 = derivatives(0);
    const qelVariables row1 = derivatives(1);
    for (unsigned long id = 0; id < b.size(); ++id) {
      EXPECT_EQ((0.0 + 2.0 * row0[id]) + -0.5 * row1[id], weighted[id]) << id;
    }
    utility->setAsideWrittenDerivatives();
    d = derivatives(c.alt);
    ASSERT_EQ(NULL, err) << errorText();
    EXPECT_NEAR(c.own, d[k], 1e-14);
    EXPECT_NEAR(c.otherOwn, d[other], 1e-14);
  }
}

// An entry that fails where the reader computed it (a division by zero
// at X = 2) fails in the evaluation with its own message, located in its
// alternative's derivative.
TEST_F(GeneralizedUtility, AnEntryThatFailsGivesItsOwnError) {
  ASSERT_NO_FATAL_FAILURE(load("[Derivatives]\n1 B_X 1 / ( X - 2 )\n"));
  derivatives(0);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Divide by zero error", errorText());
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
}

// A utility or a derivative that is one column, written alone or in
// parentheses, reads the observation's attribute, as a column below an
// operator does, never the data row that the sample reader read last (here
// 99 in every column); its C++ text reads the observation too.
TEST_F(GeneralizedUtility, OneColumnReadsTheObservationNotTheLastRowRead) {
  // The first line continues [GeneralizedUtilities]: alternative 3 gets
  // a utility that is one column.
  ASSERT_NO_FATAL_FAILURE(
      load("3 ( TIME )\n"
           "[Derivatives]\n1 B_X X\n2 B_X ( X )\n2 B_TIME TIME * TIME\n"));
  struct LastRowRead {
    LastRowRead() {
      qelValueVariables::the()->setDataColumns(
          std::vector<qelString>(columns.begin(), columns.end()), 99.0);
    }
    ~LastRowRead() { qelValueVariables::the()->setDataColumns({}, 0.0); }
  } lastRow;
  EXPECT_EQ(1.5, utility->computeFunction(3, 1, 2, &b, &obs.attributes, err));
  qelVariables d = derivatives(0);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(2.0, d[beta("B_X").id]);
  d = derivatives(1);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(2.0, d[beta("B_X").id]);
  EXPECT_EQ(2.25, d[beta("B_TIME").id]);
  std::ostringstream code;
  utility->generateCppCode(code, 2, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_NE(std::string::npos,
            code.str().find("\nobservation->attributes[" +
                            std::to_string(attrId("TIME")) + "].value ; \n"))
      << code.str();
}

// The table of user derivatives is sized for the specification's
// coefficients: another vector size is an error, never a read past it.
TEST_F(GeneralizedUtility, CoefficientVectorOfAnotherSizeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(load("[Derivatives]\n1 B_TIME 10 * TIME\n"));
  qelVariables longer(b.size() + 2, 0.5);
  qelVariables d(longer.size(), 0.0);
  utility->computeBetaDerivative(3, 1, 0, &longer, &obs.attributes, &d, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, errorText().find("coefficient vector has " +
                                                std::to_string(longer.size())));
  EXPECT_EQ(qelVariables(longer.size(), 0.0), d);
}

TEST_F(GeneralizedUtility, AlternativeWithoutExpression) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 2, &b, &obs.attributes, err));
  EXPECT_EQ(qelVariables(b.size(), 7.0), derivatives(2, 7.0));
  EXPECT_EQ(NULL, err);
  std::ostringstream value;
  utility->generateCppCode(value, 2, err);
  EXPECT_EQ(
      "    //////////////////////////////////\n"
      "    // Code generated in qelGeneralizedUtility\n"
      "0.0 ;\n"
      "    // end of code generated in qelGeneralizedUtility\n"
      "    /////////////////////////////////////////////////\n",
      value.str());
  std::ostringstream derivative;
  utility->generateCppDerivativeCode(derivative, 2, 0, err);
  EXPECT_EQ(
      "////////////////////////////////\n"
      "/// Code in qelGeneralizedUtility\n"
      "0.0\n",
      derivative.str());
  EXPECT_EQ(NULL, err);
}

TEST_F(GeneralizedUtility, CppTextsAreTheExpressionsTexts) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  qelArithNode* expr = spec->getNonLinearUtilExpr(1, err);
  ASSERT_NE(nullptr, expr);
  const qelString code = expr->getCppCode(err);
  const qelString derivative = expr->getCppDerivativeCode(0, err);
  ASSERT_EQ(NULL, err) << errorText();
  std::ostringstream value;
  utility->generateCppCode(value, 0, err);
  EXPECT_EQ(
      "    //////////////////////////////////\n"
      "    // Code generated in qelGeneralizedUtility\n" +
          code +
          " ; \n"
          "    // end of code generated in qelGeneralizedUtility\n"
          "    /////////////////////////////////////////////////\n",
      value.str());
  std::ostringstream d;
  utility->generateCppDerivativeCode(d, 0, 0, err);
  EXPECT_EQ(
      "////////////////////////////////\n"
      "/// Code in qelGeneralizedUtility\n" +
          derivative +
          "\n/// end of code in qelGeneralizedUtility\n"
          "////////////////////////////////\n",
      d.str());
}

// Numerical failures travel as qelErrNumerical: a division by zero inside
// the expression, and a value that is not finite.
TEST_F(GeneralizedUtility, NumericalFailures) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  // The row's entries are those of its new values, as the reader keeps
  // them: the factor 1 / ( X - 3 ) fails and is computed by its tree.
  obs.attributes[attrId("X")].value = 3.0;
  keepParts(obs);
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 1, &b, &obs.attributes, err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << errorText();
  clearError();
  obs.attributes[attrId("X")].value = 2.0;
  obs.attributes[attrId("TIME")].value = 1e200;
  keepParts(obs);
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 1, &b, &obs.attributes, err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << errorText();
  clearError();
  derivatives(1);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << errorText();
}

TEST_F(GeneralizedUtility, RefusedArguments) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  qelVariables shorter(b.size() - 1, 0.0);
  utility->computeBetaDerivative(3, 1, 0, &b, &obs.attributes, &shorter, err);
  EXPECT_EQ("Error: Size of betaDerivatives should be " +
                std::to_string(b.size()) + " and not " +
                std::to_string(b.size() - 1),
            errorText());
  clearError();
  EXPECT_EQ(nullptr, utility->computeBetaDerivative(3, 1, 0, &b,
                                                    &obs.attributes, NULL, err));
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", errorText());
  clearError();
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 0, &b, NULL, err));
  EXPECT_EQ(
      "Error: Pointer to vector<qelObservationData::qelAttributes> is NULL. ",
      errorText());
  clearError();
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 3, &b, &obs.attributes, err));
  EXPECT_NE(nullptr, err);
  clearError();
  EXPECT_TRUE(
      utility->computeCharDerivative(3, 1, 0, &b, &obs.attributes, err)
          .empty());
  EXPECT_EQ("Error: Not yet implemented...", errorText());
}

TEST_F(GeneralizedUtility, FactoryBuildsTheSumOnlyForGeneralizedUtilities) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  std::unique_ptr<qelUtility> sum = fullUtility();
  EXPECT_EQ("Linear-in-parameters+Nonlinear stochastic utility function",
            sum->getName());
  EXPECT_EQ(qelFALSE, sum->isLinearUtilitiesSection());
  EXPECT_EQ(qelTRUE, sum->evaluatesFromFlatTables());
  // Alternative 3: linear part only; alternative 1: generalized part only.
  EXPECT_NEAR(b[beta("B_F").id] * 2.0,
              sum->computeFunction(3, 1, 2, &b, &obs.attributes, err), 1e-12);
  EXPECT_EQ(utility->computeFunction(3, 1, 0, &b, &obs.attributes, err),
            sum->computeFunction(3, 1, 0, &b, &obs.attributes, err));
  EXPECT_TRUE(sum->computeCharDerivative(3, 1, 0, &b, &obs.attributes, err)
                  .empty());
  EXPECT_EQ("Error: Not yet implemented...", errorText());
  clearError();

  spec = qelModelSpec::the(qelTRUE);
  ASSERT_NO_FATAL_FAILURE(read(
      "[Choice] CHOICE\n[Beta]\nB 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 B * X\n[Model]\n$MNL\n",
      columns));
  std::unique_ptr<qelUtility> linear = fullUtility();
  EXPECT_EQ("Linear-in-parameters", linear->getName());
  EXPECT_EQ(qelTRUE, linear->isLinearUtilitiesSection());
  EXPECT_EQ(qelTRUE, linear->evaluatesFromFlatTables());
}

// The parts of the rest are evaluated as flat programs where their
// operations allow it (an exponential, a quotient by a difference of
// parameters and the row), by the tree otherwise (an absolute value), with
// the tree's numbers; over a whole draw, the values come with the
// gradients, which the weighted derivatives of the same draw take, every
// part being a part of the draw's; a value pass's utilities are the same
// numbers, and it keeps no gradient that the derivatives would take at
// another point. Where the flat program stops (a division by zero), the
// tree says why.
TEST_F(GeneralizedUtility, TheRestIsEvaluatedAsTheTreeEvaluatesIt) {
  spec = qelModelSpec::the(qelTRUE);
  ASSERT_NO_FATAL_FAILURE(read(
      "[Choice] CHOICE\n[Beta]\nB_TIME -0.7 -10 10 0\nB_X 0.9 -10 10 0\n"
      "[Utilities]\n1 A AV1 $NONE\n2 B AV2 $NONE\n3 C AV3 $NONE\n"
      "[GeneralizedUtilities]\n"
      "1 exp( B_TIME * TIME / 10 ) + abs( B_X ) * X\n"
      "2 B_X / ( X - B_TIME * TIME )\n[Model]\n$MNL\n",
      columns));
  utility.reset(new qelGeneralizedUtility());
  b = coefficients({});
  obs = observation(3, {{"TIME", 1.5}, {"X", 2.0}});
  select(obs, 0);
  EXPECT_EQ(qelTRUE, utility->separatesDrawTerms());
  qelValueVariables::the()->setVariables(&b);
  std::vector<qelReal> expected(2, 0.0);
  std::vector<qelVariables> rows;
  for (unsigned long j = 0; j < 2; ++j) {
    qelArithNode* expr = spec->getNonLinearUtilExpr(j + 1, err);
    ASSERT_NE(nullptr, expr);
    expected[j] = expr->computeValue(err);
    EXPECT_EQ(expected[j],
              utility->computeFunction(3, 1, j, &b, &obs.attributes, err));
    rows.push_back(derivatives(j));
    for (unsigned long k = 0; k < b.size(); ++k) {
      EXPECT_EQ(expr->computeDerivative(k, err), rows[j][k]) << j << " " << k;
    }
    ASSERT_EQ(NULL, err) << errorText();
  }
  const qelValueBlock<qelBoolean> available = {qelTRUE, qelTRUE, qelFALSE};
  const qelReal weights[] = {2.0, -0.5, 7.0};
  const std::vector<qelBoolean> all(b.size(), qelTRUE);
  // Over a whole draw, and then over a draw of a value pass at another
  // point, whose derivatives are that point's, not those kept before.
  for (const bool valuePass : {false, true}) {
    SCOPED_TRACE(valuePass ? "a value pass" : "a whole draw");
    if (valuePass) {
      b[beta("B_TIME").id] = -0.4;
      qelValueVariables::the()->setVariables(&b);
      for (unsigned long j = 0; j < 2; ++j) {
        qelArithNode* expr = spec->getNonLinearUtilExpr(j + 1, err);
        expected[j] = expr->computeValue(err);
        for (unsigned long k = 0; k < b.size(); ++k) {
          rows[j][k] = expr->computeDerivative(k, err);
        }
      }
      ASSERT_EQ(NULL, err) << errorText();
    }
    std::vector<qelReal> V(3, -1.0);
    utility->keepForDerivatives(!valuePass);
    ASSERT_EQ(qelTRUE, utility->computeUtilities(3, 1, &b, &obs.attributes,
                                                 available, V.data(), err));
    EXPECT_EQ(expected[0], V[0]);
    EXPECT_EQ(expected[1], V[1]);
    EXPECT_EQ(-1.0, V[2]);
    for (qelUtility::qelTermSet set :
         {qelUtility::qelALL_TERMS, qelUtility::qelDRAW_TERMS,
          qelUtility::qelFIXED_TERMS}) {
      qelVariables d(b.size(), 0.0);
      qelBoolean finite = qelFALSE;
      ASSERT_EQ(qelTRUE, utility->addWeightedBetaDerivatives(
                             3, 1, &b, &obs.attributes, available, weights,
                             all, &d, finite, err, set));
      EXPECT_EQ(qelTRUE, finite);
      for (unsigned long k = 0; k < b.size(); ++k) {
        const qelReal sum = (0.0 + 2.0 * rows[0][k]) + -0.5 * rows[1][k];
        EXPECT_EQ(set == qelUtility::qelFIXED_TERMS ? 0.0 : sum, d[k]);
      }
    }
  }
  // X - B_TIME * TIME = 0.
  obs.attributes[attrId("X")].value = b[beta("B_TIME").id] * 1.5;
  EXPECT_EQ(0.0, utility->computeFunction(3, 1, 1, &b, &obs.attributes, err));
  EXPECT_EQ("Error: Divide by zero error", errorText());
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
}
