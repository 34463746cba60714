// The terms of the passes over the items kept for the readers that ask for
// them again, within a budget of bytes, and the items' weights
// (qelKeptItemTerms.h).

#include "qelKeptItemTerms.h"

#include <algorithm>
#include <utility>

namespace {

std::size_t bytesOf(const qelKeptItemTerms::Terms& t) {
  return t == nullptr ? 0 : t->size() * sizeof(qelReal);
}

}  // namespace

bool qelKeptItemTerms::find(const Of& of, const trVector& key,
                            Terms* terms, bool* ok) {
  for (auto k = kept.begin(); k != kept.end(); ++k) {
    if (!(k->of == of) || k->key.size() != key.size() ||
        !std::equal(key.begin(), key.end(), k->key.begin())) {
      continue;
    }
    kept.splice(kept.end(), kept, k);
    *terms = kept.back().terms;
    *ok = kept.back().ok;
    return true;
  }
  return false;
}

qelKeptItemTerms::Terms qelKeptItemTerms::keep(const Of& of,
                                               const trVector& key,
                                               std::vector<qelReal>&& terms,
                                               bool ok) {
  Entry e;
  e.of = of;
  e.key = key;
  e.ok = ok;
  if (ok) {
    terms.shrink_to_fit();
    e.terms = std::make_shared<const std::vector<qelReal> >(std::move(terms));
  }
  const std::size_t size = bytesOf(e.terms);
  // Terms larger than the budget are handed out, not kept.
  if (size > budget) return e.terms;
  while (!kept.empty() &&
         (bytes + size > budget || kept.size() >= entriesKept)) {
    bytes -= bytesOf(kept.front().terms);
    kept.pop_front();
  }
  bytes += size;
  kept.push_back(std::move(e));
  return kept.back().terms;
}

bool qelKeptItemTerms::keepWeights(const std::vector<qelReal>& weights) {
  if (known) return weights.size() == count;
  known = true;
  count = weights.size();
  if (std::any_of(weights.begin(), weights.end(),
                  [](qelReal w) { return w != 1.0; })) {
    itemWeights = weights;
  }
  return true;
}

void qelKeptItemTerms::clear() {
  kept.clear();
  bytes = 0;
  known = false;
  count = 0;
  itemWeights.clear();
  itemWeights.shrink_to_fit();
}
