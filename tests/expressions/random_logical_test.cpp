// Comparisons, logical connectives and logical negation: values, the order
// in which operands are asked, texts, derivatives and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "arith_support.h"
#include "qelArithAnd.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithConstant.h"
#include "qelArithDivide.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithMult.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"
#include "qelValueVariables.h"
#include "qelErrNullPointer.h"

using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::takeError;
using arithtest::WarningCapture;

namespace {

// Checks the values, evaluation order, texts, derivatives and copies of the two-operand logical
// nodes and of negation. Most tests build a small tree over fake leaves, which give preset answers
// or failures and log the calls made on them, and then compare the result, the log and the error
// left in err. allBinary pairs operator texts with factories so that one loop covers all these
// classes, and its order is tied to the tables of expected values. takeError returns the text of
// an error and leaves err NULL, so one err can serve several calls. The test of written numbers
// uses real variables and constants instead, with the shared qelValueVariables.
typedef std::function<qelArithNode*(qelArithNode*, qelArithNode*)> Factory;

// Gives a factory for one node class, so that a loop can build different classes through the same
// call. Either operand may be NULL, which the tests of missing operands rely on.
template <class T>
Factory factory() {
  return [](qelArithNode* l, qelArithNode* r) -> qelArithNode* {
    // The node is created before its operands can point back to it, so the parent links are set
    // afterwards. A NULL operand has no link to set.
    qelArithNode* node = new T(NULL, l, r);
    if (l != NULL) l->setParent(node);
    if (r != NULL) r->setParent(node);
    return node;
  };
}

// Pairs the operator text, which is also the text expected from getOperatorName, with the factory
// of the class that prints it.
struct BinaryKind {
  const char* op;
  Factory make;
};

// Every binary logical node, comparisons first.
std::vector<BinaryKind> allBinary() {
  // The order matters: the tests of comparison values index the first six entries with k from 0 to
  // 5, in step with their expected arrays, and one of them swaps >= with <= and > with < by
  // flipping a bit of k. A new comparison put in between would shift both.
  return {{">=", factory<qelArithGreaterEqual>()},
          {">", factory<qelArithGreater>()},
          {"<=", factory<qelArithLessEqual>()},
          {"<", factory<qelArithLess>()},
          {"!=", factory<qelArithNotEqual>()},
          {"==", factory<qelArithEqual>()},
          {"&&", factory<qelArithAnd>()},
          {"||", factory<qelArithOr>()}};
}

const qelReal kInf = std::numeric_limits<qelReal>::infinity();
const qelReal kNaN = std::numeric_limits<qelReal>::quiet_NaN();

// Evaluates a fresh node over two leaves and expects no error. The leaves object is declared
// before the node, so it is destroyed after it and its log outlives the tree.
qelReal valueOf(const Factory& make, qelReal a, qelReal b) {
  FakeLeaves leaves;
  std::unique_ptr<qelArithNode> node(
      make(leaves.make("a", a), leaves.make("b", b)));
  qelError* err = NULL;
  qelReal v = node->getValue(err);
  EXPECT_EQ(err, nullptr);
  return v;
}

}  // namespace

