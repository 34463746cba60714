#ifndef qelCodeAsNumber_h
#define qelCodeAsNumber_h

#include <algorithm>
#include <cstddef>
#include <limits>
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
 *
 * The warning's advice depends on what the code is to each column: where
 * it marks cells that lack a value, leave the rows out or test for the
 * code; where it is a value that the column takes beside its others
 * (codeIsValueOf), such advice would drop rows of that value, and the
 * warning says so and what to write instead. The cells of every watched
 * column are noted on every kept row for that (noteRow).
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

  /// What the kept rows hold in a watched column besides the code: the
  /// least and the greatest of those cells (none while least > greatest).
  struct ColumnValues {
    qelReal least = std::numeric_limits<qelReal>::infinity();
    qelReal greatest = -std::numeric_limits<qelReal>::infinity();
    void note(qelReal cell) {
      least = std::min(least, cell);
      greatest = std::max(greatest, cell);
    }
  };

  /// Notes the cells of the watched columns in the row buffer `row` of a
  /// kept row, and says whether one of them holds the code `missing`:
  /// the one test of every kept row, two comparisons a cell beside it.
  bool noteRow(const qelReal* row, float missing) {
    bool code = false;
    ColumnValues* v = values.data();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const qelReal cell = row[columns[k]];
      if (qelMissingCode::holds(cell, missing)) {
        code = true;
        continue;
      }
      v[k].note(cell);
    }
    return code;
  }

  /// What the kept rows held in the row buffer column `column`, a watched
  /// one.
  const ColumnValues& valuesOf(unsigned long column) const;

  /// Whether the code `missing` is a value that the column takes beside
  /// its others, rather than a mark of cells that lack one: the code is 0
  /// or 1 and every other cell the other of the two (a dummy whose 0, or
  /// 1, is the code), or the code lies strictly between the least and the
  /// greatest of the other cells (0 in a column of -2 to 3). A code
  /// beyond the others' range (99999, -999.9, 0 beside ages of 18 to 90),
  /// or in a column that holds nothing else, marks missing cells.
  static bool codeIsValueOf(const ColumnValues& values, float missing);
  /// Whether every cell of the column is 0 or 1 (the code among them).
  static bool isDummy(const ColumnValues& values, float missing);
  /// Why the code is a value of `column` (codeIsValueOf): "every cell of
  /// MALE is 0 or 1", or the range of its other cells.
  static qelString valueText(const qelString& column,
                             const ColumnValues& values, float missing);
  /// What the code does to the columns `valued` that take it as a value
  /// (`why`, valueText of each), and what to write instead of leaving its
  /// rows out, which would drop every row of that value.
  static qelString remedyForValues(const std::vector<qelString>& valued,
                                   const std::vector<qelString>& why,
                                   const qelString& code, float missing);

  std::vector<Reader>& getReaders() { return readers; }
  const std::vector<Reader>& getReaders() const { return readers; }

  /// Notes the row of id `rowId` for `r` where its expression reads, in
  /// the row buffer `row`, a cell of the code `missing` as a number;
  /// `value` is the expression's value there.
  static void note(Reader& r, const qelReal* row, float missing,
                   unsigned long rowId, qelReal value);

 private:
  std::vector<Reader> readers;
  /// The columns of every reader, each once, increasing, and what the
  /// kept rows held in each.
  std::vector<unsigned long> columns;
  std::vector<ColumnValues> values;
};

#endif
