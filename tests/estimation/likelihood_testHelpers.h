#ifndef KESTRUM_LIKELIHOOD_TEST_HELPERS_H
#define KESTRUM_LIKELIHOOD_TEST_HELPERS_H

// The fixture of the likelihood and objective tests: a specification and a
// sample read from texts, the specification's own utility, the likelihood
// and the minimised function over a probability model, and the expected
// value, gradient and BHHH matrix of minus the log-likelihood computed
// from closed forms of the items' terms (their gradients by central
// differences of those closed forms).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../models/proba_testHelpers.h"
#include "qelIndividualData.h"
#include "qelLikelihood.h"
#include "qelMinimizedFunction.h"
#include "qelProbaMnlModel.h"
#include "qelProbaPanelModel.h"
#include "trHessian.h"

namespace liketest {

// A panel model of given probabilities: the probability of observation o
// (data row id r) is exp(-b^2 r), b the beta named at construction, so
// that the individual's term is w * sum_o (-b^2 r_o). The individual whose
// first row is `failRow` fails numerically. Counts its calls.
class GivenPanelModel : public qelProbaPanelModel {
 public:
  explicit GivenPanelModel(unsigned long betaId) : betaId(betaId) {}
  qelReal evalProbaLog(qelIndividualData* individual, qelVariables* beta,
                       const qelVariables*, qelReal, unsigned long,
                       qelBoolean noDerivative,
                       const std::vector<qelBoolean>& compBeta,
                       const std::vector<qelBoolean>&, qelBoolean, qelBoolean,
                       qelVariables* betaDeriv, qelVariables*, qelReal*,
                       qelReal*, const qelReal*, qelBoolean* success,
                       qelVariables*, qelBoolean, std::vector<qelVariables>*,
                       qelError*&) override {
    ++calls;
    const qelReal b = (*beta)[betaId];
    const qelReal w = individual->getWeight();
    qelReal rows = 0.0;
    for (const qelObservationData& o : individual->theObservations) {
      rows += qelReal(o.id);
    }
    if (!individual->theObservations.empty() &&
        individual->theObservations.front().id == failRow) {
      recordFailure(success, "given failure");
      return 0.0;
    }
    if (!noDerivative && compBeta[betaId]) {
      (*betaDeriv)[betaId] += w * (-2.0 * b * rows);
    }
    return w * (-b * b * rows);
  }
  qelString getModelName(qelError*&) override { return "given panel"; }

  unsigned long betaId;
  unsigned long failRow = qelBadId;
  unsigned long calls = 0;
};

// What the objective should give: value, gradient, BHHH matrix and
// robust BHHH matrix of minus the log-likelihood over the estimation
// vector.
struct Expected {
  qelReal value = 0.0;
  trVector gradient;
  std::vector<trVector> bhhh;
  std::vector<trVector> robustBhhh;
};

// From the items' terms at a point: minus their sum, and the gradient of
// minus each term by central differences, summed and multiplied out. The
// term of an item of weight w is w l, its gradient w g: the BHHH matrix
// sums w g g', the robust one w^2 g g'. `weights` (one per item) is empty
// for items of weight 1.
inline Expected expectedFrom(
    const std::function<std::vector<qelReal>(const trVector&)>& terms,
    const trVector& x, const std::vector<qelReal>& weights = {},
    qelReal h = 1e-6) {
  Expected e;
  const std::vector<qelReal> t = terms(x);
  for (qelReal v : t) e.value -= v;
  const std::size_t n = x.size();
  std::vector<trVector> itemGrad(t.size(), trVector(n, 0.0));
  for (std::size_t k = 0; k < n; ++k) {
    trVector up = x, down = x;
    up[k] += h;
    down[k] -= h;
    const std::vector<qelReal> tu = terms(up), td = terms(down);
    for (std::size_t i = 0; i < t.size(); ++i) {
      itemGrad[i][k] = -(tu[i] - td[i]) / (2.0 * h);
    }
  }
  e.gradient.assign(n, 0.0);
  e.bhhh.assign(n, trVector(n, 0.0));
  e.robustBhhh.assign(n, trVector(n, 0.0));
  for (std::size_t item = 0; item < t.size(); ++item) {
    const trVector& g = itemGrad[item];
    const qelReal w = weights.empty() ? 1.0 : weights.at(item);
    for (std::size_t i = 0; i < n; ++i) {
      e.gradient[i] += g[i];
      for (std::size_t j = 0; j < n; ++j) {
        e.bhhh[i][j] += g[i] * g[j] / w;
        e.robustBhhh[i][j] += g[i] * g[j];
      }
    }
  }
  return e;
}

class LikelihoodFixture : public probatest::ProbaFixture {
 protected:
  // Reads the texts and builds the logit or the given model over the
  // specification's utility.
  void loadModel(const std::string& model, const std::string& data) {
    load(model, data);
    utility.reset(qelModelSpec::the()->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
  }

  void buildObjective(qelProbaModel* m, qelProbaPanelModel* pm = NULL) {
    likelihood.reset(new qelLikelihood(m, pm, sample.get(), err));
    ASSERT_EQ(NULL, err);
    objective.reset(new qelMinimizedFunction(likelihood.get()));
  }

  // The starting point: the value of every estimated parameter at its
  // index (a coefficient of discrete distribution has none: its mass
  // points are estimated).
  trVector startingPoint() {
    qelModelSpec* spec = qelModelSpec::the();
    trVector x(spec->getNbrNonFixedParameters(), 0.0);
    auto fill = [&x](qelIterator<qelBetaLikeParameter>* it) {
      for (it->first(); !it->isDone(); it->next()) {
        const qelBetaLikeParameter p = it->currentItem();
        if (!p.isFixed && !p.hasDiscreteDistribution) {
          x[p.index] = p.estimated;
        }
      }
    };
    fill(spec->createAllBetaIterator());
    fill(spec->createAllModelIterator());
    fill(spec->createScaleIterator());
    qelBetaLikeParameter m = spec->getMu(err);
    if (!m.isFixed) x[m.index] = m.estimated;
    return x;
  }

  unsigned long indexOf(const std::string& beta) {
    qelBoolean found = qelFALSE;
    return qelModelSpec::the()->getBeta(beta, &found).index;
  }

  // Value, gradient and both BHHH matrices of the objective against the
  // expectation.
  void expectObjective(const trVector& x, const Expected& e, qelReal tol) {
    trVector point = x;
    trVector grad(x.size(), 7.0);
    qelBoolean ok = qelFALSE;
    const qelReal f = objective->getFunctionAndGradient(&point, &grad, &ok,
                                                        err);
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(qelTRUE, ok);
    EXPECT_NEAR(e.value, f, tol * (1.0 + std::fabs(e.value)));
    trHessian bhhh(x.size()), robust(x.size());
    ASSERT_NE(nullptr, objective->getCheapHessian(&point, bhhh, &ok, err));
    ASSERT_NE(nullptr, objective->getRobustBhhh(&point, robust, &ok, err));
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(e.gradient[i], grad[i], tol * (1.0 + std::fabs(e.gradient[i])))
          << i;
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_NEAR(e.bhhh[i][j], bhhh.getElement(i, j, err),
                    tol * (1.0 + std::fabs(e.bhhh[i][j])))
            << i << " " << j;
        EXPECT_NEAR(e.robustBhhh[i][j], robust.getElement(i, j, err),
                    tol * (1.0 + std::fabs(e.robustBhhh[i][j])))
            << "robust " << i << " " << j;
      }
    }
    // The value alone agrees with the value of the gradient evaluation.
    EXPECT_NEAR(f, objective->getFunction(&point, &ok, err), 1e-12);
  }

