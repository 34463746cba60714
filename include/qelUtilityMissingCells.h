#ifndef qelUtilityMissingCells_h
#define qelUtilityMissingCells_h

#include <map>
#include <vector>

#include "qelObservationData.h"
#include "qelRowConstantSubtrees.h"
#include "qelTypes.h"

/**
 * The cells equal to the missing-value code that the generalized
 * utilities read. A linear utility refuses such a cell when it is
 * evaluated; a generalized utility takes it as the number it is (so that
 * its expression may test for the code), and the sample reader warns of
 * it once per column when the rows are read, with this record of the rows.
 *
 * The record watches the attributes that the formulas read, directly or
 * through the named expressions they use, each with the alternatives
 * whose utilities read it. A row counts for an attribute when its cell is
 * the code and one of those alternatives is available there, since an
 * unavailable alternative's utility is never evaluated.
 */
class qelUtilityMissingCells {
 public:
  /// Rows whose ids are kept for the warning, per attribute.
  static const unsigned long shownRows = 5;

  /// One attribute that the generalized utilities read.
  struct Watched {
    qelString name;
    unsigned long attributeId;
    /// Internal indices of the alternatives whose utilities read it,
    /// increasing.
    std::vector<unsigned long> alternatives;
    /// Rows that count, and the ids of the first shownRows of them.
    unsigned long rows = 0;
    std::vector<unsigned long> firstRows;
  };

  /// Watches the attributes that `formulas` read (their names, found in
  /// `attributeIds`, the used attributes by name), forgetting any rows
  /// noted before. A name that is no used attribute is not watched.
  void watch(const std::vector<qelRowConstantSubtrees::qelFormula>& formulas,
             const std::map<qelString, unsigned long>& attributeIds);

  bool empty() const { return watched.empty(); }
  /// Whether the used attribute of id `attributeId` is watched.
  bool watches(unsigned long attributeId) const;

  /// Notes the row of id `rowId` for each watched attribute whose value in
  /// `attributes` (indexed by attribute id) is the code `missing` and that
  /// an alternative available in `available` (one flag per alternative,
  /// `nAlternatives` of them) reads. An alternative beyond them counts as
  /// available.
  void noteRow(const qelObservationData::qelAttributes* attributes,
               const qelBoolean* available, unsigned long nAlternatives,
               unsigned long rowId, float missing) {
    for (Watched& w : watched) {
      if (static_cast<float>(attributes[w.attributeId].value) != missing) {
        continue;
      }
      if (isRead(w, available, nAlternatives)) note(w, rowId);
    }
  }

  const std::vector<Watched>& getWatched() const { return watched; }

 private:
  static bool isRead(const Watched& w, const qelBoolean* available,
                     unsigned long nAlternatives);
  static void note(Watched& w, unsigned long rowId);

  std::vector<Watched> watched;
};

#endif
