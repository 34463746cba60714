// Bounds over a whole sample of the sizes of the utilities' derivatives
// that the logit's pass filling the scores' factor would take row by row
// (qelUtility::addDerivativeSizeBounds): the default bounds none, the sum
// of utilities adds its components', the linear utility bounds its plain
// terms from their attributes' ranges, the generalized utility its terms
// whose factors are attributes of known ranges and the parts of its rest
// of sums and products of them and of the coefficients.

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelAdditiveUtility.h"
#include "qelArithNode.h"
#include "qelError.h"
#include "qelFlatFormula.h"
#include "qelGeneralizedUtility.h"
#include "qelLinearUtility.h"
#include "qelSample.h"
#include "qelUtility.h"
#include "qelValueVariables.h"

namespace {

// bounds[k] += the largest over the alternatives of inAlternative[j][k].
void addLargest(const std::vector<std::vector<qelReal> >& inAlternative,
                qelReal* bounds, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    qelReal largest = 0.0;
    for (const std::vector<qelReal>& a : inAlternative) {
      largest = std::max(largest, a[k]);
    }
    bounds[k] += largest;
  }
}

}  // namespace

bool qelUtility::addDerivativeSizeBounds(qelVariables*, const qelSample&,
                                         qelReal*) {
  return false;
}

bool qelAdditiveUtility::addDerivativeSizeBounds(qelVariables* beta,
                                                 const qelSample& sample,
                                                 qelReal* bounds) {
  qelError* err = NULL;
  const bool found = findActive(err);
  delete err;
  if (!found) return false;
  for (qelUtility* u : active) {
    if (!u->addDerivativeSizeBounds(beta, sample, bounds)) return false;
  }
  return true;
}

// Alternative j's derivative along k is the sum of the attributes of its
// terms of k: at most the sum of their largest magnitudes.
bool qelLinearUtility::addDerivativeSizeBounds(qelVariables* beta,
                                               const qelSample& sample,
                                               qelReal* bounds) {
  if (beta == NULL) return false;
  std::vector<qelPlainTerm> terms;
  std::vector<std::size_t> first;
  unsigned long maxBetaId = 0;
  unsigned long maxAttrId = 0;
  if (!listPlainTerms(terms, first, maxBetaId, maxAttrId)) return false;
  const std::size_t n = beta->size();
  if (!terms.empty() && maxBetaId >= n) return false;
  std::vector<std::vector<qelReal> > inAlternative(
      first.empty() ? 0 : first.size() - 1, std::vector<qelReal>(n, 0.0));
  for (std::size_t j = 0; j < inAlternative.size(); ++j) {
    for (std::size_t t = first[j]; t < first[j + 1]; ++t) {
      qelReal m = 0.0;
      if (!sample.getUnshiftedMagnitude(terms[t].attrId, &m)) return false;
      inAlternative[j][terms[t].betaId] += m;
    }
  }
  addLargest(inAlternative, bounds, n);
  return true;
}

// Alternative j's derivative along k is the sum over its terms of the
// factor times d coefficient / dbeta_k (1 for a coefficient alone).
bool qelGeneralizedUtility::addDerivativeSizeBounds(qelVariables* beta,
                                                    const qelSample& sample,
                                                    qelReal* bounds) {
  if (userDerivativesAvailable || beta == NULL) return false;
  qelValueVariables::the()->setVariables(beta);
  const std::size_t n = beta->size();
  const auto magnitude = [&sample](unsigned long id, qelReal* m) {
    return sample.getUnshiftedMagnitude(id, m);
  };
  std::vector<std::vector<qelReal> > inAlternative(
      utilExpressions.size(), std::vector<qelReal>(n, 0.0));
  qelError* err = NULL;
  const auto failed = [&err]() {
    delete err;
    return false;
  };
  for (std::size_t j = 0; j < utilExpressions.size(); ++j) {
    const bool known = j < lookedUp.size() && lookedUp[j];
    if (!known && !lookupFirst(j, err)) return failed();
    if (utilExpressions[j] == NULL) continue;
    const Plan& plan = plans[j];
    if (plan.restAnyParameter) return false;
    // A part of the rest adds its gradient, bounded over its flat form.
    for (std::size_t r = 0; r < plan.rest.size(); ++r) {
      const qelFlatFormula* flat = plan.restFlat[r].get();
      const std::vector<unsigned long>& ids = plan.rest[r].ids;
      if (flat == NULL || plan.rest[r].anyParameter ||
          flat->getParameterIds().size() != ids.size()) {
        return false;
      }
      std::vector<qelReal> g(ids.size(), 0.0);
      if (!flat->boundGradient(beta->data(), magnitude, g.data())) {
        return false;
      }
      for (std::size_t p = 0; p < ids.size(); ++p) {
        if (ids[p] >= n) return false;
        inAlternative[j][ids[p]] += g[p];
      }
    }
    for (const qelLinearTerms::Term& t : plan.terms) {
      if (t.movesWithParameters() || t.isRandomCoefficient()) return false;
      qelReal m = 1.0;
      if (t.factor != NULL && !sample.getUnshiftedMagnitude(t.column, &m)) return false;
      if (t.coefficient == NULL) {
        if (t.betaId >= n) return false;
        inAlternative[j][t.betaId] += m;
        continue;
      }
      for (unsigned long k : t.coefficientIds) {
        const qelReal dk = t.coefficient->computeDerivative(k, err);
        if (err != NULL || k >= n || !std::isfinite(dk)) return failed();
        inAlternative[j][k] += m * std::fabs(dk);
      }
    }
  }
  addLargest(inAlternative, bounds, n);
  return true;
}