// Compares the nodes with the IEEE rules: -0.0 equals 0.0, equal infinities are equal, and a NaN
// on either side makes every comparison false except !=. For NaN and 2 the row is therefore 0, 0,
// 0, 0, 1, 0.
TEST(RandomLogical, ComparisonValuesAreExactIeeeComparisons) {
  struct Case {
    qelReal a, b;
    // Expected for >=, >, <=, <, !=, ==.
    qelReal expected[6];
  };
  const Case cases[] = {
      {3, 2, {1, 1, 0, 0, 1, 0}},       {2, 3, {0, 0, 1, 1, 1, 0}},
      {2, 2, {1, 0, 1, 0, 0, 1}},       {-0.0, 0.0, {1, 0, 1, 0, 0, 1}},
      {kInf, kInf, {1, 0, 1, 0, 0, 1}}, {-kInf, kInf, {0, 0, 1, 1, 1, 0}},
      {1.0, kInf, {0, 0, 1, 1, 1, 0}},  {kNaN, 2, {0, 0, 0, 0, 1, 0}},
      {2, kNaN, {0, 0, 0, 0, 1, 0}},    {kNaN, kNaN, {0, 0, 0, 0, 1, 0}},
  };
  std::vector<BinaryKind> kinds = allBinary();
  for (const Case& c : cases) {
    // Stops at 6 because the last two entries of allBinary are the connectives, for which the
    // table has no column.
    for (int k = 0; k < 6; ++k) {
      qelReal v = valueOf(kinds[k].make, c.a, c.b);
      EXPECT_EQ(v, c.expected[k]) << c.a << " " << kinds[k].op << " " << c.b;
      // EXPECT_EQ takes -0.0 for 0.0, so the sign bit is tested separately: a false comparison has
      // to give positive zero.
      EXPECT_FALSE(std::signbit(v));
    }
  }
}

