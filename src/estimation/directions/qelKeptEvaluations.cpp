// The values and gradients of a function at the points asked for, kept
// for the readers that ask for them again (qelKeptEvaluations.h).

#include "qelKeptEvaluations.h"

#include <algorithm>
#include <utility>

// Remembers results by point, in two separate stores for values and gradients, so that a repeated
// request is answered without calling the function. A lookup scans for exactly equal coordinates,
// and a miss evaluates and stores the result. The function itself is not part of the key, so
// entries hold for one function until clear() empties both stores.
const qelKeptEvaluations::Kept* qelKeptEvaluations::find(
    const std::deque<Kept>& kept, const trVector& x) {
  for (const Kept& k : kept) {
    if (k.point.size() == x.size() &&
        std::equal(x.begin(), x.end(), k.point.begin())) {
      return &k;
    }
  }
  return nullptr;
}

// The oldest entry stored goes first, and a hit does not renew it: with capacity 2, storing a, b,
// c leaves b and c. Capacity 0 keeps nothing.
void qelKeptEvaluations::keep(std::deque<Kept>* kept, Kept entry) const {
  if (capacity == 0) return;
  if (kept->size() >= capacity) kept->pop_front();
  kept->push_back(std::move(entry));
}

bool qelKeptEvaluations::value(const Value& f, const trVector& x, qelReal* v,
                               qelError*& err) {
  if (const Kept* k = find(values, x)) {
    *v = k->value;
    return k->ok;
  }
  Kept entry;
  entry.point = x;
  trVector at = x;
  entry.ok = f(at, &entry.value, err);
  // An error leaves *v untouched and nothing kept, so the point is tried again; a plain false is
  // kept and returned on later hits.
  if (err != NULL) return false;
  *v = entry.value;
  const bool ok = entry.ok;
  keep(&values, std::move(entry));
  return ok;
}

bool qelKeptEvaluations::gradient(const Gradient& g, const trVector& x,
                                  trVector* out, qelError*& err) {
  if (const Kept* k = find(gradients, x)) {
    *out = k->gradient;
    return k->ok;
  }
  Kept entry;
  entry.point = x;
  trVector at = x;
  entry.gradient.assign(x.size(), 0.0);
  entry.ok = g(at, &entry.gradient, err);
  if (err != NULL) return false;
  *out = entry.gradient;
  const bool ok = entry.ok;
  keep(&gradients, std::move(entry));
  return ok;
}

bool qelKeptEvaluations::valueAndGradient(const ValueAndGradient& both,
                                          const trVector& x, qelReal* v,
                                          trVector* out, qelError*& err) {
  const Kept* value = find(values, x);
  const Kept* gradient = find(gradients, x);
  // Half a hit does not help: both is called unless the two are kept.
  if (value != nullptr && gradient != nullptr) {
    *v = value->value;
    *out = gradient->gradient;
    return value->ok && gradient->ok;
  }
  trVector at = x;
  qelReal f = 0.0;
  trVector g(x.size(), 0.0);
  const bool ok = both(at, &f, &g, err);
  if (err != NULL) return false;
  keepValue(x, f, ok);
  // A gradient already kept stays, though the caller receives the fresh one.
  if (gradient == nullptr) {
    Kept entry;
    entry.point = x;
    entry.ok = ok;
    entry.gradient = g;
    keep(&gradients, std::move(entry));
  }
  *v = f;
  *out = g;
  return ok;
}

void qelKeptEvaluations::keepValue(const trVector& x, qelReal v, bool ok) {
  if (find(values, x) != nullptr) return;
  Kept entry;
  entry.point = x;
  entry.ok = ok;
  entry.value = v;
  keep(&values, std::move(entry));
}

// Stored as a success, unlike keepValue, which takes the outcome from its caller.
void qelKeptEvaluations::keepGradient(const trVector& x, const trVector& g) {
  if (find(gradients, x) != nullptr) return;
  Kept entry;
  entry.point = x;
  entry.ok = true;
  entry.gradient = g;
  keep(&gradients, std::move(entry));
}

void qelKeptEvaluations::clear() {
  values.clear();
  gradients.clear();
}