  // The gradient against central differences of the objective's value.
  void expectGradientMatchesDifferences(const trVector& x, qelReal tol) {
    trVector point = x, grad(x.size(), 0.0);
    qelBoolean ok = qelFALSE;
    objective->getFunctionAndGradient(&point, &grad, &ok, err);
    ASSERT_EQ(qelTRUE, ok);
    for (std::size_t k = 0; k < x.size(); ++k) {
      const qelReal h = 1e-6;
      trVector up = x, down = x;
      up[k] += h;
      down[k] -= h;
      const qelReal d = (objective->getFunction(&up, &ok, err) -
                         objective->getFunction(&down, &ok, err)) /
                        (2.0 * h);
      EXPECT_NEAR(d, grad[k], tol * (1.0 + std::fabs(d))) << k;
    }
  }

  std::unique_ptr<qelUtility> utility;
  std::unique_ptr<qelLikelihood> likelihood;
  std::unique_ptr<qelMinimizedFunction> objective;
};

// Columns: ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW.
inline std::string data() {
  return "ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW\n"
         "1 1 1.0 1.2 1.5 1 2 1 1 0 0.5\n"
         "1 2 2.0 1.5 1.0 1 2 1 1 1 0.5\n"
         "1 3 0.5 0.8 3.0 1 1 2 2 0 0.3\n"
         "1 2 3.0 2.5 2.0 0 1 2 2 0 0.7\n"
         "1 1 1.5 0.5 2.5 1 1 1 3 1 1.0\n";
}

struct Row {
  qelReal t1, t2, t3;
  bool av3;
  std::size_t chosen;
  qelReal w;
  unsigned long group;
  qelReal aw;
};
const Row rows[] = {{1.0, 1.2, 1.5, true, 0, 2, 1, 0.5},
                    {2.0, 1.5, 1.0, true, 1, 2, 1, 0.5},
                    {0.5, 0.8, 3.0, true, 2, 1, 2, 0.3},
                    {3.0, 2.5, 2.0, false, 1, 1, 2, 0.7},
                    {1.5, 0.5, 2.5, true, 0, 1, 1, 1.0}};

// Utilities of the rows: A = ASC_A + B_T T1, B = ASC_B + B_T T2,
// C = B_T T3 (available with AV3).
inline std::string logitModel(const std::string& extra,
                              const std::string& type = "$MNL") {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_T -0.7 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n"
         "3 C AV3 B_T * T3\n\n" +
         extra + "\n[Model]\n" + type + "\n";
}

inline std::vector<qelReal> utilities(const Row& r, qelReal ascA,
                                      qelReal ascB, qelReal bt) {
  return {ascA + bt * r.t1, ascB + bt * r.t2, bt * r.t3};
}

}  // namespace liketest

#endif