// A number that a comparison reads is the number as written (the double
// nearest its text, as the model file's reader gives it, -999.9 a negated
// constant), and the comparison is exact, in either order, whether the
// other operand is a cell, an expression of cells or one that reads a
// parameter: 16777216 is below 16777217, a cell of 61200.008 below
// 61200.009, and D - 61200, computed in double precision, is
// 0.0089999999982 for 61200.009, below 0.009. Where the cells are held in
// single precision, the number beside a value of the rows is rounded as
// they are: the cell 0.300000012 of 0.3 equals 0.3 there, and D + B, which
// reads a parameter, compares exactly.
TEST(RandomLogical, ANumberIsComparedAsWritten) {
  // This object is shared by the whole process, so the columns and the parameter vector set here
  // would stay visible to later tests if they were not cleared at the end.
  qelValueVariables* env = qelValueVariables::the();
  const auto cell = [](const char* name) {
    qelArithVariable* v = new qelArithVariable(NULL);
    v->setName(name);
    return v;
  };
  // Links both operands of a ready node to it, as the factory does for the outer comparison. Both
  // must be present, since the children are used without a NULL test.
  const auto binary = [](qelArithNode* n) {
    n->getLeftChild()->setParent(n);
    n->getRightChild()->setParent(n);
    return n;
  };
  // The number as the reader gives a compared one: negated where written
  // with a minus.
  const auto number = [](double written) -> qelArithNode* {
    // The constant gets the number both rounded to float and in full double precision, and
    // readAsWritten marks it as one to be compared as written. The sign is taken off first because
    // the minus becomes a node of its own: -999.9 is a unary minus over 999.9.
    qelArithConstant* c = new qelArithConstant(NULL);
    c->setNumber(static_cast<float>(std::fabs(written)), std::fabs(written));
    c->readAsWritten();
    if (written >= 0.0) return c;
    qelArithNode* minus = new qelArithUnaryMinus(NULL, c);
    c->setParent(minus);
    return minus;
  };
  // A number that arithmetic reads: single precision.
  const auto kept = [](float value) {
    // Both arguments come from the same float and readAsWritten is not called, in contrast to a
    // compared number. The values used here, 0, 1 and 61200, are exact in single precision, so the
    // constant itself adds no rounding.
    qelArithConstant* c = new qelArithConstant(NULL);
    c->setNumber(value, value);
    return c;
  };
  // A parameter of value 0 at position 0.
  qelVariables beta(1);
  // The environment is given the address of this local vector, so the vector has to stay alive
  // until setVariables(NULL) at the end of the test.
  beta[0] = 0.0;
  env->setVariables(&beta);
  const auto parameter = []() {
    qelArithVariable* v = new qelArithVariable(NULL);
    v->setName("B");
    v->setVariable("B", 0);
    return v;
  };
  // Names the tree built around the operator. In the shapes with a number, numberCell is the one
  // that puts it on the left; in cellQuotient the number is divided by 2 before it is compared.
  enum Shape {
    cellNumber,
    numberCell,
    cellCell,
    sumNumber,
    productNumber,
    differenceNumber,
    parameterSumNumber,
    cellQuotient
  };
  // One row sets the cells D and E, the number and the results of the six comparisons. E is read
  // by cellCell alone, which in turn does not use written.
  struct Case {
    const char* name;
    bool single;  // the cells held in single precision
    Shape shape;
    double d, e;  // the cells
    double written;
    // Expected for D (or its expression) >=, >, <=, <, !=, == the number.
    qelReal expected[6];
  };
  // 0.3f is about 0.300000012, above the double 0.3. Whether the two compare as equal therefore
  // shows if the number was rounded like the cells.
  const float f03 = 0.3f;
  // Floats near 61200 are 0.00390625 apart, so 61200.008 and 61200.009 both round to
  // 61200.0078125. That is why the table has them equal for cells of single precision and
  // different otherwise.
  const float f61200008 = 61200.008f;
  // The rows of double precision include pairs that rounding to float would merge: 16777217 would
  // become 16777216, and 0.30000001 would become the same float as 0.3. The quotient rows rest on
  // 0.6 / 2 being exactly the double 0.3, because halving only changes the exponent.
  const Case cases[] = {
      {"-999.9 == -999.9", false, cellNumber, -999.9, 0, -999.9,
       {1, 0, 1, 0, 0, 1}},
      {"-999.9 == -999.9, the number first", false, numberCell, -999.9, 0,
       -999.9, {1, 0, 1, 0, 0, 1}},
      {"0.1 == 0.1", false, cellNumber, 0.1, 0, 0.1, {1, 0, 1, 0, 0, 1}},
      {"16777216 < 16777217", false, cellNumber, 16777216, 0, 16777217,
       {0, 0, 1, 1, 1, 0}},
      {"16777216 < 16777217, the number first", false, numberCell, 16777216,
       0, 16777217, {0, 0, 1, 1, 1, 0}},
      {"1e-8 == 1e-8", false, cellNumber, 1e-8, 0, 1e-8, {1, 0, 1, 0, 0, 1}},
      {"0.10000001 > 0.1", false, cellNumber, 0.10000001, 0, 0.1,
       {1, 1, 0, 0, 1, 0}},
      {"0.30000001 > 0.3", false, cellNumber, 0.30000001, 0, 0.3,
       {1, 1, 0, 0, 1, 0}},
      {"61200.008 < 61200.009", false, cellNumber, 61200.008, 0, 61200.009,
       {0, 0, 1, 1, 1, 0}},
      {"two cells", false, cellCell, 0.1, 0.1000000001, 0,
       {0, 0, 1, 1, 1, 0}},
      {"a sum of a cell and 0 beside -999.9", false, sumNumber, -999.9, 0,
       -999.9, {1, 0, 1, 0, 0, 1}},
      {"a product of a cell and 1 beside 0.1", false, productNumber, 0.1, 0,
       0.1, {1, 0, 1, 0, 0, 1}},
      {"61200.009 - 61200 beside 0.009", false, differenceNumber, 61200.009,
       0, 0.009, {0, 0, 1, 1, 1, 0}},
      {"a cell plus a parameter beside -999.9", false, parameterSumNumber,
       -999.9, 0, -999.9, {1, 0, 1, 0, 0, 1}},
      {"0.3 beside 0.6 / 2", false, cellQuotient, 0.3, 0, 0.6,
       {1, 0, 1, 0, 0, 1}},
      {"0.30000001 beside 0.6 / 2", false, cellQuotient, 0.30000001, 0, 0.6,
       {1, 1, 0, 0, 1, 0}},
      // Cells of single precision.
      {"the cell of 0.3 beside 0.3", true, cellNumber, f03, 0, 0.3,
       {1, 0, 1, 0, 0, 1}},
      {"0.3 beside the cell of 0.3", true, numberCell, f03, 0, 0.3,
       {1, 0, 1, 0, 0, 1}},
      {"the cell of 61200.008 beside 61200.009", true, cellNumber, f61200008,
       0, 61200.009, {1, 0, 1, 0, 0, 1}},
      {"the cell of 0.3 beside 0.6 / 2", true, cellQuotient, f03, 0, 0.6,
       {1, 0, 1, 0, 0, 1}},
      {"a product of the cell of 0.3 and 1 beside 0.3", true, productNumber,
       f03, 0, 0.3, {1, 0, 1, 0, 0, 1}},
      // The float -999.900024 against -999.9, exactly.
      {"the cell of -999.9 plus a parameter beside -999.9", true,
       parameterSumNumber, -999.9f, 0, -999.9, {0, 0, 1, 1, 1, 0}},
      {"two cells of single precision", true, cellCell, f03, 0.3, 0,
       {1, 1, 0, 0, 1, 0}},
  };
  const std::vector<BinaryKind> kinds = allBinary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The columns are declared before the row is filled and before the variables that refer to
    // them by name are created. The last argument says whether the cells count as single
    // precision; the row takes the values as given, so the table supplies cells that are already
    // rounded.
    env->setDataColumns({"D", "E"}, 0.0, c.single);
    env->getDataRow()[0] = c.d;
    env->getDataRow()[1] = c.e;
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(kinds[k].op);
      qelArithNode* left = NULL;
      qelArithNode* right = NULL;
      // A new tree is built for each operator, because the node made below takes over the operands
      // and is destroyed at the end of the pass.
      switch (c.shape) {
        case cellNumber: left = cell("D"); right = number(c.written); break;
        case numberCell: left = number(c.written); right = cell("D"); break;
        case cellCell: left = cell("D"); right = cell("E"); break;
        case sumNumber:
          left = binary(new qelArithBinaryPlus(NULL, cell("D"), kept(0)));
          right = number(c.written);
          break;
        case productNumber:
          left = binary(new qelArithMult(NULL, cell("D"), kept(1)));
          right = number(c.written);
          break;
        case differenceNumber:
          left = binary(new qelArithBinaryMinus(NULL, cell("D"), kept(61200)));
          right = number(c.written);
          break;
        case parameterSumNumber:
          left = binary(new qelArithBinaryPlus(NULL, cell("D"), parameter()));
          right = number(c.written);
          break;
        case cellQuotient:
          left = cell("D");
          right = binary(new qelArithDivide(NULL, number(c.written),
                                            number(2.0)));
          break;
      }
      // The order of the operands as written: a number first reverses the
      // comparison.
      const int expected = (c.shape == numberCell && k < 4) ? (k ^ 2) : k;
      std::unique_ptr<qelArithNode> node(kinds[k].make(left, right));
      qelError* err = NULL;
      EXPECT_EQ(c.expected[expected], node->getValue(err));
      // The copy has to repeat the result, so it must keep how a number is read as well as its
      // value, along with the links to the column and the parameter.
      std::unique_ptr<qelArithNode> copy(node->getDeepCopy(err));
      EXPECT_EQ(c.expected[expected], copy->getValue(err));
      EXPECT_EQ(nullptr, err);
    }
  }
  // The pointer to beta is withdrawn before beta goes out of scope, and reset then clears the
  // shared state. The checks above are EXPECTs, which do not leave the test, so a failed one still
  // lets this run.
  env->setVariables(NULL);
  env->reset();
}

