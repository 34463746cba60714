#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_testNodes.h"
#include "draw_support.h"
#include "qelArithBinaryPlus.h"
#include "qelArithMult.h"
#include "qelArithUnifRandom.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelValueVariables.h"

using namespace coretest;

TEST(CoreBinding, SetAttributeReplacesEveryMatchingVariableChild) {
  TestBinary product("*", variable("x"), variable("x"));
  product.setAttribute("x", 3);
  qelArithNode* l = product.getLeftChild();
  qelArithNode* r = product.getRightChild();
  ASSERT_EQ(qelArithNode::ATTRIBUTE_OP, l->getOperatorType());
  ASSERT_EQ(qelArithNode::ATTRIBUTE_OP, r->getOperatorType());
  EXPECT_NE(l, r);
  EXPECT_EQ(&product, l->getParent());
  EXPECT_EQ(&product, r->getParent());
  qelError* err = NULL;
  EXPECT_EQ("observation->attributes[3].value", l->getCppCode(err));
  EXPECT_EQ("x", r->getOperatorName());
}

TEST(CoreBinding, SetAttributeWalksOnlyWhereNeeded) {
  // exp(x) + y: only the right operand of the sum is replaced.
  qelArithNode* x = variable("x");
  TestUnary* e = new TestUnary("exp", x);
  TestBinary sum("+", e, variable("y"));
  sum.setAttribute("y", 1);
  EXPECT_EQ(e, sum.getLeftChild());
  EXPECT_EQ(x, e->getLeftChild());
  EXPECT_EQ(qelArithNode::ATTRIBUTE_OP, sum.getRightChild()->getOperatorType());

  // A variable at the root is never replaced; setVariable gives it its id.
  std::unique_ptr<qelArithVariable> lone(variable("x"));
  lone->setAttribute("x", 3);
  EXPECT_EQ(qelArithNode::VARIABLE_OP, lone->getOperatorType());
  lone->setVariable("x", 5);
  qelError* err = NULL;
  EXPECT_EQ(1.0, lone->getDerivative(5, err));

  // An attribute leaf of that name takes the id and stays the same object.
  qelArithAttribute* a = attribute("x", 1);
  TestBinary holder("+", a, constant(1));
  holder.setAttribute("x", 7);
  EXPECT_EQ(a, holder.getLeftChild());
  EXPECT_EQ("observation->attributes[7].value", a->getCppCode(err));
}

TEST(CoreBinding, NamesMatchWholeAndCaseSensitive) {
  qelArithVariable* v = variable("x");
  TestBinary tree("+", v, constant(0));
  qelError* err = NULL;
  for (const char* other : {"x ", "X", "xx", "y"}) {
    tree.setVariable(other, 9);
    tree.setAttribute(other, 9);
  }
  EXPECT_EQ(v, tree.getLeftChild());
  EXPECT_EQ(0.0, v->getDerivative(9, err));
  tree.setVariable("x", 2);
  tree.setVariable("x", 4);
  EXPECT_EQ(0.0, v->getDerivative(2, err));
  EXPECT_EQ(1.0, v->getDerivative(4, err));
}

TEST(CoreBinding, ComputeParamIdWithoutDerivNodesDoesNothing) {
  TestBinary tree("+", variable("x"), attribute("T"));
  qelError* err = NULL;
  tree.computeParamId(err);
  EXPECT_EQ(NULL, err);
}

// Names in the store: a data column TIME, named expressions A = B + 1.
class CoreExpand : public ::testing::Test {
 protected:
  void SetUp() override {
    spec = qelModelSpec::the(0);
    std::vector<qelString> headers = {"TIME", "COST"};
    spec->setDataHeader(headers);
  }
  // Adds a named expression; the store owns it.
  qelArithNode* addExpression(const qelString& name, qelArithNode* expr) {
    qelError* err = NULL;
    spec->addExpression(name, expr, err);
    EXPECT_EQ(NULL, err) << takeError(err);
    return expr;
  }
  qelModelSpec* spec;
};

