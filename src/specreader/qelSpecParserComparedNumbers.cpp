// The model file's numbers that a comparison sets beside another operand:
// the warnings of those that single precision, in which the numbers are
// kept, does not hold as written or cannot tell from a number written
// with fewer digits, since a comparison reads the value kept.

#include "qelSpecParser.h"

#include <algorithm>
#include <sstream>

#include "qelArithNode.h"
#include "qelArithUnaryMinus.h"
#include "qelDisplay.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"

typedef qelSpecScanner S;

namespace {

const char* comparisonText(int op) {
  switch (op) {
    case S::tokEqual:
      return "==";
    case S::tokNotEqual:
      return "!=";
    case S::tokLess:
      return "<";
    case S::tokLessEqual:
      return "<=";
    case S::tokGreater:
      return ">";
    default:
      return ">=";
  }
}

// The comparison of `otherText` with `text`, of operator `op` in the order
// written, rewritten so that single precision tells the values written
// `text` from those written `neighbour`; empty where none is found.
qelString separatedComparison(const qelString& text,
                              const qelString& neighbour,
                              const qelArithNode* other,
                              const qelString& otherText, int op,
                              bool numberFirst) {
  qelSingleSplit split;
  if (!qelSingleSeparation(text, neighbour, &split)) return qelString();
  const bool leaf = other->getOperatorType() == qelArithNode::VARIABLE_OP ||
                    other->getOperatorType() == qelArithNode::ATTRIBUTE_OP;
  qelString value = leaf ? otherText : "( " + otherText + " )";
  if (!split.scale.empty()) value += " * " + split.scale;
  value += (split.round[0] == '-') ? " + " + split.round.substr(1)
                                   : " - " + split.round;
  const qelString comparison = qelString(" ") + comparisonText(op) + " ";
  return numberFirst ? split.rest + comparison + value
                     : value + comparison + split.rest;
}

}  // namespace

void qelSpecParser::warnComparedNumber(const qelArithNode* number,
                                       const qelArithNode* other, int op,
                                       bool numberFirst) {
  if (number == NULL || other == NULL || other->isWrittenNumber()) return;
  const bool negated = dynamic_cast<const qelArithUnaryMinus*>(number) != NULL;
  const qelArithNode* constant = negated ? number->getLeftChild() : number;
  const std::vector<WrittenNumber>::const_iterator written = std::find_if(
      writtenNumbers.begin(), writtenNumbers.end(),
      [constant](const WrittenNumber& w) { return w.node == constant; });
  if (written == writtenNumbers.end()) return;
  const qelString text = (negated ? "-" : "") + written->text;
  const float value = negated ? -written->value : written->value;
  const bool kept = qelSingleKeepsWritten(text, value);
  const qelString shorter = kept ? qelSingleShorterText(text, value) : "";
  if (kept && shorter.empty()) return;
  // The other operand as written, one blank between its tokens.
  std::ostringstream compared;
  compared << *other;
  const qelString otherText = withSingleBlanks(compared.str());
  std::ostringstream str;
  str << "The number " << text << " that " << sectionText
      << " compares with " << otherText << " in "
      << location(written->line) << " is kept as " << qelSingleDigits(value);
  if (kept) {
    str << ", as " << shorter
        << " is: the model file's numbers are kept in single precision, "
           "which holds the two as one number, so that the comparison "
           "holds alike for values written "
        << shorter << " and " << text
        << ". Compare with numbers that single precision tells apart: "
           "subtract from the column, multiplied by a power of ten where "
           "needed, a round number that single precision holds (the rows "
           "compute the difference in double precision), and compare the "
           "difference";
  } else {
    str << ", and the comparison reads that value: the model file's "
           "numbers are kept in single precision, which holds about 7 "
           "significant digits (every integer up to 16777216). Compare "
           "with numbers that single precision holds: subtract from the "
           "column, in [Expressions], a round number that it holds (the "
           "rows compute the difference in double precision), and "
           "compare the difference";
  }
  const qelString example =
      separatedComparison(text, kept ? shorter : qelSingleText(value), other,
                          otherText, op, numberFirst);
  if (!example.empty()) str << " (here " << example << ")";
  WARNING(str.str());
}
