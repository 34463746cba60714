#ifndef qelArithComparison_h
#define qelArithComparison_h

#include "qelArithLogicalNode.h"
#include "qelMissingCode.h"

/**
 * Frame of the comparisons ("==", "!=", "<", "<=", ">", ">="): a value of
 * the rows compared with a number of the model file is compared as a
 * cell is compared with the missing-value code, both rounded to single
 * precision (qelMissingCode::asCompared), in which the model file keeps
 * its numbers. A value of the rows is a cell of the data or an expression
 * of cells and observations' attributes, with or without named
 * expressions between, that reads no parameter and no draw: `DEP_2 ==
 * -999.9` holds for the cells written -999.9 and for every cell that is
 * the code -999.9, in a data file (whose cells are the doubles of their
 * texts) as in a data table (whose cells are single precision); `X * 1 ==
 * 0.1` holds where `X == 0.1` does; and `DEP - 61200 == 0.009`, whose
 * difference the rows compute in double precision, holds for the cells
 * written 61200.009 and for no cell written 61200.008. Other operands
 * are compared as they are, exactly. The C++ text of the generated
 * estimator compares them alike.
 */
class qelArithComparison : public qelArithLogicalNode {

 public:
  qelArithComparison(qelArithNode* par, qelArithNode* left,
                     qelArithNode* right);
  ~qelArithComparison() override;

  /// "qelBoolean((", left, ") ", operator, " (", right, "))", a cell and
  /// a number each rounded as above.
  qelString getCppCode(qelError*& err) override;

 protected:
  /// Both operands, as getBothOperands gives them, the left one first;
  /// a cell beside a number rounded as above. Inline: the rows' reading
  /// evaluates the comparisons of [Exclude] once per row.
  qelBoolean getComparedOperands(qelReal& left, qelReal& right,
                                 qelError*& err) const {
    if (!getBothOperands(qelFALSE, 0, left, right, err)) return qelFALSE;
    if (cellWithNumber > 0 ||
        (cellWithNumber < 0 && comparesCellWithNumber())) {
      left = qelMissingCode::asCompared(left);
      right = qelMissingCode::asCompared(right);
    }
    return qelTRUE;
  }

 private:
  /// Whether one operand is a value of the rows and the other a number of
  /// the model file; decided once, when the operands have been read.
  bool comparesCellWithNumber() const;
  mutable signed char cellWithNumber = -1;
};

#endif
