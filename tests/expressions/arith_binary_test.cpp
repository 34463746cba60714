// Binary arithmetic nodes: kinds, texts, copies, values and derivatives,
// with the order in which operands are asked and the failure paths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithDivide.h"
#include "qelArithEqual.h"
#include "qelArithLess.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMult.h"
#include "qelArithPower.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"
#include "qelErrNumerical.h"
#include "qelErrNullPointer.h"

using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::WarningCapture;
using arithtest::takeError;
using Calls = std::vector<std::string>;

namespace {

const std::string nullPointerText = "Error: Pointer to qelArithNode is NULL. ";

enum Op { PLUS, MINUS, MULT, DIVIDE, POWER };

qelArithNode* makeNode(Op op, qelArithNode* l, qelArithNode* r) {
  switch (op) {
    case PLUS: return new qelArithBinaryPlus(nullptr, l, r);
    case MINUS: return new qelArithBinaryMinus(nullptr, l, r);
    case MULT: return new qelArithMult(nullptr, l, r);
    case DIVIDE: return new qelArithDivide(nullptr, l, r);
    case POWER: return new qelArithPower(nullptr, l, r);
  }
  return nullptr;
}

// Builds op(l, r) and links the operands to it, as the reader does.
qelArithNode* build(Op op, qelArithNode* l, qelArithNode* r) {
  qelArithNode* n = makeNode(op, l, r);
  if (l) l->setParent(n);
  if (r) r->setParent(n);
  return n;
}

const Op allOps[] = {PLUS, MINUS, MULT, DIVIDE, POWER};

}  // namespace

TEST(ArithBinary, KindsNamesAndConstructionLeaveOperandParents) {
  const char* names[] = {"+", "-", "*", "/", "^"};
  for (int i = 0; i < 5; ++i) {
    FakeLeaves f;
    FakeNode* a = f.make("a");
    FakeNode* b = f.make("b");
    FakeNode parent("p", f.log);
    std::unique_ptr<qelArithNode> n(makeNode(allOps[i], a, b));
    EXPECT_EQ(qelArithNode::BINARY_OP, n->getOperatorType());
    EXPECT_EQ(names[i], n->getOperatorName());
    EXPECT_EQ(a, n->getLeftChild());
    EXPECT_EQ(b, n->getRightChild());
    EXPECT_EQ(nullptr, a->getParent());
    EXPECT_EQ(nullptr, b->getParent());
    qelArithNode* withParent = makeNode(allOps[i], nullptr, nullptr);
    withParent->setParent(&parent);
    EXPECT_EQ(&parent, withParent->getParent());
    delete withParent;
  }
}

TEST(ArithBinary, InfixAndGnuplotTexts) {
  FakeLeaves f;
  std::unique_ptr<qelArithNode> sum(build(PLUS, f.make("a"), f.make("b")));
  qelError* err = nullptr;
  EXPECT_EQ(" a   +  b  ", sum->getExpression(err));
  EXPECT_EQ(" a(x)   +  b(x)  ", sum->getGnuplot(err));

  // A binary operand is put in parentheses, a unary one is not.
  std::unique_ptr<qelArithNode> prod(
      build(MULT, build(PLUS, f.make("a"), f.make("b")), f.make("c")));
  EXPECT_EQ("(  a   +  b   ) *  c  ", prod->getExpression(err));
  FakeNode* u = f.make("u");
  u->kind = qelArithNode::UNARY_OP;
  std::unique_ptr<qelArithNode> q(build(DIVIDE, u, f.make("d")));
  EXPECT_EQ(" u   /  d  ", q->getExpression(err));

  std::unique_ptr<qelArithNode> pw(build(POWER, f.make("a"), f.make("b")));
  EXPECT_EQ(" a   ^  b  ", pw->getExpression(err));
  EXPECT_EQ(" a(x)   **  b(x)  ", pw->getGnuplot(err));
  std::unique_ptr<qelArithNode> pw2(
      build(POWER, build(MINUS, f.make("a"), f.make("b")), f.make("c")));
  EXPECT_EQ("(  a(x)   -  b(x)   ) **  c(x)  ", pw2->getGnuplot(err));
  EXPECT_EQ(nullptr, err);
}