// The result is 1 or 0 and not an operand's value: 2.5 && -1 gives 1. Any value other than zero
// counts as true, NaN included, while -0.0 counts as false. The right operand is asked only when
// the left one does not decide.
TEST(RandomLogical, ConnectiveValuesAndShortCircuit) {
  struct Case {
    bool isAnd;
    qelReal a, b;
    qelReal expected;
    bool rightAsked;
  };
  const Case cases[] = {
      {true, 0.0, 5.0, 0.0, false},   {true, -0.0, 5.0, 0.0, false},
      {true, 2.5, -1.0, 1.0, true},   {true, kNaN, 3.0, 1.0, true},
      {true, 1.0, 0.0, 0.0, true},    {true, 1.0, kNaN, 1.0, true},
      {false, 1.0, 0.0, 1.0, false},  {false, -2.0, 0.0, 1.0, false},
      {false, kNaN, 0.0, 1.0, false}, {false, 0.0, 0.0, 0.0, true},
      {false, -0.0, -0.0, 0.0, true}, {false, 0.0, 2.5, 1.0, true},
      {false, 0.0, kNaN, 1.0, true},
  };
  for (const Case& c : cases) {
    FakeLeaves leaves;
    Factory make = c.isAnd ? factory<qelArithAnd>() : factory<qelArithOr>();
    std::unique_ptr<qelArithNode> node(
        make(leaves.make("a", c.a), leaves.make("b", c.b)));
    qelError* err = NULL;
    EXPECT_EQ(node->getValue(err), c.expected)
        << (c.isAnd ? "and " : "or ") << c.a << " " << c.b;
    EXPECT_EQ(err, nullptr);
    // The log shows the short circuit directly: NaN || 0 must leave just a.value, since NaN
    // already counts as true.
    std::vector<std::string> expectedCalls = {"a.value"};
    if (c.rightAsked) expectedCalls.push_back("b.value");
    EXPECT_EQ(leaves.calls(), expectedCalls);
  }
}

