// Automatic scaling never changes the estimates: the same binary logit is
// estimated by Newton's method on the gathered gradient and Hessian, once
// in the units of the data and once with automatic scaling, and the
// unscaled estimates and covariance matrix of the second run equal those
// of the first.

#include <cmath>
#include <map>

#include "estside_testHelpers.h"
#include "qelMyMatrix.h"
#include "qelSecondDerivatives.h"
#include "trHessian.h"

using estsidetest::EstSpec;

namespace {

struct Row {
  qelReal x, y;
  unsigned long chosen;  // user id of the chosen alternative
};
const Row sample[] = {{0.5, 120, 1}, {1.2, 80, 2},  {0.8, 150, 1},
                      {1.9, 60, 2},  {0.3, 170, 2}, {1.5, 95, 1},
                      {0.7, 130, 2}, {1.1, 110, 1}, {1.6, 70, 2},
                      {0.4, 140, 1}};

// Solves a x = b for a small dense a (Gaussian elimination with pivoting).
qelVariables solve(std::vector<qelVariables> a, qelVariables b) {
  const unsigned long n = b.size();
  for (unsigned long k = 0; k < n; ++k) {
    unsigned long p = k;
    for (unsigned long i = k + 1; i < n; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    }
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    for (unsigned long i = k + 1; i < n; ++i) {
      const qelReal f = a[i][k] / a[k][k];
      for (unsigned long j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  qelVariables x(n);
  for (unsigned long k = n; k-- > 0;) {
    qelReal s = b[k];
    for (unsigned long j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return x;
}

class ScaledEstimation : public EstSpec {
 protected:
  struct Result {
    std::map<std::string, qelReal> estimates;
    std::map<std::pair<std::string, std::string>, qelReal> covariance;
    qelReal yScale = 1.0;
  };

  // The attribute values of a row by used-attribute id, divided by the
  // attribute scales when the run is scaled.
  qelVariables attributes(const Row& r, bool scaled) {
    qelVariables x(spec->getNbrUsedAttributes(), 0.0);
    const std::map<std::string, qelReal> byName = {
        {"ONE", 1.0}, {"X", r.x}, {"Y", r.y}};
    for (const auto& a : byName) {
      qelBoolean found = qelFALSE;
      const unsigned long id = spec->getUsedAttributeId(a.first, &found);
      EXPECT_TRUE(found);
      x[id] = a.second;
      if (scaled) x[id] /= (*spec->getAttributesScale())[id];
    }
    return x;
  }

  // Minus the log-likelihood at the point in the specification: gradient
  // and Hessian over the estimation vector, gathered item by item.
  void evaluate(bool scaled, qelVariables* grad, trHessian* h) {
    const qelVariables& beta = *spec->getPtrBetaParameters();
    const unsigned long nBeta = beta.size();
    qelSecondDerivatives table(nBeta);
    qelVariables d(nBeta), none;
    for (const Row& r : sample) {
      const qelVariables x = attributes(r, scaled);
      // Per alternative (user ids 1, 2): utility and derivative of the
      // utility with respect to each beta id.
      std::vector<qelVariables> dv(2, qelVariables(nBeta, 0.0));
      qelReal v[2] = {0.0, 0.0};
      for (unsigned long alt = 0; alt < 2; ++alt) {
        for (const qelUtilTerm& t : *spec->getUtil(alt + 1, err)) {
          v[alt] += beta[t.betaId] * x[t.xId];
          dv[alt][t.betaId] += x[t.xId];
        }
      }
      const qelReal p[2] = {1.0 / (1.0 + std::exp(v[1] - v[0])),
                            1.0 / (1.0 + std::exp(v[0] - v[1]))};
      const unsigned long c = r.chosen - 1;
      for (unsigned long k = 0; k < nBeta; ++k) {
        const qelReal mk = p[0] * dv[0][k] + p[1] * dv[1][k];
        d[k] = dv[c][k] - mk;
        for (unsigned long l = 0; l < nBeta; ++l) {
          const qelReal ml = p[0] * dv[0][l] + p[1] * dv[1][l];
          table[k][l] -= p[0] * (dv[0][k] - mk) * (dv[0][l] - ml) +
                         p[1] * (dv[1][k] - mk) * (dv[1][l] - ml);
        }
      }
      spec->gatherGradient(grad, qelFALSE, NULL, h, &d, NULL, qelBadId,
                           &none, NULL, &table, err);
      ASSERT_EQ(NULL, err) << errorText();
    }
  }

  Result estimate(bool scaled) {
    spec = qelModelSpec::the(qelTRUE);
    indexFile("estimation.mod", {"ONE", "X", "Y", "CHOICE", "AV1", "AV2"});
    const unsigned long n = spec->getNbrNonFixedParameters();
    EXPECT_EQ(3ul, n);
    if (scaled) {
      // Levels of magnitude: 10 to the ceiling of log10 of the average.
      qelVariables levels(spec->getNbrUsedAttributes(), 1.0);
      qelReal sumX = 0.0, sumY = 0.0;
      for (const Row& r : sample) {
        sumX += r.x;
        sumY += r.y;
      }
      const unsigned long count = sizeof(sample) / sizeof(sample[0]);
      qelBoolean found = qelFALSE;
      levels[spec->getUsedAttributeId("X", &found)] =
          std::pow(10.0, std::max(0.0, std::ceil(std::log10(sumX / count))));
      levels[spec->getUsedAttributeId("Y", &found)] =
          std::pow(10.0, std::max(0.0, std::ceil(std::log10(sumY / count))));
      spec->automaticScaling = qelTRUE;
      spec->identifyScales(&levels, err);
      EXPECT_EQ(NULL, err) << errorText();
      spec->scaleBetaParameters();
    }
    qelVariables point = spec->getEstimatedCoefficients(err);
    trHessian h(n);
    for (int iteration = 0; iteration < 100; ++iteration) {
      spec->setEstimatedCoefficients(&point, err);
      qelVariables grad(n, 0.0);
      evaluate(scaled, &grad, &h);
      std::vector<qelVariables> hm(n, qelVariables(n));
      for (unsigned long i = 0; i < n; ++i)
        for (unsigned long j = 0; j < n; ++j)
          hm[i][j] = h.getElement(i, j, err);
      const qelVariables step = solve(hm, grad);
      qelReal size = 0.0;
      for (unsigned long i = 0; i < n; ++i) {
        point[i] -= step[i];
        size += std::fabs(step[i]);
      }
      if (size < 1e-13) break;
    }
    spec->setEstimatedCoefficients(&point, err);
    qelVariables grad(n, 0.0);
    evaluate(scaled, &grad, &h);
    qelReal norm = 0.0;
    for (qelReal g : grad) norm += std::fabs(g);
    EXPECT_LT(norm, 1e-9) << "Newton's method did not converge";

    // The covariance matrix: inverse of the Hessian of minus the
    // log-likelihood, in the units of the run.
    qelMyMatrix cov(n, n, 0.0);
    std::vector<qelVariables> hm(n, qelVariables(n));
    for (unsigned long i = 0; i < n; ++i)
      for (unsigned long j = 0; j < n; ++j) hm[i][j] = h.getElement(i, j, err);
    for (unsigned long j = 0; j < n; ++j) {
      qelVariables e(n, 0.0);
      e[j] = 1.0;
      const qelVariables column = solve(hm, e);
      for (unsigned long i = 0; i < n; ++i) cov.rowPtr[i][j] = column[i];
    }
    if (scaled) {
      spec->unscaleBetaParameters();
      spec->unscaleMatrix(&cov, err);
    }
    EXPECT_EQ(NULL, err) << errorText();

    Result result;
    if (scaled) {
      qelBoolean found = qelFALSE;
      result.yScale = spec->getAttributesScale()->at(
          spec->getUsedAttributeId("Y", &found));
    }
    for (const char* name : {"ASC", "B1", "B2"}) {
      const qelBetaLikeParameter b = beta(name);
      result.estimates[name] = b.estimated;
      for (const char* other : {"ASC", "B1", "B2"}) {
        result.covariance[std::make_pair(name, other)] =
            cov.rowPtr[b.index][beta(other).index];
      }
    }
    return result;
  }
};

TEST_F(ScaledEstimation, GivesTheEstimatesOfTheUnscaledRun) {
  const Result plain = estimate(false);
  const Result scaled = estimate(true);
  // The scaled run did scale: Y averages 112.5, so B1, B2, X and Y share
  // 1000.
  EXPECT_EQ(1000.0, scaled.yScale);
  for (const auto& e : plain.estimates) {
    EXPECT_NEAR(e.second, scaled.estimates.at(e.first),
                1e-8 * (1.0 + std::fabs(e.second)))
        << e.first;
  }
  for (const auto& c : plain.covariance) {
    EXPECT_NEAR(c.second, scaled.covariance.at(c.first),
                1e-8 * (1.0 + std::fabs(c.second)))
        << c.first.first << "," << c.first.second;
  }
  // The estimates are not trivial.
  EXPECT_GT(std::fabs(plain.estimates.at("B2")), 1e-4);
}

}  // namespace
