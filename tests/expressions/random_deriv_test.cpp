// The "$DERIV" operator: parameter lookup, value, refusals, text and copy.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "qelArithConstant.h"
#include "qelArithDeriv.h"
#include "qelArithMult.h"
#include "qelValueVariables.h"
#include "random_support.h"

using arithtest::takeError;
using arithtest::WarningCapture;
using arithtree::bin;
using randomtest::declareBetas;
using randomtest::param;

namespace {

// $DERIV(child, name), made the parent of its child.
std::unique_ptr<qelArithDeriv> deriv(qelArithNode* child,
                                     const std::string& name) {
  std::unique_ptr<qelArithDeriv> d(new qelArithDeriv(NULL, child, name));
  if (child != NULL) child->setParent(d.get());
  return d;
}

}  // namespace

TEST(RandomDeriv, ValueIsTheDerivativeOfTheOperandOnceTheIdIsKnown) {
  // Ids in byte order of the names: A 0, B 1, C 2.
  RANDOMTEST_DECLARE_INDEXED_BETAS(
      {{"A", 0.0, false}, {"B", 0.0, false}, {"C", 0.0, false}});
  unsigned long bId = randomtest::beta("B").id;
  ASSERT_EQ(bId, 1u);
  qelVariables params{2.0, 3.0, 5.0};
  qelValueVariables::the()->setVariables(&params);

  // d/dB (A * B) = A.
  std::unique_ptr<qelArithDeriv> d =
      deriv(bin<qelArithMult>(param("A", 0), param("B", bId)), "B");
  qelError* err = NULL;
  EXPECT_EQ(d->getOperatorType(), qelArithNode::UNARY_OP);
  EXPECT_EQ(d->getOperatorName(), "$DERIV");
  EXPECT_EQ(d->getRightChild(), nullptr);
  // Before the lookup the operand is asked for qelBadId, which no leaf has.
  EXPECT_EQ(d->getValue(err), 0.0);
  d->computeParamId(err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(d->getValue(err), 2.0);

  // Resolved is final: no new lookup, not even with an error on entry.
  WarningCapture warnings;
  err = new qelErrMiscError("earlier");
  d->computeParamId(err);
  EXPECT_TRUE(warnings.messages.empty());
  EXPECT_EQ(takeError(err), "Error: earlier");

  // The root's call reaches a "$DERIV" node below an operator.
  qelArithDeriv* inner = new qelArithDeriv(NULL, param("C", 2), "C");
  inner->getLeftChild()->setParent(inner);
  std::unique_ptr<qelArithNode> tree(bin<qelArithMult>(param("A", 0), inner));
  tree->computeParamId(err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(tree->getValue(err), 2.0);

  // A deep copy has to look its id up again.
  std::unique_ptr<qelArithNode> copy(d->getDeepCopy(err));
  EXPECT_EQ(copy->getParent(), nullptr);
  EXPECT_EQ(copy->getLeftChild()->getParent(), copy.get());
  d.reset();
  EXPECT_EQ(copy->getValue(err), 0.0);
  copy->computeParamId(err);
  EXPECT_EQ(copy->getValue(err), 2.0);
  EXPECT_EQ(err, nullptr);
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(RandomDeriv, UnknownParameterStaysPendingAndIsLookedUpAgain) {
  declareBetas({{"A", 0.0, false}});
  qelVariables params{2.0};
  qelValueVariables::the()->setVariables(&params);
  std::unique_ptr<qelArithDeriv> d = deriv(param("A", 0), "NEST");
  qelError* err = NULL;
  for (int attempt = 0; attempt < 2; ++attempt) {
    WarningCapture warnings;
    d->computeParamId(err);
    EXPECT_EQ(takeError(err), "Error: Parameter NEST is unknown");
    // Once by the lookup, once by the node.
    ASSERT_EQ(warnings.messages.size(), 2u);
    EXPECT_NE(warnings.messages[0].find("Parameter NEST is unknown"),
              std::string::npos);
    EXPECT_NE(warnings.messages[1].find("Parameter NEST is unknown"),
              std::string::npos);
  }
  // The value makes no lookup of its own.
  WarningCapture warnings;
  d->getValue(err);
  EXPECT_EQ(err, nullptr);
  EXPECT_TRUE(warnings.messages.empty());
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(RandomDeriv, RefusalsTextsAndLiterals) {
  std::unique_ptr<qelArithDeriv> d = deriv(param("A_i", 0), "B_i ");
  qelError* err = NULL;
  EXPECT_EQ(d->getExpression(err), "$DERIV(A_i  , B_i  )");
  EXPECT_EQ(d->getGnuplot(err), "$DERIV(A_i)");
  EXPECT_EQ(err, nullptr);

  // The parameter's name is not a literal and is not renamed.
  std::vector<std::string> names;
  d->getLiterals(&names, NULL, qelFALSE, err);
  EXPECT_EQ(names, std::vector<std::string>{"A_i"});
  d->replaceInLiterals("_i", "_1");
  EXPECT_EQ(d->getExpression(err), "$DERIV(A_1  , B_i  )");

  WarningCapture warnings;
  for (unsigned long k : {0ul, 7ul}) {
    EXPECT_EQ(d->getDerivative(k, err), 0.0);
    EXPECT_EQ(takeError(err),
              "Error: Operator $DERIV can be used only in the specification "
              "of derivatives");
    EXPECT_EQ(d->getCppDerivativeCode(k, err), "");
    EXPECT_EQ(takeError(err), "Error: Not yet implemented");
  }
  EXPECT_EQ(d->getCppCode(err), "");
  EXPECT_EQ(takeError(err), "Error: Not yet implemented");
  EXPECT_EQ(warnings.messages.size(), 5u);

  // A "$DERIV" inside another: the inner refusal climbs, value 0.
  qelArithConstant* c = new qelArithConstant(NULL);
  std::unique_ptr<qelArithDeriv> outer = deriv(deriv(c, "A").release(), "A");
  EXPECT_EQ(outer->getValue(err), 0.0);
  EXPECT_EQ(takeError(err),
            "Error: Operator $DERIV can be used only in the specification "
            "of derivatives");

  std::unique_ptr<qelArithDeriv> empty = deriv(NULL, "A");
  EXPECT_EQ(empty->getValue(err), 0.0);
  EXPECT_EQ(takeError(err), "Error: Pointer to qelArithNode is NULL. ");
  EXPECT_EQ(empty->getExpression(err), "");
  EXPECT_NE(err, nullptr);
  takeError(err);
}