TEST(ArithBinary, TextFailures) {
  for (Op op : allOps) {
    for (int gnuplot = 0; gnuplot < 2; ++gnuplot) {
      // Missing right operand: the left one is not asked.
      FakeLeaves f;
      WarningCapture w;
      std::unique_ptr<qelArithNode> n(build(op, f.make("a"), nullptr));
      qelError* err = nullptr;
      EXPECT_EQ("", gnuplot ? n->getGnuplot(err) : n->getExpression(err));
      EXPECT_NE(nullptr, dynamic_cast<qelErrNullPointer*>(err));
      EXPECT_EQ(nullPointerText, takeError(err));
      EXPECT_TRUE(f.calls().empty());
      EXPECT_EQ(1u, w.messages.size());

      // Failing left operand: the right one is not asked.
      FakeLeaves g;
      FakeNode* a = g.make("a");
      a->failText = true;
      std::unique_ptr<qelArithNode> m(build(op, a, g.make("b")));
      EXPECT_EQ("", gnuplot ? m->getGnuplot(err) : m->getExpression(err));
      EXPECT_EQ("Error: a failed", takeError(err));
      EXPECT_EQ(1u, g.calls().size());
    }
  }
}

TEST(ArithBinary, DeepCopyIsIndependent) {
  for (Op op : allOps) {
    FakeLeaves f;
    FakeNode top("top", f.log);
    qelArithNode* original = build(op, f.make("a", 2.0), f.make("b", 3.0));
    original->setParent(&top);
    qelError* err = nullptr;
    qelArithNode* copy = original->getDeepCopy(err);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(nullptr, copy->getParent());
    EXPECT_EQ(original->getOperatorName(), copy->getOperatorName());
    EXPECT_NE(original->getLeftChild(), copy->getLeftChild());
    EXPECT_EQ(copy, copy->getLeftChild()->getParent());
    EXPECT_EQ(copy, copy->getRightChild()->getParent());
    EXPECT_EQ(original, original->getLeftChild()->getParent());
    delete original;
    // The copy still evaluates after the original is gone.
    EXPECT_NE(0.0, copy->getValue(err));
    EXPECT_EQ(nullptr, err);
    delete copy;
  }
}

TEST(ArithBinary, DeepCopyFailures) {
  // The sum stops at a failing left copy and returns NULL; the others copy
  // the right operand all the same and return a node.
  for (Op op : allOps) {
    FakeLeaves f;
    FakeNode* a = f.make("a");
    a->failCopy = true;
    std::unique_ptr<qelArithNode> n(build(op, a, f.make("b")));
    qelError* err = nullptr;
    std::unique_ptr<qelArithNode> copy(n->getDeepCopy(err));
    EXPECT_EQ("Error: a failed", takeError(err));
    if (op == PLUS) {
      EXPECT_EQ(nullptr, copy.get());
      EXPECT_EQ((Calls{"a.copy"}), f.calls());
    } else {
      ASSERT_NE(nullptr, copy.get());
      EXPECT_EQ(nullptr, copy->getLeftChild());
      EXPECT_NE(nullptr, copy->getRightChild());
    }
  }
  // A NULL copy without error is an error of the sum; a failing right
  // copy releases the left copy already made.
  FakeLeaves f;
  FakeNode* b = f.make("b");
  b->nullCopy = true;
  std::unique_ptr<qelArithNode> sum(build(PLUS, f.make("a"), b));
  qelError* err = nullptr;
  EXPECT_EQ(nullptr, sum->getDeepCopy(err));
  EXPECT_EQ(nullPointerText, takeError(err));
  // Absent operands are copied as absent, without error.
  std::unique_ptr<qelArithNode> empty(makeNode(PLUS, nullptr, nullptr));
  std::unique_ptr<qelArithNode> emptyCopy(empty->getDeepCopy(err));
  ASSERT_NE(nullptr, emptyCopy.get());
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(nullptr, emptyCopy->getLeftChild());
}

