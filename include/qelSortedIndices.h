#ifndef qelSortedIndices_h
#define qelSortedIndices_h

#include <algorithm>
#include <vector>

/**
 * Sets of variable indices kept as vectors in increasing order, as the run
 * driver's search and its verdict keep the coefficients they pin, hold and
 * withhold.
 */
class qelSortedIndices {
 public:
  typedef std::vector<unsigned long> Indices;

  static bool contains(const Indices& sorted, unsigned long i) {
    return std::binary_search(sorted.begin(), sorted.end(), i);
  }
  /// Adds i where it is not there already.
  static void add(Indices* sorted, unsigned long i) {
    const auto at = std::lower_bound(sorted->begin(), sorted->end(), i);
    if (at == sorted->end() || *at != i) sorted->insert(at, i);
  }
  /// Those of `sorted` that are not in `gone` (both in increasing order).
  static Indices without(const Indices& sorted, const Indices& gone) {
    Indices left = sorted;
    remove(&left, gone);
    return left;
  }
  /// Removes those of `gone` (in increasing order).
  static void remove(Indices* sorted, const Indices& gone) {
    sorted->erase(std::remove_if(sorted->begin(), sorted->end(),
                                 [&gone](unsigned long i) {
                                   return contains(gone, i);
                                 }),
                  sorted->end());
  }
};

#endif
