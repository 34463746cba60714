// The latent classes' rules of the variance-covariance step
// (qelLatentClassRules.h): the class made from the model's latent classes
// and the minimised function, the own coefficients read once, the round's
// gradient kept, and the small look-ups that every rule shares (the
// function at a point, a class by its probability, the largest class
// beside one, what a reading of some classes holds). The variance step
// (qelVarianceStep) holds one; its active set (qelActiveSetFinder) calls
// the rules, each in a file of its own:
//   qelLatentClassRulesEmptyClass.cpp  a class left empty, and a class
//                                      emptied and read across its box;
//   qelLatentClassRulesTwins.cpp       classes that the point merges;
//   qelLatentClassRulesSmallClass.cpp  a class of a small probability;
//   qelLatentClassRulesNewtonSteps.cpp the others taken to their best by
//                                      the held model's Newton steps;
//   qelLatentClassRulesRises.cpp       a reading's rise confirmed;
//   qelLatentClassRulesItemTerms.cpp   the passes over the items kept.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "qelDisplay.h"

qelLatentClassRules::qelLatentClassRules(const qelLatentClasses& classes,
                                         const Lagrangian& lagrangian,
                                         qelReal precision, bool ownCurvature)
    : classes(classes),
      lagrangian(lagrangian),
      precision(precision),
      ownCurvature(ownCurvature) {}

bool qelLatentClassRules::readOwnCoefficients(const trVector& x,
                                              const trVector& lower,
                                              const trVector& upper,
                                              qelError*& err) {
  if (!classes.ownUnread()) return true;
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; i < x.size() && i < lower.size(); ++i) {
    if (upper[i] > lower[i] && !classes.isProbability(i)) {
      candidates.push_back(i);
    }
  }
  const bool read =
      classes.readOwnCoefficients(x, lower, upper, candidates, err);
  for (const std::vector<qelLatentClasses::Class>& d : classes.all()) {
    for (const qelLatentClasses::Class& c : d) {
      std::ostringstream own;
      for (unsigned long i : c.own) own << " " << i;
      DEBUG_MESSAGE("The latent class of probability "
                    << c.probability << ": own coefficients" << own.str());
    }
  }
  kept.clear();
  return read;
}

void qelLatentClassRules::keepRoundGradient(const trVector& x,
                                            const trVector& objective) const {
  if (!lagrangian.gradient || !lagrangian.constraintGradients ||
      objective.size() != x.size()) {
    return;
  }
  trVector at = x;
  trVector g = objective;
  qelError* err = NULL;
  if (lagrangian.constraintGradients(at, &g, err) && err == NULL) {
    evaluations.keepGradient(x, g);
  }
  delete err;
}

bool qelLatentClassRules::valueAt(const trVector& x, qelReal value,
                                  qelReal* f, qelError*& err) const {
  trVector here = x;
  *f = value;
  return lagrangian.constraintTerms(here, f, err);
}

unsigned long qelLatentClassRules::largestBeside(unsigned long c,
                                                 const trVector& x) const {
  unsigned long g = qelBadId;
  for (unsigned long d : classes.probabilitiesBeside(c)) {
    if (d < x.size() && (g == qelBadId || x[d] > x[g])) g = d;
  }
  return g;
}

const qelLatentClasses::Class* qelLatentClassRules::classOf(
    unsigned long i) const {
  for (const std::vector<qelLatentClasses::Class>& d : classes.all()) {
    for (const qelLatentClasses::Class& c : d) {
      if (c.probability == i) return &c;
    }
  }
  return nullptr;
}

std::vector<unsigned long> qelLatentClassRules::keptFor(
    const std::vector<unsigned long>& probabilities) const {
  std::vector<unsigned long> kept;
  for (unsigned long p : probabilities) {
    const std::vector<unsigned long> own = classes.ownOf(p);
    kept.insert(kept.end(), own.begin(), own.end());
    kept.push_back(p);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}
