// C++ value and derivative texts that the arithmetic nodes write for the
// generated estimator.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "qelArithAbs.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithDivide.h"
#include "qelArithExp.h"
#include "qelArithInt.h"
#include "qelArithLog.h"
#include "qelArithMult.h"
#include "qelArithPower.h"
#include "qelArithSqrt.h"
#include "qelArithUnaryMinus.h"

using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::WarningCapture;
using arithtest::takeError;
using Calls = std::vector<std::string>;

namespace {

// Checks the exact C++ source text that arithmetic nodes return for their value and their
// derivative; nothing is compiled here. Scripted leaves answer with fixed strings, so an expected
// text such as "(A) + (B)" shows what the parent node itself adds. The helpers build one node over
// such leaves, ask it for a text and expect err to stay null. The failure tests build their nodes
// directly, because they expect an error. The leaves also log the questions put to them, which
// lets the tests fix the order of those questions and what is skipped after a failure.
const std::string nullPointerText = "Error: Pointer to qelArithNode is NULL. ";

// What a scripted operand answers.
struct Leaf {
  std::string code;
  std::string dcode;
  // Set independently of dcode: a leaf that answers "dA" but is flagged zero shows whether a node
  // goes by the flag or by the text.
  bool zero;
};

// A character other than the four listed falls to the default and gives a power node, so a
// mistyped operator in a table shows up as a wrong text and not as an error. The right operand may
// be null, which the missing-operand test relies on.
qelArithNode* makeBinary(char op, qelArithNode* l, qelArithNode* r) {
  switch (op) {
    case '+': return new qelArithBinaryPlus(nullptr, l, r);
    case '-': return new qelArithBinaryMinus(nullptr, l, r);
    case '*': return new qelArithMult(nullptr, l, r);
    case '/': return new qelArithDivide(nullptr, l, r);
    default: return new qelArithPower(nullptr, l, r);
  }
}

// As in makeBinary, the last line is the fallback: "int" is not compared, and an unknown name also
// gives the rounding node.
qelArithNode* makeUnary(const std::string& fn, qelArithNode* c) {
  if (fn == "exp") return new qelArithExp(nullptr, c);
  if (fn == "log") return new qelArithLog(nullptr, c);
  if (fn == "sqrt") return new qelArithSqrt(nullptr, c);
  if (fn == "-") return new qelArithUnaryMinus(nullptr, c);
  if (fn == "abs") return new qelArithAbs(nullptr, c);
  return new qelArithInt(nullptr, c);
}

// The name becomes the prefix of the log entries ("a.code") and of the scripted error ("a
// failed"). The leaf is returned as a FakeNode so that a test can still set its failure flags
// before handing it to a parent.
FakeNode* leaf(FakeLeaves& f, const std::string& name, const Leaf& s) {
  FakeNode* n = f.make(name);
  n->code = s.code;
  n->derivativeCode = s.dcode;
  n->structurallyZero = s.zero ? qelTRUE : qelFALSE;
  return n;
}

// The leaves get an empty derivative text and a false zero flag, because only value texts are
// asked for here.
std::string binaryCode(char op, const std::string& a, const std::string& b) {
  // Declared before the node and therefore destroyed after it, so the source of the leaves
  // outlives the tree that uses them.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(makeBinary(
      op, leaf(f, "a", {a, "", false}), leaf(f, "b", {b, "", false})));
  qelError* err = nullptr;
  std::string text = n->getCppCode(err);
  // The streamed takeError runs only when the expectation fails, so it is not reached with a null
  // err.
  EXPECT_EQ(nullptr, err) << takeError(err);
  return text;
}

// The expected texts hold no parameter index, so the 4 passed below is arbitrary; other tests pass
// 0.
std::string binaryDerivative(char op, const Leaf& a, const Leaf& b) {
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(
      makeBinary(op, leaf(f, "a", a), leaf(f, "b", b)));
  qelError* err = nullptr;
  std::string text = n->getCppDerivativeCode(4, err);
  EXPECT_EQ(nullptr, err) << takeError(err);
  return text;
}

std::string unaryDerivative(const std::string& fn, const Leaf& a) {
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(makeUnary(fn, leaf(f, "a", a)));
  qelError* err = nullptr;
  std::string text = n->getCppDerivativeCode(4, err);
  EXPECT_EQ(nullptr, err) << takeError(err);
  return text;
}

}  // namespace