// A comparison asks both operands even when the left one fails, and looks at err only afterwards.
// Both values are 2, so >=, <= and == would give 1 if the error did not force 0.
TEST(RandomLogical, ComparisonEvaluatesBothOperandsBeforeTestingErr) {
  for (const BinaryKind& kind : allBinary()) {
    if (std::string(kind.op) == "&&" || std::string(kind.op) == "||") continue;
    WarningCapture warnings;
    FakeLeaves leaves;
    FakeNode* a = leaves.make("a", 2.0);
    a->failValue = true;
    std::unique_ptr<qelArithNode> node(kind.make(a, leaves.make("b", 2.0)));
    qelError* err = NULL;
    EXPECT_EQ(node->getValue(err), 0.0) << kind.op;
    EXPECT_EQ(leaves.calls(), (std::vector<std::string>{"a.value", "b.value"}));
    EXPECT_EQ(takeError(err), "Error: a failed");
    EXPECT_EQ(warnings.messages.size(), 1u);

    // An error already held on entry counts like an operand's error.
    a->failValue = false;
    // This second round uses the same node with no failing operand. The log is not cleared in
    // between, so two more calls bring it to 4.
    err = new qelErrMiscError("earlier");
    EXPECT_EQ(node->getValue(err), 0.0);
    EXPECT_EQ(leaves.calls().size(), 4u);
    EXPECT_EQ(takeError(err), "Error: earlier");
  }
}

TEST(RandomLogical, FailingLeftOperandOfAConnective) {
  // "&&" with a failing left operand of value 0 stops there; "||" goes on
  // to the right operand. Both report and give 0.
  for (bool isAnd : {true, false}) {
    WarningCapture warnings;
    FakeLeaves leaves;
    FakeNode* a = leaves.make("a", 0.0);
    a->failValue = true;
    Factory make = isAnd ? factory<qelArithAnd>() : factory<qelArithOr>();
    std::unique_ptr<qelArithNode> node(make(a, leaves.make("b", 1.0)));
    qelError* err = NULL;
    EXPECT_EQ(node->getValue(err), 0.0);
    // The left value 0 decides && after one call. It leaves || open, so the right operand is asked
    // and would make the result 1; the error turns it into 0.
    EXPECT_EQ(leaves.calls().size(), isAnd ? 1u : 2u);
    EXPECT_EQ(takeError(err), "Error: a failed");
    EXPECT_EQ(warnings.messages.size(), 1u);
  }
  // A failing right operand gives 0 whatever its value.
  FakeLeaves leaves;
  // 1 && 1 would be 1, so the 0 expected below can only come from the failure of the right
  // operand.
  FakeNode* b = leaves.make("b", 1.0);
  b->failValue = true;
  qelArithAnd node(NULL, leaves.make("a", 1.0), b);
  qelError* err = NULL;
  EXPECT_EQ(node.getValue(err), 0.0);
  EXPECT_EQ(takeError(err), "Error: b failed");
}

