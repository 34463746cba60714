// Model type predicates, the per-row expressions, the default group and the
// named expressions with their listings.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "qelArithBinaryPlus.h"
#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelModelSpec.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

// The node is allocated with new and belongs to the caller until it is handed to the store. Nodes
// that are never handed over must be deleted by the test.
qelArithNode* constant(double v) {
  qelArithConstant* c = new qelArithConstant(NULL);
  c->setValue(v);
  return c;
}

// Returns the concrete type, yet the result can be passed wherever a qelArithNode pointer is
// expected.
qelArithVariable* variable(const std::string& name) {
  qelArithVariable* v = new qelArithVariable(NULL);
  v->setName(name);
  return v;
}

// The parent links of both children are set by hand, since the children are created before the
// node that will hold them.
qelArithNode* plus(qelArithNode* left, qelArithNode* right) {
  qelArithNode* node = new qelArithBinaryPlus(NULL, left, right);
  left->setParent(node);
  right->setParent(node);
  return node;
}

// Adds nothing to FreshSpec; it only gives these tests a suite name of their own.
class RowExpressions : public FreshSpec {};

TEST_F(RowExpressions, PredicatesFollowTheModelType) {
  typedef qelBoolean (qelModelSpec::*Predicate)() const;
  // The order of this array fixes the columns of the table below, so a predicate added or moved
  // here needs the same change in each row. The last column, isGEV, is 1 for the four types from
  // MNL on and 0 for OL and BP.
  const Predicate predicates[] = {
      &qelModelSpec::isOL,  &qelModelSpec::isBP,  &qelModelSpec::isMNL,
      &qelModelSpec::isNL,  &qelModelSpec::isCNL, &qelModelSpec::isNetworkGEV,
      &qelModelSpec::isGEV};
  // Rows: OL, BP, MNL, NL, CNL, NetworkGEV; columns as the predicates.
  const int expected[6][7] = {{1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0},
                              {0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 1},
                              {0, 0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1, 1}};
  // Before a model type is set, no predicate may answer yes and the type name is empty.
  for (const Predicate predicate : predicates) {
    qelBoolean answer = (spec->*predicate)();
    EXPECT_EQ(0, answer);
  }
  EXPECT_EQ("", spec->modelTypeName());
  for (int t = 0; t < 6; ++t) {
    // The loop counter is cast to the enum, so the table rows must stay in the order of the
    // enumerators, with values 0 to 5.
    spec->setModelType(static_cast<qelModelSpec::qelModelType>(t));
    std::vector<int> answers;
    for (const Predicate predicate : predicates) {
      answers.push_back((spec->*predicate)());
    }
    // The whole row is compared at once; a failure then prints all seven answers together with the
    // model type.
    EXPECT_EQ(std::vector<int>(expected[t], expected[t] + 7), answers)
        << "model type " << t;
  }
}

TEST_F(RowExpressions, ModelTypeNames) {
  const char* names[] = {"Ordinal Logit",     "Binary Probit",
                         "Multinomial Logit", "Nested Logit",
                         "Cross-Nested Logit", "Network GEV model"};
  // The names are indexed by enum value as well, so this array must follow the same order as the
  // enumerators.
  for (int t = 0; t < 6; ++t) {
    spec->setModelType(static_cast<qelModelSpec::qelModelType>(t));
    EXPECT_EQ(names[t], spec->modelTypeName());
  }
  spec->setModelType(qelModelSpec::MNL);
  // Setting a panel expression is enough to add the suffix; the model type itself stays MNL.
  spec->setPanel(variable("ID"));
  EXPECT_EQ("Multinomial Logit for panel data", spec->modelTypeName());
}

