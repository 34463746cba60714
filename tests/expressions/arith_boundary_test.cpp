// Analytic derivatives of every unary and binary node at the points where
// the plain formulas break down: operands at 0, negative operands and a
// parameter that appears twice, checked against finite differences, or
// against the numerical failure where the function has no derivative.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "qelArithAnd.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelArithNormalRandom.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelArithUnifRandom.h"
#include "qelErrNumerical.h"
#include "qelObservationData.h"
#include "qelValueVariables.h"
#include "draw_support.h"

using namespace arithtree;
using arithtest::takeError;

namespace {

const unsigned long parameterCount = 3;
const double step = 1e-6;

// Parameters B0..B2, attributes X0 and X1, one draw; published while the
// object lives.
class Environment {
 public:
  Environment() : beta(parameterCount, 0.0), attributes(2), draws({0.25}) {
    qelValueVariables::the()->setVariables(&beta);
    qelValueVariables::the()->setAttributes(&attributes);
  }
  ~Environment() { qelValueVariables::the()->clearPublishedVectors(); }
  qelVariables beta;
  qelObservationData::qelAttributeBlock attributes;
  drawtest::PublishedDraw draws;
};

// A random coefficient B0 [ B0 ] (or B0 { B0 }): location and spread are
// the same parameter, the spread's term reading draw 0.
template <class R>
qelArithNode* sameLocationAndSpread() {
  R* r = new R(nullptr);
  r->setLocationParameter("B0");
  r->setScaleParameter("B0");
  qelUtilTerm t;
  t.beta = "B0";
  t.betaId = 0;
  r->addTermToLinearExpression(t);
  t.xId = 0;
  r->addTermToLinearExpression(t);
  return r;
}

// What the derivative with respect to one parameter must be:
//  'd' the central difference;
//  'k' at a kink or a jump: between the two one-sided differences;
//  'e' a numerical failure (no derivative there);
//  'z' exactly 0 without error (the operand does not move; the value
//      itself cannot be computed, so there is no difference to take).
struct Case {
  std::string name;
  std::function<qelArithNode*()> build;
  std::vector<double> beta;  // B0, B1, B2
  std::vector<double> x;     // X0, X1
  bool valueFails;
  const char* expected;  // one letter for each of B0, B1, B2
};

template <class N>
std::function<qelArithNode*()> unaryOf(std::function<qelArithNode*()> operand) {
  return [operand] { return un<N>(operand()); };
}

template <class N>
std::function<qelArithNode*()> binaryOf(std::function<qelArithNode*()> left,
                                        std::function<qelArithNode*()> right) {
  return [left, right] { return bin<N>(left(), right()); };
}

std::function<qelArithNode*()> param(unsigned long id) {
  return [id] { return P(id); };
}
std::function<qelArithNode*()> attr(unsigned long id) {
  return [id] { return A(id); };
}
std::function<qelArithNode*()> constant(double v) {
  return [v] { return C(v); };
}
std::function<qelArithNode*()> product(std::function<qelArithNode*()> l,
                                       std::function<qelArithNode*()> r) {
  return binaryOf<qelArithMult>(l, r);
}

// The unary nodes at five kinds of points. Each expectation string lists,
// point after point: the operand B0 at 0; B0 at -1.25; B1 * X0 with the
// data X0 at 0; B0 * B0 at B0 = -1.25 and at B0 = 0. Beside them, the
// formula B1 * f(X0) at X0 = 0 must have the derivatives of f(B1 * X0).
struct UnaryRow {
  std::string name;
  std::function<std::function<qelArithNode*()>(std::function<qelArithNode*()>)>
      wrap;
  bool failsAtZero, failsBelowZero, failsOnZeroData, failsOnZeroSquare;
  const char* atZero;
  const char* belowZero;
  const char* zeroData;
  const char* square;
  const char* zeroSquare;
};

template <class N>
std::function<std::function<qelArithNode*()>(std::function<qelArithNode*()>)>
wrapIn() {
  return [](std::function<qelArithNode*()> o) { return unaryOf<N>(o); };
}

// The binary nodes at five kinds of points: B0 and B1 both at 0; B0 at
// -1.25 with B1 at 2; B0 twice at -1.25 and twice at 0; B1 * X0 and X1
// with the data X0 and X1 at 0.
struct BinaryRow {
  std::string name;
  std::function<std::function<qelArithNode*()>(std::function<qelArithNode*()>,
                                               std::function<qelArithNode*()>)>
      join;
  bool failsAtZero, failsBelowZero, failsTwiceBelow, failsTwiceZero,
      failsOnZeroData;
  const char* atZero;
  const char* belowZero;
  const char* twiceBelow;
  const char* twiceZero;
  const char* zeroData;
};

template <class N>
std::function<std::function<qelArithNode*()>(std::function<qelArithNode*()>,
                                             std::function<qelArithNode*()>)>
joinIn() {
  return [](std::function<qelArithNode*()> l,
            std::function<qelArithNode*()> r) { return binaryOf<N>(l, r); };
}

std::vector<Case> cases() {
  const std::vector<UnaryRow> unary = {
      // name   wrap                      fails at: 0 / <0 / data / B0*B0 at 0
      {"exp", wrapIn<qelArithExp>(), false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      {"log", wrapIn<qelArithLog>(), true, true, true, true,
       "ezz", "ezz", "zzz", "ddd", "zzz"},
      {"sqrt", wrapIn<qelArithSqrt>(), false, true, false, false,
       "edd", "ezz", "ddd", "ddd", "kdd"},
      {"-", wrapIn<qelArithUnaryMinus>(), false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      {"abs", wrapIn<qelArithAbs>(), false, false, false, false,
       "kdd", "ddd", "ddd", "ddd", "ddd"},
      {"int", wrapIn<qelArithInt>(), false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      {"!", wrapIn<qelArithNot>(), false, false, false, false,
       "kdd", "ddd", "ddd", "ddd", "kdd"},
  };
  const std::vector<BinaryRow> binary = {
      // name  join                 fails at: 0,0 / <0 / twice <0 / twice 0 / data
      {"+", joinIn<qelArithBinaryPlus>(), false, false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      {"-", joinIn<qelArithBinaryMinus>(), false, false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      {"*", joinIn<qelArithMult>(), false, false, false, false, false,
       "ddd", "ddd", "ddd", "ddd", "ddd"},
      // 0 / 0 is 0, the zero numerator deciding; it has no derivative
      // where an operand moves.
      {"/", joinIn<qelArithDivide>(), false, false, false, false, false,
       "eed", "ddd", "ddd", "edd", "ddd"},
      // 0 ^ 0 is 0, discontinuous in the base; (-1.25) ^ B1 has no
      // derivative in the exponent; (-1.25) ^ (-1.25) no value.
      {"^", joinIn<qelArithPower>(), false, false, true, false, false,
       "edd", "ded", "ezz", "edd", "ddd"},
      {"min", joinIn<qelArithMin>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {"max", joinIn<qelArithMax>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      // The remainder by a right operand that truncates to 0 is undefined;
      // B1 = 2 is a jump of the truncation.
      {"%", joinIn<qelArithMod>(), true, false, false, true, true,
       "zzz", "dkd", "ddd", "zzz", "zzz"},
      {">", joinIn<qelArithGreater>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {">=", joinIn<qelArithGreaterEqual>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {"<", joinIn<qelArithLess>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {"<=", joinIn<qelArithLessEqual>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {"==", joinIn<qelArithEqual>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      {"!=", joinIn<qelArithNotEqual>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "ddd", "ddd"},
      // B0 && 0 stays 0 whatever B0; B0 && B0 and B0 || B0 jump at 0.
      {"&&", joinIn<qelArithAnd>(), false, false, false, false, false,
       "ddd", "ddd", "ddd", "kdd", "ddd"},
      {"||", joinIn<qelArithOr>(), false, false, false, false, false,
       "kkd", "ddd", "ddd", "kdd", "ddd"},
  };

  std::vector<Case> all;
  const std::vector<double> noData = {1.0, 1.0};
  const std::vector<double> zeroData = {0.0, 0.0};
  for (const UnaryRow& u : unary) {
    all.push_back({u.name + "(B0) at B0 = 0", u.wrap(param(0)), {0, 2, 0.5},
                   noData, u.failsAtZero, u.atZero});
    all.push_back({u.name + "(B0) at B0 = -1.25", u.wrap(param(0)),
                   {-1.25, 2, 0.5}, noData, u.failsBelowZero, u.belowZero});
    all.push_back({u.name + "(B1 * X0) at X0 = 0",
                   u.wrap(product(param(1), attr(0))), {0.5, 2, 0.5}, zeroData,
                   u.failsOnZeroData, u.zeroData});
    // The product takes the function's failure on as its own.
    all.push_back({"B1 * " + u.name + "(X0) at X0 = 0",
                   product(param(1), u.wrap(attr(0))), {0.5, 2, 0.5}, zeroData,
                   u.failsOnZeroData,
                   u.failsOnZeroData ? "eee" : u.zeroData});
    all.push_back({u.name + "(B0 * B0) at B0 = -1.25",
                   u.wrap(product(param(0), param(0))), {-1.25, 2, 0.5}, noData,
                   false, u.square});
    all.push_back({u.name + "(B0 * B0) at B0 = 0",
                   u.wrap(product(param(0), param(0))), {0, 2, 0.5}, noData,
                   u.failsOnZeroSquare, u.zeroSquare});
  }
  for (const BinaryRow& b : binary) {
    all.push_back({"B0 " + b.name + " B1 at 0, 0", b.join(param(0), param(1)),
                   {0, 0, 0.5}, noData, b.failsAtZero, b.atZero});
    all.push_back({"B0 " + b.name + " B1 at -1.25, 2",
                   b.join(param(0), param(1)), {-1.25, 2, 0.5}, noData,
                   b.failsBelowZero, b.belowZero});
    all.push_back({"B0 " + b.name + " B0 at -1.25", b.join(param(0), param(0)),
                   {-1.25, 2, 0.5}, noData, b.failsTwiceBelow, b.twiceBelow});
    all.push_back({"B0 " + b.name + " B0 at 0", b.join(param(0), param(0)),
                   {0, 2, 0.5}, noData, b.failsTwiceZero, b.twiceZero});
    all.push_back({"B1 * X0 " + b.name + " X1 at X = 0",
                   b.join(product(param(1), attr(0)), attr(1)), {0.5, 2, 0.5},
                   zeroData, b.failsOnZeroData, b.zeroData});
  }
  // Powers whose exponent is a constant or whose base is data at 0.
  all.push_back({"B0 ^ 2 at B0 = 0", binaryOf<qelArithPower>(param(0), constant(2)),
                 {0, 2, 0.5}, noData, false, "ddd"});
  all.push_back({"B0 ^ 0.5 at B0 = 0",
                 binaryOf<qelArithPower>(param(0), constant(0.5)), {0, 2, 0.5},
                 noData, false, "edd"});
  all.push_back({"X0 ^ B0 at X0 = 0", binaryOf<qelArithPower>(attr(0), param(0)),
                 {0.5, 2, 0.5}, zeroData, false, "ddd"});
  // Random coefficients whose location and spread are one parameter.
  for (double b0 : {1.0, 0.0, -1.25}) {
    all.push_back({"B0 [ B0 ] * X0 at B0 = " + std::to_string(b0),
                   product(sameLocationAndSpread<qelArithNormalRandom>,
                           attr(0)),
                   {b0, 2, 0.5}, {2.0, 1.0}, false, "ddd"});
    all.push_back({"B0 { B0 } * X0 at B0 = " + std::to_string(b0),
                   product(sameLocationAndSpread<qelArithUnifRandom>, attr(0)),
                   {b0, 2, 0.5}, {2.0, 1.0}, false, "ddd"});
  }
  return all;
}

// The tree's value with parameter k moved by `delta`; false on failure.
bool valueAt(const qelArithNode& tree, qelVariables& beta, unsigned long k,
             double delta, double& value) {
  const double saved = beta[k];
  beta[k] = saved + delta;
  qelError* err = nullptr;
  value = tree.getValue(err);
  beta[k] = saved;
  bool ok = (err == nullptr) && std::isfinite(value);
  delete err;
  return ok;
}

// Checks the derivative for parameter k against what the case expects.
void checkDerivative(const qelArithNode& tree, qelVariables& beta,
                     unsigned long k, char expected) {
  SCOPED_TRACE("derivative for B" + std::to_string(k));
  qelError* err = nullptr;
  const double analytic = tree.getDerivative(k, err);
  if (expected == 'e') {
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err))
        << analytic << " " << takeError(err);
    takeError(err);
    return;
  }
  ASSERT_EQ(nullptr, err) << takeError(err);
  ASSERT_TRUE(std::isfinite(analytic)) << analytic;
  if (expected == 'z') {
    EXPECT_EQ(0.0, analytic);
    return;
  }
  double up = 0.0;
  double down = 0.0;
  double here = 0.0;
  ASSERT_TRUE(valueAt(tree, beta, k, step, up));
  ASSERT_TRUE(valueAt(tree, beta, k, -step, down));
  ASSERT_TRUE(valueAt(tree, beta, k, 0.0, here));
  const double tolerance = 1e-5 * std::max(1.0, std::fabs(analytic));
  if (expected == 'd') {
    EXPECT_NEAR((up - down) / (2 * step), analytic, tolerance);
    return;
  }
  const double right = (up - here) / step;
  const double left = (here - down) / step;
  EXPECT_GE(analytic, std::min(left, right) - tolerance);
  EXPECT_LE(analytic, std::max(left, right) + tolerance);
}

}  // namespace

TEST(ArithBoundary, DerivativesAtZeroNegativeAndRepeatedParameters) {
  arithtest::WarningCapture quiet;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.beta = c.beta;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      env.attributes[i].value = c.x[i];
    }
    std::unique_ptr<qelArithNode> tree(c.build());

    qelError* err = nullptr;
    double value = tree->getValue(err);
    if (c.valueFails) {
      EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << value;
      takeError(err);
    } else {
      EXPECT_EQ(nullptr, err) << takeError(err);
      EXPECT_TRUE(std::isfinite(value)) << value;
    }
    for (unsigned long k = 0; k < parameterCount; ++k) {
      checkDerivative(*tree, env.beta, k, c.expected[k]);
    }
  }
}
