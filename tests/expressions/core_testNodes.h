#ifndef core_testNodes_h
#define core_testNodes_h

// Small operator nodes and helpers for the tests of the expression core, so
// that the base rules are tested independently of the real operators.

#include <string>
#include <vector>

#include "qelArithAttribute.h"
#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelScreen.h"

namespace coretest {

// Names of the nodes destroyed so far, in order.
inline std::vector<std::string>& destroyed() {
  static std::vector<std::string> names;
  return names;
}

// A binary operator: the value is the sum of its operands. Its name is free,
// so that a tree can print with any symbol.
class TestBinary : public qelArithNode {
 public:
  // With `adopt` false the operands' parent links are left as they are,
  // which is what the base constructor alone does.
  TestBinary(const std::string& op, qelArithNode* l, qelArithNode* r,
             bool adopt = true)
      : qelArithNode(NULL, l, r), op(op) {
    if (adopt && l != NULL) l->setParent(this);
    if (adopt && r != NULL) r->setParent(this);
  }
  ~TestBinary() override { destroyed().push_back(op); }
  qelOperatorType getOperatorType() const override { return BINARY_OP; }
  qelString getOperatorName() const override { return op; }
  qelReal getValue(qelError*& err) const override {
    qelReal a = leftChild->getValue(err);
    if (err != NULL) return 0.0;
    return a + rightChild->getValue(err);
  }
  qelReal getDerivative(unsigned long k, qelError*& err) const override {
    qelReal a = leftChild->getDerivative(k, err);
    if (err != NULL) return 0.0;
    return a + rightChild->getDerivative(k, err);
  }
  qelArithNode* getDeepCopy(qelError*& err) override {
    qelArithNode* l = leftChild ? leftChild->getDeepCopy(err) : NULL;
    qelArithNode* r = rightChild ? rightChild->getDeepCopy(err) : NULL;
    return new TestBinary(op, l, r);
  }
  qelString getCppCode(qelError*&) override { return ""; }
  qelString getCppDerivativeCode(unsigned long, qelError*&) override {
    return "";
  }
  std::size_t cacheSize() const { return zeroDerivativeCache.size(); }
  bool cached(unsigned long k) const {
    return zeroDerivativeCache.count(k) > 0;
  }

 private:
  std::string op;
};

// A unary function: the value is that of its operand.
class TestUnary : public qelArithNode {
 public:
  TestUnary(const std::string& name, qelArithNode* c)
      : qelArithNode(NULL, c, NULL), name(name) {
    if (c != NULL) c->setParent(this);
  }
  ~TestUnary() override { destroyed().push_back(name); }
  qelOperatorType getOperatorType() const override { return UNARY_OP; }
  qelString getOperatorName() const override { return name; }
  qelReal getValue(qelError*& err) const override {
    return leftChild->getValue(err);
  }
  qelReal getDerivative(unsigned long k, qelError*& err) const override {
    return leftChild->getDerivative(k, err);
  }
  qelArithNode* getDeepCopy(qelError*& err) override {
    return new TestUnary(name, leftChild ? leftChild->getDeepCopy(err) : NULL);
  }
  qelString getCppCode(qelError*&) override { return ""; }
  qelString getCppDerivativeCode(unsigned long, qelError*&) override {
    return "";
  }

 private:
  std::string name;
};

// A leaf of any kind code, with the base text rules; records its
// destruction under its name.
class TestLeaf : public qelArithNode {
 public:
  TestLeaf(const std::string& name, int kind = VARIABLE_OP)
      : qelArithNode(NULL, NULL, NULL), name(name), kind(kind) {}
  ~TestLeaf() override { destroyed().push_back(name); }
  qelOperatorType getOperatorType() const override {
    return static_cast<qelOperatorType>(kind);
  }
  qelString getOperatorName() const override { return name; }
  qelReal getValue(qelError*&) const override { return 0.0; }
  qelReal getDerivative(unsigned long, qelError*&) const override {
    return 0.0;
  }
  qelArithNode* getDeepCopy(qelError*&) override {
    return new TestLeaf(name, kind);
  }
  qelString getCppCode(qelError*&) override { return ""; }
  qelString getCppDerivativeCode(unsigned long, qelError*&) override {
    return "";
  }

 private:
  std::string name;
  int kind;
};

inline qelArithVariable* variable(const std::string& name,
                                  unsigned long id = qelBadId) {
  qelArithVariable* v = new qelArithVariable(NULL);
  v->setName(name);
  if (id != qelBadId) v->setVariable(name, id);
  return v;
}

inline qelArithAttribute* attribute(const std::string& name,
                                    unsigned long id = qelBadId) {
  qelArithAttribute* a = new qelArithAttribute(NULL);
  a->setName(name);
  a->setId(id);
  return a;
}

inline qelArithConstant* constant(qelReal value) {
  qelArithConstant* c = new qelArithConstant(NULL);
  c->setValue(value);
  return c;
}

// Describes and deletes the error, so that tests can compare texts.
inline std::string takeError(qelError*& err) {
  if (err == NULL) return "";
  std::string text = err->describe();
  delete err;
  err = NULL;
  return text;
}

// Collects the messages that reach the screen while it is alive.
class CapturingScreen : public qelScreen {
 public:
  CapturingScreen() { qelDisplay::the()->setUserPointer(this); }
  ~CapturingScreen() override { qelDisplay::the()->setUserPointer(NULL); }
  void addLogMessage(qelString text) override { lines.push_back(text); }
  // Number of messages that contain `part`.
  int count(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) ++n;
    }
    return n;
  }
  std::vector<std::string> lines;
};

}  // namespace coretest

#endif
