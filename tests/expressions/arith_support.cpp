// Out of line, so that the compiler does not inline the scripted leaf into
// the tests' calls through qelArithNode.
#include "arith_support.h"

namespace arithtest {

FakeNode::FakeNode(const std::string& n,
                   std::shared_ptr<std::vector<std::string>> log)
    : qelArithNode(nullptr, nullptr, nullptr), name(n), calls(log) {}

qelArithNode::qelOperatorType FakeNode::getOperatorType() const { return kind; }

qelString FakeNode::getOperatorName() const { return name; }

qelReal FakeNode::getValue(qelError*& err) const {
  record("value");
  // The scripted value is returned even when the call fails, so a parent that answers 0.0 must
  // have dropped it itself.
  if (failValue) fail(err);
  return value;
}

qelReal FakeNode::getDerivative(unsigned long, qelError*& err) const {
  record("derivative");
  if (failDerivative) fail(err);
  return derivative;
}

qelBoolean FakeNode::isDerivativeStructurallyZero(unsigned long,
                                                  qelError*& err) {
  record("zero");
  if (failZero) fail(err);
  return structurallyZero;
}

qelString FakeNode::getExpression(qelError*& err) const {
  record("text");
  if (failText) {
    fail(err);
    return qelString();
  }
  // The trailing blank is part of the leaf's text; a leaf x inside a logarithm therefore reads
  // "log(x )".
  return name + " ";
}

qelString FakeNode::getGnuplot(qelError*& err) const {
  record("gnuplot");
  if (failText) {
    fail(err);
    return qelString();
  }
  return name + "(x) ";
}

qelArithNode* FakeNode::getDeepCopy(qelError*& err) {
  record("copy");
  if (failCopy) {
    fail(err);
    return nullptr;
  }
  if (nullCopy) return nullptr;
  // Only the name, the log and the value go over. The copy starts with default derivative, code
  // texts and failure switches, and its calls land in the same log under the same name.
  FakeNode* copy = new FakeNode(name, calls);
  copy->value = value;
  return copy;
}

qelString FakeNode::getCppCode(qelError*& err) {
  record("code");
  if (failCode) {
    fail(err);
    return qelString();
  }
  return code;
}

qelString FakeNode::getCppDerivativeCode(unsigned long, qelError*& err) {
  record("dcode");
  if (failDerivativeCode) {
    fail(err);
    return qelString();
  }
  return derivativeCode;
}

void FakeNode::record(const std::string& what) const {
  // Const queries can log because only the vector behind the shared pointer changes, not the node.
  calls->push_back(name + "." + what);
}

void FakeNode::fail(qelError*& err) const {
  // An error already pending is kept, as overwriting the pointer would leak it and hide the first
  // cause.
  if (err == nullptr) err = new qelErrMiscError(name + " failed");
}

}  // namespace arithtest
