// The model file's numbers that a comparison reads: an operand made of
// numbers alone is read as written, the double nearest each number's text,
// so that the comparison sets a value of the rows beside the number the
// user wrote, whatever single precision would have made of it.

#include "qelSpecParser.h"

#include <algorithm>
#include <vector>

#include "qelArithConstant.h"
#include "qelArithNode.h"

void qelSpecParser::readComparedNumbers(qelArithNode* operand) {
  if (operand == NULL) return;
  std::vector<qelArithConstant*> numbers;
  std::vector<qelArithNode*> nodes(1, operand);
  while (!nodes.empty()) {
    qelArithNode* node = nodes.back();
    nodes.pop_back();
    if (node == NULL) continue;
    switch (node->getOperatorType()) {
      case qelArithNode::UNARY_OP:
      case qelArithNode::BINARY_OP:
        for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
          nodes.push_back(node->getOperand(k));
        }
        break;
      case qelArithNode::CONSTANT_OP: {
        qelArithConstant* number = dynamic_cast<qelArithConstant*>(node);
        if (number == NULL) return;
        numbers.push_back(number);
        break;
      }
      default:
        // A name, an attribute or a draw: not a number as written.
        return;
    }
  }
  for (qelArithConstant* number : numbers) {
    number->readAsWritten();
    lostNumbers.erase(
        std::remove_if(lostNumbers.begin(), lostNumbers.end(),
                       [number](const LostNumber& n) {
                         return n.node == number;
                       }),
        lostNumbers.end());
  }
}
