// The chain node: a sum or a product of many operands in one node, whose
// value, derivative and texts are those of the binary operators grouped
// from the left, without a recursion along the chain.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "qelArithChain.h"
#include "qelErrNumerical.h"
#include "qelObservationData.h"
#include "qelRowConstantSubtrees.h"
#include "qelValueVariables.h"
#include "qelVariables.h"

using namespace arithtree;
using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::takeError;

namespace {

// The chain of `operands`, ops[k] joining operand k + 1.
qelArithChain* chain(const std::vector<qelArithNode*>& operands,
                     const std::string& ops) {
  qelArithChain* c = new qelArithChain(nullptr, operands[0], ops[0],
                                       operands[1]);
  for (std::size_t k = 2; k < operands.size(); ++k) {
    c->append(ops[k - 1], operands[k]);
  }
  return c;
}

// The same operands under binary operators grouped from the left.
qelArithNode* leftTree(const std::vector<qelArithNode*>& operands,
                       const std::string& ops) {
  qelArithNode* tree = operands[0];
  for (std::size_t k = 1; k < operands.size(); ++k) {
    const char op = ops[k - 1];
    tree = (op == '+')   ? add(tree, operands[k])
           : (op == '-') ? sub(tree, operands[k])
                         : mul(tree, operands[k]);
  }
  return tree;
}

// Parameters B0, B1, B2 and attributes X0, X1 published for the test.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelValueVariables::the()->setVariables(&beta);
    qelValueVariables::the()->setAttributes(&attributes);
  }
  void TearDown() override { qelValueVariables::the()->reset(); }
  void at(double b0, double b1, double b2, double x0, double x1) {
    beta[0] = b0;
    beta[1] = b1;
    beta[2] = b2;
    attributes[0].value = x0;
    attributes[1].value = x1;
  }
  qelVariables beta = qelVariables(3, 0.0);
  qelObservationData::qelAttributeBlock attributes =
      qelObservationData::qelAttributeBlock(2);
};

}  // namespace

TEST_F(ChainTest, ValuesAndDerivativesAgreeWithTheFormula) {
  typedef std::function<double(const double*, const double*)> Formula;
  struct Case {
    const char* what;
    std::function<qelArithNode*()> build;
    Formula value;
    std::vector<Formula> gradient;
  };
  const Case cases[] = {
      {"B0 * X0 + X1 - B1 + exp(B2) - 2",
       [] {
         return chain({mul(P(0), A(0)), A(1), P(1), ex(P(2)), C(2)}, "+-+-");
       },
       [](const double* b, const double* x) {
         return b[0] * x[0] + x[1] - b[1] + std::exp(b[2]) - 2;
       },
       {[](const double*, const double* x) { return x[0]; },
        [](const double*, const double*) { return -1.0; },
        [](const double* b, const double*) { return std::exp(b[2]); }}},
      {"B0 * X0 * (B1 + X1) * B2 * B0",
       [] { return chain({P(0), A(0), add(P(1), A(1)), P(2), P(0)}, "****"); },
       [](const double* b, const double* x) {
         return b[0] * x[0] * (b[1] + x[1]) * b[2] * b[0];
       },
       {[](const double* b, const double* x) {
          return 2 * b[0] * x[0] * (b[1] + x[1]) * b[2];
        },
        [](const double* b, const double* x) {
          return b[0] * x[0] * b[2] * b[0];
        },
        [](const double* b, const double* x) {
          return b[0] * x[0] * (b[1] + x[1]) * b[0];
        }}},
      {"B0 * log(X1) * X0",
       [] { return chain({P(0), lg(A(1)), A(0)}, "**"); },
       [](const double* b, const double* x) {
         return b[0] * std::log(x[1]) * x[0];
       },
       {[](const double*, const double* x) { return std::log(x[1]) * x[0]; },
        [](const double*, const double*) { return 0.0; },
        [](const double*, const double*) { return 0.0; }}},
  };
  const double points[][5] = {{0.5, -1.5, 0.25, 2.0, 3.0},
                              {-2.0, 0.75, -1.0, -0.5, 0.125}};
  // Also once the analysis of the formulas has told each chain which
  // operands move with each parameter.
  for (const Case& c : cases) {
    for (bool analysed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (analysed ? ", analysed" : ""));
      std::unique_ptr<qelArithNode> tree(c.build());
      if (analysed) {
        qelRowConstantSubtrees parts;
        parts.analyse({{tree.get(), 0}}, attributes.size());
      }
      for (const auto& p : points) {
        at(p[0], p[1], p[2], p[3], p[4]);
        qelError* err = nullptr;
        EXPECT_NEAR(c.value(p, p + 3), tree->getValue(err),
                    1e-12 * (1 + std::fabs(c.value(p, p + 3))));
        for (unsigned long k = 0; k < 3; ++k) {
          EXPECT_NEAR(c.gradient[k](p, p + 3), tree->getDerivative(k, err),
                      1e-12 * (1 + std::fabs(c.gradient[k](p, p + 3))))
              << "parameter " << k;
        }
        EXPECT_EQ(nullptr, err) << takeError(err);
      }
    }
  }
}

