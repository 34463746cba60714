// The sizes of the terms of a linear logit's analytic Hessian, from the
// sample's statistics of its attributes (qelLogitHessianTerms.h).

#include "qelLogitHessianTerms.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qelBetaLikeParameter.h"
#include "qelModelSpec.h"
#include "qelSample.h"
#include "qelUtility.h"

bool qelLogitHessianTerms::sizes(const qelSample& sample, unsigned long n,
                                 std::vector<qelReal>* sizes,
                                 qelReal* weightsRoot, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (sizes == nullptr || weightsRoot == nullptr || !spec->isSimpleMnlModel()) {
    return false;
  }
  // The utility is built for this reading alone and freed with it.
  std::unique_ptr<qelUtility> utility(spec->getFullUtilityFunction(err));
  if (err != nullptr || utility == nullptr) return false;
  std::vector<qelUtility::qelPlainTerm> terms;
  std::vector<std::size_t> first;
  unsigned long maxBetaId = 0;
  unsigned long maxAttrId = 0;
  if (!utility->listPlainTerms(terms, first, maxBetaId, maxAttrId)) {
    return false;
  }
  const qelVariables* betas = spec->getPtrBetaParameters();
  if (betas == nullptr) return false;
  // A coefficient's derivative of an alternative's utility sums its terms
  // there (a coefficient under two attributes, or one attribute twice):
  // its magnitude is at most the sum of theirs, at its largest over the
  // alternatives.
  std::vector<qelReal> largest(betas->size(), 0.0);
  std::vector<qelReal> inAlternative(betas->size(), 0.0);
  for (std::size_t j = 0; j + 1 < first.size(); ++j) {
    for (std::size_t k = first[j]; k < first[j + 1] && k < terms.size(); ++k) {
      const qelUtility::qelPlainTerm& t = terms[k];
      if (t.betaId < inAlternative.size()) {
        inAlternative[t.betaId] += sample.getLargestMagnitude(t.attrId);
      }
    }
    for (std::size_t k = first[j]; k < first[j + 1] && k < terms.size(); ++k) {
      const unsigned long b = terms[k].betaId;
      if (b < largest.size()) {
        largest[b] = std::max(largest[b], inAlternative[b]);
        inAlternative[b] = 0.0;
      }
    }
  }
  // The factor s mu of the utilities, at its largest over the groups.
  qelReal factor = 0.0;
  const qelVariables* scales = spec->getPtrScaleParameters();
  if (scales != nullptr) {
    for (qelReal s : *scales) factor = std::max(factor, std::fabs(s));
  }
  const qelReal* mu = spec->getPtrMu();
  factor *= (mu != nullptr) ? std::fabs(*mu) : 1.0;
  const std::vector<std::pair<unsigned long, unsigned long> >* betaSlots =
      nullptr;
  const std::vector<std::pair<unsigned long, unsigned long> >* modelSlots =
      nullptr;
  spec->getGradientSlots(betaSlots, modelSlots, err);
  if (err != nullptr || betaSlots == nullptr) return false;
  sizes->assign(n, 0.0);
  for (const auto& slot : *betaSlots) {
    if (slot.first < n && slot.second < largest.size()) {
      (*sizes)[slot.first] = std::sqrt(2.0) * factor * largest[slot.second];
    }
  }
  *weightsRoot = std::sqrt(sample.getSumOfSquaredWeights());
  return std::isfinite(*weightsRoot);
}