TEST(ArithCppCode, BinaryValueTexts) {
  struct Case { char op; const char* a; const char* b; const char* text; };
  // The shortcuts compare text, not numbers: only the exact "0.0" collapses a product, while "0"
  // and " 0.0" are written out. The power has two shortcuts, a "0.0" base and a "1.0" exponent,
  // and a "0.0" base gives "0.0" even under a "0.0" exponent. Sum, difference and quotient have
  // none, so "0.0" stays visible in their texts.
  const Case cases[] = {
      {'+', "A", "B", "(A) + (B)"},   {'-', "A", "B", "(A) - (B)"},
      {'/', "A", "B", "qelQuotient(A,B)"},   {'*', "A", "B", "(A) * (B)"},
      {'^', "A", "B", "qelPow(A,B)"},
      {'*', "A", "0.0", "0.0"},       {'*', "0.0", "B", "0.0"},
      {'*', "A", "0", "(A) * (0)"},   {'*', "A", " 0.0", "(A) * ( 0.0)"},
      {'^', "A", "1.0", "A"},         {'^', "0.0", "B", "0.0"},
      {'^', "0.0", "0.0", "0.0"},     {'^', "0.0", "1.0", "0.0"},
      {'^', "A", "1", "qelPow(A,1)"},
      {'+', "0.0", "A", "(0.0) + (A)"}, {'-', "A", "0.0", "(A) - (0.0)"},
      {'/', "A", "0.0", "qelQuotient(A,0.0)"},
  };
  // Since binaryCode returns a std::string, the comparison is by content and includes blanks.
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, binaryCode(c.op, c.a, c.b)) << c.op << c.a << c.b;
  }
  // Nested: the sum's whole text stands in the product's parentheses.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(makeBinary(
      '*',
      makeBinary('+', leaf(f, "a", {"A", "", false}),
                 leaf(f, "b", {"B", "", false})),
      leaf(f, "c", {"C", "", false})));
  qelError* err = nullptr;
  EXPECT_EQ("((A) + (B)) * (C)", n->getCppCode(err));
}

TEST(ArithCppCode, BinaryValueTextFailures) {
  for (char op : {'+', '-', '*', '/', '^'}) {
    // A failing left text: the right operand is not asked.
    FakeLeaves f;
    FakeNode* a = leaf(f, "a", {"A", "", false});
    // With the left text failing, the log must hold "a.code" alone, and the node reports the error
    // once.
    a->failCode = true;
    std::unique_ptr<qelArithNode> n(
        makeBinary(op, a, leaf(f, "b", {"B", "", false})));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ("", n->getCppCode(err));
    EXPECT_EQ("Error: a failed", takeError(err));
    EXPECT_EQ((Calls{"a.code"}), f.calls());
    EXPECT_EQ(1u, w.messages.size());

    // The shortcut on a "0.0" left text waits for the right text.
    FakeLeaves g;
    FakeNode* b = leaf(g, "b", {"B", "", false});
    // For '*' and '^' a left "0.0" would settle the text by itself. Returning it before asking the
    // right operand would hide this error, so the result must be empty.
    b->failCode = true;
    std::unique_ptr<qelArithNode> m(
        makeBinary(op, leaf(g, "a", {"0.0", "", false}), b));
    EXPECT_EQ("", m->getCppCode(err));
    EXPECT_EQ("Error: b failed", takeError(err));

    // Missing operand: nothing is asked; the power adds its information.
    FakeLeaves h;
    // The operand is missing on the right while the left one is valid, so the empty log below
    // shows that the null check comes before the first question.
    std::unique_ptr<qelArithNode> k(
        makeBinary(op, leaf(h, "a", {"A", "", false}), nullptr));
    // This capture spans both the value text and the derivative text, so the totals checked at the
    // end are for the two calls together.
    WarningCapture w2;
    EXPECT_EQ("", k->getCppCode(err));
    EXPECT_EQ(nullPointerText, takeError(err));
    EXPECT_EQ("", k->getCppDerivativeCode(0, err));
    EXPECT_EQ(nullPointerText, takeError(err));
    EXPECT_TRUE(h.calls().empty());
    // The power's derivative text adds its information text, whose infix
    // text fails and reports once more.
    EXPECT_EQ(op == '^' ? 4u : 2u, w2.messages.size());
  }
}