// Both pointers are tested before either operand is asked, for the value and for the generated
// code, so the log stays empty even when the left operand is present.
TEST(RandomLogical, MissingOperandIsANullPointerAndNothingIsEvaluated) {
  for (const BinaryKind& kind : allBinary()) {
    for (bool leftMissing : {true, false}) {
      WarningCapture warnings;
      FakeLeaves leaves;
      // A left value of 0 or 1 alone would decide "&&" or "||".
      FakeNode* present = leaves.make("p", std::string(kind.op) == "||");
      std::unique_ptr<qelArithNode> node(
          leftMissing ? kind.make(NULL, present) : kind.make(present, NULL));
      qelError* err = NULL;
      EXPECT_EQ(node->getValue(err), 0.0) << kind.op;
      // The class of the error is tested before takeError, which leaves err NULL.
      EXPECT_NE(dynamic_cast<qelErrNullPointer*>(err), nullptr);
      EXPECT_EQ(takeError(err), "Error: Pointer to qelArithNode is NULL. ");
      EXPECT_TRUE(leaves.calls().empty());
      EXPECT_EQ(warnings.messages.size(), 1u);

      EXPECT_EQ(node->getCppCode(err), "");
      EXPECT_NE(err, nullptr);
      takeError(err);
      EXPECT_TRUE(leaves.calls().empty());
    }
  }
}

// The blanks are part of the expected text. An operand that is not binary is set between single
// blanks and a binary one between "( " and " )", with one more blank on each side of the operator.
// The leaf text "A " thus becomes " A  " or "( A  )". Generated code puts parentheses around both
// operands whatever their kind.
TEST(RandomLogical, TextsAndGeneratedCode) {
  for (const BinaryKind& kind : allBinary()) {
    const std::string op = kind.op;
    FakeLeaves leaves;
    FakeNode* a = leaves.make("A");
    FakeNode* b = leaves.make("B");
    a->code = "ca";
    b->code = "cb";
    std::unique_ptr<qelArithNode> node(kind.make(a, b));
    qelError* err = NULL;
    EXPECT_EQ(node->getOperatorName(), op);
    EXPECT_EQ(node->getOperatorType(), qelArithNode::BINARY_OP);
    // The leaves' own texts are "A " and "B ".
    EXPECT_EQ(node->getExpression(err), " A   " + op + "  B  ");
    EXPECT_EQ(node->getCppCode(err), "qelBoolean((ca) " + op + " (cb))");
    EXPECT_EQ(err, nullptr);

    // A binary operand stands in parentheses.
    a->kind = qelArithNode::BINARY_OP;
    EXPECT_EQ(node->getExpression(err), "( A  ) " + op + "  B  ");

    // A failing left code: the right operand is not asked.
    a->failCode = true;
    // The log also holds the calls of the earlier checks, so only its growth is compared: one more
    // call means that just the left operand was asked.
    std::size_t before = leaves.calls().size();
    EXPECT_EQ(node->getCppCode(err), "");
    EXPECT_EQ(takeError(err), "Error: A failed");
    EXPECT_EQ(leaves.calls().size(), before + 1);
  }
}

