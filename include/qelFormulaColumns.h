#ifndef qelFormulaColumns_h
#define qelFormulaColumns_h

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "qelTypes.h"

class qelArithNode;

/**
 * How a formula of the rows reads the data columns: the columns that it
 * reads, itself or through the named expressions that it uses, whether
 * it reads each as a number, and which of them it tests for the
 * missing-value code. A formula reads a column as a number where the
 * cell is an operand of arithmetic or of a function (`COST_2 / 10`,
 * `max( W, 1 )`, `( TIME_1 + COST_2 * 2 ) < 0`), so that a cell of the
 * code enters it as the number it holds; a cell that a comparison or a
 * logical operator reads directly (`COST_2 > 100`, `! AV2`) is read as a
 * truth, which the value holds as 0 or 1. A formula tests a
 * column where a comparison sets the column (itself, or a named
 * expression that is the column) beside a number of the model file that
 * is the code, in either order (`COST_2 != -999.9`, `-999.9 == COST_2`):
 * such a formula tells the code from the numbers.
 *
 * The sample reader asks it once, when it sets up the reading, of the
 * generalized utilities (qelUtilityMissingCells) and of every other
 * expression that the rows evaluate (qelCodeAsNumber).
 */
class qelFormulaColumns {
 public:
  /// The tree of the named expression that a name of a formula stands for,
  /// NULL for a data column or a name that is neither.
  typedef std::function<const qelArithNode*(const qelString&)> ExpressionOf;
  /// The row buffer column of a data column, qelBadId for another name.
  typedef std::function<unsigned long(const qelString&)> ColumnOf;

  /// How one formula reads one data column.
  struct Reading {
    /// Whether the formula names the column itself.
    bool direct = false;
    /// Whether some reading of the column enters the value as a number:
    /// the cell is an operand of arithmetic or of a function.
    bool asNumber = false;
    /// The named expressions of the formula through which it reads the
    /// column (the first one met on the way, for one nested in another).
    std::set<qelString> expressions;
    /// A comparison of the column with the code (its text, the first
    /// met), empty where the formula makes none.
    qelString test;
  };
  /// The readings of a formula by column name.
  typedef std::map<qelString, Reading> Readings;

  /// `missing` is the code that a comparison must name to test for it.
  qelFormulaColumns(ExpressionOf expressionOf, ColumnOf columnOf,
                    float missing);

  /// The columns that `formula` reads. A leaf linked to a named
  /// expression, or one that `expressionOf` resolves, is read through it.
  Readings of(const qelArithNode* formula) const;

  const ExpressionOf& expressionOf() const { return expression; }
  const ColumnOf& columnOf() const { return column; }
  /// The data column whose value `node` is: a leaf of the column, itself
  /// or through named expressions that are themselves such a leaf; empty
  /// for any other node.
  qelString columnValueOf(const qelArithNode* node) const;

 private:
  void noteTest(const qelArithNode* node,
                std::vector<std::pair<qelString, qelString> >& tests) const;

  ExpressionOf expression;
  ColumnOf column;
  float missing;
};

#endif
