// Remainder, minimum and maximum: values, operand order, failures, texts,
// generated code and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "arith_support.h"
#include "qelArithConstant.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelModulo.h"

using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::takeError;
using arithtest::WarningCapture;

namespace {

// Checks the remainder, minimum and maximum nodes over fake leaves that give preset answers and
// log the calls made on them. makeNode builds and links a node, and valueOf evaluates one and can
// tell whether it ended in a numerical error. The remainder is also compared with qelModulo, the
// function named in its generated code, so that interpreted and generated results agree. The order
// of calls is part of what is tested: the remainder asks its left operand first, while minimum and
// maximum ask the right one first for the value.
const qelReal kInf = std::numeric_limits<qelReal>::infinity();
// NaN is unequal to itself, so expected values that are NaN are tested with isnan and not with
// EXPECT_EQ.
const qelReal kNaN = std::numeric_limits<qelReal>::quiet_NaN();

// Returns an owning pointer to a node linked to its operands. Either operand may be NULL, in which
// case its parent link is skipped. The node takes the operands over, so a caller passing a node
// held by a unique_ptr has to release it first.
template <class T>
std::unique_ptr<qelArithNode> makeNode(qelArithNode* l, qelArithNode* r) {
  std::unique_ptr<qelArithNode> node(new T(NULL, l, r));
  if (l != NULL) l->setParent(node.get());
  if (r != NULL) r->setParent(node.get());
  return node;
}

// Evaluates T over two leaves. With error given, it is set to "numerical" for a qelErrNumerical;
// without it, the caller learns nothing about err. Warnings are not captured here, so a test that
// counts them holds its own WarningCapture around the call.
template <class T>
qelReal valueOf(qelReal a, qelReal b, std::string* error = NULL) {
  FakeLeaves leaves;
  std::unique_ptr<qelArithNode> node =
      makeNode<T>(leaves.make("a", a), leaves.make("b", b));
  qelError* err = NULL;
  qelReal v = node->getValue(err);
  // The class has to be read here, because takeError below leaves err NULL.
  if (error != NULL) {
    *error = (dynamic_cast<qelErrNumerical*>(err) != NULL) ? "numerical" : "";
  }
  takeError(err);
  return v;
}

}  // namespace

