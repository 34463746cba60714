#ifndef qelCodeAsNumber_h
#define qelCodeAsNumber_h

#include <memory>
#include <vector>

#include "qelCodeReads.h"
#include "qelFormulaColumns.h"
#include "qelMissingCode.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * The expressions of the rows, other than the generalized utilities
 * (qelUtilityMissingCells), that read a cell of the missing-value code as
 * a number: a named expression that a utility reads, the weight, the
 * panel id, the group, the choice, the aggregate weight and flag, the
 * exclusion and the availabilities. Where a cell of such an expression
 * holds the code, the value is computed from the code as from the number
 * it is (`W / 2` is a weight of 49999.5 under the code 99999, `COST_2 /
 * 10` a cost of -99.99 under -999.9): the value is used as computed, and
 * the sample reader warns of it once per expression when the rows are
 * read, with this record of the rows.
 *
 * An expression is watched for the columns that it reads as numbers
 * somewhere (qelFormulaColumns): a cell that only comparisons read
 * directly is read as a truth (the dummy `COST_2 < 1`, most exclusions).
 * A row counts for an expression where it reads, on that row, a cell of
 * the code as a number that no factor of 0 cancels (qelCodeReads: `( W !=
 * 99999 ) * W` reads nothing there, `( W != 99999 ) * W + W / 100` does)
 * and the value matters: a named expression's where one of the
 * alternatives whose utilities read it is available and its value is not missing (a value of
 * the code that a cell of the code makes is missing, refused where the
 * cell would be, qelExpressionCells), an availability's where it makes
 * its alternative available, and the exclusion's where it keeps the row.
 * Only the rows that the likelihood reads count (kept, of non-zero weight;
 * for the weight, kept).
 */
class qelCodeAsNumber {
 public:
  /// Rows whose ids are kept for the warning, per expression.
  static const unsigned long shownRows = 5;

  /// What an expression is to the rows (the warnings' words follow this
  /// order).
  enum Kind {
    EXPRESSION,
    WEIGHT,
    PANEL,
    GROUP,
    CHOICE,
    AGGREGATE_WEIGHT,
    AGGREGATE_LAST,
    EXCLUDE,
    AVAILABILITY
  };

  /// One expression, the columns it reads as numbers and the rows noted.
  struct Reader {
    Kind kind = EXPRESSION;
    /// The name of a named expression or of an availability; empty for
    /// another expression, which the warning names by its text.
    qelString name;
    const qelArithNode* expression = NULL;
    /// The used-attribute id of a named expression; the internal index of
    /// the alternative of an availability.
    unsigned long index = qelBadId;
    /// For a named expression, the internal indices of the alternatives
    /// whose utilities read it (increasing).
    std::vector<unsigned long> alternatives;
    /// The row buffer columns that it reads as numbers, with their names
    /// and how it reads them.
    std::vector<unsigned long> columns;
    std::vector<qelString> names;
    std::vector<qelFormulaColumns::Reading> readings;
    /// Where the expression reads those columns on a row.
    std::unique_ptr<qelCodeReads> reads;
    /// Per column, whether the expression read the code there in a row
    /// noted.
    std::vector<char> seen;
    /// Rows noted, the ids of the first shownRows of them and the value of
    /// the expression in the first.
    unsigned long rows = 0;
    std::vector<unsigned long> firstRows;
    qelReal firstValue = 0.0;
  };

  /// Watches `reader` for the columns that its expression reads as
  /// numbers, as `formulas` finds them; nothing where it reads none.
  void watch(Reader&& reader, const qelFormulaColumns& formulas);

  bool empty() const { return readers.empty(); }

  /// Whether one of the columns of the expressions watched holds the code
  /// `missing` in the row buffer `row`: the one test of most rows.
  bool holdsCode(const qelReal* row, float missing) const {
    for (unsigned long c : columns) {
      if (qelMissingCode::holds(row[c], missing)) return true;
    }
    return false;
  }

  std::vector<Reader>& getReaders() { return readers; }
  const std::vector<Reader>& getReaders() const { return readers; }

  /// Notes the row of id `rowId` for `r` where its expression reads, in
  /// the row buffer `row`, a cell of the code `missing` as a number;
  /// `value` is the expression's value there.
  static void note(Reader& r, const qelReal* row, float missing,
                   unsigned long rowId, qelReal value);

 private:
  std::vector<Reader> readers;
  /// The columns of every reader, each once, increasing.
  std::vector<unsigned long> columns;
};

#endif