// Value and derivative of each operator on operand values, against the
// closed forms.
TEST(ArithBinary, ValuesAndDerivatives) {
  struct Case {
    Op op;
    double l, r, dl, dr, value, derivative;
  };
  const double log2 = std::log(2.0);
  const Case cases[] = {
      {PLUS, 2, 3, 1, 4, 5, 5},
      {MINUS, 2, 3, 1, 4, -1, -3},
      {MINUS, 3, 2, 4, 1, 1, 3},
      {MULT, 3, 4, 1, 0, 12, 4},
      {MULT, 3, 4, 2, 5, 12, 2 * 4 + 5 * 3},
      {DIVIDE, 6, 3, 1, 2, 2, (3 * 1 - 2 * 6) / 9.0},
      {DIVIDE, 0, 5, 1, 2, 0, (5 * 1 - 0.0) / 25.0},
      {POWER, 2, 3, 1, 0, 8, 12},
      {POWER, 2, 3, 0, 1, 8, 8 * log2},
      {POWER, 2, 3, 1, 1, 8, 12 + 8 * log2},
      {POWER, 3, 0.5, 1, 0, std::sqrt(3.0), 0.5 / std::sqrt(3.0)},
      {POWER, -2, 2, 1, 0, 4, -4},
      {POWER, -2, 3, 0, 0, -8, 0},
      {POWER, 4, 0.5, 0, 0, 2, 0},
      {POWER, 2, -1, 0, 0, 0.5, 0},
      // The derivative does not divide by the base.
      {POWER, 0, 2, 1, 0, 0, 0},
      {POWER, 0, 2, 0, 1, 0, 0},
      {POWER, 0, 1, 5, 0, 0, 5},
      {POWER, 0, 3, 1, 7, 0, 0},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        build(c.op, f.make("a", c.l, c.dl), f.make("b", c.r, c.dr)));
    qelError* err = nullptr;
    EXPECT_DOUBLE_EQ(c.value, n->getValue(err)) << n->getOperatorName() << c.l;
    EXPECT_DOUBLE_EQ(c.derivative, n->getDerivative(0, err))
        << n->getOperatorName() << " " << c.l << " " << c.r;
    EXPECT_EQ(nullptr, err) << takeError(err);
  }
}

TEST(ArithBinary, NonFiniteResultsAreNumericalFailures) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { Op op; double l, r; const char* text; };
  const Case cases[] = {
      {MINUS, inf, inf, "Error: Try to compute inf - inf"},
      {PLUS, inf, -inf, "Error: Try to compute inf + -inf"},
      {PLUS, nan, 1, "Error: Try to compute nan + 1"},
      {PLUS, qelMaxReal, qelMaxReal,
       "Error: Try to compute 1.79769e+308 + 1.79769e+308"},
      {MINUS, -qelMaxReal, qelMaxReal,
       "Error: Try to compute -1.79769e+308 - 1.79769e+308"},
      {MULT, 0, inf, "Error: Try to compute 0 * inf"},
      {MULT, 1e200, -1e200, "Error: Try to compute 1e+200 * -1e+200"},
      {DIVIDE, nan, 2, "Error: Try to compute nan / 2"},
      {DIVIDE, 1, nan, "Error: Try to compute 1 / nan"},
      {DIVIDE, 1e300, 1e-300, "Error: Try to compute 1e+300 / 1e-300"},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    WarningCapture w;
    std::unique_ptr<qelArithNode> n(
        build(c.op, f.make("a", c.l), f.make("b", c.r)));
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err));
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ(c.text, takeError(err));
    EXPECT_EQ(1u, w.messages.size());
  }
  // A finite result of an infinite operand is no failure.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> q(build(DIVIDE, f.make("a", 1), f.make("b", inf)));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, q->getValue(err));
  EXPECT_EQ(nullptr, err);
  // Derivatives that overflow.
  struct DerivativeCase { Op op; double l, r, dl, dr; };
  const DerivativeCase derivatives[] = {
      {PLUS, 1, 1, qelMaxReal, qelMaxReal},
      {MINUS, 1, 1, qelMaxReal, -qelMaxReal},
      {MULT, 1e300, 1e300, 1e10, 0},
      {DIVIDE, 1, 1e-200, 0, 1},
  };
  for (const DerivativeCase& c : derivatives) {
    FakeLeaves g;
    std::unique_ptr<qelArithNode> n(build(c.op, g.make("a", c.l, c.dl),
                                          g.make("b", c.r, c.dr)));
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << c.op;
    EXPECT_EQ(0u, takeError(err).find("Error: Try to compute the derivative of"));
  }
}