TEST_F(RowExpressions, GettersGiveTheStoredNodesAndNeverSetTheError) {
  typedef qelArithNode* (qelModelSpec::*Getter)(qelError*&);
  typedef void (qelModelSpec::*Setter)(qelArithNode*);
  // Getters and setters are paired by position: entry k of one array must belong to entry k of the
  // other, or the loop below would read back a different expression from the one it stored.
  const Getter getters[] = {
      &qelModelSpec::getChoiceExpr, &qelModelSpec::getAggLastExpr,
      &qelModelSpec::getAggWeightExpr, &qelModelSpec::getWeightExpr,
      &qelModelSpec::getPanelExpr, &qelModelSpec::getGroupExpr,
      &qelModelSpec::getExcludeExpr};
  const Setter setters[] = {
      &qelModelSpec::setChoice, &qelModelSpec::setAggregateLast,
      &qelModelSpec::setAggregateWeight, &qelModelSpec::setWeight,
      &qelModelSpec::setPanel, &qelModelSpec::setGroup,
      &qelModelSpec::setExclude};
  // An expression that was never set is given as NULL without an error, so callers have to test
  // the pointer.
  for (const Getter getter : getters) {
    qelArithNode* none = (spec->*getter)(err);
    EXPECT_EQ(NULL, none);
  }
  EXPECT_FALSE(spec->isAggregateObserved());
  for (int k = 0; k < 7; ++k) {
    const Setter setter = setters[k];
    const Getter getter = getters[k];
    // The stored and returned pointers are compared, so a store that kept a copy of the node would
    // fail here.
    qelArithNode* first = constant(k);
    (spec->*setter)(first);
    qelArithNode* got = (spec->*getter)(err);
    EXPECT_EQ(first, got);
    // A replaced expression stays owned by the store (released once, at
    // teardown; the sanitizer build catches a double release).
    qelArithNode* second = constant(10 + k);
    (spec->*setter)(second);
    // The getter must give the replacement at once. The first node must not be deleted here,
    // because the store still owns it.
    got = (spec->*getter)(err);
    EXPECT_EQ(second, got);
  }
  EXPECT_EQ(NULL, err);
  // False before the loop and true after it, once the aggregate expressions have been set along
  // with the others.
  EXPECT_TRUE(spec->isAggregateObserved());
  qelModelSpec::the(qelTRUE);  // teardown of everything set above
}

TEST_F(RowExpressions, ExcludeTurnsDataColumnsBelowTheRootIntoAttributes) {
  // The attributes are registered before setExclude, which decides by them: INCOME is known and is
  // converted, OTHER is not and stays a variable.
  spec->addAttribute("AGE");
  spec->addAttribute("INCOME");
  qelArithNode* expr = plus(variable("INCOME"), variable("OTHER"));
  spec->setExclude(expr);
  // The root is still the node that was passed in. The children are read again through it, as the
  // pointers from before the call need not be the current ones.
  ASSERT_EQ(expr, spec->getExcludeExpr(err));
  EXPECT_EQ(qelArithNode::ATTRIBUTE_OP,
            expr->getLeftChild()->getOperatorType());
  EXPECT_EQ(qelArithNode::VARIABLE_OP,
            expr->getRightChild()->getOperatorType());
  // A lone variable stays a variable: only nodes below the root change.
  qelArithNode* lone = variable("AGE");
  // AGE is a registered attribute too, so it is its place as root, not its name, that leaves it
  // unchanged.
  spec->setExclude(lone);
  EXPECT_EQ(qelArithNode::VARIABLE_OP,
            spec->getExcludeExpr(err)->getOperatorType());
}

TEST_F(RowExpressions, DefaultGroupIsGroupOneWithAFixedScale) {
  // The watch starts before the call so that the check further down can show that no message with
  // "Default value" was logged.
  LogWatch log;
  spec->setDefaultGroup();
  qelArithNode* group = spec->getGroupExpr(err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), group);
  EXPECT_EQ(1.0, group->getValue(err));
  // The scale of group 1 exists without any addScale. Both bounds equal the value 1.0 and the
  // parameter is fixed, so it cannot move away from 1.
  qelBetaLikeParameter s = spec->getScale(1, err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(1.0, s.defaultValue);
  EXPECT_EQ(1.0, s.lowerBound);
  EXPECT_EQ(1.0, s.upperBound);
  EXPECT_EQ(1, s.isFixed);
  EXPECT_EQ(1ul, spec->getLargestGroupUserId());
  EXPECT_FALSE(log.has("Default value"));
  spec->addScale(1, 2.0, 0.5, 3.0, 0);  // a later [Scale] entry replaces it
  // The new entry takes the place of the default one for the same group: the value goes from 1.0
  // to 2.0.
  EXPECT_EQ(2.0, spec->getScale(1, err).defaultValue);
}

TEST_F(RowExpressions, CountsOfAnEmptyAndOfAFilledStore) {
  EXPECT_EQ(0ul, spec->getNbrAttributes());
  EXPECT_EQ(0ul, spec->getNbrUsedAttributes());
  EXPECT_EQ(0ul, spec->getNbrRandomParameters());
  EXPECT_FALSE(spec->isMixedLogit());
  EXPECT_EQ(0, spec->nbrSimulatedChoiceInSampleEnumeration());
  // A negative count is stored and returned as given, neither refused nor set to 0.
  spec->setSampleEnumeration(-4);
  EXPECT_EQ(-4, spec->nbrSimulatedChoiceInSampleEnumeration());
  spec->addAttribute("A");
  spec->addAttribute("B");
  // A repeated name adds no attribute: three calls give a count of 2, and "B", the second distinct
  // name, has id 1.
  spec->addAttribute("A");
  EXPECT_EQ(2ul, spec->getNbrAttributes());
  EXPECT_EQ(1ul, spec->getAttributeId("B"));
}