// The leaves carry the derivative 7, which would show up if it were used. The index is not checked
// against any range: even qelBadId gives 0 without an error.
TEST(RandomLogical, DerivativesAreZeroWithoutAskingTheOperands) {
  for (const BinaryKind& kind : allBinary()) {
    FakeLeaves leaves;
    std::unique_ptr<qelArithNode> node(
        kind.make(leaves.make("a", 1.0, 7.0), leaves.make("b", 2.0, 7.0)));
    qelError* err = NULL;
    for (unsigned long k : {0ul, 3ul, qelBadId}) {
      EXPECT_EQ(node->getDerivative(k, err), 0.0);
      EXPECT_EQ(node->getCppDerivativeCode(k, err), "0.0");
    }
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(leaves.calls().empty());
  }
  FakeLeaves leaves;
  qelArithNot node(NULL, leaves.make("a", 1.0, 7.0));
  qelError* err = NULL;
  EXPECT_EQ(node.getDerivative(0, err), 0.0);
  EXPECT_EQ(node.getCppDerivativeCode(0, err), "0.0");
  EXPECT_EQ(err, nullptr);
  EXPECT_TRUE(leaves.calls().empty());
}

TEST(RandomLogical, DeepCopyIsAnIndependentTreeOfTheSameClass) {
  for (const BinaryKind& kind : allBinary()) {
    FakeLeaves leaves;
    qelArithNode* source =
        kind.make(leaves.make("a", 1.0), leaves.make("b", 2.0));
    qelError* err = NULL;
    qelArithNode* copy = source->getDeepCopy(err);
    // An ASSERT is needed here, because typeid of a dereferenced null pointer throws and the lines
    // below use the copy.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(typeid(*copy), typeid(*source));
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getLeftChild()->getParent(), copy);
    EXPECT_EQ(copy->getRightChild()->getParent(), copy);
    EXPECT_NE(copy->getLeftChild(), source->getLeftChild());
    // The expected value is taken first, then the source is deleted before the copy is evaluated.
    // A child shared between the two trees would no longer exist at that point.
    qelReal expected = source->getValue(err);
    delete source;
    EXPECT_EQ(copy->getValue(err), expected);
    delete copy;

    // A missing operand stays missing, and nothing is reported.
    WarningCapture warnings;
    std::unique_ptr<qelArithNode> partial(kind.make(leaves.make("a"), NULL));
    std::unique_ptr<qelArithNode> partialCopy(partial->getDeepCopy(err));
    ASSERT_NE(partialCopy, nullptr);
    EXPECT_EQ(partialCopy->getRightChild(), nullptr);
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(warnings.messages.empty());
  }
}

// For qelArithLess a failing operand copy does not stop the work: the right operand is still
// copied and a node comes back together with the error. A caller therefore has to release the
// result even when err is set.
TEST(RandomLogical, DeepCopyOfTheOtherComparisonsKeepsAFailedOperandCopy) {
  FakeLeaves leaves;
  FakeNode* a = leaves.make("a");
  a->failCopy = true;
  qelArithLess node(NULL, a, leaves.make("b"));
  qelError* err = NULL;
  std::unique_ptr<qelArithNode> copy(node.getDeepCopy(err));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(leaves.calls(), (std::vector<std::string>{"a.copy", "b.copy"}));
  EXPECT_EQ(takeError(err), "Error: a failed");
}

