#ifndef qelCodeReads_h
#define qelCodeReads_h

#include <vector>

#include "qelFormulaColumns.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * Whether an expression of the rows reads, on one row, a cell of the
 * missing-value code as a number. A cell is read as a number wherever it
 * is an operand of arithmetic or of a function, unless a factor of a
 * product above it is 0 on that row: `( COST_2 != -999.9 ) * COST_2 / 10`
 * reads nothing where COST_2 holds the code -999.9, and `( COST_2 !=
 * -999.9 ) * COST_2 / 10 + COST_2 / 100` reads it in its second term. A
 * factor whose 0 is itself computed from the code cancels nothing: `(
 * COST_2 - 99999 ) * X` under the code 99999 and `COST_2 * COST_2` under
 * the code 0 read it. A cell that a comparison or a logical operator
 * reads directly (`COST_2 < 1`, `! AV2`) is read as a truth; one that such
 * an operator reads through arithmetic (`( TIME_1 + COST_2 * 2 ) < 0`) is
 * read as a number.
 *
 * The expression is laid out once, when the reading is set up, as steps
 * over its nodes and those of the named expressions it reads, each node
 * once, operands before the nodes that read them. A row that holds the
 * code in one of the columns asks (onRow): the steps are taken once
 * forward, which tells what each node reads, then once backward from the
 * expression, which tells which of those reads reach its value; the
 * factors of a product are evaluated only where one of them reads the
 * code.
 */
class qelCodeReads {
 public:
  /// The steps of `formula`; `columns` says how its leaves resolve and
  /// `watched` lists the row buffer columns to tell reads of (others are
  /// not looked at).
  qelCodeReads(const qelArithNode* formula, const qelFormulaColumns& columns,
               const std::vector<unsigned long>& watched);

  /// Whether the formula reads, on the row of the row buffer `row`, a cell
  /// of the code `missing` of a watched column as a number; each watched
  /// column that it so reads gets `read[k]` set (k its place in
  /// `watched`).
  bool onRow(const qelReal* row, float missing, std::vector<char>& read);

 private:
  enum Kind {
    CELL,     // a watched column read as a number
    TRUTHS,   // a comparison or logical operator: its operands' reads
    PRODUCT,  // a product: its factors' reads, unless one is 0
    OTHER     // arithmetic or a function: its operands' reads
  };
  struct Step {
    Kind kind;
    /// CELL: the column's place in `watched`, and its row buffer column.
    unsigned long place;
    unsigned long column;
    /// The operands' steps in `operands`, from `first`, `count` of them;
    /// a PRODUCT lists every factor, noStep for one that reads no
    /// watched column.
    unsigned long first;
    unsigned long count;
  };
  static constexpr unsigned long noStep = static_cast<unsigned long>(-1);

  /// The step of `node`, made after those of its operands: an iterative
  /// walk, since named expressions may read each other in long chains.
  unsigned long stepOf(const qelArithNode* node,
                       const qelFormulaColumns& columns,
                       const std::vector<unsigned long>& watched);

  std::vector<Step> steps;
  std::vector<unsigned long> operands;
  /// The node of each entry of `operands`: a product evaluates its
  /// factors.
  std::vector<const qelArithNode*> operandNodes;
  unsigned long root;
  /// Per step, on the last row asked: whether it reads a cell of the
  /// code as a number, and whether that read reaches the formula's value.
  std::vector<char> reads;
  std::vector<char> reaches;
};

#endif
