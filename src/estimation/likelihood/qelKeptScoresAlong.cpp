// The last pass of the scores along directions, kept for its point
// (qelKeptScoresAlong.h).

#include "qelKeptScoresAlong.h"

// Keeps the results of one pass for a single point and later gives them back, reselected and
// reordered, when the same point is asked with directions that were all in that pass; each keep
// replaces the previous pass.
void qelKeptScoresAlong::keep(
    const trVector& x, const std::vector<trVector>& directions,
    const std::vector<trVector>& products,
    const std::vector<std::vector<qelReal> >& alongBoth,
    const std::vector<qelReal>& slopes) {
  kept = true;
  point = x;
  directionsKept = directions;
  productsKept = products;
  alongBothKept = alongBoth;
  slopesKept = slopes;
}

bool qelKeptScoresAlong::serve(const trVector& x,
                               const std::vector<trVector>& directions,
                               std::vector<trVector>* products,
                               std::vector<std::vector<qelReal> >* alongBoth,
                               std::vector<qelReal>* slopes) const {
  if (!kept || point != x) return false;
  std::vector<unsigned long> at;
  for (const trVector& d : directions) {
    unsigned long k = 0;
    while (k < directionsKept.size() && directionsKept[k] != d) ++k;
    // One unknown direction refuses the whole request, before any output is cleared, so a miss
    // leaves the caller's vectors as they were.
    if (k == directionsKept.size()) return false;
    at.push_back(k);
  }
  products->clear();
  alongBoth->clear();
  for (unsigned long k : at) {
    products->push_back(productsKept[k]);
    std::vector<qelReal> row;
    // Rows and columns both follow the requested order: with a, b, c kept and c, a asked, at is
    // {2, 0} and the first row takes entries [2][2] and [2][0].
    for (unsigned long l : at) row.push_back(alongBothKept[k][l]);
    alongBoth->push_back(row);
  }
  if (slopes != nullptr) {
    slopes->clear();
    for (unsigned long k : at) slopes->push_back(slopesKept[k]);
  }
  return true;
}
