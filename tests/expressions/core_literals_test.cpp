/*
 * Checks how a tree lists its variable and attribute names with their values, prints them and
 * rewrites them. The walk goes left before right, appends to vectors owned by the caller and stops
 * at the first failure. Values are looked up by name in the shared environment, so a test sets
 * them there before asking for them. Constants add nothing to the lists.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core_testNodes.h"
#include "qelErrMiscError.h"
#include "qelValueVariables.h"

using namespace coretest;

namespace {

// BETA * x + exp(BETA), built with the test operators.
qelArithNode* betaFormula() {
  // The caller owns the returned tree. The two BETA leaves are separate nodes, because each parent
  // deletes its own operands.
  return new TestBinary(
      "+", new TestBinary("*", variable("BETA"), attribute("x")),
      new TestUnary("exp", variable("BETA")));
}

}  // namespace

TEST(CoreLiterals, NamesAndValuesInFormulaOrder) {
  qelValueVariables::the()->setValue("BETA", 0.5);
  qelValueVariables::the()->setValue("x", 2.0);
  std::unique_ptr<qelArithNode> tree(betaFormula());
  std::vector<qelString> names = {"before"};
  std::vector<qelReal> values = {-1.0};
  qelError* err = NULL;
  // On success the caller's own names vector comes back; the failing walks below return NULL.
  EXPECT_EQ(&names, tree->getLiterals(&names, &values, qelFALSE, err));
  EXPECT_EQ(NULL, err);
  // Entries already in the vectors stay in front, and a repeated name is listed once for each
  // leaf.
  EXPECT_EQ((std::vector<qelString>{"before", "BETA", "x", "BETA"}), names);
  EXPECT_EQ((std::vector<qelReal>{-1.0, 0.5, 2.0, 0.5}), values);

  // Names only: no leaf is evaluated, so an unknown name does not fail.
  TestBinary unknown("+", variable("NOWHERE"), constant(3));
  std::vector<qelString> only;
  // With qelTRUE the values vector is not used and may be NULL.
  EXPECT_EQ(&only, unknown.getLiterals(&only, NULL, qelTRUE, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(std::vector<qelString>{"NOWHERE"}, only);
}

TEST(CoreLiterals, FailuresStopTheWalk) {
  CapturingScreen screen;
  std::vector<qelString> names;
  std::vector<qelReal> values;
  // An error that is already set on entry makes the call return NULL before it collects anything.
  qelError* err = new qelErrMiscError("pending");
  std::unique_ptr<qelArithNode> tree(betaFormula());
  EXPECT_EQ(NULL, tree->getLiterals(&names, &values, qelFALSE, err));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(0u, screen.lines.size());  // silently
  // Frees the pending error; without this the next call would stop on it instead of reaching its
  // own check.
  takeError(err);

  EXPECT_EQ(NULL, tree->getLiterals(NULL, NULL, qelFALSE, err));
  EXPECT_EQ("Error: Pointer to vector<qelString> is NULL. ", takeError(err));

  // The left leaf fails: its name stays without a value, the right one is
  // never visited.
  TestBinary failing("+", variable("UNKNOWN_LEFT"), variable("RIGHT"));
  // names is still empty here, since both earlier calls failed before adding to it.
  EXPECT_EQ(NULL, failing.getLiterals(&names, &values, qelFALSE, err));
  EXPECT_EQ("Error: Unknown variable UNKNOWN_LEFT", takeError(err));
  EXPECT_EQ(std::vector<qelString>{"UNKNOWN_LEFT"}, names);
  EXPECT_TRUE(values.empty());
}

TEST(CoreLiterals, PrintLiteralsListsEachNameWithItsValue) {
  qelValueVariables::the()->setValue("a", 1.0);
  qelValueVariables::the()->setValue("b", 2.5);
  TestBinary tree("+", variable("a"), attribute("b"));
  qelError* err = NULL;
  std::ostringstream str;
  EXPECT_EQ(&str, &tree.printLiterals(str, err));
  // The output opens with a line break, which is all that remains for a tree without names, as
  // below.
  EXPECT_EQ("\na=1\nb=2.5\n", str.str());
  EXPECT_EQ(NULL, err);

  TestBinary constants("*", constant(1), constant(2));
  std::ostringstream none;
  constants.printLiterals(none, err);
  EXPECT_EQ("\n", none.str());

  TestBinary unknown("+", variable("zz"), constant(2));
  std::ostringstream nothing;
  unknown.printLiterals(nothing, err);
  // The values are collected before anything is written, so a failure leaves out even the opening
  // line break.
  EXPECT_EQ("", nothing.str());
  EXPECT_EQ("Error: Unknown variable zz", takeError(err));
}

TEST(CoreLiterals, BaseFormRefusesRandomKindsAndUnknownKinds) {
  std::vector<qelString> names;
  qelError* err = NULL;
  TestLeaf random("R", qelArithNode::UNIF_RANDOM_OP);
  // The random kind sets an error yet still returns the vector, so the returned pointer alone does
  // not reveal the failure.
  EXPECT_EQ(&names, random.getLiterals(&names, NULL, qelTRUE, err));
  EXPECT_EQ("Error: This function should not be called for random variables",
            takeError(err));
  // The code 9 stands for a kind the walk has no rule for; here the result is NULL as well as an
  // error.
  TestLeaf odd("?", 9);
  EXPECT_EQ(NULL, odd.getLiterals(&names, NULL, qelTRUE, err));
  EXPECT_EQ("Error: Unknown node type", takeError(err));
}

TEST(CoreLiterals, ReplaceRewritesEveryLeafName) {
  const struct {
    const char* name;
    const char* find;
    const char* with;
    const char* result;
  } cases[] = {
      {"BETA_i", "i", "3", "BETA_3"},   // every occurrence...
      {"xix", "x", "7", "7i7"},
      {"aab", "ab", "b", "b"},          // ...also one the replacement forms
      {"COST", "i", "3", "COST"},       // a name without it stays
  };
  for (const auto& c : cases) {
    // The tree owns both leaves; the raw pointers serve to look at them after the change. The
    // attribute sits one level deeper, so the replacement has to pass through the unary node.
    qelArithVariable* v = variable(c.name, 4);
    qelArithAttribute* a = attribute(c.name, 6);
    TestBinary tree("+", v, new TestUnary("exp", a));
    // The search starts again after each replacement: aab becomes ab, which contains the text once
    // more and becomes b.
    tree.replaceInLiterals(c.find, c.with);
    EXPECT_EQ(c.result, v->getOperatorName()) << c.name;
    EXPECT_EQ(c.result, a->getOperatorName()) << c.name;
    qelError* err = NULL;
    EXPECT_EQ(1.0, v->getDerivative(4, err));  // ids unchanged
    EXPECT_EQ("observation->attributes[6].value", a->getCppCode(err));
  }
}
