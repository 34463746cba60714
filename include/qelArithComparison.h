#ifndef qelArithComparison_h
#define qelArithComparison_h

#include "qelArithLogicalNode.h"

/**
 * Frame of the comparisons ("==", "!=", "<", "<=", ">", ">="): a plain
 * comparison of two doubles. A number that a comparison reads, or an
 * operand made of numbers alone (`0.6 / 2`), is the number as written,
 * the double nearest its text (the model file's reader makes it so), so
 * that `INC > 50000` holds for a cell written 50000.001, `X == 0.3` for
 * the cells written 0.3 and for none written 0.30000001, and `DEP -
 * 61200 == 0.009` is what double precision makes of the difference.
 *
 * Where the cells are held in single precision (a caller's data table,
 * qelValueVariables::cellsInSinglePrecision), an operand made of numbers
 * alone that is compared with a value of the rows is rounded to single
 * precision as the cells are, so that `X == 0.3` holds for the cells of
 * 0.3 there too. A value of the rows is a cell of the data or an
 * expression of cells and observations' attributes, with or without
 * named expressions between, that reads no parameter and no draw. The C++
 * text of the generated estimator, whose cells are the doubles of a data
 * file's texts, compares as a data file's rows do.
 */
class qelArithComparison : public qelArithLogicalNode {

 public:
  qelArithComparison(qelArithNode* par, qelArithNode* left,
                     qelArithNode* right);
  ~qelArithComparison() override;

 protected:
  /// Both operands, as getBothOperands gives them, the left one first;
  /// a number beside a value of rows of single precision rounded as
  /// above. Inline: the rows' reading evaluates the comparisons of
  /// [Exclude] once per row.
  qelBoolean getComparedOperands(qelReal& left, qelReal& right,
                                 qelError*& err) const {
    if (!getBothOperands(qelFALSE, 0, left, right, err)) return qelFALSE;
    if (roundedOperand != NONE &&
        (roundedOperand != UNDECIDED || decideRoundedOperand() != NONE)) {
      if (roundedOperand == LEFT) {
        left = static_cast<qelReal>(static_cast<float>(left));
      } else {
        right = static_cast<qelReal>(static_cast<float>(right));
      }
    }
    return qelTRUE;
  }

 private:
  enum Rounded : signed char { UNDECIDED = -1, NONE = 0, LEFT = 1, RIGHT = 2 };
  /// Which operand is a number to round as cells of single precision
  /// are: one made of numbers alone beside a value of the rows, where the
  /// cells are so held; decided once, when the operands have been read.
  Rounded decideRoundedOperand() const;
  mutable Rounded roundedOperand = UNDECIDED;
};

#endif
