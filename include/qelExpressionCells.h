#ifndef qelExpressionCells_h
#define qelExpressionCells_h

#include <vector>

#include "qelMissingCode.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * The data cells that an expression of the rows reads: the columns of the
 * row buffer that its leaves name, directly or through the named
 * expressions they are linked to. The missing-value code is a property of
 * cells: the value of an expression is missing in a row only where it is
 * the code and one of these cells holds it, never because a computation
 * of numbers gives the code's value (a dummy `COST_2 < 1` under the code
 * 0, a weight `ID % 2`). For an expression that is one column this is the
 * cell's own test.
 *
 * The sample reader keeps one for each expression that it evaluates per
 * row (the used attributes, the availabilities, the choice, the weights,
 * the group and the panel id), built once and asked only where a value is
 * the code.
 */
class qelExpressionCells {
 public:
  qelExpressionCells() {}
  /// The cells of `expression` (none for NULL), in column order.
  explicit qelExpressionCells(const qelArithNode* expression);

  /// The expression the cells were found for.
  const qelArithNode* of() const { return expression; }

  /// The first of the cells that holds `code` in the row buffer `row`,
  /// qelBadId where none does.
  unsigned long cellOfCode(const qelReal* row, float code) const;

 private:
  const qelArithNode* expression = NULL;
  std::vector<unsigned long> columns;
};

#endif
