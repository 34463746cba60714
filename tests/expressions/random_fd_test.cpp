// Analytic derivatives of formulas that hold random coefficients, logical
// operators and "$DERIV", against central finite differences at random
// points.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arith_trees.h"
#include "qelArithAnd.h"
#include "qelArithBinaryPlus.h"
#include "qelArithDeriv.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelArithMult.h"
#include "qelArithNormalRandom.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelArithUnifRandom.h"
#include "qelValueVariables.h"
#include "draw_support.h"
#include "random_support.h"

using arithtree::bin;
using arithtree::un;
using randomtest::param;

namespace {

// B1 [ S ] with the draws 0 and 1: B1 + S * d0 + C * d1, where B1 is the
// parameter at position 0 and S and C those at `sId` and `cId`.
qelArithNode* coefficient(unsigned long sId = 2, unsigned long cId = 3) {
  qelArithNormalRandom* nr = new qelArithNormalRandom(NULL);
  nr->setLocationParameter("B1");
  nr->setScaleParameter("S");
  qelUtilTerm t;
  t.beta = "B1";
  t.betaId = 0;
  nr->addTermToLinearExpression(t);
  t.beta = "S";
  t.betaId = sId;
  t.xId = 0;
  nr->addTermToLinearExpression(t);
  t.beta = "C";
  t.betaId = cId;
  t.xId = 1;
  nr->addTermToLinearExpression(t);
  return nr;
}

// B2 { S } with the draw 1: B2 + S * d1, a uniform coefficient.
qelArithNode* uniformCoefficient() {
  qelArithUnifRandom* ur = new qelArithUnifRandom(NULL);
  qelUtilTerm t;
  t.beta = "B2";
  t.betaId = 1;
  ur->addTermToLinearExpression(t);
  t.beta = "S";
  t.betaId = 2;
  t.xId = 1;
  ur->addTermToLinearExpression(t);
  return ur;
}

struct Formula {
  std::string name;
  std::function<qelArithNode*()> build;
};

std::vector<Formula> formulas() {
  using P = qelArithBinaryPlus;
  using M = qelArithMult;
  return {
      {"B1 * (B2 > 0.5) + B1 [ S ]",
       [] {
         return bin<P>(
             bin<M>(param("B1", 0),
                    bin<qelArithGreater>(param("B2", 1), param("H", 4))),
             coefficient());
       }},
      {"B2 * !(B1 < 0) * ((B1 >= S && B2 != S) || B1 == B2)",
       [] {
         qelArithNode* connective = bin<qelArithOr>(
             bin<qelArithAnd>(
                 bin<qelArithGreaterEqual>(param("B1", 0), param("S", 2)),
                 bin<qelArithNotEqual>(param("B2", 1), param("S", 2))),
             bin<qelArithEqual>(param("B1", 0), param("B2", 1)));
         return bin<M>(
             bin<M>(param("B2", 1), un<qelArithNot>(bin<qelArithLess>(
                                        param("B1", 0), param("Z", 5)))),
             connective);
       }},
      {"min(B1 * B2, S) + max(B1, C) * B2",
       [] {
         return bin<P>(
             bin<qelArithMin>(bin<M>(param("B1", 0), param("B2", 1)),
                              param("S", 2)),
             bin<M>(bin<qelArithMax>(param("B1", 0), param("C", 3)),
                    param("B2", 1)));
       }},
      // The remainder is piecewise constant in B1: away from its jumps the
      // product's derivative comes from B2 { S } alone.
      {"B2 { S } * ((B1 * 3) % 2) + C * B2 { S }",
       [] {
         qelArithNode* remainder = bin<qelArithMod>(
             bin<M>(param("B1", 0), arithtree::C(3)), arithtree::C(2));
         return bin<P>(bin<M>(uniformCoefficient(), remainder),
                       bin<M>(param("C", 3), uniformCoefficient()));
       }},
      {"B1 [ S ] * B1 [ S ] * C",
       [] {
         return bin<M>(bin<M>(coefficient(), coefficient()), param("C", 3));
       }},
  };
}

}  // namespace

TEST(RandomFiniteDifference, DerivativesAgreeWithCentralDifferences) {
  // Parameters B1, B2, S, C; H = 0.5 and Z = 0 are fixed values.
  qelVariables params(6, 0.0);
  drawtest::PublishedDraw draws({0.7, -1.3});
  qelValueVariables::the()->setVariables(&params);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<qelReal> uniform(-3.0, 3.0);

  for (const Formula& f : formulas()) {
    std::unique_ptr<qelArithNode> tree(f.build());
    int tested = 0;
    while (tested < 20) {
      for (int i = 0; i < 4; ++i) params[i] = uniform(rng);
      params[4] = 0.5;
      params[5] = 0.0;
      // Stay away from the jumps of the logical operators.
      if (std::fabs(params[1] - 0.5) < 1e-3 || std::fabs(params[0]) < 1e-3 ||
          std::fabs(params[0] - params[2]) < 1e-3 ||
          std::fabs(params[1] - params[2]) < 1e-3 ||
          std::fabs(params[0] * params[1] - params[2]) < 1e-3 ||
          std::fabs(params[0] - params[3]) < 1e-3 ||
          std::fabs(3.0 * params[0] - std::round(3.0 * params[0])) < 1e-3) {
        continue;
      }
      ++tested;
      for (unsigned long k = 0; k < 4; ++k) {
        qelError* err = NULL;
        qelReal analytic = tree->getDerivative(k, err);
        ASSERT_EQ(err, nullptr) << f.name;
        qelReal numeric = randomtest::centralDifference(*tree, params, k);
        EXPECT_NEAR(analytic, numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
            << f.name << ", parameter " << k;
      }
    }
  }
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(RandomFiniteDifference, DerivOperatorGivesTheDerivativeOfItsOperand) {
  RANDOMTEST_DECLARE_INDEXED_BETAS({{"B1", 0.0, false},
                                    {"B2", 0.0, false},
                                    {"C", 0.0, false},
                                    {"S", 0.0, false}});
  // The ids follow the byte order of the names, as the leaves above use.
  ASSERT_EQ(randomtest::beta("S").id, 3u);
  qelVariables params(4, 0.0);
  drawtest::PublishedDraw draws({0.7, -1.3});
  qelValueVariables::the()->setVariables(&params);

  for (const std::string name : {"B1", "B2", "S"}) {
    unsigned long id = randomtest::beta(name).id;
    // B1 * B2 * B2 + B1 [ S ], with the ids of the specification.
    qelArithNode* operand = bin<qelArithBinaryPlus>(
        bin<qelArithMult>(bin<qelArithMult>(param("B1", 0), param("B2", 1)),
                          param("B2", 1)),
        coefficient(3, 2));
    std::unique_ptr<qelArithDeriv> d(new qelArithDeriv(NULL, operand, name));
    operand->setParent(d.get());
    qelError* err = NULL;
    d->computeParamId(err);
    ASSERT_EQ(err, nullptr);
    std::mt19937 rng(7);
    std::uniform_real_distribution<qelReal> uniform(-3.0, 3.0);
    for (int trial = 0; trial < 10; ++trial) {
      for (qelReal& p : params) p = uniform(rng);
      qelReal numeric = randomtest::centralDifference(*operand, params, id);
      EXPECT_NEAR(d->getValue(err), numeric,
                  1e-6 * std::max(1.0, std::fabs(numeric)))
          << name;
      ASSERT_EQ(err, nullptr);
    }
  }
  qelValueVariables::the()->clearPublishedVectors();
}
