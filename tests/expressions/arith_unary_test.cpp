// Unary function nodes: frame, values, derivatives and failure paths.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "qelArithAbs.h"
#include "qelArithExp.h"
#include "qelArithInt.h"
#include "qelArithLog.h"
#include "qelArithSqrt.h"
#include "qelArithUnaryMinus.h"
#include "qelErrNumerical.h"
#include "qelErrNullPointer.h"

using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::WarningCapture;
using arithtest::takeError;
using Calls = std::vector<std::string>;

namespace {

const std::string nullPointerText = "Error: Pointer to qelArithNode is NULL. ";
const double inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

enum Fn { EXP, LOG, SQRT, NEG, ABS, INT };
// The order matters: the frame test pairs these entries by index with its table of operator names.
const Fn allFns[] = {EXP, LOG, SQRT, NEG, ABS, INT};

// Builds the node for fn over child and links the child back to it. A null child is allowed and
// gives a node without operand, which the copy and missing operand tests rely on.
qelArithNode* build(Fn fn, qelArithNode* child) {
  qelArithNode* n = nullptr;
  switch (fn) {
    case EXP: n = new qelArithExp(nullptr, child); break;
    case LOG: n = new qelArithLog(nullptr, child); break;
    case SQRT: n = new qelArithSqrt(nullptr, child); break;
    case NEG: n = new qelArithUnaryMinus(nullptr, child); break;
    case ABS: n = new qelArithAbs(nullptr, child); break;
    case INT: n = new qelArithInt(nullptr, child); break;
  }
  if (child) child->setParent(n);
  return n;
}

// Value of fn over a leaf of value x; err must stay empty.
double valueOf(Fn fn, double x) {
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(build(fn, f.make("x", x)));
  qelError* err = nullptr;
  double v = n->getValue(err);
  // The streamed takeError runs only when the expectation fails; it then prints the error and
  // releases it.
  EXPECT_EQ(nullptr, err) << takeError(err);
  return v;
}

double derivativeOf(Fn fn, double x, double dx) {
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(build(fn, f.make("x", x, dx)));
  qelError* err = nullptr;
  // The id 3 is arbitrary: the fake leaf ignores it and answers dx for every parameter.
  double d = n->getDerivative(3, err);
  EXPECT_EQ(nullptr, err) << takeError(err);
  return d;
}

bool sameDouble(double a, double b) {
  // NaN never equals itself, so two NaNs are matched here first. Plain equality would also accept
  // 0.0 for -0.0, hence the sign check below: INT of -0.5 has to give -0.0, not 0.0.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

TEST(ArithUnary, FrameKindsNamesTextsAndCopies) {
  const char* names[] = {"exp", "log", "sqrt", "-", "abs", "int"};
  for (int i = 0; i < 6; ++i) {
    FakeLeaves f;
    // A parent is set on the original so that the null parent expected of the copy means
    // something. It is declared before n and so outlives it.
    FakeNode top("top", f.log);
    std::unique_ptr<qelArithNode> n(build(allFns[i], f.make("x", 2.0)));
    n->setParent(&top);
    EXPECT_EQ(qelArithNode::UNARY_OP, n->getOperatorType());
    EXPECT_EQ(names[i], n->getOperatorName());
    EXPECT_EQ(nullptr, n->getRightChild());
    qelError* err = nullptr;
    EXPECT_EQ(std::string(names[i]) + "(x )", n->getExpression(err));

    std::unique_ptr<qelArithNode> copy(n->getDeepCopy(err));
    ASSERT_NE(nullptr, copy.get());
    EXPECT_EQ(names[i], copy->getOperatorName());
    EXPECT_EQ(nullptr, copy->getParent());
    EXPECT_EQ(nullptr, copy->getRightChild());
    EXPECT_NE(n->getLeftChild(), copy->getLeftChild());
    EXPECT_EQ(copy.get(), copy->getLeftChild()->getParent());
    EXPECT_EQ(n.get(), n->getLeftChild()->getParent());
    // The original goes first, so the copy is evaluated without it; a copy that still pointed into
    // the old tree would read freed memory here.
    n.reset();
    EXPECT_TRUE(sameDouble(valueOf(allFns[i], 2.0), copy->getValue(err)));

    // No operand: the copy has none either, without error or message.
    WarningCapture w;
    std::unique_ptr<qelArithNode> empty(build(allFns[i], nullptr));
    std::unique_ptr<qelArithNode> emptyCopy(empty->getDeepCopy(err));
    EXPECT_EQ(nullptr, emptyCopy->getLeftChild());
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ("", empty->getExpression(err));
    EXPECT_EQ(nullPointerText, takeError(err));
    // The single message belongs to getExpression, which also shows that the copy before it was
    // silent.
    EXPECT_EQ(1u, w.messages.size());
  }
  // Unary nodes nest without blanks of their own.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(build(LOG, build(SQRT, f.make("x"))));
  qelError* err = nullptr;
  EXPECT_EQ("log(sqrt(x ))", n->getExpression(err));
}

TEST(ArithUnary, Values) {
  // Signed zeros count in this table: SQRT of -0.0 must give 0.0, although std::sqrt would keep
  // the sign. INT rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and it must
  // hold for values beyond the int range such as 3.0e9. EXP of -800 underflows to 0 without being
  // an error.
  struct Case { Fn fn; double x, value; };
  const Case cases[] = {
      {EXP, 0, 1}, {EXP, 709, std::exp(709.0)}, {EXP, -800, 0}, {EXP, -inf, 0},
      {LOG, 1, 0}, {LOG, 1e-300, std::log(1e-300)},
      {SQRT, 4, 2}, {SQRT, 0, 0}, {SQRT, -0.0, 0},
      {NEG, 2.5, -2.5}, {NEG, 0.0, -0.0}, {NEG, -0.0, 0.0}, {NEG, inf, -inf},
      {NEG, NaN, NaN},
      {ABS, 2.5, 2.5}, {ABS, -2.5, 2.5}, {ABS, 0.0, 0.0}, {ABS, -0.0, -0.0},
      {ABS, -inf, inf}, {ABS, NaN, NaN},
      {INT, 2.5, 2}, {INT, 3.5, 4}, {INT, -2.5, -2}, {INT, 0.5, 0},
      {INT, -0.5, -0.0}, {INT, 2.7, 3}, {INT, -2.7, -3}, {INT, 7, 7},
      {INT, 3.0e9, 3.0e9}, {INT, 1.0e300, 1.0e300},
      {INT, 9007199254740994.0, 9007199254740994.0}, {INT, inf, inf},
      {INT, -inf, -inf}, {INT, NaN, NaN},
  };
  for (const Case& c : cases) {
    WarningCapture w;
    // The function prints as its enum number, so a failure of "3 of 2.5" means NEG. The second
    // valueOf is evaluated only for that message.
    EXPECT_TRUE(sameDouble(c.value, valueOf(c.fn, c.x)))
        << c.fn << " of " << c.x << " gives " << valueOf(c.fn, c.x);
    EXPECT_TRUE(w.messages.empty());
  }
}

TEST(ArithUnary, Derivatives) {
  // Each row follows the chain rule, with dx as the derivative the leaf answers. LOG at 2 with dx
  // 3 gives 3 / 2 = 1.5, and SQRT at 4 with dx 1 gives 1 / (2 * 2) = 0.25. At 0 ABS takes the
  // slope of its positive side, so dx 2 stays 2.
  struct Case { Fn fn; double x, dx, derivative; };
  const Case cases[] = {
      {EXP, 0, 2, 2}, {EXP, 1, 3, 3 * std::exp(1.0)}, {EXP, -inf, 1, 0},
      // An operand that does not move gives 0 whatever its value, also
      // where the function has no finite derivative or no value.
      {EXP, 800, 0, 0}, {EXP, NaN, 0, 0},
      {LOG, 2, 3, 1.5}, {LOG, 0, 0, 0}, {LOG, -1, 0, 0},
      {SQRT, 4, 1, 0.25}, {SQRT, 0, 0, 0}, {SQRT, -1, 0, 0},
      {NEG, 1, 2.5, -2.5}, {NEG, 1, 0.0, -0.0},
      {ABS, 3, 2, 2}, {ABS, -3, 2, -2}, {ABS, 0, 2, 2},
      // Rounding is flat between its jumps.
      {INT, 2.3, 5, 0}, {INT, -1.7, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameDouble(c.derivative, derivativeOf(c.fn, c.x, c.dx)))
        << c.fn << " at " << c.x << " gives " << derivativeOf(c.fn, c.x, c.dx);
  }
}

TEST(ArithUnary, NonFiniteResultsAreNumericalFailures) {
  // The flag derivative selects which of the two calls must fail. A finite function value is not
  // enough for the derivative: exp(709) is about 8.2e307, but times 3 it exceeds the largest
  // double, and -3 overflows the other way. Likewise 1 / 1e-320 overflows; that subnormal number
  // has few significant bits left, which is why the text shows 9.99989e-321.
  struct Case { Fn fn; double x, dx; bool derivative; const char* text; };
  const Case cases[] = {
      {EXP, qelLogMaxReal::the(), 0, false, "Try to compute exp(709.783)"},
      {EXP, 1000, 0, false, "Try to compute exp(1000)"},
      {EXP, inf, 0, false, "Try to compute exp(inf)"},
      {EXP, NaN, 0, false, "Try to compute exp(nan)"},
      {EXP, 800, 1, true, "Try to compute exp(800)"},
      {EXP, 709, 3, true, "Try to compute exp(709)"},
      {EXP, 709, -3, true, "Try to compute exp(709)"},
      {EXP, 1, NaN, true, "Try to compute exp(1)"},
      {LOG, 0, 0, false, "Try to compute log(0)"},
      {LOG, -1, 0, false, "Try to compute log(-1)"},
      {LOG, inf, 0, false, "Try to compute log(inf)"},
      {LOG, NaN, 0, false, "Try to compute log(nan)"},
      {LOG, 0, 1, true, "Try to compute the derivative of log(0)"},
      {LOG, 1e-320, 1, true, "Try to compute the derivative of log(9.99989e-321)"},
      {SQRT, -1, 0, false, "Try to compute sqrt(-1)"},
      {SQRT, inf, 0, false, "Try to compute sqrt(inf)"},
      {SQRT, 0, 1, true, "Try to compute the derivative of sqrt(0)"},
      {SQRT, -4, 1, true, "Try to compute the derivative of sqrt(-4)"},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(build(c.fn, f.make("x", c.x, c.dx)));
    WarningCapture w;
    qelError* err = nullptr;
    qelReal r = c.derivative ? n->getDerivative(0, err) : n->getValue(err);
    EXPECT_EQ(0.0, r);
    // The cast of a null err is null as well, so a missing error fails here too. The type has to
    // be checked before takeError deletes the object.
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    EXPECT_EQ(std::string("Error: ") + c.text, takeError(err));
    EXPECT_EQ(1u, w.messages.size());
  }
}

TEST(ArithUnary, FailingOperand) {
  // The value comes first; a failing value skips the derivative.
  for (Fn fn : {EXP, LOG, SQRT, ABS}) {
    FakeLeaves f;
    // Value and derivative are both nonzero, so the 0.0 expected below cannot come from the leaf's
    // own answers.
    FakeNode* x = f.make("x", 1.0, 1.0);
    x->failValue = true;
    std::unique_ptr<qelArithNode> n(build(fn, x));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    EXPECT_EQ("Error: x failed", takeError(err));
    // The log keeps growing over the whole test, so it is compared before the second call adds to
    // it.
    EXPECT_EQ((Calls{"x.value"}), f.calls());
    EXPECT_EQ(1u, w.messages.size());
    // The same node is asked again, now with a good value and a failing derivative. takeError has
    // set err back to null, without which the leaf would not record its new failure.
    x->failValue = false;
    x->failDerivative = true;
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    EXPECT_EQ("Error: x failed", takeError(err));
    // The capture spans both calls, so this is one warning for each failure.
    EXPECT_EQ(2u, w.messages.size());
  }
  for (Fn fn : allFns) {
    FakeLeaves f;
    FakeNode* x = f.make("x", 1.0, 1.0);
    x->failValue = true;
    x->failDerivative = true;
    std::unique_ptr<qelArithNode> n(build(fn, x));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ(0.0, n->getValue(err));
    EXPECT_EQ("Error: x failed", takeError(err));
    EXPECT_EQ(1u, w.messages.size());
  }
  // The negation asks only for the derivative.
  FakeLeaves f;
  FakeNode* x = f.make("x", 1.0, 1.0);
  x->failDerivative = true;
  std::unique_ptr<qelArithNode> n(build(NEG, x));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, n->getDerivative(0, err));
  EXPECT_EQ("Error: x failed", takeError(err));
  // The log holds no "x.value", so the operand's value was not needed for the derivative of a
  // negation.
  EXPECT_EQ((Calls{"x.derivative"}), f.calls());
}

TEST(ArithUnary, MissingOperand) {
  for (Fn fn : allFns) {
    std::unique_ptr<qelArithNode> n(build(fn, nullptr));
    WarningCapture w;
    qelError* err = nullptr;
    // The comparison with 0.0 also accepts -0.0, so the sign of the fallback result is left open,
    // unlike in the value table.
    EXPECT_EQ(0.0, n->getValue(err));
    EXPECT_NE(nullptr, dynamic_cast<qelErrNullPointer*>(err));
    EXPECT_EQ(nullPointerText, takeError(err));
    EXPECT_EQ(0.0, n->getDerivative(0, err));
    EXPECT_EQ(nullPointerText, takeError(err));
    EXPECT_EQ("", n->getCppCode(err));
    EXPECT_EQ(nullPointerText, takeError(err));
    EXPECT_EQ("", n->getCppDerivativeCode(0, err));
    EXPECT_EQ(nullPointerText, takeError(err));
    // One message for each of the four failed calls; err is emptied after each, so every call
    // starts without a pending error.
    EXPECT_EQ(4u, w.messages.size());
  }
}