// Which operand calls each operation makes when an operand fails, and how
// many warnings the node adds.
TEST(ArithBinary, OperandFailureOrder) {
  struct Case {
    Op op;
    bool derivative;
    const char* failing;  // "a.value", "b.value", "a.derivative", ...
    Calls expectedCalls;
  };
  const Case cases[] = {
      {PLUS, false, "a.value", {"a.value"}},
      {PLUS, false, "b.value", {"a.value", "b.value"}},
      {MINUS, false, "a.value", {"a.value", "b.value"}},
      {PLUS, true, "a.derivative", {"a.derivative", "b.derivative"}},
      {MINUS, true, "a.derivative", {"a.derivative", "b.derivative"}},
      {MULT, false, "a.value", {"a.value"}},
      {MULT, true, "b.value", {"a.value", "b.value"}},
      {MULT, true, "a.derivative", {"a.value", "b.value", "a.derivative"}},
      {DIVIDE, true, "a.value", {"a.value"}},
      {DIVIDE, true, "b.derivative",
       {"a.value", "b.value", "a.derivative", "b.derivative"}},
      {POWER, false, "a.value", {"a.value"}},
      {POWER, true, "b.value", {"a.value", "b.value"}},
      {POWER, true, "a.derivative", {"a.value", "b.value", "a.derivative"}},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    FakeNode* a = f.make("a", 2.0, 1.0);
    FakeNode* b = f.make("b", 3.0, 1.0);
    std::string failing = c.failing;
    FakeNode* culprit = failing[0] == 'a' ? a : b;
    if (failing.find("value") != std::string::npos) culprit->failValue = true;
    else culprit->failDerivative = true;
    std::unique_ptr<qelArithNode> n(build(c.op, a, b));
    WarningCapture w;
    qelError* err = nullptr;
    qelReal result = c.derivative ? n->getDerivative(0, err) : n->getValue(err);
    EXPECT_EQ(0.0, result);
    EXPECT_EQ(std::string("Error: ") + culprit->name + " failed",
              takeError(err));
    EXPECT_EQ(c.expectedCalls, f.calls()) << n->getOperatorName() << failing;
    EXPECT_EQ(1u, w.messages.size()) << n->getOperatorName() << failing;
  }
}

// Minus and the comparisons ask both operands, left first, before they
// test the error, max and min both, right first: where both fail, the
// first one's error is the node's and the other one's is released, never
// written over the first one's, which would then have no owner. A variable
// that no row has fails whatever err holds already.
TEST(ArithBinary, BothOperandsFailingKeepTheFirstOnesError) {
  const char* const ops[] = {"-", "<", "==", "max", "min"};
  for (const char* op : ops) {
    auto unknown = [](const char* name) {
      qelArithVariable* v = new qelArithVariable(nullptr);
      v->setName(name);
      return v;
    };
    qelArithVariable* a = unknown("NOT_A_COLUMN");
    qelArithVariable* b = unknown("NOR_THIS_ONE");
    const std::string o = op;
    qelArithNode* node = nullptr;
    if (o == "-") node = new qelArithBinaryMinus(nullptr, a, b);
    if (o == "<") node = new qelArithLess(nullptr, a, b);
    if (o == "==") node = new qelArithEqual(nullptr, a, b);
    if (o == "max") node = new qelArithMax(nullptr, a, b);
    if (o == "min") node = new qelArithMin(nullptr, a, b);
    a->setParent(node);
    b->setParent(node);
    std::unique_ptr<qelArithNode> n(node);
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err)) << op;
    const bool rightFirst = (o == "max" || o == "min");
    EXPECT_EQ(std::string("Error: Unknown variable ") +
                  (rightFirst ? "NOR_THIS_ONE" : "NOT_A_COLUMN"),
              takeError(err))
        << op;
  }
}

TEST(ArithBinary, MissingOperandEvaluatesNothing) {
  for (Op op : allOps) {
    for (int side = 0; side < 3; ++side) {
      FakeLeaves f;
      qelArithNode* l = side == 1 ? nullptr : f.make("a", 1.0);
      qelArithNode* r = side == 0 ? nullptr : f.make("b", 1.0);
      if (side == 2) {
        delete l;
        l = nullptr;
        delete r;
        r = nullptr;
      }
      std::unique_ptr<qelArithNode> n(build(op, l, r));
      WarningCapture w;
      qelError* err = nullptr;
      EXPECT_EQ(0.0, n->getValue(err));
      EXPECT_EQ(nullPointerText, takeError(err));
      EXPECT_EQ(0.0, n->getDerivative(0, err));
      EXPECT_EQ(nullPointerText, takeError(err));
      EXPECT_TRUE(f.calls().empty());
      // The power adds its information text, whose own infix text fails
      // and reports once more.
      EXPECT_EQ(op == POWER ? 6u : 2u, w.messages.size());
    }
  }
}

