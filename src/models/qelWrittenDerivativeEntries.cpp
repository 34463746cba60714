// The entries of [Derivatives] of one alternative's generalized utility,
// read against the split of its expression when the utility first looks
// the alternative up: those that give the derivative of a term's factor,
// which the flat tables evaluate, and those that replace the utility's
// derivatives, with the row's entry or the flat form that computes them.

#include "qelWrittenDerivativeEntries.h"

#include <algorithm>

#include "qelArithNode.h"
#include "qelError.h"
#include "qelFlatFormula.h"
#include "qelModelSpec.h"
#include "qelRowConstantSubtrees.h"

namespace {

bool holds(const std::vector<unsigned long>& ids, unsigned long id) {
  return std::binary_search(ids.begin(), ids.end(), id);
}

}  // namespace

bool qelWrittenDerivativeEntries::read(unsigned long altIndex,
                                       const qelLinearTerms& split,
                                       unsigned long n, qelError*& err) {
  clear();
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const qelRowConstantSubtrees& analysis = spec->getRowConstantSubtrees();
  std::vector<Entry> found;
  for (unsigned long k = 0; k < n; ++k) {
    qelArithNode* node = spec->getDerivative(altIndex, k, err);
    if (err != NULL) return false;
    if (node == NULL) continue;
    node->computeParamId(err);
    if (err != NULL) return false;
    const unsigned long column = analysis.getDerivativeColumn(node);
    if (isTermFactor(split, k, column)) continue;
    Entry e{k, node, column, nullptr};
    if (column == qelBadId) e.flat = qelFlatFormula::buildOfRow(node);
    found.push_back(e);
  }
  entries.swap(found);
  for (const Entry& e : entries) {
    if (replaced.size() <= e.betaId) replaced.resize(e.betaId + 1, 0);
    replaced[e.betaId] = 1;
  }
  return true;
}

bool qelWrittenDerivativeEntries::leaves(const qelLinearTerms::Term& t) const {
  if (entries.empty()) return true;
  if (t.coefficient == NULL && replaces(t.betaId)) return false;
  for (const std::vector<unsigned long>* ids :
       {&t.coefficientIds, &t.factorIds}) {
    for (unsigned long k : *ids) {
      if (replaces(k)) return false;
    }
  }
  return true;
}

void qelWrittenDerivativeEntries::clear() {
  entries.clear();
  replaced.clear();
}

// The coefficient is a parameter of one term, which reads the row's entry
// of its factor, and nothing else in the utility moves with it.
bool qelWrittenDerivativeEntries::isTermFactor(const qelLinearTerms& split,
                                               unsigned long betaId,
                                               unsigned long column) {
  if (column == qelBadId || split.restAnyParameter ||
      holds(split.restIds, betaId)) {
    return false;
  }
  const qelLinearTerms::Term* term = NULL;
  for (const qelLinearTerms::Term& t : split.terms) {
    if (holds(t.coefficientIds, betaId) || holds(t.factorIds, betaId)) {
      return false;
    }
    if (t.coefficient != NULL || t.betaId != betaId) continue;
    if (term != NULL) return false;
    term = &t;
  }
  return term != NULL && !term->movesWithParameters() &&
         term->column == column;
}
