/*
 * Checks how expression nodes answer whether a derivative is zero by structure, that is, whatever
 * the values. An operator passes the question down to its children, combines their answers and
 * records the result per index, so a later question for that index is not worked out again. A
 * failure answers false, sets the error and records nothing.
 */
#include <gtest/gtest.h>

#include "core_testNodes.h"
#include "qelArithUnifRandom.h"

using namespace coretest;

TEST(CoreZero, DataAndConstantsAreZeroForEveryIndex) {
  TestBinary tree("*", new TestUnary("exp", constant(2)),
                  new TestBinary("<", attribute("A", 0), attribute("B", 1)));
  qelError* err = NULL;
  for (unsigned long k : {0ul, 1ul, 7ul}) {
    EXPECT_EQ(qelTRUE, tree.isDerivativeStructurallyZero(k, err)) << k;
  }
  EXPECT_EQ(NULL, err);
  // One record for each index asked: 0, 1 and 7.
  EXPECT_EQ(3u, tree.cacheSize());
}

namespace {

// A leaf that depends on every parameter, as a free parameter does on its own.
class DependentLeaf : public TestLeaf {
 public:
  DependentLeaf() : TestLeaf("P") {}
  qelBoolean isDerivativeStructurallyZero(unsigned long, qelError*&) override {
    // Ignores the index and reports no error.
    return dependent ? qelFALSE : qelTRUE;
  }
  // Public so that a test can flip it after an operator above has recorded its answer.
  bool dependent = true;
};

}  // namespace

TEST(CoreZero, BinaryNodeAsksTheRightChildEvenAfterAFalseLeft) {
  // The raw pointer is kept to inspect this node's record; top owns the node.
  TestBinary* right = new TestBinary("+", constant(3), attribute("A"));
  TestBinary top("+", new DependentLeaf(), right);
  qelError* err = NULL;
  EXPECT_EQ(qelFALSE, top.isDerivativeStructurallyZero(4, err));
  // The left child already settles the answer, yet the right one has a record for index 4: there
  // is no short cut.
  EXPECT_TRUE(right->cached(4));
  EXPECT_TRUE(top.cached(4));
  // "$DERIV"-like unary nodes answer what their operand answers.
  TestUnary unary("exp", new DependentLeaf());
  EXPECT_EQ(qelFALSE, unary.isDerivativeStructurallyZero(4, err));
  EXPECT_EQ(NULL, err);
}

TEST(CoreZero, RecordedAnswerStaysWhateverChangesBelow) {
  DependentLeaf* leaf = new DependentLeaf();
  TestUnary top("exp", leaf);
  qelError* err = NULL;
  leaf->dependent = false;
  EXPECT_EQ(qelTRUE, top.isDerivativeStructurallyZero(2, err));
  leaf->dependent = true;
  // Index 2 keeps its recorded answer although the leaf has changed, while index 3, never asked
  // before, gets a fresh one. A tree should therefore be complete before its first question.
  EXPECT_EQ(qelTRUE, top.isDerivativeStructurallyZero(2, err));
  EXPECT_EQ(qelFALSE, top.isDerivativeStructurallyZero(3, err));
}

TEST(CoreZero, FailuresAnswerFalseAndRecordNothing) {
  CapturingScreen screen;
  qelError* err = NULL;

  TestBinary missing("+", constant(1), NULL);
  EXPECT_EQ(qelFALSE, missing.isDerivativeStructurallyZero(0, err));
  EXPECT_EQ("Error: Pointer to qelArithNode is NULL. ", takeError(err));
  EXPECT_EQ(0u, missing.cacheSize());
  EXPECT_FALSE(static_cast<TestBinary*>(&missing)->cached(0));

  // A uniform coefficient has no rule; every operator above reports again.
  qelArithUnifRandom* u = new qelArithUnifRandom(NULL);
  qelArithConstant* k = constant(1);
  TestBinary* inner = new TestBinary("*", k, u);
  TestBinary top("+", inner, constant(0));
  // Drops the reports of the first failure so that the count below covers this tree only.
  screen.lines.clear();
  EXPECT_EQ(qelFALSE, top.isDerivativeStructurallyZero(2, err));
  EXPECT_EQ("Error: Operator not defined", takeError(err));
  // One report each from the coefficient, inner and top.
  EXPECT_EQ(3, screen.count("Operator not defined"));
  EXPECT_EQ(0u, top.cacheSize());
  EXPECT_EQ(0u, inner->cacheSize());

  // A variable or normal coefficient must answer with its own operation.
  TestLeaf normal("N", qelArithNode::NORMAL_RANDOM_OP);
  EXPECT_EQ(qelFALSE, normal.isDerivativeStructurallyZero(0, err));
  EXPECT_EQ("Error: This should have been overloaded", takeError(err));
  TestLeaf odd("?", 9);
  EXPECT_EQ(qelFALSE, odd.isDerivativeStructurallyZero(0, err));
  EXPECT_EQ("Error: Operator not defined", takeError(err));
}