// Operands that do not move with a parameter are not differentiated for
// it: a, b, c, d, e, f record their calls (values that depend on the row
// only).
TEST_F(ChainTest, AnalysedChainsDifferentiateOnlyTheOperandsThatMove) {
  FakeLeaves leaves;
  auto row = [&leaves](const char* name, double value) {
    FakeNode* n = leaves.make(name, value, 100.0);
    n->kind = qelArithNode::CONSTANT_OP;
    return n;
  };
  // B0 a + B1 b + c - B0 d, and B0 e B1 f.
  std::unique_ptr<qelArithNode> terms(
      chain({mul(P(0), row("a", 2)), mul(P(1), row("b", 3)), row("c", 5),
             mul(P(0), row("d", 7))},
            "++-"));
  std::unique_ptr<qelArithNode> factors(
      chain({P(0), row("e", 11), P(1), row("f", 13)}, "***"));
  qelRowConstantSubtrees parts;
  parts.analyse({{terms.get(), 0}, {factors.get(), 0}}, attributes.size());
  at(0.5, -2.0, 0.0, 0, 0);
  const struct {
    qelArithNode* formula;
    unsigned long parameter;
    double derivative;
    std::vector<std::string> calls;
  } cases[] = {
      {terms.get(), 0, 2 - 7, {"a.value", "d.value"}},
      {terms.get(), 1, 3, {"b.value"}},
      {terms.get(), 2, 0, {}},
      {factors.get(), 0, 11 * -2.0 * 13, {"e.value", "f.value"}},
      {factors.get(), 1, 0.5 * 11 * 13, {"e.value", "f.value"}},
      {factors.get(), 2, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("parameter " + std::to_string(c.parameter));
    const std::size_t before = leaves.calls().size();
    qelError* err = nullptr;
    EXPECT_DOUBLE_EQ(c.derivative, c.formula->getDerivative(c.parameter, err));
    EXPECT_EQ(nullptr, err) << takeError(err);
    const std::vector<std::string> calls = leaves.calls();
    EXPECT_EQ(c.calls, std::vector<std::string>(calls.begin() + before,
                                                calls.end()));
  }
}

TEST_F(ChainTest, TextsAreThoseOfTheBinaryTreeUpToTheBound) {
  // Operands of every kind: leaves, a binary operator, a function.
  auto operands = [](std::size_t n) {
    std::vector<qelArithNode*> v;
    for (std::size_t k = 0; k < n; ++k) {
      v.push_back(k % 3 == 0 ? P(k % 2) : k % 3 == 1 ? mul(C(2), A(0))
                                                     : ex(A(1)));
    }
    return v;
  };
  auto signs = [](std::size_t n) {
    std::string s;
    for (std::size_t k = 1; k < n; ++k) s += (k % 4 == 2) ? '-' : '+';
    return s;
  };
  const std::size_t bound = qelArithChain::maxNestedTextOperands;
  for (std::size_t n : {std::size_t(3), std::size_t(4), bound}) {
    for (bool product : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (product ? " factors" : " terms"));
      const std::string ops = product ? std::string(n - 1, '*') : signs(n);
      // Inside a product, as an operand would be.
      std::unique_ptr<qelArithNode> c(mul(chain(operands(n), ops), C(3)));
      std::unique_ptr<qelArithNode> t(mul(leftTree(operands(n), ops), C(3)));
      qelError* err = nullptr;
      EXPECT_EQ(t->getExpression(err), c->getExpression(err));
      EXPECT_EQ(t->getGnuplot(err), c->getGnuplot(err));
      EXPECT_EQ(nullptr, err) << takeError(err);
    }
  }
  // Beyond the bound the partial chains have no parentheses of their own.
  std::vector<qelArithNode*> leaves;
  std::string expected = " B0  ";
  for (std::size_t k = 0; k <= bound; ++k) {
    leaves.push_back(P(0));
    if (k > 0) expected += std::string(" ") + signs(bound + 1)[k - 1] + "  B0  ";
  }
  std::unique_ptr<qelArithChain> longChain(chain(leaves, signs(bound + 1)));
  qelError* err = nullptr;
  EXPECT_EQ(expected, longChain->getExpression(err));
  EXPECT_EQ(signs(bound + 1).substr(bound - 1), longChain->getOperatorName());
  EXPECT_EQ(qelArithNode::BINARY_OP, longChain->getOperatorType());
  EXPECT_EQ(nullptr, err) << takeError(err);
}

