#include <gtest/gtest.h>

#include <string>

#include "qelArithChain.h"
#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelSpecParser.h"
#include "readerTestSupport.h"

using readertest::expressionShape;
using readertest::parseModel;

namespace {

// The operator text of a constant of that value, as the tree shows it.
std::string constant(double v) {
  qelArithConstant c(NULL);
  c.setValue(v);
  return c.getOperatorName();
}

struct ShapeCase {
  const char* expression;
  std::string expected;
};

TEST(SpecParserExpressions, PrecedenceAndGrouping) {
  const ShapeCase cases[] = {
      {"a * b + c ", "+(*(a,b),c)"},
      {"a + b * c ", "+(a,*(b,c))"},
      {"a * b % c ", "*(a,%(b,c))"},
      {"a ^ b % c ", "%(^(a,b),c)"},
      {"a - b - c ", "-(-(a,b),c)"},
      {"a / b * c ", "*(/(a,b),c)"},
      {"a % b % c ", "%(a,%(b,c))"},
      {"a ^ b ^ c ", "^(a,^(b,c))"},
      {"- a ^ b ", "^(-(a),b)"},
      {"- a * b ", "*(-(a),b)"},
      {"a ^ - b ^ c ", "^(a,^(-(b),c))"},
      {"! a + b ", "!(+(a,b))"},
      {"! a = b ", "==(!(a),b)"},
      {"a * ! b + c ", "*(a,!(+(b,c)))"},
      {"- ! a + b ", "-(!(+(a,b)))"},
      {"- - a ", "-(-(a))"},
      {"a = b = c ", "==(a,==(b,c))"},
      {"a < b = c ", "<(a,==(b,c))"},
      {"a = 1 OR(b = 2 )", "||(==(a," + constant(1) + "),==(b," +
                                constant(2) + "))"},
      {"a OR(b )AND(c )", "&&(||(a,b),c)"},
      {"a ||b &&c ", "&&(||(a,b),c)"},
      {"((x ))", "x"},
      {"( a + b ) * c ", "*(+(a,b),c)"},
      {"max(a ,b )", "max(a,b)"},
      {"MIN(b ,a )", "min(b,a)"},
      {"LN(x )+ log(y )", "+(log(x),log(y))"},
      {"sqrt(x )* EXP(y )- abs(z )/ INT(w )",
       "-(*(sqrt(x),exp(y)),/(abs(z),int(w)))"},
      {"a <> b ", "!=(a,b)"},
      {"a != b ", "!=(a,b)"},
      {"a mod(b )", "%(a,b)"},
      {"a <= b ", "<=(a,b)"},
      {"a >= b ", ">=(a,b)"},
      {"a > b ", ">(a,b)"},
      {"x-1 ", "x-1"},
      {"x - 1 ", "-(x," + constant(1) + ")"},
      {"- 2 ^ 2 ", "^(-(" + constant(2) + ")," + constant(2) + ")"},
      {"-2 ^ 2 ", "^(" + constant(-2) + "," + constant(2) + ")"},
      {"$DERIV(x * B ,B )", "$DERIV(*(x,B))"},
      {"$DERIV($DERIV(B * B ,B ),B )", "$DERIV($DERIV(*(B,B)))"},
  };
  std::string file = "[Expressions]\n";
  int k = 0;
  for (const ShapeCase& c : cases) {
    file += "E" + std::to_string(k++) + " = " + c.expression + "\n";
  }
  ASSERT_EQ("", parseModel(file));
  k = 0;
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(c.expected, expressionShape("E" + std::to_string(k++)))
        << c.expression;
  }
}