class NamedExpressions : public FreshSpec {};

TEST_F(NamedExpressions, ListingWritesEachRegistrationInOrder) {
  std::ostringstream none;
  // An empty list of expressions is written as $NONE rather than as nothing.
  spec->printVarExpressions(none, err);
  EXPECT_EQ("$NONE\n", none.str());

  spec->addExpression("TWO", constant(2), err);
  spec->addExpression("ONE", constant(1), err);
  // The name now stands for 3, but the registration order is kept as TWO, ONE, TWO. Both TWO lines
  // are looked up by name, so both show the new expression and the value 2 appears nowhere.
  spec->addExpression("TWO", constant(3), err);  // replaces, listed twice
  ASSERT_EQ(NULL, err);
  std::ostringstream out;
  spec->printVarExpressions(out, err);
  // The expected text is built with getExpression, so the test checks names, order and layout
  // without fixing how a constant is printed.
  std::string three = spec->getVariableExpr("TWO", err)->getExpression(err);
  std::string one = spec->getVariableExpr("ONE", err)->getExpression(err);
  EXPECT_EQ("TWO  = " + three + "\nONE  = " + one + "\nTWO  = " + three + "\n",
            out.str());
  EXPECT_EQ(3.0, spec->getVariableExpr("TWO", err)->getValue(err));
}

TEST_F(NamedExpressions, EntryThatIsItsOwnNameWritesNothing) {
  // A line such as "X = X" would define nothing. The entry is skipped, and as no other line is
  // written the output is $NONE, as for an empty store.
  spec->addExpression("X", variable("X"), err);
  ASSERT_EQ(NULL, err);
  std::ostringstream out;
  spec->printVarExpressions(out, err);
  EXPECT_EQ("$NONE\n", out.str());
}

TEST_F(NamedExpressions, DebugListingShowsUndefinedRowExpressions) {
  spec->addExpression("K", constant(2), err);
  // printExpressions takes no stream and writes to standard output, so the capture has to start
  // before the call and end before the text is examined.
  testing::internal::CaptureStdout();
  spec->printExpressions(err);
  std::string out = testing::internal::GetCapturedStdout();
  // Only the start of the output is fixed: seven undefined row expressions in this order, then the
  // first named one. How the expression after "K" is written is left open.
  EXPECT_EQ(0u, out.find("Choice\tundefined\nWeight\tundefined\nPanel\tundefined\n"
                         "Exclude\tundefined\nGroup\tundefined\n"
                         "Aggregate last:\tundefined\n"
                         "Aggregate weight:\tundefined\nK\t"));
  EXPECT_EQ(NULL, err);
}

TEST_F(NamedExpressions, CheckAgainstADataFile) {
  // File 0 has the columns A and B, file 1 only C. The header is read after both are registered,
  // so names from either file are known.
  kestrumtest::writeFile("one.dat", "A B\n1 2\n");
  kestrumtest::writeFile("two.dat", "C\n3\n");
  qelFileNames::the()->addSamFile("one.dat");
  qelFileNames::the()->addSamFile("two.dat");
  spec->readDataHeader(err);
  ASSERT_EQ(NULL, err);
  // UNKNOWN is neither a column nor an expression, yet registering E succeeds; its content is not
  // resolved at this point.
  spec->addExpression("E", plus(variable("UNKNOWN"), constant(1)), err);
  ASSERT_EQ(NULL, err);

  qelArithNode* columns = plus(variable("A"), variable("C"));
  EXPECT_TRUE(spec->checkExpressionInFile(columns, 0, err));  // C: file 2
  qelArithNode* named = plus(variable("B"), variable("E"));
  // The name E is enough to be accepted: the check does not go down into its definition, where
  // UNKNOWN would fail.
  EXPECT_TRUE(spec->checkExpressionInFile(named, 0, err));
  LogWatch log;
  qelArithNode* unknown = plus(variable("A"), variable("BETA"));
  // The file index counts from 0, so 1 stands for two.dat, the file named in the message. A is
  // accepted although it is a column of the other file; only BETA is reported.
  EXPECT_FALSE(spec->checkExpressionInFile(unknown, 1, err));
  // A failed check is reported by the return value and the log alone, so err stays NULL and later
  // calls are not blocked.
  EXPECT_EQ(NULL, err);
  EXPECT_TRUE(log.has("Expression BETA not defined in file two.dat"));
  // An expression without any name has nothing to look up and passes.
  qelArithNode* noLiteral = constant(4);
  EXPECT_TRUE(spec->checkExpressionInFile(noLiteral, 0, err));
  // These trees were only checked, never handed to the store, so the test deletes them. The tree
  // registered as E is not deleted here.
  delete columns;
  delete named;
  delete unknown;
  delete noLiteral;
}

}  // namespace
