#ifndef KESTRUM_ARITH_SUPPORT_H
#define KESTRUM_ARITH_SUPPORT_H

// Test helpers of the arithmetic operator tests: a scripted leaf that
// records how its parent calls it, and a capture of the warnings.

#include <memory>
#include <string>
#include <vector>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelScreen.h"

namespace arithtest {

// Collects the warnings of the message channel while it lives.
class WarningCapture : public qelScreen {
 public:
  WarningCapture() {
    qelDisplay::the()->setScreenImportanceLevel(
        qelImportance(qelImportance::qelWARNING));
    qelDisplay::the()->setUserPointer(this);
  }
  ~WarningCapture() override { qelDisplay::the()->setUserPointer(nullptr); }
  void addLogMessage(qelString text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// A leaf whose answers are set by the test. Every call is appended to the
// shared call log as "<name>.<operation>", so tests can check which
// operand was asked for what, in which order.
class FakeNode : public qelArithNode {
 public:
  FakeNode(const std::string& n, std::shared_ptr<std::vector<std::string>> log);

  qelOperatorType getOperatorType() const override;
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  qelReal getDerivative(unsigned long, qelError*& err) const override;
  qelBoolean isDerivativeStructurallyZero(unsigned long,
                                          qelError*& err) override;
  qelString getExpression(qelError*& err) const override;
  qelString getGnuplot(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  qelString getCppCode(qelError*& err) override;
  qelString getCppDerivativeCode(unsigned long, qelError*& err) override;

  std::string name;
  qelOperatorType kind = VARIABLE_OP;
  qelReal value = 0.0;
  qelReal derivative = 0.0;
  qelBoolean structurallyZero = qelFALSE;
  std::string code;
  std::string derivativeCode;
  bool failValue = false;
  bool failDerivative = false;
  bool failZero = false;
  bool failText = false;
  bool failCopy = false;
  bool nullCopy = false;
  bool failCode = false;
  bool failDerivativeCode = false;

 private:
  void record(const std::string& what) const;
  void fail(qelError*& err) const;
  std::shared_ptr<std::vector<std::string>> calls;
};

// Owns the call log shared by the fake leaves of one test.
struct FakeLeaves {
  std::shared_ptr<std::vector<std::string>> log =
      std::make_shared<std::vector<std::string>>();
  FakeNode* make(const std::string& name, qelReal value = 0.0,
                 qelReal derivative = 0.0) {
    FakeNode* n = new FakeNode(name, log);
    n->value = value;
    n->derivative = derivative;
    return n;
  }
  // The operations asked of the leaves so far, in order.
  std::vector<std::string> calls() const { return *log; }
};

// Takes the error out of err, answers its description and releases it.
inline std::string takeError(qelError*& err) {
  if (err == nullptr) return std::string();
  std::string text = err->describe();
  delete err;
  err = nullptr;
  return text;
}

}  // namespace arithtest

#endif