// Beyond the range of single precision a number is refused (see the
// reader's errors); within it, it is read as single precision keeps it.
TEST(SpecParserExpressions, NumbersPassThroughSinglePrecision) {
  ASSERT_EQ("", parseModel("[Expressions] A = 0.1 B = 16777217 C = 3.4e38 "
                           "D = -1.2e-38 F = 1E3 G = +5\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  auto value = [&](const char* name) {
    return spec->getVariableExpr(name, err)->getValue(err);
  };
  EXPECT_EQ(static_cast<double>(0.1f), value("A"));
  EXPECT_EQ(0.100000001490116119384765625, value("A"));
  EXPECT_EQ(16777216.0, value("B"));
  EXPECT_EQ(static_cast<double>(3.4e38f), value("C"));
  EXPECT_EQ(static_cast<double>(-1.2e-38f), value("D"));
  EXPECT_EQ(1000.0, value("F"));
  EXPECT_EQ(5.0, value("G"));
  EXPECT_EQ(NULL, err);
}

// A number that a comparison reads, or an operand made of numbers alone,
// is the double as written; a number that arithmetic reads, beside the
// comparison or within its other operand, stays single precision. The
// model file's texts write a compared number with the digits that give
// the double back, and the generated code with a double's literal.
TEST(SpecParserExpressions, NumbersThatAComparisonReadsAreAsWritten) {
  ASSERT_EQ("", parseModel("[Expressions] A = TIME >= 16777217 "
                           "B = X == 0.6 / 2 C = X + 0.1 > 0.1 "
                           "D = ( X < -0.30000001 ) * 0.30000001 "
                           "E = TIME >= 2 F = DEP == 61200.009\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  auto tree = [&](const char* name) { return spec->getVariableExpr(name, err); };
  auto value = [&](const qelArithNode* node) { return node->getValue(err); };
  EXPECT_EQ(16777217.0, value(tree("A")->getRightChild()));
  EXPECT_EQ(0.3, value(tree("B")->getRightChild()));
  EXPECT_EQ(0.1, value(tree("C")->getRightChild()));
  EXPECT_EQ(static_cast<double>(0.1f),
            value(tree("C")->getLeftChild()->getOperand(1)));
  const qelArithNode* d = tree("D");
  EXPECT_EQ(-0.30000001, value(d->getLeftChild()->getRightChild()));
  EXPECT_EQ(static_cast<double>(0.30000001f), value(d->getRightChild()));
  EXPECT_EQ(NULL, err);
  {
    const qelArithNode::ModelFileDigits digits;
    // Single precision would write 61200.008 and -0.3.
    EXPECT_EQ(" DEP   ==  61200.009 ", tree("F")->getExpression(err));
    EXPECT_EQ("(  X   <  -0.30000001  ) *  0.3 ", d->getExpression(err));
  }
  qelArithNode* e = tree("E");
  e->setAttribute("TIME", 3);
  EXPECT_EQ("qelBoolean((observation->attributes[3].value) >= (2.0))",
            e->getCppCode(err));
  tree("A")->setAttribute("TIME", 3);
  EXPECT_EQ("qelBoolean((observation->attributes[3].value) >= (16777217.0))",
            tree("A")->getCppCode(err));
  EXPECT_EQ(NULL, err);
}

// A name of [Expressions] whose expression is made of numbers alone (a
// $LOOP's names too), read by a comparison before or after its definition,
// holds the double as written, which the model file's texts write with its
// digits; read by arithmetic alone it stays single precision, and read by
// both it is the double as written for both (one tree, one value).
TEST(SpecParserExpressions, NamesOfNumbersThatAComparisonReadsAreAsWritten) {
  ASSERT_EQ("", parseModel("[Exclude]\nID == CP || X == C_1 || X > BIG\n"
                           "[Weight]\n1 + ( X == BOTH )\n"
                           "[Expressions]\nCP = 20000001\n"
                           "$LOOP { i 1 2 1 } C_i = 0.30000001\n"
                           "BIG = 1e39\nAR = 20000001\nXA = X * AR\n"
                           "BOTH = 16777217\nXB = X * BOTH\n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  auto named = [&](const char* name) {
    return spec->getVariableExpr(name, err)->getValue(err);
  };
  EXPECT_EQ(20000001.0, named("CP"));
  EXPECT_EQ(0.30000001, named("C_1"));
  EXPECT_EQ(static_cast<double>(0.30000001f), named("C_2"));
  EXPECT_EQ(1e39, named("BIG"));
  EXPECT_EQ(20000000.0, named("AR"));
  EXPECT_EQ(16777217.0, named("BOTH"));
  {
    const qelArithNode::ModelFileDigits digits;
    EXPECT_EQ("20000001", spec->getVariableExpr("CP", err)->getExpression(err));
    EXPECT_EQ("2e+07", spec->getVariableExpr("AR", err)->getExpression(err));
  }
  EXPECT_EQ(NULL, err);
}

TEST(SpecParserExpressions, RandomCoefficientIsOneSharedNode) {
  ASSERT_EQ("", parseModel("[Expressions] A = B_TIME [S_TIME ] * x "
                           "B = 2 * B_TIME [S_TIME ] C = B_TIME [S_TIME ] "
                           "D = P { Q } "));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  const qelArithNode* a = spec->getVariableExpr("A", err)->getLeftChild();
  const qelArithNode* b = spec->getVariableExpr("B", err)->getRightChild();
  const qelArithNode* c = spec->getVariableExpr("C", err);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  ASSERT_TRUE(a->isSharedByStore());
  EXPECT_EQ(qelArithNode::NORMAL_RANDOM_OP, a->getOperatorType());
  EXPECT_EQ(qelArithNode::UNIF_RANDOM_OP,
            spec->getVariableExpr("D", err)->getOperatorType());
  EXPECT_EQ("B_TIME [ S_TIME ] ", a->getOperatorName());
}

TEST(SpecParserExpressions, NestingIsBoundedWithAClearError) {
  const int limit = qelSpecParser::maxNestingDepth;
  const std::string tooDeep =
      "too deep: more than " + std::to_string(limit) + " levels";
  // The outermost operand counts as one level, each parenthesis as one
  // more.
  EXPECT_EQ("", parseModel("[Choice] " + std::string(limit - 1, '(') + "x " +
                           std::string(limit - 1, ')')));
  std::string error = parseModel("[Choice] " + std::string(limit, '(') +
                                 "x " + std::string(limit, ')'));
  EXPECT_NE(std::string::npos, error.find(tooDeep)) << error;
  EXPECT_NE(std::string::npos,
            parseModel("[Choice] " + std::string(limit, '-') + " x ")
                .find(tooDeep));
  // A chain of "^" (grouping from the right) or of "/" builds a tree as
  // high as the chain is long.
  for (const char* op : {"^ ", "/ "}) {
    std::string chain = "[Choice] x ";
    for (int i = 0; i < limit - 1; ++i) chain += op + std::string("x ");
    EXPECT_EQ("", parseModel(chain)) << op;
    chain += op + std::string("x ");
    EXPECT_NE(std::string::npos, parseModel(chain).find(tooDeep)) << op;
  }
}

TEST(SpecParserExpressions, SumsAndProductsOfAnyLengthAreOneChain) {
  // Far more terms than levels of nesting: each run of "+" and "-", or of
  // "*", is one node, whatever its length; a change of operator level
  // starts a new one, and "/" stays a node of its own.
  const int terms = 20 * qelSpecParser::maxNestingDepth;
  std::string sum = "x ";
  std::string product = "x ";
  for (int i = 1; i < terms; ++i) {
    sum += (i % 3 == 0) ? "- x " : "+ x ";
    product += "* x ";
  }
  ASSERT_EQ("", parseModel("[Expressions] S = " + sum + " P = " + product +
                           " M = a * b * c + d - e / f * g * h \n"));
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  for (const char* name : {"S", "P"}) {
    const qelArithNode* chain = spec->getVariableExpr(name, err);
    ASSERT_NE(nullptr, dynamic_cast<const qelArithChain*>(chain)) << name;
    EXPECT_EQ(static_cast<unsigned long>(terms), chain->getNbrOperands());
  }
  EXPECT_EQ("-(+(*(*(a,b),c),d),*(*(/(e,f),g),h))", expressionShape("M"));

  // The texts of long chains read back as the same chains.
  const std::string sumText = spec->getVariableExpr("S", err)->getExpression(err);
  const std::string productText =
      spec->getVariableExpr("P", err)->getExpression(err);
  const std::string sumShape = expressionShape("S");
  const std::string productShape = expressionShape("P");
  qelModelSpec::the(qelTRUE);
  ASSERT_EQ("", parseModel("[Expressions] S = " + sumText + " P = " +
                           productText + "\n"));
  EXPECT_EQ(sumShape, expressionShape("S"));
  EXPECT_EQ(productShape, expressionShape("P"));
  EXPECT_EQ(NULL, err);
}

}  // namespace
