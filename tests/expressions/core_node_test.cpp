/*
 * Checks the links between nodes and who deletes them. A node deletes its children, except those
 * marked as shared by the store, and parent links are set apart from construction. The test nodes
 * record their names in one static list when destroyed, which makes the deletion order visible.
 * Copies must form a separate tree with links of their own.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core_testNodes.h"
#include "qelErrNumerical.h"

using namespace coretest;

TEST(CoreNode, ConstructionLeavesChildrensParentsAlone) {
  qelArithNode* x = variable("x");
  qelArithNode* y = variable("y");
  // The marker gives x a parent beforehand, so a constructor that changed the link would be
  // noticed; y starts without one.
  TestLeaf* marker = new TestLeaf("marker");
  x->setParent(marker);
  TestBinary* node = new TestBinary("+", x, y, false);
  EXPECT_EQ(marker, x->getParent());
  EXPECT_TRUE(y->isTop());
  x->setParent(node);
  y->setParent(node);
  EXPECT_EQ(node, x->getRoot());
  EXPECT_EQ(node, y->getRoot());
  EXPECT_FALSE(x->isTop());
  EXPECT_FALSE(y->isTop());
  // Deletes x and y too. The marker never had them as children, so it is deleted on its own.
  delete node;
  delete marker;
}

TEST(CoreNode, NavigationThroughThreeLevels) {
  qelArithNode* x = variable("x");
  TestUnary* u = new TestUnary("exp", x);
  TestBinary* top = new TestBinary("+", u, constant(2));
  EXPECT_TRUE(top->isTop());
  EXPECT_EQ(top, top->getRoot());
  EXPECT_EQ(top, x->getRoot());
  EXPECT_EQ(u, x->getParent());
  EXPECT_EQ(NULL, x->getLeftChild());
  EXPECT_EQ(NULL, x->getRightChild());
  EXPECT_EQ(x, u->getLeftChild());
  // A unary node keeps its operand on the left, and its right child is always NULL.
  EXPECT_EQ(NULL, u->getRightChild());
  delete top;
}

TEST(CoreNode, DeletingTheRootDeletesEveryNodeOnceLeftFirst) {
  // The list is shared by all tests in the process, so names from earlier trees must go first.
  destroyed().clear();
  TestBinary* top = new TestBinary(
      "top", new TestBinary("l", new TestLeaf("ll"), new TestLeaf("lr")),
      new TestUnary("r", new TestLeaf("rl")));
  delete top;
  // Each test node records itself before its base part deletes its
  // children: the whole left sub-tree goes before the right one.
  std::vector<std::string> expected = {"top", "l", "ll", "lr", "r", "rl"};
  EXPECT_EQ(expected, destroyed());
}

TEST(CoreNode, NodeSharedByTheStoreSurvivesTheTreesThatHoldIt) {
  destroyed().clear();
  TestLeaf* shared = new TestLeaf("shared");
  // Without this mark both trees would delete the leaf, the second time through a dangling
  // pointer.
  shared->setSharedByStore(qelTRUE);
  TestBinary* first = new TestBinary("a", shared, new TestLeaf("x"));
  TestBinary* second = new TestBinary("b", new TestLeaf("y"), NULL);
  // The second formula names the same coefficient.
  TestBinary* holder = new TestBinary("h", second, shared, false);
  second->setParent(holder);
  delete first;
  EXPECT_TRUE(shared->isTop());  // no dangling link to the deleted tree
  delete holder;
  // This must run before the final delete, which records the name itself.
  for (const std::string& name : destroyed()) {
    EXPECT_NE("shared", name);
  }
  EXPECT_EQ("shared", shared->getOperatorName());
  delete shared;  // the store's own deletion
}

TEST(CoreNode, DeepCopyHasItsOwnParentLinksAndAnEmptyCache) {
  TestBinary* top =
      new TestBinary("+", new TestUnary("exp", attribute("x", 2)), constant(3));
  qelError* err = NULL;
  // Asking about id 5 stores one entry in the root's cache, so the empty cache of the copy means
  // something.
  top->isDerivativeStructurallyZero(5, err);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(1u, top->cacheSize());
  TestLeaf parent("p");
  // The original gets a parent so that isTop on the copy proves the link was not taken over.
  top->setParent(&parent);

  TestBinary* copy = static_cast<TestBinary*>(top->getDeepCopy(err));
  ASSERT_EQ(NULL, err);
  EXPECT_TRUE(copy->isTop());
  EXPECT_EQ(0u, copy->cacheSize());
  EXPECT_EQ(copy, copy->getLeftChild()->getParent());
  EXPECT_EQ(copy, copy->getRightChild()->getParent());
  EXPECT_EQ(copy->getLeftChild(),
            copy->getLeftChild()->getLeftChild()->getParent());
  EXPECT_NE(top->getLeftChild(), copy->getLeftChild());
  std::ostringstream a, b;
  a << *top;
  b << *copy;
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(&parent, top->getParent());
  // The attribute id 2 travels with the copy, down to the deepest leaf.
  EXPECT_EQ("observation->attributes[2].value",
            copy->getLeftChild()->getLeftChild()->getCppCode(err));
  delete copy;
  // The parent is a local that does not have this tree as a child, so the tree is unlinked and
  // deleted by hand.
  top->setParent(NULL);
  delete top;
}

TEST(CoreNode, NumericalErrorDescribesItselfLikeAMiscError) {
  qelErrNumerical e("Division by zero");
  EXPECT_EQ("Error: Division by zero", e.describe());
  qelError* base = &e;
  // The cast starts from the base pointer, as a caller holding only a qelError would do to
  // recognise a numerical error.
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(base));
}