TEST(ArithBinary, QuotientZeroNumeratorAndDenominator) {
  const double negZero = -0.0;
  // Zero numerator: 0 at once, the denominator is not evaluated.
  for (double numerator : {0.0, negZero}) {
    FakeLeaves f;
    FakeNode* b = f.make("b", 0.0);
    b->failValue = true;
    std::unique_ptr<qelArithNode> n(build(DIVIDE, f.make("a", numerator), b));
    WarningCapture w;
    qelError* err = nullptr;
    qelReal v = n->getValue(err);
    EXPECT_EQ(0.0, v);
    EXPECT_FALSE(std::signbit(v));
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ((Calls{"a.value"}), f.calls());
    EXPECT_TRUE(w.messages.empty());
  }
  // Zero denominator: a numerical failure, in the value and the derivative.
  for (double denominator : {0.0, negZero}) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        build(DIVIDE, f.make("a", 5.0, 1.0), f.make("b", denominator, 1.0)));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err));
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ("Error: Divide by zero error", takeError(err));
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ("Error: Divide by zero error", takeError(err));
    EXPECT_EQ(2u, w.messages.size());
    // Each operand is evaluated once per value.
    EXPECT_EQ((Calls{"a.value", "b.value", "a.value", "b.value",
                     "a.derivative", "b.derivative"}),
              f.calls());
  }
  // 0 / 0: the value is 0; so is the derivative where neither operand
  // moves, but not where one does.
  FakeLeaves f;
  FakeNode* b = f.make("b");
  std::unique_ptr<qelArithNode> n(build(DIVIDE, f.make("a"), b));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, n->getValue(err));
  EXPECT_EQ(0.0, n->getDerivative(0, err));
  EXPECT_EQ(nullptr, err);
  b->derivative = 1.0;
  n->getDerivative(0, err);
  EXPECT_EQ("Error: Divide by zero error", takeError(err));
}

TEST(ArithBinary, QuotientKeepsTheDenominatorsOwnError) {
  // A failing denominator that yields 0 is reported as what it is, not as
  // a numerical division by zero.
  FakeLeaves f;
  FakeNode* b = f.make("b", 0.0);
  b->failValue = true;
  std::unique_ptr<qelArithNode> n(build(DIVIDE, f.make("a", 5.0), b));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, n->getValue(err));
  EXPECT_EQ(nullptr, dynamic_cast<qelErrNumerical*>(err));
  EXPECT_EQ("Error: b failed", takeError(err));
  // A failing numerator with a non-zero value is reported after the
  // denominator's evaluation.
  FakeLeaves g;
  FakeNode* a = g.make("a", 4.0);
  a->failValue = true;
  std::unique_ptr<qelArithNode> m(build(DIVIDE, a, g.make("b", 2.0)));
  EXPECT_EQ(0.0, m->getValue(err));
  EXPECT_EQ("Error: a failed", takeError(err));
  EXPECT_EQ((Calls{"a.value", "b.value"}), g.calls());
}

TEST(ArithBinary, PowerValueEdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A zero base gives 0 without evaluating the exponent.
  for (double base : {0.0, -0.0}) {
    FakeLeaves f;
    FakeNode* b = f.make("b", -1.0);
    b->failValue = true;
    std::unique_ptr<qelArithNode> n(build(POWER, f.make("a", base), b));
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err));
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ((Calls{"a.value"}), f.calls());
  }
  struct Case { double l, r, value; };
  const Case finite[] = {{nan, 0, 1}, {inf, -1, 0}, {10, -400, 0}};
  for (const Case& c : finite) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        build(POWER, f.make("a", c.l), f.make("b", c.r)));
    qelError* err = nullptr;
    EXPECT_EQ(c.value, n->getValue(err));
    EXPECT_EQ(nullptr, err);
  }
}

TEST(ArithBinary, PowerValueNumericalProblem) {
  struct Case { double l, r; const char* values; };
  const Case cases[] = {{-8, 1.0 / 3.0, "-8^0.333333"},
                        {10, 400, "10^400"},
                        {std::numeric_limits<double>::infinity(), 2, "inf^2"}};
  for (const Case& c : cases) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        build(POWER, f.make("x", c.l), f.make("y", c.r)));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err));
    ASSERT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    std::string text = takeError(err);
    // The literal listing of the fake leaves comes first, then the values
    // and the place of the node.
    std::string tail = std::string("Numerical problem in evaluating ") +
                       c.values + " within [ x   ^  y  ]";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
    EXPECT_EQ(0u, text.find("Error: \n"));
    EXPECT_EQ(1u, w.messages.size());
  }
}

TEST(ArithBinary, PowerDerivativeNumericalProblem) {
  struct Case { double l, r, dl, dr; };
  const Case cases[] = {
      {-2, 2, 0, 1},   // log of a negative base
      {0, 0.5, 1, 0},  // infinite slope of the root at 0
      {1e200, 2, 1e200, 0},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        build(POWER, f.make("a", c.l, c.dl), f.make("b", c.r, c.dr)));
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    ASSERT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ("Error: Numerical problem in evaluating [ a   ^  b  ]",
              takeError(err));
  }
  // Both derivatives zero: 0 whatever the power.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(
      build(POWER, f.make("a", 10.0), f.make("b", 400.0)));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, n->getDerivative(0, err));
  EXPECT_EQ(nullptr, err);
}
