// Nonlinear constraints: read from a model file, indexed over the
// estimation vector, evaluated, differentiated and counted as uses of
// their parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../modelspec/indexing_testHelpers.h"
#include "qelArithConstant.h"
#include "qelErrNumerical.h"
#include "qelNonLinearConstraint.h"
#include "trHessian.h"

namespace {

// Passed with mnl.mod wherever this file indexes a model, so the tests differ only in the sections
// they append to it.
const std::vector<std::string> mnlColumns = {
    "TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO",
    "CHOICE",   "GROUP",    "TRAIN_AV", "CAR_AV"};

// mnl.mod estimates ASC (index 0), B_TIME (1), Scale2 (2) and mu (3).
class NonLinearConstraints : public indexingtest::IndexedSpec {
 protected:
  // Appends one equality and one inequality, so that front() in the two accessors below has an
  // element to return. A test that appends its own sections calls indexDataFile() directly
  // instead.
  void read() {
    indexDataFile("estside/mnl.mod", mnlColumns,
                  "[NonLinearEqualityConstraints]\nASC * B_TIME + 2\n"
                  "[NonLinearInequalityConstraints]\nB_TIME ^ 2 - 4\n");
    ASSERT_EQ(NULL, err) << errorText();
  }
  // Valid only after a model with such a section has been indexed: the list pointer is
  // dereferenced and front() taken without a check. The list is looked up again on each call.
  qelNonLinearConstraint& equality() {
    return spec->getNonLinearEqualityConstraints(err)->front();
  }
  qelNonLinearConstraint& inequality() {
    return spec->getNonLinearInequalityConstraints(err)->front();
  }
};

}  // namespace

TEST_F(NonLinearConstraints, SectionsAreReadAndIndexed) {
  read();
  ASSERT_NE(nullptr, spec->getNonLinearEqualityConstraints(err));
  ASSERT_EQ(1u, spec->getNonLinearEqualityConstraints(err)->size());
  ASSERT_EQ(1u, spec->getNonLinearInequalityConstraints(err)->size());
  // Each formula names at most two parameters, yet the dimension is 4: a constraint is a function
  // of the whole estimation vector, not of its own parameters alone.
  EXPECT_EQ(4u, equality().getDimension(err));
  EXPECT_EQ(4u, inequality().getDimension(err));
  std::ostringstream text;
  text << equality();
  EXPECT_NE(std::string::npos, text.str().find("ASC"));
  // Stops the test on an empty text, for which back() below would be undefined.
  ASSERT_FALSE(text.str().empty());
  EXPECT_NE('\n', text.str().back());
}

TEST_F(NonLinearConstraints, ValueGradientAndHessian) {
  read();
  trVector x = {1.5, -1.0, 0.5, 1.0};
  qelBoolean success = qelFALSE;
  // ASC * B_TIME + 2 = 1.5 * -1 + 2 = 0.5.
  EXPECT_DOUBLE_EQ(0.5, equality().getFunction(&x, &success, err));
  EXPECT_TRUE(success);
  // Filled with 9 so that the zeros expected for Scale2 and mu must be written by getGradient(),
  // not left over from the caller.
  trVector g(4, 9.0);
  ASSERT_EQ(&g, equality().getGradient(&x, &g, &success, err));
  // The derivative along ASC is B_TIME = -1 and along B_TIME is ASC = 1.5.
  EXPECT_EQ(trVector({-1.0, 1.5, 0.0, 0.0}), g);
  trHessian h(4);
  ASSERT_NE(nullptr, equality().computeHessian(&x, h, &success, err));
  ASSERT_EQ(NULL, err);
  // ASC * B_TIME has the mixed derivative 1 and no curvature along ASC alone.
  EXPECT_NEAR(1.0, h.getElement(0, 1, err), 1e-6);
  EXPECT_NEAR(0.0, h.getElement(0, 0, err), 1e-6);
  trHessian hi(4);
  inequality().computeHessian(&x, hi, &success, err);
  // B_TIME ^ 2 - 4 has the constant second derivative 2 along B_TIME, index 1.
  EXPECT_NEAR(2.0, hi.getElement(1, 1, err), 1e-5);
  // What the constraint does not offer.
  EXPECT_FALSE(equality().isCheapHessianAvailable());
  EXPECT_TRUE(equality().isHessianAvailable(err));
  EXPECT_EQ(nullptr, equality().getCheapHessian(&x, h, &success, err));
  EXPECT_TRUE(equality().getHessianTimesVector(&x, &g, &success, err).empty());
  EXPECT_FALSE(success);
}

