/*
 * Checks how a constant node prints, evaluates and copies itself. Nodes come from the constant()
 * helper and are held by a unique_ptr or by a parent node, which deletes its operands. The display
 * texts round to six significant digits, while the C++ text keeps enough digits to restore the
 * exact double. Calls that can fail report through an error pointer that must start as NULL, so
 * the tests check that pointer as well as the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>

#include "core_testNodes.h"

using namespace coretest;

TEST(CoreConstant, NumberTextHasSixSignificantDigits) {
  const struct {
    qelReal value;
    const char* text;
    // Gnuplot reads integers as integers: a whole value keeps a point.
    const char* gnuplot;
  } cases[] = {
      {1.0, "1", "1.0"},          {2.5, "2.5", "2.5"},
      {0.0001, "0.0001", "0.0001"}, {0.00001, "1e-05", "1e-05"},
      {1e6, "1e+06", "1e+06"},    {0.123456789, "0.123457", "0.123457"},
      {1e-7, "1e-07", "1e-07"},   {-2.5, "-2.5", "-2.5"},
      {0.0, "0", "0.0"},          {-3.0, "-3", "-3.0"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<qelArithConstant> k(constant(c.value));
    qelError* err = NULL;
    EXPECT_EQ(c.text, k->getExpression(err)) << c.value;
    EXPECT_EQ(c.text, k->getOperatorName()) << c.value;
    // The point is added only to plain whole numbers: 1 becomes 1.0, but 1e+06 stays, since its
    // exponent already makes it a real.
    EXPECT_EQ(c.gnuplot, k->getGnuplot(err)) << c.value;
    EXPECT_EQ(c.value, k->getValue(err));
    EXPECT_EQ(NULL, err);
  }
}

TEST(CoreConstant, CppCodeIsAFullPrecisionDoubleLiteral) {
  // Integral values keep a decimal point, so that a quotient of two
  // constants in the generated code is not an integer division.
  const struct {
    qelReal value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-2.0, "-2.0"},
      {0.5, "0.5"},
      {0.1, "0.10000000000000001"},
      {1e20, "1e+20"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<qelArithConstant> k(constant(c.value));
    qelError* err = NULL;
    EXPECT_EQ(c.text, k->getCppCode(err)) << c.value;
    // The id 3 is arbitrary: a constant depends on no variable, so the derivative text is 0.0 for
    // it too.
    EXPECT_EQ("0.0", k->getCppDerivativeCode(3, err));
    EXPECT_EQ(NULL, err);
  }
  // Whatever the value, the text reads back as exactly the same double.
  std::mt19937 gen(7);
  // The products run from tiny to huge magnitudes of both signs, and the fixed seed keeps a
  // failure repeatable. Reading back exactly needs up to 17 significant digits; six would lose
  // most of these values.
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 200; ++i) {
    qelReal value = mantissa(gen) * std::pow(10.0, exponent(gen));
    std::unique_ptr<qelArithConstant> k(constant(value));
    qelError* err = NULL;
    EXPECT_EQ(value, std::strtod(k->getCppCode(err).c_str(), NULL));
  }
  // A value stored from the model file in single precision as well.
  std::unique_ptr<qelArithConstant> k(constant(static_cast<float>(0.1)));
  qelError* err = NULL;
  // 0.1f widened to double is about 0.10000000149, not 0.1, so the text must reproduce the widened
  // value and not a rounded 0.1.
  EXPECT_EQ(static_cast<double>(0.1f),
            std::strtod(k->getCppCode(err).c_str(), NULL));
}

TEST(CoreConstant, NonFiniteValueCannotBeWrittenAsCode) {
  for (qelReal value : {std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
    std::unique_ptr<qelArithConstant> k(constant(value));
    qelError* err = NULL;
    // Both signals matter: the text is empty and an error is set. takeError also clears the
    // pointer for the next value.
    EXPECT_EQ("", k->getCppCode(err));
    EXPECT_NE("", takeError(err));
  }
}

TEST(CoreConstant, DerivativeIsZeroAndCopyIsIndependent) {
  // The parent owns the constant, so k must not be deleted here; the copy below belongs to the
  // test.
  TestBinary parent("+", constant(4.0), variable("x"));
  qelArithConstant* k = static_cast<qelArithConstant*>(parent.getLeftChild());
  qelError* err = NULL;
  EXPECT_EQ(0.0, k->getDerivative(0, err));
  EXPECT_EQ(0.0, k->getDerivative(qelBadId, err));
  std::unique_ptr<qelArithConstant> copy(
      static_cast<qelArithConstant*>(k->getDeepCopy(err)));
  EXPECT_EQ(NULL, err);
  // The original has a parent, so this shows that the copy does not inherit the link.
  EXPECT_TRUE(copy->isTop());
  EXPECT_EQ(4.0, copy->getValue(err));
  copy->setValue(5.0);
  EXPECT_EQ(4.0, k->getValue(err));
  EXPECT_EQ(qelArithNode::CONSTANT_OP, k->getOperatorType());
}
