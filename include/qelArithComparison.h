#ifndef qelArithComparison_h
#define qelArithComparison_h

#include <functional>
#include <vector>

#include "qelArithLogicalNode.h"

class qelArithConstant;

/**
 * Frame of the comparisons ("==", "!=", "<", "<=", ">", ">="): a plain
 * comparison of two doubles. A number that a comparison reads, or an
 * operand made of numbers alone (`0.6 / 2`, or a name of [Expressions]
 * whose expression is so, `CP` of `CP = 20000001`), is the number as
 * written, the double nearest its text (the model file's reader makes it
 * so, asking readsNumbersAlone), so that `INC > 50000` holds for a cell
 * written 50000.001, `X == 0.3` for the cells written 0.3 and for none
 * written 0.30000001, and `DEP - 61200 == 0.009` is what double precision
 * makes of the difference.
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

  /// The named expression that a name leaf stands for, NULL for none (a
  /// column, a parameter, a name that nothing defines).
  typedef std::function<qelArithNode*(const qelArithNode* leaf)>
      ExpressionOf;

  /// The one answer to "which numbers does an operand of a comparison
  /// read": true where `operand` is made of numbers alone, operators and
  /// functions of numbers, directly or through the named expressions
  /// that `expressionOf` gives for its name leaves (for a linked tree,
  /// qelArithNode::linkedExpressionOf), those expressions made of numbers
  /// alone in turn. Then `numbers`, when given, receives each of its
  /// numbers once, those of the named expressions included. False where
  /// it reads anything else: a cell, an attribute, a parameter, a draw.
  static bool readsNumbersAlone(qelArithNode* operand,
                                const ExpressionOf& expressionOf,
                                std::vector<qelArithConstant*>* numbers);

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
