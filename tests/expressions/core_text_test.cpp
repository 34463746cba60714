/*
 * Checks the two text forms of a tree, infix and gnuplot, together with the stream output and the
 * description built from them. Each node asks its children for their texts and adds its own
 * spacing and parentheses, so the exact blanks are part of what is compared. A NULL child sets an
 * error and empties the text, and each level that sees the failure sends a message to the screen.
 * Stream output has no error pointer, so there the error becomes part of the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "core_testNodes.h"

using namespace coretest;

namespace {

// One tree with its two expected texts. build makes a new tree at each call and the caller must
// delete it; what labels a failing case.
struct TextCase {
  const char* what;
  std::function<qelArithNode*()> build;
  const char* infix;
  const char* gnuplot;
};

}  // namespace

TEST(CoreText, InfixAndGnuplotForms) {
  // A binary node writes a plain operand between two blanks, a binary operand as "( text )", and
  // the operator between blanks. A variable already ends with a blank in infix form, so x + y
  // gives " x  ", " + " and " y  ", joined to " x   +  y  ". Unary nodes add no blanks.
  const TextCase cases[] = {
      {"sum", [] { return new TestBinary("+", variable("x"), variable("y")); },
       " x   +  y  ", " x  +  y "},
      {"product of constant",
       [] { return new TestBinary("*", constant(2), variable("x")); },
       " 2  *  x  ", " 2.0  *  x "},
      {"binary operand in parentheses",
       [] {
         return new TestBinary(
             "*", new TestBinary("+", variable("a"), variable("b")),
             variable("c"));
       },
       "(  a   +  b   ) *  c  ", "(  a  +  b  ) *  c "},
      {"right binary operand",
       [] {
         return new TestBinary(
             "-", variable("a"),
             new TestBinary("/", variable("b"), constant(4)));
       },
       " a   - (  b   /  4  )", " a  - (  b  /  4.0  )"},
      {"unary", [] { return new TestUnary("exp", variable("x")); }, "exp(x )",
       "exp(x)"},
      {"unary of constant", [] { return new TestUnary("-", constant(2)); },
       "-(2)", "-(2.0)"},
      {"attribute",
       [] { return new TestBinary("*", variable("beta"), attribute("TIME")); },
       " beta   *  TIME  ", " beta  *  TIME(x)  "},
      {"unary operand not enclosed again",
       [] {
         return new TestBinary("+", new TestUnary("log", variable("x")),
                               constant(1));
       },
       " log(x )  +  1 ", " log(x)  +  1.0 "},
      {"lone variable", [] { return variable("x"); }, "x ", "x"},
      {"lone constant", [] { return constant(0.5); }, "0.5", "0.5"},
      {"lone attribute", [] { return attribute("TIME"); }, "TIME ",
       "TIME(x) "},
  };
  for (const TextCase& c : cases) {
    std::unique_ptr<qelArithNode> node(c.build());
    qelError* err = NULL;
    EXPECT_EQ(c.infix, node->getExpression(err)) << c.what;
    EXPECT_EQ(c.gnuplot, node->getGnuplot(err)) << c.what;
    EXPECT_EQ(NULL, err) << c.what;
    std::ostringstream str;
    // The stream form must equal the infix form, blanks included.
    str << *node;
    EXPECT_EQ(c.infix, str.str()) << c.what;
  }
}

TEST(CoreText, MissingChildFailsWithoutAskingTheOtherChild) {
  CapturingScreen screen;
  // A left child whose text would fail: not asked when the right is NULL.
  TestBinary node("+", new TestBinary("*", variable("x"), NULL), NULL);
  qelError* err = NULL;
  EXPECT_EQ("", node.getExpression(err));
  EXPECT_EQ("Error: Pointer to qelArithNode is NULL. ", takeError(err));
  // One message means the left product was never asked: its own missing operand would have added
  // another.
  EXPECT_EQ(1, screen.count("Pointer to qelArithNode is NULL"));
  EXPECT_EQ("", node.getGnuplot(err));
  EXPECT_NE("", takeError(err));

  TestUnary unary("exp", NULL);
  EXPECT_EQ("", unary.getExpression(err));
  EXPECT_EQ("Error: Pointer to qelArithNode is NULL. ", takeError(err));
}

TEST(CoreText, ErrorDeepInTheTreeIsReportedOncePerLevel) {
  CapturingScreen screen;
  // The sum has both children, so its own check passes and the failure reaches it only from the
  // text of the exponential.
  TestBinary top("+", new TestUnary("exp", new TestBinary("*", variable("x"),
                                                          NULL)),
                 variable("y"));
  qelError* err = NULL;
  EXPECT_EQ("", top.getExpression(err));
  EXPECT_EQ("Error: Pointer to qelArithNode is NULL. ", takeError(err));
  // The failing product, the exponential and the sum.
  EXPECT_EQ(3, screen.count("Pointer to qelArithNode is NULL"));
}

TEST(CoreText, KindWithoutRuleIsNotDefinedAndSilent) {
  CapturingScreen screen;
  TestLeaf random("R", qelArithNode::NORMAL_RANDOM_OP);
  qelError* err = NULL;
  // This kind has no text rule, so the error is set without any message to the screen.
  EXPECT_EQ("", random.getExpression(err));
  EXPECT_EQ("Error: Operator not defined", takeError(err));
  EXPECT_EQ(0u, screen.lines.size());
  // The gnuplot form falls back on the stream form and sets no error.
  EXPECT_EQ("Error: Operator not defined\t", random.getGnuplot(err));
  EXPECT_EQ(NULL, err);
}

TEST(CoreText, StreamWritesTheErrorAndKeepsTheCallersPointer) {
  TestBinary node("+", variable("x"), NULL);
  std::ostringstream str;
  // The operator takes no error argument, so it writes the description and a tab in place of the
  // expression.
  str << node;
  EXPECT_EQ("Error: Pointer to qelArithNode is NULL. \t", str.str());
}

TEST(CoreText, InfoNamesTheRootBelowTheTop) {
  qelArithNode* x = variable("x");
  TestBinary top("+", x, constant(1));
  // At the top the node is its own root and is shown once; a node further down adds the whole
  // expression it belongs to.
  EXPECT_EQ("[ x   +  1 ]", top.getInfo());
  EXPECT_EQ("[x ] within [ x   +  1 ]", x->getInfo());
}
