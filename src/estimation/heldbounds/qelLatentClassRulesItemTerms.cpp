// The passes over the items that the latent classes' rules keep
// (qelLatentClassRules.h): the terms of one class or of the mixture at
// the points read last, the mixture's value that its pass gives, and the
// mixture's terms made from those of its classes. Every reading of a
// class (the empty, twin and small classes' rules) reads its terms here.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

void qelLatentClassRules::keepMixtureValue(const trVector& x, qelReal value,
                                           bool ok) const {
  if (!ok) {
    evaluations.keepValue(x, qelMaxReal, false);
    return;
  }
  trVector at = x;
  qelReal f = value;
  qelError* err = NULL;
  const bool terms = lagrangian.constraintTerms(at, &f, err);
  // An error is met again where the value is asked for.
  if (err != NULL) {
    delete err;
    return;
  }
  evaluations.keepValue(x, f, terms);
}

bool qelLatentClassRules::evaluateWithItems(const trVector& x, qelReal* f,
                                            qelError*& err) const {
  if (classes.readsItems() && !evaluations.hasValue(x)) {
    const std::vector<qelReal>* terms = nullptr;
    const std::vector<qelReal>* weights = nullptr;
    itemsAt(x, nullptr, &terms, &weights, err);
    if (err != NULL) return false;
  }
  return evaluate(x, f, err);
}

bool qelLatentClassRules::itemsAt(const trVector& x,
                                  const qelLatentClasses::Class* c,
                                  const std::vector<qelReal>** terms,
                                  const std::vector<qelReal>** weights,
                                  qelError*& err) const {
  // The passes at the points read last are kept: the readings of a round,
  // and those of the step once it has decided, ask for the same classes at
  // the same points (the round's point most, which stays kept).
  auto found = std::find_if(itemsKept.begin(), itemsKept.end(),
                            [&x](const ItemsAtPoint& p) {
                              return p.point.size() == x.size() &&
                                     std::equal(x.begin(), x.end(),
                                                p.point.begin());
                            });
  if (found == itemsKept.end()) {
    if (itemsKept.size() >= pointsKept) itemsKept.pop_front();
    itemsKept.push_back(ItemsAtPoint());
    itemsKept.back().point = x;
  } else {
    itemsKept.splice(itemsKept.end(), itemsKept, found);
  }
  ItemsAtPoint& items = itemsKept.back();
  const unsigned long key = c == nullptr ? qelBadId : c->probability;
  for (const ItemsAtPoint::Terms& t : items.terms) {
    if (t.of == key) {
      *terms = &t.terms;
      *weights = &items.weights;
      return t.ok;
    }
  }
  ItemsAtPoint::Terms t;
  t.of = key;
  std::vector<qelReal> w;
  // The mixture's pass is a value pass of the minimised function there.
  qelReal value = 0.0;
  t.ok = classes.itemTerms(x, c, &t.terms, &w, err, 0,
                           c == nullptr ? &value : nullptr);
  if (err != NULL) return false;
  if (c == nullptr) keepMixtureValue(x, value, t.ok);
  if (t.ok && items.weights.empty()) items.weights = w;
  if (t.ok && w.size() != items.weights.size()) t.ok = false;
  items.terms.push_back(t);
  *terms = &items.terms.back().terms;
  *weights = &items.weights;
  return t.ok;
}

bool qelLatentClassRules::mixtureOfClasses(const trVector& x,
                                           unsigned long distribution,
                                           std::vector<qelReal>* mixture,
                                           qelError*& err) const {
  // The mixture's probability of an item is its classes' weighted by their
  // probabilities: where each class of the distribution has an estimated
  // probability, their passes (a class of probability 0 needs none) give
  // it, summed from the largest as the mixture's pass sums them.
  mixture->clear();
  if (distribution >= classes.all().size()) return false;
  const std::vector<qelLatentClasses::Class>& d = classes.all()[distribution];
  // Each class's log-probability, with its items' terms.
  std::vector<std::pair<qelReal, const std::vector<qelReal>*> > in;
  const std::vector<qelReal>* weights = nullptr;
  for (const qelLatentClasses::Class& c : d) {
    if (c.probability >= x.size()) return false;
    const qelReal pi = x[c.probability];
    if (!(pi >= 0.0)) return false;
    if (pi == 0.0) continue;
    const std::vector<qelReal>* terms = nullptr;
    if (!itemsAt(x, &c, &terms, &weights, err)) return false;
    in.emplace_back(std::log(pi), terms);
  }
  if (in.empty() || weights == nullptr) return false;
  const std::size_t n = weights->size();
  mixture->assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = (*weights)[i];
    qelReal largest = -std::numeric_limits<qelReal>::infinity();
    for (const auto& c : in) {
      if ((*c.second).size() != n) return false;
      largest = std::max(largest, c.first + (*c.second)[i] / w);
    }
    qelReal sum = 0.0;
    for (const auto& c : in) {
      sum += std::exp(c.first + (*c.second)[i] / w - largest);
    }
    (*mixture)[i] = w * (largest + std::log(sum));
  }
  return true;
}
