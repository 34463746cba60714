#ifndef qelUtilityMissingCells_h
#define qelUtilityMissingCells_h

#include <algorithm>
#include <vector>

#include "qelCodeAsNumber.h"
#include "qelFormulaColumns.h"
#include "qelMissingCode.h"
#include "qelRowConstantSubtrees.h"
#include "qelTypes.h"

/**
 * The data cells equal to the missing-value code that the generalized
 * utilities read. A linear utility refuses such a cell when it is
 * evaluated; a generalized utility takes it as the number it is (so that
 * its expression may test for the code), and the sample reader warns of
 * it once per column when the rows are read, with this record of the rows.
 *
 * The record watches the data columns that the formulas read, by name or
 * through the named expressions they use, each with the alternatives
 * whose utilities read it. A row counts for a column when its cell is the
 * code and one of those alternatives is available there, since an
 * unavailable alternative's utility is never evaluated.
 */
class qelUtilityMissingCells {
 public:
  /// Rows whose ids are kept for the warning, per column.
  static const unsigned long shownRows = 5;

  /// One data column that the generalized utilities read.
  struct Watched {
    qelString name;
    /// Its place in the row buffer of the reading.
    unsigned long column;
    /// Internal indices of the alternatives whose utilities read it,
    /// increasing.
    std::vector<unsigned long> alternatives;
    /// Whether a utility names the column itself, and the named
    /// expressions (in byte order) through which utilities read it.
    bool direct = false;
    std::vector<qelString> expressions;
    /// A comparison of the column with the code (its text), when every
    /// utility that reads the column makes one; empty otherwise.
    qelString test;
    /// Rows that count, and the ids of the first shownRows of them.
    unsigned long rows = 0;
    std::vector<unsigned long> firstRows;
    /// What the noted rows hold in the column besides the code: whether
    /// the code is one of its values (qelCodeAsNumber::codeIsValueOf).
    qelCodeAsNumber::ColumnValues values;
  };

  /// Watches the data columns that `formulas` read, by name or through
  /// named expressions, as `columns` finds them, forgetting any rows noted
  /// before.
  void watch(const std::vector<qelRowConstantSubtrees::qelFormula>& formulas,
             const qelFormulaColumns& columns);

  bool empty() const { return watched.empty(); }

  /// Notes the row of id `rowId` for each watched column whose value in
  /// the row buffer `row` is the code `missing` and that an alternative
  /// available in `available` (one flag per alternative, `nAlternatives`
  /// of them) reads, and the other cells' least and greatest. An
  /// alternative beyond them counts as available.
  void noteRow(const qelReal* row, const qelBoolean* available,
               unsigned long nAlternatives, unsigned long rowId,
               float missing) {
    for (Watched& w : watched) {
      const qelReal cell = row[w.column];
      if (!qelMissingCode::holds(cell, missing)) {
        w.values.note(cell);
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
