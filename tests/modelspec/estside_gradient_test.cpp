// Gathering of one item's derivatives into the gradient, the BHHH matrix
// and the Hessian of minus the log-likelihood; bounds and names of the
// estimation vector.

#include <cmath>

#include "estside_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelSecondDerivatives.h"
#include "trHessian.h"

using estsidetest::EstSpec;
using estsidetest::mnlColumns;

namespace {

class Gathering : public EstSpec {
 protected:
  void SetUp() override {
    EstSpec::SetUp();
    indexFile("mnl.mod", mnlColumns);
  }
  // Estimation vector of mnl.mod: ASC 0, B_TIME 1, Scale2 2, mu 3; beta
  // ids ASC 0, B_FIX 1, B_TIME 2.
  void gather(qelVariables* grad, unsigned long scaleIndex,
              std::vector<qelVariables>* bhhh) {
    spec->gatherGradient(grad, bhhh != NULL, bhhh, NULL, &betaDerivatives,
                         &scaleDerivative, scaleIndex, &paramDerivatives,
                         &muDerivative, NULL, err);
  }
  qelVariables betaDerivatives = {0.5, 7.0, -2.0};
  qelVariables paramDerivatives;
  qelReal scaleDerivative = 3.0;
  qelReal muDerivative = 1.5;
};

TEST_F(Gathering, MinusTheDerivativesAtTheirIndicesWithUpperBhhh) {
  ASSERT_EQ(4ul, spec->getNbrNonFixedParameters());
  const unsigned long scale2 = spec->getScale(2, err).index;
  ASSERT_EQ(2ul, scale2);

  qelVariables grad(4, 0.0);
  std::vector<qelVariables> bhhh(4, qelVariables(4, 0.0));
  gather(&grad, scale2, &bhhh);
  ASSERT_EQ(NULL, err) << errorText();
  // The fixed beta's derivative (7) is ignored.
  EXPECT_EQ((qelVariables{-0.5, 2.0, -3.0, -1.5}), grad);
  const qelVariables g = grad;
  for (unsigned long i = 0; i < 4; ++i) {
    for (unsigned long j = 0; j < 4; ++j) {
      EXPECT_DOUBLE_EQ((j >= i) ? g[i] * g[j] : 0.0, bhhh[i][j]) << i << j;
    }
  }

  // An item of the group with the fixed scale: its item gradient has 0 at
  // the other group's scale, so the BHHH terms of that scale do not grow.
  gather(&grad, qelBadId, &bhhh);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ((qelVariables{-1.0, 4.0, -3.0, -3.0}), grad);
  EXPECT_DOUBLE_EQ(9.0, bhhh[2][2]);
  EXPECT_DOUBLE_EQ(1.5, bhhh[0][2]);
  EXPECT_DOUBLE_EQ(0.5, bhhh[0][0]);
  EXPECT_DOUBLE_EQ(-2.0, bhhh[0][1]);
  EXPECT_DOUBLE_EQ(0.0, bhhh[3][0]);
}

// When the free parameters are the betas in id order, the items'
// derivatives are read where they stand: the sums are those of the
// general case (minus the derivatives, their products), and a group scale
// slot that no free scale has is still refused before any addition.
TEST_F(EstSpec, BetasInIdOrderAreGatheredInPlace) {
  indexFile("mnl_free.mod", mnlColumns);
  ASSERT_EQ(3ul, spec->getNbrNonFixedParameters());
  for (const char* name : {"A", "B", "C"}) {
    const qelBetaLikeParameter p = beta(name);
    ASSERT_EQ(p.id, p.index) << name;
  }
  const qelVariables items[2] = {{0.5, -2.0, 4.0}, {1.5, 3.0, -0.25}};
  qelVariables grad = {10.0, 0.0, -1.0};
  std::vector<qelVariables> bhhh(3, qelVariables(3, 0.0));
  qelVariables none;
  for (const qelVariables& d : items) {
    qelVariables derivatives = d;
    spec->gatherGradient(&grad, qelTRUE, &bhhh, NULL, &derivatives, NULL,
                         qelBadId, &none, NULL, NULL, err);
    ASSERT_EQ(NULL, err) << errorText();
  }
  EXPECT_EQ((qelVariables{8.0, -1.0, -4.75}), grad);
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      const qelReal expected =
          (j >= i) ? items[0][i] * items[0][j] + items[1][i] * items[1][j]
                   : 0.0;
      EXPECT_EQ(expected, bhhh[i][j]) << i << j;
    }
  }

  qelVariables derivatives = items[0];
  spec->gatherGradient(&grad, qelTRUE, &bhhh, NULL, &derivatives, NULL, 3,
                       &none, NULL, NULL, err);
  EXPECT_EQ("Value 3 out of range [0,2] ", errorText());
  EXPECT_EQ((qelVariables{8.0, -1.0, -4.75}), grad);
}