// qelArithEqual returns NULL on failure instead of a partly filled node. A left copy that is NULL
// without an error is itself reported as a null pointer, and an error held on entry stops the copy
// before any operand is asked.
TEST(RandomLogical, DeepCopyOfEqualStopsAtTheFirstFailure) {
  struct Case {
    const char* what;
    bool leftFails, leftNull, rightFails, errOnEntry;
    std::vector<std::string> calls;
    std::string error;
  };
  const Case cases[] = {
      {"left copy fails",
       true,
       false,
       false,
       false,
       {"a.copy"},
       "Error: a failed"},
      {"left copy is NULL",
       false,
       true,
       false,
       false,
       {"a.copy"},
       "Error: Pointer to qelArithNode is NULL. "},
      {"right copy fails",
       false,
       false,
       true,
       false,
       {"a.copy", "b.copy"},
       "Error: b failed"},
      {"error on entry", false, false, false, true, {}, "Error: earlier"},
  };
  for (const Case& c : cases) {
    WarningCapture warnings;
    FakeLeaves leaves;
    FakeNode* a = leaves.make("a");
    FakeNode* b = leaves.make("b");
    a->failCopy = c.leftFails;
    a->nullCopy = c.leftNull;
    b->failCopy = c.rightFails;
    qelArithEqual node(NULL, a, b);
    qelError* err = c.errOnEntry ? new qelErrMiscError("earlier") : NULL;
    EXPECT_EQ(node.getDeepCopy(err), nullptr) << c.what;
    EXPECT_EQ(leaves.calls(), c.calls) << c.what;
    EXPECT_EQ(takeError(err), c.error) << c.what;
    EXPECT_EQ(warnings.messages.size(), 1u) << c.what;
  }
}

// Zero of either sign gives 1 and anything else gives 0, NaN included. The value 1e-300 would
// underflow to 0 in single precision and then give 1, so that row also checks that the operand is
// tested at full precision.
TEST(RandomLogical, NegationValuesTextsAndCopy) {
  const qelReal cases[][2] = {{0.0, 1.0},  {2.5, 0.0},    {-1.0, 0.0},
                              {-0.0, 1.0}, {1e-300, 0.0}, {kNaN, 0.0}};
  for (const auto& c : cases) {
    FakeLeaves leaves;
    qelArithNot node(NULL, leaves.make("a", c[0]));
    qelError* err = NULL;
    EXPECT_EQ(node.getValue(err), c[1]) << c[0];
    EXPECT_EQ(err, nullptr);
  }

  FakeLeaves leaves;
  FakeNode* a = leaves.make("A", 3.0);
  a->code = "ca";
  // Builds !(!(A)) with A = 3: the inner node gives 0 and the outer one 1. The inner node is
  // handed to the outer one and is not deleted by the test.
  qelArithNot* inner = new qelArithNot(NULL, a);
  a->setParent(inner);
  qelArithNot outer(NULL, inner);
  inner->setParent(&outer);
  qelError* err = NULL;
  EXPECT_EQ(outer.getOperatorType(), qelArithNode::UNARY_OP);
  EXPECT_EQ(outer.getOperatorName(), "!");
  EXPECT_EQ(outer.getValue(err), 1.0);
  EXPECT_EQ(outer.getExpression(err), "!(!(A ))");
  EXPECT_EQ(outer.getGnuplot(err), "!(!(A(x) ))");
  EXPECT_EQ(outer.getCppCode(err), "qelBoolean(!(qelBoolean(!(ca))))");
  EXPECT_EQ(err, nullptr);

  // The copy is made and evaluated before the failure flags are set on the leaf, so those flags
  // concern the original tree alone.
  std::unique_ptr<qelArithNode> copy(outer.getDeepCopy(err));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getParent(), nullptr);
  EXPECT_EQ(copy->getLeftChild()->getParent(), copy.get());
  EXPECT_EQ(copy->getValue(err), 1.0);

  // A failing operand: reported, value 0, the error kept.
  WarningCapture warnings;
  a->failValue = true;
  EXPECT_EQ(inner->getValue(err), 0.0);
  EXPECT_EQ(takeError(err), "Error: A failed");
  EXPECT_EQ(warnings.messages.size(), 1u);
  a->failCode = true;
  EXPECT_EQ(inner->getCppCode(err), "");
  EXPECT_EQ(takeError(err), "Error: A failed");

  // A negation without an operand can be constructed; the missing operand is reported when the
  // value is asked for.
  qelArithNot empty(NULL, NULL);
  EXPECT_EQ(empty.getValue(err), 0.0);
  EXPECT_EQ(takeError(err), "Error: Pointer to qelArithNode is NULL. ");
}
