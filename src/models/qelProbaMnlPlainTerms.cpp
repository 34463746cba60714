// The plain terms of the logit's linear pass (qelProbaMnlModel.h):
// whether the model's utilities give their (coefficient, attribute)
// list, the terms of one coefficient in one alternative merged into one
// whose value is the sum of its sources, and the shifts that the
// sample's centring took from each term's attribute, which the sizes of
// the scores' terms add back. The pass (qelProbaMnlLinearPass.cpp) and
// the generated estimator's writer (qelProbaMnlModelCode.cpp) read them.

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "qelModelSpec.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"

void qelProbaMnlModel::mergeByCoefficient(
    const std::vector<qelUtility::qelPlainTerm>& terms,
    const std::vector<std::size_t>& first,
    std::vector<qelUtility::qelPlainTerm>* merged,
    std::vector<std::size_t>* mergedFirst, std::vector<LinearSource>* sources,
    std::vector<std::size_t>* sourcesFirst) {
  merged->clear();
  mergedFirst->assign(1, 0);
  sources->clear();
  sourcesFirst->assign(1, 0);
  const std::size_t J = first.empty() ? 0 : first.size() - 1;
  // Per merged term of the alternative, its coefficient's sources.
  std::vector<std::vector<LinearSource> > ofTerm;
  for (std::size_t j = 0; j < J; ++j) {
    const std::size_t begin = merged->size();
    ofTerm.clear();
    for (std::size_t t = first[j]; t < first[j + 1]; ++t) {
      const qelUtility::qelPlainTerm& term = terms[t];
      std::size_t m = begin;
      while (m < merged->size() && (*merged)[m].betaId != term.betaId) ++m;
      if (m == merged->size()) {
        merged->push_back(term);
        ofTerm.emplace_back();
      }
      std::vector<LinearSource>& list = ofTerm[m - begin];
      const unsigned int attrId = static_cast<unsigned int>(term.attrId);
      std::size_t s = 0;
      while (s < list.size() && list[s].attrId != attrId) ++s;
      if (s == list.size()) list.push_back({attrId, 0.0});
      list[s].times += 1.0;
    }
    for (const std::vector<LinearSource>& list : ofTerm) {
      sources->insert(sources->end(), list.begin(), list.end());
      sourcesFirst->push_back(sources->size());
    }
    mergedFirst->push_back(merged->size());
  }
}

void qelProbaMnlModel::mergePlainTerms() {
  linearMerged = false;
  linearSources.clear();
  linearSourcesFirst.assign(1, 0);
  const std::size_t J = linearFirst.size() - 1;
  std::vector<unsigned long> seen;
  for (std::size_t j = 0; j < J && !linearMerged; ++j) {
    seen.clear();
    for (std::size_t t = linearFirst[j]; t < linearFirst[j + 1]; ++t) {
      seen.push_back(plainTerms[t].betaId);
    }
    std::sort(seen.begin(), seen.end());
    linearMerged = std::adjacent_find(seen.begin(), seen.end()) != seen.end();
  }
  if (!linearMerged) return;
  std::vector<qelUtility::qelPlainTerm> merged;
  std::vector<std::size_t> first;
  mergeByCoefficient(plainTerms, linearFirst, &merged, &first, &linearSources,
                     &linearSourcesFirst);
  plainTerms.swap(merged);
  linearFirst.swap(first);
}

bool qelProbaMnlModel::takesPlainTerms(
    std::vector<qelUtility::qelPlainTerm>* terms,
    std::vector<std::size_t>* first, unsigned long* maxAttrId) {
  // The pass is this class's own evaluation: a model derived from it may
  // evaluate otherwise, and keeps the general path.
  if (typeid(*this) != typeid(qelProbaMnlModel) || utility == NULL) {
    return false;
  }
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->isMixedLogit() || spec->applySnpTransform()) return false;
  const unsigned long nBeta = spec->getNbrTotalBeta();
  unsigned long maxBetaId = 0;
  *maxAttrId = 0;
  if (!utility->listPlainTerms(*terms, *first, maxBetaId, *maxAttrId) ||
      first->size() != nbrAlternatives + 1) {
    return false;
  }
  if (!terms->empty() && maxBetaId >= nBeta) return false;
  // The tables hold ids and slots of 32 bits.
  return *maxAttrId <= ~0u && nBeta <= ~0u;
}

void qelProbaMnlModel::keepTermShifts() {
  // The sizes of the scores' terms read the attributes as read: each
  // term's value plus what the sample's shift took from it.
  linearShifts.clear();
  if (termSizes == NULL || rangesSample == NULL) return;
  const std::vector<qelReal>& shifts = rangesSample->getAttributeShifts();
  if (shifts.empty()) return;
  const auto shiftOf = [&shifts](unsigned long id) {
    return id < shifts.size() ? shifts[id] : 0.0;
  };
  linearShifts.assign(linearValues.size(), 0.0);
  for (std::size_t t = 0; t < linearTerms.size(); ++t) {
    qelReal shift = 0.0;
    if (linearMerged) {
      for (std::size_t k = linearSourcesFirst[t]; k < linearSourcesFirst[t + 1];
           ++k) {
        shift += linearSources[k].times * shiftOf(linearSources[k].attrId);
      }
    } else {
      shift = shiftOf(linearTerms[t].attrId);
    }
    if (linearTerms[t].position < linearShifts.size()) {
      linearShifts[linearTerms[t].position] = shift;
    }
  }
}