TEST_F(Gathering, FailuresLeaveTheirMessageAndStopTheCall) {
  qelVariables grad(4, 0.0);

  // An error already there is reported again and nothing changes.
  err = new qelErrMiscError("earlier");
  qelError* earlier = err;
  gather(&grad, qelBadId, NULL);
  EXPECT_EQ(earlier, err);
  EXPECT_EQ(qelVariables(4, 0.0), grad);
  clearError();

  spec->gatherGradient(NULL, qelFALSE, NULL, NULL, &betaDerivatives,
                       &scaleDerivative, qelBadId, &paramDerivatives,
                       &muDerivative, NULL, err);
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", errorText());
  clearError();

  qelVariables short3(3, 0.0);
  gather(&short3, qelBadId, NULL);
  EXPECT_EQ("Error: Gradient's dimension (3) is incompatible with problem's "
            "dimension (4)",
            errorText());
  clearError();

  // B_TIME has id 2: beyond two derivatives; nothing is added.
  betaDerivatives = {0.5, 7.0};
  gather(&grad, qelBadId, NULL);
  EXPECT_EQ("Value 2 out of range [0,1] ", errorText());
  EXPECT_EQ(qelVariables(4, 0.0), grad);
  clearError();

  // Derivatives the caller must give.
  spec->gatherGradient(&grad, qelFALSE, NULL, NULL, NULL, &scaleDerivative,
                       qelBadId, &paramDerivatives, &muDerivative, NULL, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", errorText());
  clearError();

  // Second derivatives exist for the betas only; mnl.mod has a free mu
  // and a free group scale.
  qelSecondDerivatives table(3);
  trHessian h(4);
  spec->gatherGradient(&grad, qelFALSE, NULL, &h, &betaDerivatives,
                       &scaleDerivative, qelBadId, &paramDerivatives,
                       &muDerivative, &table, err);
  EXPECT_EQ("Error: The analytic Hessian requires every free parameter to "
            "be a beta",
            errorText());
  clearError();

  // A group scale index outside the estimation vector.
  betaDerivatives = {0.5, 7.0, -2.0};
  gather(&grad, 4, NULL);
  EXPECT_EQ("Value 4 out of range [0,3] ", errorText());
  EXPECT_EQ(qelVariables(4, 0.0), grad);
}

TEST_F(EstSpec, ModelParametersOfANestedLogit) {
  indexFile("nested.mod", estsidetest::gevColumns);
  // B index 0; nests NA (id 0, index 1), NB (id 1, index 2), NC fixed.
  ASSERT_EQ(3ul, spec->getNbrNonFixedParameters());
  qelVariables grad(3, 0.0);
  qelVariables betaD = {4.0};
  qelVariables paramD = {0.3, -0.7, 5.0};
  spec->gatherGradient(&grad, qelFALSE, NULL, NULL, &betaD, NULL, qelBadId,
                       &paramD, NULL, NULL, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ((qelVariables{-4.0, -0.3, 0.7}), grad);

  // NB's id beyond the derivatives: the item adds nothing.
  qelVariables shortParamD = {0.3};
  spec->gatherGradient(&grad, qelFALSE, NULL, NULL, &betaD, NULL, qelBadId,
                       &shortParamD, NULL, NULL, err);
  EXPECT_EQ("Value 1 out of range [0,0] ", errorText());
  EXPECT_EQ((qelVariables{-4.0, -0.3, 0.7}), grad);
}

// The Hessian of minus the log-likelihood: the likelihood's table holds
// the second derivatives of the log-likelihood (summed over the items
// walked so far); the gathered Hessian must be the derivative of the
// gathered gradient, checked by finite differences.
class ExactHessian : public EstSpec {
 protected:
  void SetUp() override {
    EstSpec::SetUp();
    indexFile("mnl_betas.mod", mnlColumns);
  }

  // Binary logit item choosing alternative 1; attributes by beta id
  // (A, B_FIX, C): alternative 1 (t1, t1, c1), alternative 2 (t2, 0, c2).
  struct Item {
    qelReal t1, c1, t2, c2;
  };
  static void derivatives(const Item& it, const qelVariables& beta,
                          qelVariables* grad, qelSecondDerivatives* hess) {
    const qelReal x1[3] = {it.t1, it.t1, it.c1};
    const qelReal x2[3] = {it.t2, 0.0, it.c2};
    qelReal v1 = 0.0, v2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      v1 += beta[k] * x1[k];
      v2 += beta[k] * x2[k];
    }
    const qelReal p1 = 1.0 / (1.0 + std::exp(v2 - v1));
    const qelReal p2 = 1.0 - p1;
    qelReal mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = p1 * x1[k] + p2 * x2[k];
    for (int k = 0; k < 3; ++k) {
      (*grad)[k] = x1[k] - mean[k];
      for (int l = 0; l < 3; ++l) {
        (*hess)[k][l] -= p1 * (x1[k] - mean[k]) * (x1[l] - mean[l]) +
                         p2 * (x2[k] - mean[k]) * (x2[l] - mean[l]);
      }
    }
  }

  // Gathers both items at (A, C) = x; returns the gradient and leaves the
  // Hessian in `h`.
  qelVariables gatherAt(const qelVariables& x, trHessian* h) {
    const qelVariables beta = {x[0], 0.5, x[1]};
    qelVariables grad(2, 0.0);
    qelSecondDerivatives table(3);
    qelVariables itemDerivatives(3, 0.0);
    qelVariables none;
    for (const Item& it : items) {
      derivatives(it, beta, &itemDerivatives, &table);
      spec->gatherGradient(&grad, qelFALSE, NULL, h, &itemDerivatives, NULL,
                           qelBadId, &none, NULL, &table, err);
      EXPECT_EQ(NULL, err) << errorText();
    }
    return grad;
  }

  const Item items[2] = {{1.0, 2.0, 3.0, -1.0}, {-0.5, 0.7, 2.0, 1.5}};
};

TEST_F(ExactHessian, IsTheJacobianOfTheGatheredGradient) {
  ASSERT_EQ(2ul, spec->getNbrNonFixedParameters());
  const qelVariables x = {0.2, -0.3};
  trHessian h(2);
  gatherAt(x, &h);

  const qelReal step = 1e-6;
  for (unsigned long j = 0; j < 2; ++j) {
    qelVariables up = x, down = x;
    up[j] += step;
    down[j] -= step;
    trHessian scratch(2);
    const qelVariables gUp = gatherAt(up, &scratch);
    const qelVariables gDown = gatherAt(down, &scratch);
    for (unsigned long i = 0; i < 2; ++i) {
      const qelReal fd = (gUp[i] - gDown[i]) / (2 * step);
      EXPECT_NEAR(fd, h.getElement(i, j, err), 1e-6) << i << "," << j;
    }
  }
  // Minus a log-likelihood of a logit is convex.
  EXPECT_GT(h.getElement(0, 0, err), 0.0);
  EXPECT_GT(h.getElement(1, 1, err), 0.0);
  ASSERT_EQ(NULL, err);
}

TEST_F(ExactHessian, ElementsAreSetFromTheRunningTableNotAdded) {
  qelVariables grad(2, 0.0);
  qelSecondDerivatives table(3);
  table[0][0] = 4.0;
  table[0][2] = 1.0;
  table[2][0] = 1.0;
  table[2][2] = 9.0;
  table[1][1] = 100.0;  // the fixed beta: no row or column
  qelVariables d(3, 0.0);
  qelVariables none;
  trHessian h(2);
  for (int call = 0; call < 2; ++call) {
    spec->gatherGradient(&grad, qelFALSE, NULL, &h, &d, NULL, qelBadId,
                         &none, NULL, &table, err);
    ASSERT_EQ(NULL, err) << errorText();
  }
  EXPECT_EQ(-4.0, h.getElement(0, 0, err));
  EXPECT_EQ(-1.0, h.getElement(0, 1, err));
  EXPECT_EQ(-9.0, h.getElement(1, 1, err));
}

// ---------------------------------------------------------------------
// Bounds and names of the estimation vector.

TEST_F(Gathering, BoundsFollowTheIndices) {
  EXPECT_EQ((qelVariables{-10, -5, 0.5, 0.5}), spec->getLowerBounds(err));
  EXPECT_EQ((qelVariables{10, 5, 2, 1}), spec->getUpperBounds(err));
  EXPECT_EQ(NULL, err);

  EXPECT_EQ("ASC", spec->getEstimatedParameterName(0));
  EXPECT_EQ("B_TIME", spec->getEstimatedParameterName(1));
  EXPECT_EQ("Scale2", spec->getEstimatedParameterName(2));
  EXPECT_EQ("Unknown4", spec->getEstimatedParameterName(4));
}

TEST_F(EstSpec, BoundsAndNamesBeforeIndexing) {
  spec->addBeta("B", 0, -1, 1, qelFALSE);
  EXPECT_TRUE(spec->getLowerBounds(err).empty());
  EXPECT_TRUE(spec->getUpperBounds(err).empty());
  EXPECT_EQ(NULL, err);
  EXPECT_EQ("Unknown0", spec->getEstimatedParameterName(0));
}

}  // namespace