TEST(ArithCppCode, BinaryDerivativeTexts) {
  const Leaf a{"A", "dA", false};
  const Leaf b{"B", "dB", false};
  // The flag says zero although the text is still "dA". If a node ignored the flag, "dA" would
  // appear in its result.
  const Leaf a0{"A", "dA", true};
  const Leaf b0{"B", "dB", true};
  struct Case { char op; Leaf l, r; const char* text; };
  // Sum and difference go by the flag alone: a "0.0" text with a false flag is kept, as in "( 0.0)
  // + ( dB)". With both flags false, the product also drops a term whose value or derivative text
  // is "0.0": (A, dA) times (B, "0.0") leaves "(dA) * (B)". The quotient keeps a "0.0" denominator
  // when neither flag is set, but gives "0.0" when that denominator's derivative is flagged zero.
  const Case cases[] = {
      {'+', a0, b0, "0.0"},
      {'+', a0, b, "dB"},
      {'+', a, b0, "dA"},
      {'+', a, b, "( dA) + ( dB)"},
      {'+', {"A", "0.0", false}, b, "( 0.0) + ( dB)"},
      {'-', a0, b0, "0.0"},
      {'-', a0, b, "- ( dB)"},
      {'-', a, b0, "dA"},
      {'-', a, b, "( dA) - ( dB)"},
      {'-', {"A", "0.0", false}, b, "( 0.0) - ( dB)"},
      {'*', a0, b0, "0.0"},
      {'*', a0, b, "(A) * (dB)"},
      {'*', {"0.0", "dA", true}, b, "(0.0) * (dB)"},
      {'*', a, b0, "(dA) * (B)"},
      {'*', a, {"0.0", "dB", true}, "0.0"},
      {'*', a, b, "(A) * (dB) + (dA) * (B)"},
      {'*', a, {"B", "0.0", false}, "(dA) * (B)"},
      {'*', {"A", "0.0", false}, {"B", "0.0", false}, "0.0"},
      {'*', {"0.0", "dA", false}, b, "(dA) * (B)"},
      {'/', a0, b0, "0.0"},
      {'/', a, b0, "qelQuotientDerivative(A,B,dA,0.0)"},
      {'/', a0, b, "qelQuotientDerivative(A,B,0.0,dB)"},
      {'/', {"0.0", "dA", true}, b, "0.0"},
      {'/', a, {"0.0", "dB", true}, "0.0"},
      {'/', a, b, "qelQuotientDerivative(A,B,dA,dB)"},
      {'/', a, {"0.0", "dB", false}, "qelQuotientDerivative(A,0.0,dA,dB)"},
      // The power's base term is c * b^(c-1) * b', without division by b.
      {'^', {"0.0", "dA", false}, b, "0.0"},
      {'^', a, b0, "qelPowBaseTerm(A,B,dA)"},
      {'^', a, {"0.0", "dB", true}, "0.0"},
      {'^', a0, b, "qelPowExponentTerm(A,B,dB)"},
      {'^', a, b, "qelPowBaseTerm(A,B,dA) + qelPowExponentTerm(A,B,dB)"},
      {'^', a, {"B", "0.0", false}, "qelPowBaseTerm(A,B,dA)"},
      {'^', a, {"1.0", "dB", true}, "qelPowBaseTerm(A,1.0,dA)"},
  };
  // The message prints both leaves in full, because many rows share an operator and differ only in
  // a flag or a "0.0".
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, binaryDerivative(c.op, c.l, c.r))
        << c.op << " " << c.l.code << "," << c.l.dcode << "," << c.l.zero
        << " " << c.r.code << "," << c.r.dcode << "," << c.r.zero;
  }
  // A denominator that is a sum stands whole as an argument.
  FakeLeaves f;
  // Both terms of the sum are flagged zero, so its derivative argument is "0.0". The commas of the
  // call already separate the arguments, so "(B) + (C)" needs no outer parentheses.
  std::unique_ptr<qelArithNode> q(makeBinary(
      '/', leaf(f, "a", a),
      makeBinary('+', leaf(f, "b", b0), leaf(f, "c", {"C", "dC", true}))));
  qelError* err = nullptr;
  EXPECT_EQ("qelQuotientDerivative(A,(B) + (C),dA,0.0)",
            q->getCppDerivativeCode(0, err));
}