TEST_F(CoreExpand, UnknownNamesAndColumnsStayUnlinked) {
  CapturingScreen screen;
  qelArithVariable* beta = variable("BETA");
  qelArithVariable* time = variable("TIME");
  TestBinary tree("*", beta, time);
  qelError* err = NULL;
  tree.expand(err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(NULL, beta->getLinkedExpression());
  EXPECT_EQ(NULL, time->getLinkedExpression());
  // The store now keeps an attribute leaf under the column name.
  qelArithNode* kept = spec->getVariableExpr("TIME", err);
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(qelArithNode::ATTRIBUTE_OP, kept->getOperatorType());
  tree.expand(err);
  EXPECT_EQ(NULL, time->getLinkedExpression());
  EXPECT_EQ(0u, screen.lines.size());
}

TEST_F(CoreExpand, LeavesLinkToTheSharedNamedExpression) {
  qelArithNode* a = addExpression("A", new TestBinary("+", variable("B"),
                                                      constant(1)));
  qelArithVariable* first = variable("A");
  qelArithAttribute* second = attribute("A");
  TestBinary* tree = new TestBinary("*", first, second);
  qelError* err = NULL;
  tree->expand(err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(a, first->getLinkedExpression());
  EXPECT_EQ(a, second->getLinkedExpression());

  qelValueVariables::the()->setValue("B", 2.0);
  EXPECT_EQ(6.0, tree->getValue(err));  // (B + 1) + (B + 1)
  delete tree;
  // A's tree is intact and usable.
  EXPECT_EQ(3.0, a->getValue(err));
  EXPECT_EQ(NULL, err);
}

TEST_F(CoreExpand, NamedExpressionWinsOverAColumnOfTheSameName) {
  qelArithNode* cost = addExpression("COST", constant(10.0));
  qelArithVariable* v = variable("COST");
  TestBinary tree("+", v, constant(0));
  qelError* err = NULL;
  tree.expand(err);
  EXPECT_EQ(cost, v->getLinkedExpression());
}

TEST_F(CoreExpand, ExpressionThatIsItsOwnNameStaysUnlinked) {
  qelArithVariable* inner = variable("SELF");
  addExpression("SELF", inner);
  qelError* err = NULL;
  inner->expand(err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(NULL, inner->getLinkedExpression());
}

TEST_F(CoreExpand, RingOfNamedExpressionsIsRefused) {
  qelArithVariable* bInA = variable("B");
  qelArithVariable* aInB = variable("A");
  qelArithNode* a = addExpression("A", new TestBinary("+", bInA, constant(1)));
  // Adding B expands it: its leaf A links to A, which does not lead back.
  qelArithNode* b = addExpression("B", new TestBinary("*", aInB, constant(2)));
  EXPECT_EQ(a, aInB->getLinkedExpression());
  CapturingScreen screen;
  qelError* err = NULL;
  a->expand(err);
  EXPECT_NE("", takeError(err));
  EXPECT_EQ(NULL, bInA->getLinkedExpression());
  EXPECT_GE(screen.count("refers to itself"), 1);
  // Both still evaluate, and end.
  qelValueVariables::the()->setValue("B", 1.0);
  EXPECT_EQ(2.0, a->getValue(err));
  EXPECT_EQ(4.0, b->getValue(err));  // the test operators add: A + 2
  EXPECT_EQ(NULL, err);

  // A redefined column that uses the column itself would link into its own
  // tree: refused as well, rather than evaluated without end.
  qelArithVariable* timeInside = variable("TIME");
  qelArithNode* t =
      addExpression("TIME", new TestBinary("/", timeInside, constant(60)));
  t->expand(err);
  EXPECT_NE("", takeError(err));
  EXPECT_EQ(NULL, timeInside->getLinkedExpression());
}

TEST_F(CoreExpand, PendingErrorStopsThePassAtTheFirstLeaf) {
  addExpression("A", constant(1.0));
  qelArithVariable* left = variable("A");
  qelArithVariable* right = variable("A");
  TestBinary tree("+", left, right);
  CapturingScreen screen;
  qelError* err = new qelErrMiscError("earlier");
  tree.expand(err);
  EXPECT_EQ("Error: earlier", takeError(err));
  EXPECT_EQ(NULL, left->getLinkedExpression());
  EXPECT_EQ(NULL, right->getLinkedExpression());
  EXPECT_EQ(2, screen.count("earlier"));  // the leaf, then the sum
}

// A sum whose child links are counted: every walk of a tree reads them.
class WalkedSum : public TestBinary {
 public:
  WalkedSum(qelArithNode* l, qelArithNode* r) : TestBinary("+", l, r) {}
  qelArithNode* getLeftChild() const override {
    ++reads;
    return TestBinary::getLeftChild();
  }
  static long reads;
};
long WalkedSum::reads = 0;

TEST_F(CoreExpand, ChainWrittenBottomUpLinksWithoutWalkingIt) {
  // e_k = e_{k+1} + 1, the bottom first: each new expression links to the
  // chain below it, which cannot lead back to the new tree.
  const int links = 300;
  addExpression("e" + std::to_string(links), constant(1.0));
  for (int k = links - 1; k >= 0; --k) {
    addExpression("e" + std::to_string(k),
                  new WalkedSum(variable("e" + std::to_string(k + 1)),
                                constant(1.0)));
  }
  EXPECT_LT(WalkedSum::reads, 2 * links);
  qelError* err = NULL;
  EXPECT_EQ(links + 1.0, spec->getVariableExpr("e0", err)->getValue(err));
  EXPECT_EQ(NULL, err);
}

// An operand whose evaluations are counted.
class CountedUnary : public TestUnary {
 public:
  explicit CountedUnary(qelArithNode* c) : TestUnary("counted", c) {}
  qelReal getValue(qelError*& err) const override {
    ++evaluations;
    return TestUnary::getValue(err);
  }
  static long evaluations;
};
long CountedUnary::evaluations = 0;

// e0 = TIME + U, with U = BU + SU * draw a uniform coefficient; e_k =
// e_{k-1} + e_{k-1} up to e30; F = B * e30. The value of F is
// 2^30 B e0 and its derivative in B is 2^30 e0. The row, the draw and the
// parameters change between the evaluations of F, never during one.
TEST_F(CoreExpand, SharedNamedExpressionsAreEvaluatedOncePerEvaluation) {
  const int levels = 30;
  qelArithUnifRandom* u = new qelArithUnifRandom(NULL);
  u->setLocationParameter("BU");
  u->setScaleParameter("SU");
  qelUtilTerm location;
  location.beta = "BU";
  location.betaId = 1;
  location.x = "ONE";
  location.xId = 0;
  qelUtilTerm scale = location;
  scale.beta = "SU";
  scale.betaId = 2;
  scale.x = "DRAW";
  scale.xId = 0;
  u->setLinearExpression({location, scale});
  addExpression("e0", new CountedUnary(new qelArithBinaryPlus(
                          NULL, attribute("TIME", 0), u)));
  for (int k = 1; k <= levels; ++k) {
    const std::string below = "e" + std::to_string(k - 1);
    addExpression("e" + std::to_string(k),
                  new qelArithBinaryPlus(NULL, variable(below),
                                         variable(below)));
  }
  qelArithVariable* top = variable("e" + std::to_string(levels));
  qelArithMult f(NULL, variable("B", 0), top);
  qelError* err = NULL;
  f.expand(err);
  ASSERT_EQ(NULL, err) << takeError(err);

  qelObservationData::qelAttributeBlock row(1);
  qelVariables beta = {0.5, 0.25, 2.0};
  double drawValue = 0.75;
  drawtest::PublishedDraw draw({drawValue});
  qelValueVariables::the()->setAttributes(&row);
  qelValueVariables::the()->setVariables(&beta);
  const double paths = std::ldexp(1.0, levels);
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    const double e0 = row[0].value + beta[1] + beta[2] * drawValue;
    CountedUnary::evaluations = 0;
    EXPECT_DOUBLE_EQ(paths * beta[0] * e0, f.getValue(err));
    EXPECT_DOUBLE_EQ(paths * e0, f.getDerivative(0, err));
    EXPECT_EQ(NULL, err) << takeError(err);
    // Once per evaluation of F, not once per path to e0.
    EXPECT_LE(CountedUnary::evaluations, 2);
  };
  row[0].value = 3.0;
  check("first row");
  row[0].value = -1.5;
  check("next row");
  drawValue = -0.5;
  draw.set(0, drawValue);
  check("next draw");
  beta[0] = -1.25;
  beta[1] = -2.0;
  check("new parameters");
  qelValueVariables::the()->clearPublishedVectors();
}
