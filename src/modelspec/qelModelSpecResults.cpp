// Model description, generalized extreme value parameter name, the lines
// of the generated estimator that map group numbers to their scales, and
// the store of the estimation results with their correlation pairs.

#include <ostream>

#include "qelCorrelationPairs.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"

void qelModelSpec::setModelDescription(std::list<qelString>* lines) {
  if (lines == NULL) return;
  modelDescription = *lines;
}

void qelModelSpec::setGeneralizedExtremeValueParameter(qelString name) {
  mgevParameterName = name;
}

unsigned long qelModelSpec::getLargestGroupUserId() const {
  return largestGroupUserId;
}

const std::map<long, unsigned long>& qelModelSpec::getScaleEntryLines()
    const {
  return scaleEntryLines;
}

void qelModelSpec::generateCppCodeForGroupId(std::ostream& out,
                                             qelError*& err) {
  for (std::list<long>::const_iterator g = scaleGroups.begin();
       g != scaleGroups.end(); ++g) {
    qelBetaLikeParameter scale =
        getScale(static_cast<unsigned long>(*g), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    // A fixed scale has no index: named, since its value does not fit a
    // plain integer literal.
    out << "      groupIndex[" << *g << "] = ";
    if (scale.index == qelBadId) {
      out << "qelBadId";
    } else {
      out << scale.index;
    }
    out << " ; " << std::endl;
    // The scale's exact value, so that the estimator computes with the
    // value the library uses.
    out << "      scalesPerGroup[" << *g << "] = "
        << qelCppLiteral(scale.defaultValue) << ";" << std::endl;
  }
}

void qelModelSpec::setEstimationResults(const qelEstimationResult& r) {
  // The store keeps its own copy, matrices included.
  estimationResults = std::make_shared<qelEstimationResult>(r);
}

void qelModelSpec::shareEstimationResults(const qelEstimationResult& r) {
  estimationResults = std::make_shared<qelEstimationResult>(
      r, qelEstimationResult::SharingMatrices());
}

const qelCorrelationPairs& qelModelSpec::getCorrelationPairs() {
  CorrelationPairsCache& cache = correlationPairsCache;
  const qelEstimationResult& r = *estimationResults;
  const qelMyMatrix* robust =
      r.isRobustVarCovarAvailable ? r.robustVarCovar.get() : nullptr;
  if (cache.pairs == nullptr || cache.record.lock() != estimationResults ||
      cache.varCovar != r.varCovar.get() || cache.robustVarCovar != robust ||
      cache.generation != getParameterGeneration()) {
    cache.pairs.reset();
    cache.pairs = std::make_shared<qelCorrelationPairs>(betas, r);
    cache.record = estimationResults;
    cache.varCovar = r.varCovar.get();
    cache.robustVarCovar = robust;
    cache.generation = getParameterGeneration();
  }
  return *cache.pairs;
}