TEST(ArithCppCode, BinaryDerivativeCallOrder) {
  const Leaf a{"A", "dA", false};
  const Leaf b{"B", "dB", false};
  // Value texts first, then derivative texts, then the zero questions. Comparing whole logs also
  // catches a question that is asked twice.
  const Calls all = {"a.code",   "b.code", "a.dcode",
                     "b.dcode",  "a.zero", "b.zero"};
  struct Case { char op; Leaf l; Calls calls; };
  // A power over a "0.0" base still collects its four texts, so errors in them surface, and only
  // then skips the zero questions. Sum and difference do not ask for value texts, as their
  // derivatives do not contain them.
  const Case cases[] = {
      {'*', a, all},
      {'/', a, all},
      {'^', a, all},
      {'^', {"0.0", "dA", false}, {"a.code", "b.code", "a.dcode", "b.dcode"}},
      {'-', a, {"a.dcode", "b.dcode", "a.zero", "b.zero"}},
      {'+', a, {"a.dcode", "b.dcode", "a.zero", "b.zero"}},
  };
  for (const Case& c : cases) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(
        makeBinary(c.op, leaf(f, "a", c.l), leaf(f, "b", b)));
    qelError* err = nullptr;
    // The text is discarded; only the log matters here.
    n->getCppDerivativeCode(0, err);
    EXPECT_EQ(c.calls, f.calls()) << c.op;
  }
}

TEST(ArithCppCode, BinaryDerivativeTextFailures) {
  // The product (like the quotient, difference and sum) goes on and hands
  // back a text with the error left in err, without a report of its own.
  for (char op : {'*', '/', '-', '+'}) {
    FakeLeaves f;
    FakeNode* a = leaf(f, "a", {"A", "dA", false});
    a->failCode = true;
    // Both flags are needed: sum and difference ask only for the derivative text, so failCode
    // alone would not make them fail.
    a->failDerivativeCode = true;
    std::unique_ptr<qelArithNode> n(
        makeBinary(op, a, leaf(f, "b", {"B", "dB", false})));
    WarningCapture w;
    qelError* err = nullptr;
    std::string text = n->getCppDerivativeCode(0, err);
    // A non-empty text is thus no sign of success for these four nodes; a caller has to look at
    // err.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ("Error: a failed", takeError(err));
    EXPECT_TRUE(w.messages.empty());
  }
  // The power stops at the first failing text, also after a "0.0" base.
  FakeLeaves f;
  FakeNode* b = leaf(f, "b", {"B", "dB", false});
  // The "0.0" base alone would give "0.0", so the empty result shows that the exponent's failure
  // takes precedence.
  b->failDerivativeCode = true;
  std::unique_ptr<qelArithNode> n(
      makeBinary('^', leaf(f, "a", {"0.0", "dA", false}), b));
  WarningCapture w;
  qelError* err = nullptr;
  EXPECT_EQ("", n->getCppDerivativeCode(0, err));
  EXPECT_EQ("Error: b failed", takeError(err));
  EXPECT_EQ(1u, w.messages.size());
}