TEST_F(NonLinearConstraints, PointsOfAnotherSizeAreRefused) {
  read();
  trVector shortPoint = {1.0, 2.0};
  // Starts true, so the false expected below must come from the refused call.
  qelBoolean success = qelTRUE;
  equality().getFunction(&shortPoint, &success, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Dimension should be 4 and not 2", err->describe());
  EXPECT_FALSE(success);
  // Without this the next non-null check would be met by the error of the call above.
  clearError();
  // Here the point has the right size and the gradient is one short: the output vector's size is
  // checked too, and it is not resized.
  trVector x(4, 0.0), g(3, 0.0);
  EXPECT_EQ(nullptr, equality().getGradient(&x, &g, &success, err));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Dimension should be 4 and not 3", err->describe());
  clearError();
  // A stream built this way writes from the start of its text, so code written before the refusal
  // would overwrite "kept".
  std::ostringstream out("kept");
  equality().generateCppCode(out, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Not yet implemented", err->describe());
  EXPECT_EQ("kept", out.str());
}

TEST_F(NonLinearConstraints, ParametersUsedOnlyThereCountAsUsed) {
  // B_EXTRA is declared here and appears in the appended constraint alone, so checkAllBetaUsed()
  // can pass only if it looks at the constraints.
  indexDataFile("estside/mnl.mod", mnlColumns,
                "[Beta]\nB_EXTRA 1 -10 10 0\n"
                "[NonLinearEqualityConstraints]\nB_EXTRA - ASC\n");
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_TRUE(spec->checkAllBetaUsed(err)) << errorText();
  std::vector<qelString> names;
  equality().getLiterals(&names, NULL, qelTRUE, err);
  // Names come in the order of the formula B_EXTRA - ASC, not alphabetically.
  EXPECT_EQ(std::vector<qelString>({"B_EXTRA", "ASC"}), names);
}

TEST_F(NonLinearConstraints, AutomaticScalingIsRefused) {
  read();
  qelVariables levels(spec->getNbrUsedAttributes(), 1.0);
  spec->identifyScales(&levels, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: No automatic scaling is possible with nonlinear constraints",
            err->describe());
}

TEST(NonLinearConstraint, WithoutExpressionOrDimension) {
  qelNonLinearConstraint none(NULL);
  qelError* err = NULL;
  std::vector<qelString> names;
  EXPECT_EQ(nullptr, none.getLiterals(&names, NULL, qelTRUE, err));
  ASSERT_NE(nullptr, err);
  delete err;
  err = NULL;
  none.setVariable("B", 0);  // nothing to bind
  // Never given a dimension: every non-empty point is refused; an empty
  // one gives an empty gradient.
  qelArithConstant one(NULL);
  // The constraint holds a pointer to this local expression, which is declared first and therefore
  // outlives it.
  one.setValue(1.0);
  qelNonLinearConstraint c(&one);
  trVector empty, g;
  qelBoolean success = qelFALSE;
  EXPECT_EQ(&g, c.getGradient(&empty, &g, &success, err));
  EXPECT_TRUE(success);
  trVector x = {1.0};
  c.getFunction(&x, &success, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Dimension should be 0 and not 1", err->describe());
  delete err;
}

// An error of the evaluation keeps its kind and its own text first, then
// names the constraint, its file and line, the values of its parameters
// in formula order (the coefficient at 0 among them) and what to change.
TEST_F(NonLinearConstraints, AnEvaluationErrorNamesTheConstraintAndItsPoint) {
  indexDataFile("estside/mnl.mod", mnlColumns,
                "[NonLinearEqualityConstraints]\nB_TIME / ASC - 1.5\n"
                "[NonLinearInequalityConstraints]\n1 / ( ASC - B_TIME )\n");
  // The formulas are sound in themselves; a divisor becomes zero only at the points below, so
  // reading must succeed.
  ASSERT_EQ(NULL, err) << errorText();
  // The model file ends with a line end; "\n" and the extra lines follow.
  const std::string base =
      kestrumtest::readFile(kestrumtest::dataFile("estside/mnl.mod"));
  const long equalityLine = std::count(base.begin(), base.end(), '\n') + 3;
  const std::string hint =
      ": start from values of its parameters where it can be computed, or "
      "write it so that it can be computed everywhere (a ratio A / B - c = 0 "
      "as A - c * B = 0)";
  // The formula is quoted as the expression prints itself, with parentheses that the model file
  // does not have.
  const std::string equalityText =
      "the nonlinear equality ( B_TIME / ASC ) - 1.5 of file [model.mod] at "
      "line " + std::to_string(equalityLine);
  // ASC is estimation index 0, B_TIME 1.
  const struct {
    const char* what;
    bool inequality;
    bool gradient;
    // In estimation order, whereas the message lists values in formula order: {0, 1, ...} is
    // reported as B_TIME = 1 and ASC = 0.
    trVector x;
    std::string text;
  } cases[] = {
      {"value", false, false, {0.0, 1.0, 0.5, 1.0},
       "Error: Divide by zero error in " + equalityText +
           ", where B_TIME = 1 and ASC = 0" + hint},
      // From 0 the value is 0 (a zero numerator), its derivative along
      // ASC cannot be computed.
      {"gradient", false, true, {0.0, 0.0, 0.5, 1.0},
       "Error: Divide by zero error in the derivative with respect to ASC of " +
           equalityText + ", where B_TIME = 0 and ASC = 0" + hint},
      {"inequality", true, false, {2.5, 2.5, 0.5, 1.0},
       "Error: Divide by zero error in the nonlinear inequality 1 / ( ASC - "
       "B_TIME ) of file [model.mod] at line " +
           std::to_string(equalityLine + 2) +
           ", where ASC = 2.5 and B_TIME = 2.5" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelNonLinearConstraint& constraint =
        c.inequality ? inequality() : equality();
    // The cases are const, while the constraint takes a pointer to a modifiable point.
    trVector x = c.x;
    trVector g(4, 0.0);
    qelBoolean success = qelTRUE;
    if (c.gradient) {
      EXPECT_EQ(nullptr, constraint.getGradient(&x, &g, &success, err));
    } else {
      constraint.getFunction(&x, &success, err);
    }
    ASSERT_NE(nullptr, err);
    // Adding the context must not turn the error into a general one: its class is checked apart
    // from its text.
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ(c.text, err->describe());
    // Each case must start without a pending error, or its checks could be met by the previous
    // case's.
    clearError();
  }
}
