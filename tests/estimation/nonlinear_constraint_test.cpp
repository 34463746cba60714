// Nonlinear constraints: read from a model file, indexed over the
// estimation vector, evaluated, differentiated and counted as uses of
// their parameters.

#include <gtest/gtest.h>

#include <sstream>

#include "../modelspec/indexing_testHelpers.h"
#include "qelArithConstant.h"
#include "qelNonLinearConstraint.h"
#include "trHessian.h"

namespace {

// Runs equality and inequality constraints through gtest cases built on a fixture that indexes a
// model file with extra constraint sections appended as text. Tests that share the same two
// constraints call read() first and then reach them through equality() and inequality(); one test
// loads its own text instead. Points and gradients are vectors over the whole estimation vector,
// in index order. The last test needs no model file and builds constraints directly.
const std::vector<std::string> mnlColumns = {
    "TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO",
    "CHOICE",   "GROUP",    "TRAIN_AV", "CAR_AV"};

// mnl.mod estimates ASC (index 0), B_TIME (1), Scale2 (2) and mu (3).
class NonLinearConstraints : public indexingtest::IndexedSpec {
 protected:
  void read() {
    indexDataFile("estside/mnl.mod", mnlColumns,
                  "[NonLinearEqualityConstraints]\nASC * B_TIME + 2\n"
                  "[NonLinearInequalityConstraints]\nB_TIME ^ 2 - 4\n");
    ASSERT_EQ(NULL, err) << errorText();
  }
  // Takes the first constraint of the list without checking the list, so a model with an equality
  // section must have been loaded beforehand.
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
  // The pointer and the size are asserted before equality() is used, because front() on an empty
  // list is undefined.
  ASSERT_NE(nullptr, spec->getNonLinearEqualityConstraints(err));
  ASSERT_EQ(1u, spec->getNonLinearEqualityConstraints(err)->size());
  ASSERT_EQ(1u, spec->getNonLinearInequalityConstraints(err)->size());
  // The dimension is that of the estimation vector, 4, although the expression names only two
  // parameters.
  EXPECT_EQ(4u, equality().getDimension(err));
  EXPECT_EQ(4u, inequality().getDimension(err));
  std::ostringstream text;
  text << equality();
  EXPECT_NE(std::string::npos, text.str().find("ASC"));
  // Calling back() on an empty string is undefined, hence the fatal assertion first.
  ASSERT_FALSE(text.str().empty());
  EXPECT_NE('\n', text.str().back());
}

TEST_F(NonLinearConstraints, ValueGradientAndHessian) {
  read();
  // With ASC = 1.5 and B_TIME = -1, the equality gives 1.5 * -1 + 2 = 0.5. Its gradient is
  // (B_TIME, ASC, 0, 0) = (-1, 1.5, 0, 0).
  trVector x = {1.5, -1.0, 0.5, 1.0};
  qelBoolean success = qelFALSE;
  EXPECT_DOUBLE_EQ(0.5, equality().getFunction(&x, &success, err));
  EXPECT_TRUE(success);
  // Filled with 9 so that the zeros expected for the two parameters absent from the expression
  // must really be written.
  trVector g(4, 9.0);
  ASSERT_EQ(&g, equality().getGradient(&x, &g, &success, err));
  EXPECT_EQ(trVector({-1.0, 1.5, 0.0, 0.0}), g);
  trHessian h(4);
  ASSERT_NE(nullptr, equality().computeHessian(&x, h, &success, err));
  ASSERT_EQ(NULL, err);
  // The product has a cross derivative of 1 and zero on the diagonal; B_TIME ^ 2 has second
  // derivative 2.
  EXPECT_NEAR(1.0, h.getElement(0, 1, err), 1e-6);
  EXPECT_NEAR(0.0, h.getElement(0, 0, err), 1e-6);
  trHessian hi(4);
  inequality().computeHessian(&x, hi, &success, err);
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
  // Starts true, so the later check proves that the refused call cleared it.
  qelBoolean success = qelTRUE;
  equality().getFunction(&shortPoint, &success, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Dimension should be 4 and not 2", err->describe());
  EXPECT_FALSE(success);
  clearError();
  // The point now has the right size and only the gradient is short, so the message reports 3.
  trVector x(4, 0.0), g(3, 0.0);
  EXPECT_EQ(nullptr, equality().getGradient(&x, &g, &success, err));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Dimension should be 4 and not 3", err->describe());
  clearError();
  // A stream opened this way writes from the start of its text, so any output would alter "kept".
  std::ostringstream out("kept");
  equality().generateCppCode(out, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Not yet implemented", err->describe());
  EXPECT_EQ("kept", out.str());
}

TEST_F(NonLinearConstraints, ParametersUsedOnlyThereCountAsUsed) {
  // B_EXTRA appears in no utility added here, only in the constraint, which alone must make it
  // count as used.
  indexDataFile("estside/mnl.mod", mnlColumns,
                "[Beta]\nB_EXTRA 1 -10 10 0\n"
                "[NonLinearEqualityConstraints]\nB_EXTRA - ASC\n");
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_TRUE(spec->checkAllBetaUsed(err)) << errorText();
  std::vector<qelString> names;
  equality().getLiterals(&names, NULL, qelTRUE, err);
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
  // Reset after the delete, otherwise the later non-null check could pass on the stale pointer.
  err = NULL;
  none.setVariable("B", 0);  // nothing to bind
  // Never given a dimension: every non-empty point is refused; an empty
  // one gives an empty gradient.
  qelArithConstant one(NULL);
  one.setValue(1.0);
  // The constraint receives the address of a stack object; declared earlier, the constant outlives
  // it.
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
