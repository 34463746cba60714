/*
 * Feeds model texts to the parser and turns the expression trees it leaves in the store into
 * strings that tests can compare. parseModel must run first, because expressionShape reads
 * whatever the store holds at that moment.
 */
#include "readerTestSupport.h"

#include "qelArithChain.h"
#include "qelArithNode.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelSpecParser.h"
#include "testSupport.h"

namespace readertest {

std::string parseModel(const std::string& text) {
  kestrumtest::writeFile("model.mod", text);
  qelModelSpec* spec = qelModelSpec::the();
  qelSpecParser parser("model.mod");
  parser.parse(spec);
  if (spec->syntaxError == NULL) {
    return "";
  }
  std::string description = spec->syntaxError->describe();
  // The description is already a string of its own here; clearing the pointer after the delete
  // keeps a later call from describing a released error.
  delete spec->syntaxError;
  spec->syntaxError = NULL;
  return description;
}

std::string shape(const qelArithNode* node) {
  if (node == NULL) {
    return "?";
  }
  // A chain shows as the binary operators grouped from the left that it
  // stands for.
  if (const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node)) {
    std::string s = shape(chain->getOperand(0));
    // Operator k joins operand k to all before it: A + B + C gives +(A,B), then +(+(A,B),C).
    for (unsigned long k = 1; k < chain->getNbrOperands(); ++k) {
      s = std::string(1, chain->getOperatorOf(k)) + "(" + s + "," +
          shape(chain->getOperand(k)) + ")";
    }
    return s;
  }
  const qelArithNode* left = node->getLeftChild();
  const qelArithNode* right = node->getRightChild();
  if (left == NULL && right == NULL) {
    return node->getOperatorName();
  }
  std::string s = node->getOperatorName() + "(" + shape(left);
  // A one-operand node such as exp has only a left child.
  if (right != NULL) {
    s += "," + shape(right);
  }
  return s + ")";
}

std::string expressionShape(const std::string& name) {
  qelError* err = NULL;
  qelArithNode* tree = qelModelSpec::the()->getVariableExpr(name, err);
  if (err != NULL) {
    std::string d = err->describe();
    delete err;
    return d;
  }
  return shape(tree);
}

}  // namespace readertest
