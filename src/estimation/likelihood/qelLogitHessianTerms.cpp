// The sizes of the terms of a linear logit's analytic Hessian, from the
// sample's statistics of its attributes (qelLogitHessianTerms.h).

#include "qelLogitHessianTerms.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qelBetaLikeParameter.h"
#include "qelModelSpec.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"
#include "qelUtility.h"

namespace {

// A coefficient's derivative of an alternative's utility sums its terms
// there (a coefficient under two attributes, or one attribute twice): its
// magnitude is at most the sum of theirs, at its largest over the
// alternatives.
std::vector<qelReal> largestDerivatives(
    const qelSample& sample, const std::vector<qelUtility::qelPlainTerm>& terms,
    const std::vector<std::size_t>& first, std::size_t nBetas) {
  std::vector<qelReal> largest(nBetas, 0.0);
  std::vector<qelReal> inAlternative(nBetas, 0.0);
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
  return largest;
}

// The free coefficients and the spec's plain terms, false where the model
// has none.
bool plainTerms(std::vector<qelUtility::qelPlainTerm>* terms,
                std::vector<std::size_t>* first, std::vector<bool>* free,
                qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (!spec->isSimpleMnlModel()) return false;
  // The utility is built for this reading alone and freed with it.
  std::unique_ptr<qelUtility> utility(spec->getFullUtilityFunction(err));
  if (err != nullptr || utility == nullptr) return false;
  unsigned long maxBetaId = 0;
  unsigned long maxAttrId = 0;
  if (!utility->listPlainTerms(*terms, *first, maxBetaId, maxAttrId)) {
    return false;
  }
  const qelVariables* betas = spec->getPtrBetaParameters();
  if (betas == nullptr) return false;
  const std::vector<std::pair<unsigned long, unsigned long> >* betaSlots =
      nullptr;
  const std::vector<std::pair<unsigned long, unsigned long> >* modelSlots =
      nullptr;
  spec->getGradientSlots(betaSlots, modelSlots, err);
  if (err != nullptr || betaSlots == nullptr) return false;
  free->assign(betas->size(), false);
  for (const auto& slot : *betaSlots) {
    if (slot.second < free->size()) (*free)[slot.second] = true;
  }
  return true;
}

}  // namespace

bool qelLogitHessianTerms::sizes(const qelSample& sample, unsigned long n,
                                 std::vector<qelReal>* sizes,
                                 qelReal* weightsRoot, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (sizes == nullptr || weightsRoot == nullptr) return false;
  std::vector<qelUtility::qelPlainTerm> terms;
  std::vector<std::size_t> first;
  std::vector<bool> free;
  if (!plainTerms(&terms, &first, &free, err)) return false;
  const std::vector<qelReal> largest =
      largestDerivatives(sample, terms, first, free.size());
  // Where the pass sums covariances, a coefficient's terms are its
  // derivatives' deviations from their mean, within their range.
  const qelProbaMnlModel::DerivativeBounds d =
      qelProbaMnlModel::derivativeBounds(sample, terms, first, free);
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
    const unsigned long b = slot.second;
    if (slot.first >= n || b >= largest.size()) continue;
    const qelReal bound =
        (b < d.far.size() && d.far[b]) ? d.range[b] : largest[b];
    (*sizes)[slot.first] = std::sqrt(2.0) * factor * bound;
  }
  *weightsRoot = std::sqrt(sample.getSumOfSquaredWeights());
  return std::isfinite(*weightsRoot);
}
