#ifndef qelWrappedFunction_h
#define qelWrappedFunction_h

#include <ostream>

#include "qelError.h"
#include "qelTypes.h"
#include "trFunction.h"

/**
 * A function defined over another one, which it borrows: what the
 * optimisers see of a constraint multiplied by a factor
 * (qelScaledConstraint) or of a function of scaled variables
 * (qelScaledFunction). What the wrapped function offers (its derivatives,
 * its dimension) and its C++ text are those of the wrapped one; each
 * wrapper gives the evaluations.
 */
class qelWrappedFunction : public trFunction {
 public:
  explicit qelWrappedFunction(trFunction* wrapped) : wrapped(wrapped) {}

  qelBoolean isCheapHessianAvailable() override {
    return wrapped->isCheapHessianAvailable();
  }
  qelBoolean isHessianFromFiniteDifferences() const override {
    return wrapped->isHessianFromFiniteDifferences();
  }
  qelBoolean isCheapHessianKept() const override {
    return wrapped->isCheapHessianKept();
  }
  qelBoolean isGradientAvailable(qelError*& err) const override {
    return wrapped->isGradientAvailable(err);
  }
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override {
    return wrapped->isHessianTimesVectorAvailable(err);
  }
  qelBoolean isHessianAvailable(qelError*& err) const override {
    return wrapped->isHessianAvailable(err);
  }
  unsigned long getDimension(qelError*& err) const override {
    return wrapped->getDimension(err);
  }
  void generateCppCode(std::ostream& str, qelError*& err) override {
    wrapped->generateCppCode(str, err);
  }

 protected:
  trFunction* wrapped;
};

#endif
