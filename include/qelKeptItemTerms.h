#ifndef qelKeptItemTerms_h
#define qelKeptItemTerms_h

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "qelTypes.h"
#include "trVector.h"

/**
 * The terms of the passes over the items (each item's weighted
 * log-probability, of the mixture or of one latent class) that the
 * readings of the latent classes keep for the readers that ask for them
 * again, and the items' weights, which are the same in every pass.
 *
 * A pass is known by what it is of (a class, by its distribution and its
 * place there, or the mixture, both qelBadId) and by a key point, as its caller
 * keys it: qelLatentClassRules keys a class's pass by the point with its
 * distribution's probabilities left out, which a class's pass does not
 * read. A failed pass is kept as a failure, without terms.
 *
 * The terms kept take no more than `budget` bytes, the passes asked for
 * last kept longest: a sample of a few thousand items keeps every pass
 * that a round's readings ask for again; one of a hundred thousand keeps
 * the last, so that the readings add no more than a few vectors of the
 * items to the sample's memory, at the price of passes asked for again. A
 * reader holds the terms it was handed (a shared handle) for as long as it
 * reads them, whether they stay kept or not.
 *
 * The weights are kept once; none where every item weighs 1 (a sample
 * without weights), whose readers take 1.
 *
 * qelLatentClassRules holds one.
 */
class qelKeptItemTerms {
 public:
  using Terms = std::shared_ptr<const std::vector<qelReal> >;

  /// A megabyte: forty passes of a sample of 3,000 items, one of 100,000.
  static constexpr std::size_t defaultBudget = std::size_t(1) << 20;

  explicit qelKeptItemTerms(std::size_t budget = defaultBudget)
      : budget(budget) {}

  /// What a pass is of: a class's distribution and its place there, or
  /// the mixture (both qelBadId).
  struct Of {
    unsigned long distribution = qelBadId;
    unsigned long term = qelBadId;
    bool operator==(const Of& o) const {
      return distribution == o.distribution && term == o.term;
    }
  };

  /// Whether the pass of `of` at `key` is kept: its terms into `terms`
  /// (null where it failed) and its success into `ok`. A pass found is
  /// the last one asked for.
  bool find(const Of& of, const trVector& key, Terms* terms, bool* ok);
  /// Keeps the pass of `of` at `key` (`ok` false: a failure, whose terms
  /// are dropped), as the last one asked for, dropping the oldest beyond
  /// the budget; the handle of its terms (null for a failure).
  Terms keep(const Of& of, const trVector& key, std::vector<qelReal>&& terms,
             bool ok);

  /// Keeps the items' weights that a pass gave, the first time; false
  /// where they are not as many as those kept.
  bool keepWeights(const std::vector<qelReal>& weights);
  /// Whether a pass gave the weights.
  bool hasWeights() const { return known; }
  /// The number of items of the passes kept (0 before the first).
  std::size_t items() const { return count; }
  /// The weights, null where every item weighs 1 (or none is known).
  const std::vector<qelReal>* weights() const {
    return itemWeights.empty() ? nullptr : &itemWeights;
  }
  /// Item i's weight.
  qelReal weight(std::size_t i) const {
    return itemWeights.empty() ? 1.0 : itemWeights[i];
  }
  /// Whether `passes` more vectors of the items fit within the budget.
  bool fits(std::size_t passes) const {
    return passes * count * sizeof(qelReal) <= budget;
  }

  /// Forgets every pass and the weights.
  void clear();

 private:
  struct Entry {
    Of of;
    trVector key;
    Terms terms;
    bool ok = false;
  };
  /// At most this many passes, failures included.
  static constexpr std::size_t entriesKept = 64;

  std::size_t budget;
  std::size_t bytes = 0;
  /// Oldest first.
  std::list<Entry> kept;
  bool known = false;
  std::size_t count = 0;
  std::vector<qelReal> itemWeights;
};

#endif
