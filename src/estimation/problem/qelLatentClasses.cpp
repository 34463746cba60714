// The latent classes of a model over its estimation vector, as the
// variance-covariance step reads them.

#include "qelLatentClasses.h"

#include <algorithm>

#include <algorithm>

void qelLatentClasses::addDistribution(const std::vector<Class>& classes) {
  distributions.push_back(classes);
}

std::vector<unsigned long> qelLatentClasses::massPointsOf(
    unsigned long i) const {
  std::vector<unsigned long> points;
  if (i == qelBadId) return points;
  for (const std::vector<Class>& d : distributions) {
    for (const Class& c : d) {
      if (c.probability == i && c.massPoint != qelBadId) {
        points.push_back(c.massPoint);
      }
    }
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

std::vector<std::vector<unsigned long> >
qelLatentClasses::massPointsByDistribution(
    const std::vector<unsigned long>& probabilities) const {
  std::vector<std::vector<unsigned long> > all;
  for (const std::vector<Class>& d : distributions) {
    std::vector<unsigned long> points;
    for (const Class& c : d) {
      if (c.massPoint == qelBadId ||
          !std::binary_search(probabilities.begin(), probabilities.end(),
                              c.probability)) {
        continue;
      }
      points.push_back(c.massPoint);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (!points.empty()) all.push_back(points);
  }
  return all;
}

bool qelLatentClasses::isProbability(unsigned long i) const {
  if (i == qelBadId) return false;
  for (const std::vector<Class>& d : distributions) {
    for (const Class& c : d) {
      if (c.probability == i) return true;
    }
  }
  return false;
}

std::vector<unsigned long> qelLatentClasses::probabilitiesBeside(
    unsigned long i) const {
  std::vector<unsigned long> beside;
  if (i == qelBadId) return beside;
  for (const std::vector<Class>& d : distributions) {
    const bool in = std::any_of(d.begin(), d.end(), [i](const Class& c) {
      return c.probability == i;
    });
    if (!in) continue;
    for (const Class& c : d) {
      if (c.probability != qelBadId && c.probability != i) {
        beside.push_back(c.probability);
      }
    }
  }
  std::sort(beside.begin(), beside.end());
  beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
  return beside;
}

std::vector<qelLatentClasses::Pair> qelLatentClasses::pairsOf() const {
  std::vector<Pair> pairs;
  for (const std::vector<Class>& d : distributions) {
    for (size_t a = 0; a < d.size(); ++a) {
      for (size_t b = a + 1; b < d.size(); ++b) {
        if (d[a].probability == qelBadId || d[b].probability == qelBadId ||
            d[a].probability == d[b].probability) {
          continue;
        }
        pairs.push_back(Pair{d[a], d[b]});
      }
    }
  }
  return pairs;
}

qelReal qelLatentClasses::massPointAt(const Class& c, const trVector& x) {
  return (c.massPoint != qelBadId && c.massPoint < x.size()) ? x[c.massPoint]
                                                             : c.fixedMassPoint;
}
