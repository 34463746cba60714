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

#include "qelArithAnd.h"
#include "qelArithBinaryPlus.h"
#include "qelArithDeriv.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithMult.h"
#include "qelArithNormalRandom.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelValueVariables.h"
#include "random_support.h"

using randomtest::node;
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
         return node<P>(node<M>(param("B1", 0),
                                node<qelArithGreater>(param("B2", 1),
                                                      param("H", 4))),
                        coefficient());
       }},
      {"B2 * !(B1 < 0) * ((B1 >= S && B2 != S) || B1 == B2)",
       [] {
         qelArithNode* connective = node<qelArithOr>(
             node<qelArithAnd>(
                 node<qelArithGreaterEqual>(param("B1", 0), param("S", 2)),
                 node<qelArithNotEqual>(param("B2", 1), param("S", 2))),
             node<qelArithEqual>(param("B1", 0), param("B2", 1)));
         return node<M>(
             node<M>(param("B2", 1),
                     node<qelArithNot>(
                         node<qelArithLess>(param("B1", 0), param("Z", 5)))),
             connective);
       }},
      {"B1 [ S ] * B1 [ S ] * C",
       [] { return node<M>(node<M>(coefficient(), coefficient()),
                           param("C", 3)); }},
  };
}

}  // namespace

TEST(RandomFiniteDifference, DerivativesAgreeWithCentralDifferences) {
  // Parameters B1, B2, S, C; H = 0.5 and Z = 0 are fixed values.
  qelVariables params(6, 0.0);
  qelVariables draws{0.7, -1.3};
  qelValueVariables::the()->setVariables(&params);
  qelValueVariables::the()->setRandomDraws(&draws);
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
          std::fabs(params[1] - params[2]) < 1e-3) {
        continue;
      }
      ++tested;
      for (unsigned long k = 0; k < 4; ++k) {
        qelError* err = NULL;
        qelReal analytic = tree->getDerivative(k, err);
        ASSERT_EQ(err, nullptr) << f.name;
        const qelReal saved = params[k];
        const qelReal h = 1e-5 * std::max(1.0, std::fabs(saved));
        params[k] = saved + h;
        qelReal up = tree->getValue(err);
        params[k] = saved - h;
        qelReal down = tree->getValue(err);
        params[k] = saved;
        ASSERT_EQ(err, nullptr);
        qelReal numeric = (up - down) / (2.0 * h);
        EXPECT_NEAR(analytic, numeric,
                    1e-6 * std::max(1.0, std::fabs(numeric)))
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
  qelVariables draws{0.7, -1.3};
  qelValueVariables::the()->setVariables(&params);
  qelValueVariables::the()->setRandomDraws(&draws);

  for (const std::string name : {"B1", "B2", "S"}) {
    unsigned long id = randomtest::beta(name).id;
    // B1 * B2 * B2 + B1 [ S ], with the ids of the specification.
    qelArithNode* operand = node<qelArithBinaryPlus>(
        node<qelArithMult>(node<qelArithMult>(param("B1", 0), param("B2", 1)),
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
      const qelReal saved = params[id];
      const qelReal h = 1e-5 * std::max(1.0, std::fabs(saved));
      params[id] = saved + h;
      qelReal up = operand->getValue(err);
      params[id] = saved - h;
      qelReal down = operand->getValue(err);
      params[id] = saved;
      qelReal numeric = (up - down) / (2.0 * h);
      EXPECT_NEAR(d->getValue(err), numeric,
                  1e-6 * std::max(1.0, std::fabs(numeric)))
          << name;
      ASSERT_EQ(err, nullptr);
    }
  }
  qelValueVariables::the()->clearPublishedVectors();
}