TEST(ArithChain, CppTextsAreFlatAndLeaveOutZeroTerms) {
  FakeLeaves leaves;
  // Operands a, b, c, d with codes "a".."d", derivative codes "da".."dd";
  // `moving` lists those whose derivative is not zero by structure.
  auto build = [&leaves](const std::string& ops, const std::string& moving,
                         const std::string& zeroCode = "") {
    std::vector<qelArithNode*> v;
    for (std::size_t k = 0; k <= ops.size(); ++k) {
      const std::string name(1, static_cast<char>('a' + k));
      FakeNode* n = leaves.make(name);
      n->code = (name == zeroCode) ? "0.0" : name;
      n->derivativeCode = "d" + name;
      n->structurallyZero = moving.find(name) == std::string::npos;
      v.push_back(n);
    }
    return std::unique_ptr<qelArithChain>(chain(v, ops));
  };
  const struct {
    std::string ops;
    std::string moving;
    std::string zeroCode;
    std::string code;
    std::string derivative;
  } cases[] = {
      {"+-+", "abcd", "", "(a) + (b) - (c) + (d)",
       "( da) + ( db) - ( dc) + ( dd)"},
      {"+-+", "", "", "(a) + (b) - (c) + (d)", "0.0"},
      {"+-+", "d", "", "(a) + (b) - (c) + (d)", "dd"},
      {"+-+", "c", "", "(a) + (b) - (c) + (d)", "- ( dc)"},
      {"--", "bc", "", "(a) - (b) - (c)", "- ( db) - ( dc)"},
      {"**", "ac", "", "(a) * (b) * (c)",
       "(a) * (b) * (dc) + (da) * (b) * (c)"},
      {"**", "", "", "(a) * (b) * (c)", "0.0"},
      // A factor written 0.0 makes the product and the terms of the
      // other factors 0.0; its own term stays.
      {"**", "abc", "b", "0.0", "(a) * (db) * (c)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops + " moving " + c.moving);
    std::unique_ptr<qelArithChain> node = build(c.ops, c.moving, c.zeroCode);
    qelError* err = nullptr;
    EXPECT_EQ(c.code, node->getCppCode(err));
    EXPECT_EQ(c.derivative, node->getCppDerivativeCode(0, err));
    EXPECT_EQ(nullptr, err) << takeError(err);
  }
}

TEST(ArithChain, FailuresStopTheChainAndNonFiniteResultsAreNumerical) {
  FakeLeaves leaves;
  // A failing operand: the operands after it are not evaluated.
  std::vector<qelArithNode*> v = {leaves.make("a", 1), leaves.make("b", 2),
                                  leaves.make("c", 3)};
  static_cast<FakeNode*>(v[1])->failValue = true;
  static_cast<FakeNode*>(v[1])->failDerivative = true;
  std::unique_ptr<qelArithChain> failing(chain(v, "++"));
  qelError* err = nullptr;
  EXPECT_EQ(0.0, failing->getValue(err));
  EXPECT_EQ("Error: b failed", takeError(err));
  EXPECT_EQ(0.0, failing->getDerivative(0, err));
  EXPECT_EQ("Error: b failed", takeError(err));
  EXPECT_EQ((std::vector<std::string>{"a.value", "b.value", "a.derivative",
                                      "b.derivative"}),
            leaves.calls());
  // An operand that cannot be copied: no copy, its error.
  static_cast<FakeNode*>(v[2])->failCopy = true;
  EXPECT_EQ(nullptr, failing->getDeepCopy(err));
  EXPECT_EQ("Error: c failed", takeError(err));

  // A partial result that is not finite, whatever the operands after it.
  const struct {
    std::string ops;
    double values[3];
    double derivatives[3];
    bool valueFails;
    bool derivativeFails;
  } overflows[] = {
      {"+-", {1e308, 1e308, 1e308}, {0, 0, 0}, true, false},
      {"+-", {1, 2, 3}, {1e308, 1e308, 1e308}, false, true},
      // The derivative of a product needs its partial values too.
      {"**", {1e200, 1e200, 0.0}, {0, 0, 0}, true, true},
      {"**", {1e200, 1, 1e100}, {1, 0, 1e200}, false, true},
  };
  for (const auto& o : overflows) {
    SCOPED_TRACE(o.ops + " " + std::to_string(o.values[0]));
    std::vector<qelArithNode*> w;
    for (int k = 0; k < 3; ++k) {
      w.push_back(leaves.make(std::string(1, static_cast<char>('p' + k)),
                              o.values[k], o.derivatives[k]));
    }
    std::unique_ptr<qelArithChain> node(chain(w, o.ops));
    const double value = node->getValue(err);
    EXPECT_EQ(o.valueFails, dynamic_cast<qelErrNumerical*>(err) != nullptr);
    if (o.valueFails) {
      EXPECT_EQ(0.0, value);
    }
    takeError(err);
    const double derivative = node->getDerivative(0, err);
    EXPECT_EQ(o.derivativeFails,
              dynamic_cast<qelErrNumerical*>(err) != nullptr);
    if (o.derivativeFails) {
      EXPECT_EQ(0.0, derivative);
    }
    takeError(err);
  }
}

TEST_F(ChainTest, CopiesBindingsAndLiteralsReachEveryOperand) {
  auto variable = [](const char* name) {
    qelArithVariable* v = new qelArithVariable(nullptr);
    v->setName(name);
    return v;
  };
  std::unique_ptr<qelArithChain> node(chain(
      {variable("Y"), variable("Z"), mul(variable("Y"), C(2)), variable("W")},
      "-+-"));
  node->setAttribute("Y", 1);
  node->setVariable("W", 2);
  node->replaceInLiterals("Z", "X_Z");
  qelError* err = nullptr;
  std::vector<qelString> names;
  node->getLiterals(&names, nullptr, qelFALSE, err);
  EXPECT_EQ((std::vector<qelString>{"Y", "X_Z", "Y", "W"}), names);
  // Y became an attribute leaf whose parent is its node, also inside the
  // product.
  ASSERT_EQ(qelArithNode::ATTRIBUTE_OP, node->getOperand(0)->getOperatorType());
  EXPECT_EQ(node.get(), node->getOperand(0)->getParent());
  EXPECT_EQ(qelArithNode::ATTRIBUTE_OP,
            node->getOperand(2)->getLeftChild()->getOperatorType());

  // The copy evaluates alike after the original is gone: Y - X_Z + 2 Y - W
  // with Y = X1, X_Z a named value and W = B2.
  qelValueVariables::the()->setValue("X_Z", 0.5);
  at(0, 0, 4, 0, 3);
  std::unique_ptr<qelArithNode> copy(node->getDeepCopy(err));
  node.reset();
  ASSERT_NE(nullptr, dynamic_cast<qelArithChain*>(copy.get()));
  EXPECT_EQ(copy.get(), copy->getOperand(3)->getParent());
  EXPECT_DOUBLE_EQ(3 - 0.5 + 6 - 4, copy->getValue(err));
  EXPECT_EQ(-1.0, copy->getDerivative(2, err));
  EXPECT_EQ(nullptr, err) << takeError(err);
}

TEST_F(ChainTest, LongChainsAreWalkedWithoutRecursion) {
  // Far longer than a recursion along the chain could go in a sanitizer
  // build: every walk is a loop over the operands.
  const unsigned long n = 200000;
  std::vector<qelArithNode*> operands;
  std::string ops;
  for (unsigned long k = 0; k < n; ++k) {
    operands.push_back(k % 2 == 0 ? P(0) : A(0));
    if (k > 0) ops += (k % 3 == 0) ? '-' : '+';
  }
  std::unique_ptr<qelArithChain> sum(chain(operands, ops));
  at(0.5, 0, 0, 0.25, 0);
  double value = 0.5;
  double derivative = 1.0;
  for (unsigned long k = 1; k < n; ++k) {
    const double sign = (k % 3 == 0) ? -1.0 : 1.0;
    value += sign * (k % 2 == 0 ? 0.5 : 0.25);
    derivative += (k % 2 == 0) ? sign : 0.0;
  }
  qelError* err = nullptr;
  EXPECT_DOUBLE_EQ(value, sum->getValue(err));
  EXPECT_DOUBLE_EQ(derivative, sum->getDerivative(0, err));
  EXPECT_FALSE(sum->getExpression(err).empty());
  std::unique_ptr<qelArithNode> copy(sum->getDeepCopy(err));
  std::vector<qelString> names;
  copy->getLiterals(&names, nullptr, qelFALSE, err);
  EXPECT_EQ(n, names.size());
  EXPECT_EQ(nullptr, err) << takeError(err);
}