// Both operands are truncated toward zero before the division, and the result takes the sign of
// the left one: -7.9 and 2.5 become -7 and 2, which gives -1.
TEST(RandomMod, RemainderOfTheTruncatedOperands) {
  // The last two rows sit at the limits of a 32-bit integer. 2147483647.9 still fits because it is
  // truncated to 2147483647. The smallest integer with -1 must give 0, although its quotient does
  // not fit in 32 bits and a plain integer % would be undefined in C++.
  const qelReal cases[][3] = {
      {7, 3, 1},   {-7, 3, -1},   {7, -3, 1},           {-7, -3, -1},
      {-6, 3, 0},  {7.9, 3.2, 1}, {-7.9, 2.5, -1},      {0.5, 3, 0},
      {2.9, 3, 2}, {10, 3.99, 1}, {2147483647.9, 2, 1}, {-2147483648.0, -1, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    qelReal v = valueOf<qelArithMod>(c[0], c[1], &error);
    EXPECT_EQ(v, c[2]) << c[0] << " % " << c[1];
    EXPECT_EQ(error, "") << c[0] << " % " << c[1];
    // The function that the generated estimator calls gives the same.
    EXPECT_EQ(qelModulo(c[0], c[1]), c[2]);
  }
}

TEST(RandomMod, UndefinedRemainderIsANumericalFailure) {
  // A right operand that truncates to 0, and operands without a 32-bit
  // integer part, never reach the integer division.
  const qelReal cases[][2] = {{7, 0},
                              {7, 0.9},
                              {7, -0.5},
                              {0, 0},
                              {kNaN, 3},
                              {3, kNaN},
                              {kInf, 3},
                              {3, -kInf},
                              {2147483648.0, 3},
                              {3, -2147483649.0}};
  for (const auto& c : cases) {
    WarningCapture warnings;
    std::string error;
    EXPECT_EQ(valueOf<qelArithMod>(c[0], c[1], &error), 0.0)
        << c[0] << " % " << c[1];
    EXPECT_EQ(error, "numerical") << c[0] << " % " << c[1];
    EXPECT_EQ(warnings.messages.size(), 1u);
    // The two paths signal the failure differently: the node returns 0 and sets err, while
    // qelModulo, which is given no err, returns NaN.
    EXPECT_TRUE(std::isnan(qelModulo(c[0], c[1])));
  }
}

// The right operand is 0, so testing the divisor before err would add or substitute a numerical
// error. The left operand's failure has to be the one reported, after both operands have been
// asked.
TEST(RandomMod, BothOperandsAreEvaluatedBeforeErrIsTested) {
  WarningCapture warnings;
  FakeLeaves leaves;
  FakeNode* a = leaves.make("a", 7.0);
  a->failValue = true;
  std::unique_ptr<qelArithNode> node =
      makeNode<qelArithMod>(a, leaves.make("b", 0.0));
  qelError* err = NULL;
  EXPECT_EQ(node->getValue(err), 0.0);
  EXPECT_EQ(leaves.calls(), (std::vector<std::string>{"a.value", "b.value"}));
  // The operand's error, not a modulo by zero.
  EXPECT_EQ(takeError(err), "Error: a failed");
  EXPECT_EQ(warnings.messages.size(), 1u);
}

TEST(RandomMod, TextsCodeAndZeroDerivative) {
  FakeLeaves leaves;
  FakeNode* a = leaves.make("A");
  FakeNode* b = leaves.make("B");
  a->code = "ca";
  b->code = "cb";
  std::unique_ptr<qelArithNode> node = makeNode<qelArithMod>(a, b);
  qelError* err = NULL;
  EXPECT_EQ(node->getOperatorName(), "%");
  EXPECT_EQ(node->getOperatorType(), qelArithNode::BINARY_OP);
  EXPECT_EQ(node->getExpression(err), " A   %  B  ");
  // Marking the leaf as a binary operator changes only the text around it: the pair of blanks
  // becomes a pair of parentheses.
  a->kind = qelArithNode::BINARY_OP;
  EXPECT_EQ(node->getExpression(err), "( A  ) %  B  ");
  EXPECT_EQ(node->getCppCode(err), "qelModulo((ca),(cb))");
  EXPECT_EQ(err, nullptr);

  a->failCode = true;
  std::size_t before = leaves.calls().size();
  EXPECT_EQ(node->getCppCode(err), "");
  EXPECT_EQ(takeError(err), "Error: A failed");
  EXPECT_EQ(leaves.calls().size(), before + 1);

  // The remainder of truncated operands is piecewise constant.
  WarningCapture warnings;
  // The left leaf still fails when asked for its code, so the "0.0" without an error shows that
  // the derivative code does not need the operands' code.
  EXPECT_EQ(node->getDerivative(0, err), 0.0);
  EXPECT_EQ(node->getCppDerivativeCode(0, err), "0.0");
  EXPECT_TRUE(node->isDerivativeStructurallyZero(0, err));
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(warnings.messages.size(), 0u);

  // Over two constants the derivative is known to vanish, so a caller that
  // asks first never asks for it.
  qelArithConstant* c1 = new qelArithConstant(NULL);
  qelArithConstant* c2 = new qelArithConstant(NULL);
  // The constants are handed to the node, so the test does not delete them.
  std::unique_ptr<qelArithNode> constants = makeNode<qelArithMod>(c1, c2);
  EXPECT_TRUE(constants->isDerivativeStructurallyZero(0, err));
  EXPECT_EQ(err, nullptr);
}

// The expected values follow from a < b ? a : b and a > b ? a : b. A comparison with NaN is false,
// so the right operand is taken: NaN and 2 give 2, while 2 and NaN give NaN. Swapping the operands
// can therefore change the result.
TEST(RandomMinMax, ValuesTakeTheRightOperandOnTiesAndNaN) {
  struct Case {
    qelReal a, b, min, max;
  };
  const Case cases[] = {
      {3, 5, 3, 5},         {5, 3, 3, 5},          {4, 4, 4, 4},
      {kNaN, 2, 2, 2},      {2, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN},
      {-kInf, 1, -kInf, 1}, {kInf, 1, 1, kInf},
  };
  for (const Case& c : cases) {
    qelReal mn = valueOf<qelArithMin>(c.a, c.b);
    qelReal mx = valueOf<qelArithMax>(c.a, c.b);
    // Testing min alone is enough, since in this table min and max are NaN in the same rows.
    if (std::isnan(c.min)) {
      EXPECT_TRUE(std::isnan(mn)) << c.a << " " << c.b;
      EXPECT_TRUE(std::isnan(mx)) << c.a << " " << c.b;
    } else {
      EXPECT_EQ(mn, c.min) << c.a << " " << c.b;
      EXPECT_EQ(mx, c.max) << c.a << " " << c.b;
    }
  }
  // Signed zeros compare equal: the right one is taken.
  EXPECT_TRUE(std::signbit(valueOf<qelArithMin>(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(valueOf<qelArithMin>(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(valueOf<qelArithMax>(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(valueOf<qelArithMax>(-0.0, 0.0)));
}

// The log must read b before a. The failure of b does not keep a from being asked, because err is
// tested once, after both.
TEST(RandomMinMax, RightOperandFirstAndErrTestedOnce) {
  for (bool isMin : {true, false}) {
    WarningCapture warnings;
    FakeLeaves leaves;
    FakeNode* b = leaves.make("b", 5.0);
    b->failValue = true;
    std::unique_ptr<qelArithNode> node =
        isMin ? makeNode<qelArithMin>(leaves.make("a", 3.0), b)
              : makeNode<qelArithMax>(leaves.make("a", 3.0), b);
    qelError* err = NULL;
    EXPECT_EQ(node->getValue(err), 0.0);
    EXPECT_EQ(leaves.calls(), (std::vector<std::string>{"b.value", "a.value"}));
    EXPECT_EQ(takeError(err), "Error: b failed");
    EXPECT_EQ(warnings.messages.size(), 1u);

    b->failValue = false;
    // An error held on entry does not prevent the evaluation either: both operands are asked
    // again, which brings the log to 4, and the result is 0.
    err = new qelErrMiscError("earlier");
    EXPECT_EQ(node->getValue(err), 0.0);
    EXPECT_EQ(leaves.calls().size(), 4u);
    EXPECT_EQ(takeError(err), "Error: earlier");
  }
}

// The plain text and the generated code use call notation, while the gnuplot text puts the name
// between the operands. In call notation the operands are inserted without blanks or parentheses
// of their own, as the comma already separates them.
TEST(RandomMinMax, TextsAndCode) {
  for (bool isMin : {true, false}) {
    const std::string name = isMin ? "min" : "max";
    FakeLeaves leaves;
    FakeNode* a = leaves.make("a");
    FakeNode* b = leaves.make("b");
    a->code = "ca";
    b->code = "cb";
    std::unique_ptr<qelArithNode> node =
        isMin ? makeNode<qelArithMin>(a, b) : makeNode<qelArithMax>(a, b);
    qelError* err = NULL;
    EXPECT_EQ(node->getOperatorName(), name);
    // The leaves' texts are "a " and "b ", taken as they come.
    EXPECT_EQ(node->getExpression(err), name + "(a ,b )");
    EXPECT_EQ(node->getGnuplot(err), " a(x)   " + name + "  b(x)  ");
    EXPECT_EQ(node->getCppCode(err),
              (isMin ? "qelMin<qelReal>(" : "qelMax<qelReal>(") +
                  std::string("ca,cb)"));
    EXPECT_EQ(err, nullptr);

    a->failText = true;
    a->failCode = true;
    // Two more calls for two requests means that each one stopped at the failing left operand.
    // Texts and code ask the left side first, unlike the value.
    std::size_t before = leaves.calls().size();
    EXPECT_EQ(node->getExpression(err), "");
    EXPECT_EQ(takeError(err), "Error: a failed");
    EXPECT_EQ(node->getCppCode(err), "");
    EXPECT_EQ(takeError(err), "Error: a failed");
    EXPECT_EQ(leaves.calls().size(), before + 2);
  }
}

// The leaves have the derivatives 10 and 20, so the result tells which side was selected. For min
// of 1 and 2 it is 10; for 2 and 2 the strict comparison is false and gives 20. The generated code
// makes the same choice at run time with a conditional expression.
TEST(RandomMinMax, DerivativeIsThatOfTheSelectedOperand) {
  struct Case {
    qelReal a, b;
    bool minTakesLeft, maxTakesLeft;
  };
  // Ties take the right operand, as the value does.
  const Case cases[] = {{1, 2, true, false}, {3, -1, false, true},
                        {2, 2, false, false}};
  for (const Case& c : cases) {
    for (bool isMin : {true, false}) {
      FakeLeaves leaves;
      FakeNode* a = leaves.make("a", c.a, 10.0);
      FakeNode* b = leaves.make("b", c.b, 20.0);
      a->code = "ca";
      b->code = "cb";
      a->derivativeCode = "da";
      b->derivativeCode = "db";
      std::unique_ptr<qelArithNode> node =
          isMin ? makeNode<qelArithMin>(a, b) : makeNode<qelArithMax>(a, b);
      qelError* err = NULL;
      bool left = isMin ? c.minTakesLeft : c.maxTakesLeft;
      EXPECT_EQ(node->getDerivative(0, err), left ? 10.0 : 20.0)
          << (isMin ? "min(" : "max(") << c.a << "," << c.b << ")";
      EXPECT_EQ(node->getCppDerivativeCode(0, err),
                std::string("((ca) ") + (isMin ? "<" : ">") +
                    " (cb) ? (da) : (db))");
      EXPECT_EQ(err, nullptr);

      // The right derivative is asked even when the left operand is selected: min of 1 and 2 needs
      // only the left one, yet the failure of b is reported and the result is 0.
      b->failDerivative = true;
      EXPECT_EQ(node->getDerivative(0, err), 0.0);
      EXPECT_EQ(takeError(err), "Error: b failed");
    }
  }
}

TEST(RandomMinMax, NestedMinimumStandsWholeInTheText) {
  FakeLeaves leaves;
  std::unique_ptr<qelArithNode> inner =
      makeNode<qelArithMin>(leaves.make("a"), leaves.make("b"));
  // release hands the inner node to the outer one, which leaves a single owner for it.
  std::unique_ptr<qelArithNode> outer =
      makeNode<qelArithMin>(inner.release(), leaves.make("c"));
  qelError* err = NULL;
  EXPECT_EQ(outer->getExpression(err), "min(min(a ,b ),c )");
}

TEST(RandomMinMaxMod, MissingOperandAndDeepCopy) {
  // A plain function pointer is enough, as the instances of makeNode share one signature and hold
  // no state.
  typedef std::unique_ptr<qelArithNode> (*Maker)(qelArithNode*, qelArithNode*);
  const Maker makers[] = {&makeNode<qelArithMin>, &makeNode<qelArithMax>,
                          &makeNode<qelArithMod>};
  for (Maker make : makers) {
    WarningCapture warnings;
    FakeLeaves leaves;
    // Only the right operand is missing. The left one must still not be asked, which the empty log
    // confirms after the value, the text and the code have been requested.
    std::unique_ptr<qelArithNode> partial = make(leaves.make("a", 1.0), NULL);
    qelError* err = NULL;
    EXPECT_EQ(partial->getValue(err), 0.0);
    EXPECT_NE(dynamic_cast<qelErrNullPointer*>(err), nullptr);
    EXPECT_EQ(takeError(err), "Error: Pointer to qelArithNode is NULL. ");
    EXPECT_EQ(partial->getExpression(err), "");
    takeError(err);
    EXPECT_EQ(partial->getCppCode(err), "");
    takeError(err);
    EXPECT_TRUE(leaves.calls().empty());
    std::unique_ptr<qelArithNode> partialCopy(partial->getDeepCopy(err));
    EXPECT_EQ(partialCopy->getRightChild(), nullptr);
    EXPECT_EQ(err, nullptr);

    // The source is released from its unique_ptr so that it can be deleted before the copy is
    // evaluated. With 7 and 3 the expected values are 3 for min, 7 for max and 1 for the
    // remainder, so a copy with swapped operands would show in the remainder and in the text.
    qelArithNode* source =
        make(leaves.make("a", 7.0), leaves.make("b", 3.0)).release();
    std::unique_ptr<qelArithNode> copy(source->getDeepCopy(err));
    EXPECT_EQ(typeid(*copy), typeid(*source));
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getLeftChild()->getParent(), copy.get());
    EXPECT_EQ(copy->getRightChild()->getParent(), copy.get());
    qelReal expected = source->getValue(err);
    std::string text = source->getExpression(err);
    delete source;
    EXPECT_EQ(copy->getValue(err), expected);
    EXPECT_EQ(copy->getExpression(err), text);
    EXPECT_EQ(err, nullptr);
  }
}
