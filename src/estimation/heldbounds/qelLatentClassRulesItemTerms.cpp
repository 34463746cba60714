// The passes over the items that the latent classes' rules keep
// (qelLatentClassRules.h): the terms of one class or of the mixture at the
// points read (qelKeptItemTerms), the mixture's value that its pass gives,
// the mixture's terms made from those of its classes, and the minimised
// function at a moved point from its classes' passes. Every reading of a
// class (the empty, twin and small classes' rules) reads its terms here.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "qelCompensatedSum.h"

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
    qelKeptItemTerms::Terms terms;
    itemsAt(x, nullptr, &terms, err);
    if (err != NULL) return false;
  }
  return evaluate(x, f, err);
}

trVector qelLatentClassRules::keyOf(const trVector& x,
                                    const qelLatentClasses::Class& c) const {
  trVector key = x;
  if (c.distribution < classes.all().size()) {
    for (const qelLatentClasses::Class& d : classes.all()[c.distribution]) {
      if (d.probability < key.size()) key[d.probability] = 0.0;
    }
  }
  return key;
}

bool qelLatentClassRules::itemsAt(const trVector& x,
                                  const qelLatentClasses::Class* c,
                                  qelKeptItemTerms::Terms* terms,
                                  qelError*& err, bool keep) const {
  // The passes at the points read are kept: the readings of a round, and
  // those of the step once it has decided, ask for the same classes at
  // the same points (the round's point most).
  qelKeptItemTerms::Of of;
  if (c != nullptr) {
    of.distribution = c->distribution;
    of.term = c->term;
  }
  const trVector key = c == nullptr ? x : keyOf(x, *c);
  bool ok = false;
  if (kept.find(of, key, terms, &ok)) return ok;
  std::vector<qelReal> t;
  t.reserve(kept.items());
  // The weights are the same in every pass: the first gives them.
  std::vector<qelReal> w;
  // The mixture's pass is a value pass of the minimised function there.
  qelReal value = 0.0;
  ok = classes.itemTerms(x, c, &t, kept.hasWeights() ? nullptr : &w, err, 0,
                         c == nullptr ? &value : nullptr);
  if (err != NULL) return false;
  if (c == nullptr) keepMixtureValue(x, value, ok);
  if (ok && !kept.hasWeights()) ok = kept.keepWeights(w);
  if (ok && t.size() != kept.items()) ok = false;
  if (keep) {
    *terms = kept.keep(of, key, std::move(t), ok);
  } else if (ok) {
    *terms = std::make_shared<const std::vector<qelReal> >(std::move(t));
  }
  return ok;
}

bool qelLatentClassRules::classesAt(const trVector& x,
                                    unsigned long distribution,
                                    std::vector<ClassAt>* in,
                                    qelError*& err) const {
  // The mixture's probability of an item is its classes' weighted by their
  // probabilities: where each class of the distribution has an estimated
  // probability, their passes (a class of probability 0 needs none) give
  // it.
  in->clear();
  if (distribution >= classes.all().size()) return false;
  for (const qelLatentClasses::Class& c : classes.all()[distribution]) {
    if (c.probability >= x.size()) return false;
    const qelReal pi = x[c.probability];
    if (!(pi >= 0.0)) return false;
    if (pi == 0.0) continue;
    ClassAt at;
    at.of = &c;
    at.logProbability = std::log(pi);
    if (!itemsAt(x, &c, &at.terms, err)) return false;
    in->push_back(at);
  }
  return !in->empty();
}

qelReal qelLatentClassRules::mixtureTerm(const std::vector<ClassAt>& in,
                                         std::size_t i, qelReal w) {
  qelReal largest = -std::numeric_limits<qelReal>::infinity();
  for (const ClassAt& c : in) {
    largest = std::max(largest, c.logProbability + (*c.terms)[i] / w);
  }
  qelReal sum = 0.0;
  for (const ClassAt& c : in) {
    sum += std::exp(c.logProbability + (*c.terms)[i] / w - largest);
  }
  return w * (largest + std::log(sum));
}

bool qelLatentClassRules::valueFromClasses(const trVector& at,
                                           const trVector& others,
                                           const qelLatentClasses::Class& read,
                                           qelReal* f, qelReal* rounding,
                                           bool* got, qelError*& err) const {
  *got = false;
  if (!classes.readsItems() || !kept.hasWeights() ||
      read.distribution >= classes.all().size() ||
      read.probability >= at.size() || !(at[read.probability] > 0.0)) {
    return true;
  }
  const std::size_t n = kept.items();
  // The other classes as at `others` (their passes there, kept or
  // taken), the read class at `at`.
  std::vector<ClassAt> in;
  for (const qelLatentClasses::Class& c : classes.all()[read.distribution]) {
    if (c.probability >= at.size()) return true;
    const qelReal pi = at[c.probability];
    if (!(pi >= 0.0)) return true;
    if (pi == 0.0 || c.probability == read.probability) continue;
    ClassAt other;
    other.of = &c;
    other.logProbability = std::log(pi);
    if (!itemsAt(others, &c, &other.terms, err)) return err == NULL;
    in.push_back(other);
  }
  std::vector<qelReal> t;
  t.reserve(n);
  if (!classes.itemTerms(at, &read, &t, nullptr, err)) return err == NULL;
  if (t.size() != n) return true;
  ClassAt moved;
  moved.of = &read;
  moved.logProbability = std::log(at[read.probability]);
  moved.terms = std::make_shared<const std::vector<qelReal> >(std::move(t));
  in.push_back(moved);
  qelCompensatedSum sum;
  qelReal absolute = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = kept.weight(i);
    // An item of weight 0 adds nothing, as in the mixture's pass.
    if (w == 0.0) continue;
    if (!(w > 0.0)) return true;
    const qelReal term = mixtureTerm(in, i, w);
    sum.add(term);
    absolute += std::fabs(term);
  }
  const qelReal minus = -sum.total();
  if (!std::isfinite(minus)) return true;
  trVector here = at;
  *f = minus;
  if (!lagrangian.constraintTerms(here, f, err) || !std::isfinite(*f)) {
    return err == NULL;
  }
  *rounding = qelGradientFunctionReading::termsRounding(absolute, *f - minus);
  *got = true;
  return true;
}