TEST(ArithCppCode, UnaryTexts) {
  struct ValueCase { const char* fn; const char* text; };
  // The square root is written as a power with exponent 0.5, while its derivative below goes
  // through a helper of its own.
  const ValueCase values[] = {
      {"exp", "exp(T)"},  {"log", "log(T)"},   {"sqrt", "pow(T,0.5)"},
      {"-", "-(T)"},      {"abs", "qelAbs(T)"}, {"int", "rint(T)"},
  };
  for (const ValueCase& c : values) {
    FakeLeaves f;
    std::unique_ptr<qelArithNode> n(makeUnary(c.fn, leaf(f, "a", {"T", "", 0})));
    qelError* err = nullptr;
    EXPECT_EQ(c.text, n->getCppCode(err));
    EXPECT_EQ(nullptr, err);
  }
  // Nesting adds nothing.
  FakeLeaves f;
  std::unique_ptr<qelArithNode> n(
      makeUnary("abs", makeUnary("abs", leaf(f, "a", {"x", "", 0}))));
  // Shared by the single checks after the loops and tested once at the end, so it also covers the
  // rounding and double negation calls.
  qelError* err = nullptr;
  EXPECT_EQ("qelAbs(qelAbs(x))", n->getCppCode(err));

  struct DerivativeCase { const char* fn; Leaf a; const char* text; };
  // For the exponential a zero flag wins over the text: "1.0" gives "exp(T)" with a false flag but
  // "0.0" with a true one. Logarithm and square root keep their helper call even when the
  // operand's derivative is zero.
  const DerivativeCase derivatives[] = {
      {"exp", {"T", "0.0", false}, "0.0"},
      {"exp", {"T", "dT", true}, "0.0"},
      {"exp", {"T", "1.0", false}, "exp(T)"},
      {"exp", {"T", "1.0", true}, "0.0"},
      {"exp", {"T", "dT", false}, "qelExpDerivative(T,dT)"},
      {"log", {"T", "dT", false}, "qelLogDerivative(T,dT)"},
      {"log", {"T", "0.0", true}, "qelLogDerivative(T,0.0)"},
      {"sqrt", {"T", "dT", false}, "qelSqrtDerivative(T,dT)"},
      {"sqrt", {"T", "0.0", true}, "qelSqrtDerivative(T,0.0)"},
      {"-", {"T", "dT", false}, "- (dT )"},
      {"-", {"T", "dT", true}, "0.0"},
      {"abs", {"T", "dT", false}, "(qelSgn(T) * (dT))"},
      {"abs", {"T", "dT", true}, "0.0"},
      {"int", {"T", "dT", false}, "0.0"},
  };
  for (const DerivativeCase& c : derivatives) {
    EXPECT_EQ(c.text, unaryDerivative(c.fn, c.a)) << c.fn << " " << c.a.dcode;
  }
  // Rounding is flat: its derivative is zero by structure, whatever the
  // operand.
  FakeLeaves r;
  // The leaf itself is flagged as not zero, so the true answer comes from the rounding node; the
  // empty log confirms that it asks nothing.
  std::unique_ptr<qelArithNode> rounded(
      makeUnary("int", leaf(r, "a", {"T", "dT", false})));
  EXPECT_TRUE(rounded->isDerivativeStructurallyZero(0, err));
  EXPECT_TRUE(r.calls().empty());

  // Double negation.
  FakeLeaves g;
  // The inner derivative text "- (t )" is wrapped once more as "- (", text, " )", giving "- (- (t
  // ) )". In the value text the parentheses keep two minus signs from joining into a decrement.
  std::unique_ptr<qelArithNode> m(
      makeUnary("-", makeUnary("-", leaf(g, "a", {"x", "t", false}))));
  EXPECT_EQ("-(-(x))", m->getCppCode(err));
  EXPECT_EQ("- (- (t ) )", m->getCppDerivativeCode(0, err));
  EXPECT_EQ(nullptr, err);
}

TEST(ArithCppCode, UnaryTextFailures) {
  // A failing value text skips the derivative text.
  for (const char* fn : {"exp", "log", "sqrt", "abs"}) {
    FakeLeaves f;
    FakeNode* a = leaf(f, "a", {"T", "dT", false});
    a->failCode = true;
    std::unique_ptr<qelArithNode> n(makeUnary(fn, a));
    WarningCapture w;
    qelError* err = nullptr;
    EXPECT_EQ("", n->getCppDerivativeCode(0, err));
    EXPECT_EQ("Error: a failed", takeError(err));
    EXPECT_EQ((Calls{"a.code"}), f.calls());
    EXPECT_EQ(1u, w.messages.size());
  }
  // The negation's derivative text tests nothing and reports nothing.
  FakeLeaves f;
  FakeNode* a = leaf(f, "a", {"T", "", false});
  // The zero flag stays false, since a true one would give "0.0" and the failing text would not
  // show. The failure leaves nothing between the parentheses.
  a->failDerivativeCode = true;
  std::unique_ptr<qelArithNode> n(makeUnary("-", a));
  WarningCapture w;
  qelError* err = nullptr;
  EXPECT_EQ("- ( )", n->getCppDerivativeCode(0, err));
  EXPECT_EQ("Error: a failed", takeError(err));
  EXPECT_TRUE(w.messages.empty());
}
