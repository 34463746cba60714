#ifndef qelFastKestrum_h
#define qelFastKestrum_h

#include <ostream>
#include <vector>

#include "trFunction.h"
#include "trVector.h"

class qelSample;

/**
 * Base of a compiled objective supplied by a caller (the user-function run
 * mode): the class `myKestrum` that the code-generation mode writes derives
 * from it and evaluates the log-likelihood itself. The run driver hands it
 * the sample while loading and minimises it in place of its own objective;
 * the caller owns the object, the driver owns the sample.
 *
 * Every evaluation of this base refuses with the error "This function
 * should never be called" (reported at warning level) and returns a
 * neutral value without touching its other arguments; every availability
 * question answers qelFALSE. A derived class overrides what its optimiser
 * asks for (at least the dimension, the value, the gradient and the
 * combined value-and-gradient call).
 */
class qelFastKestrum : public trFunction {
 public:
  qelFastKestrum();
  virtual ~qelFastKestrum();

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override;
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  /// Refuses instead of combining getGradient and getFunction.
  qelReal getFunctionAndGradient(trVector* x, trVector* grad,
                                 qelBoolean* success, qelError*& err) override;
  trVector getHessianTimesVector(trVector* x, const trVector* v,
                                 qelBoolean* success, qelError*& err) override;
  trHessian* computeHessian(trVector* x, trHessian& hessian,
                            qelBoolean* success, qelError*& err) override;
  trHessian* getCheapHessian(trVector* x, trHessian& hessian,
                             qelBoolean* success, qelError*& err) override;
  qelBoolean isCheapHessianAvailable() override;
  /// True: the generated class takes finite differences of its gradient.
  qelBoolean isHessianFromFiniteDifferences() const override;
  qelBoolean isGradientAvailable(qelError*& err) const override;
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override;
  qelBoolean isHessianAvailable(qelError*& err) const override;
  unsigned long getDimension(qelError*& err) const override;
  /// Refuses with "Not implemented"; writes nothing on the stream.
  void generateCppCode(std::ostream& str, qelError*& err) override;

  /// Whether the object is a function written by a user: qelFALSE here,
  /// qelTRUE in the generated class.
  virtual qelBoolean isUserBased() const;
  /// Keeps the run's sample (borrowed) for the evaluations of a derived
  /// class.
  virtual void setSample(qelSample* s);
  qelSample* getSample() const;

  /// Refuses like the evaluations; returns an empty vector.
  trVector getCurrentVariables(qelError*& err) const;

  /// The description of the model that the class was written from, one
  /// entry a text (qelWrittenModel): the run driver refuses a model file
  /// whose description differs. Empty here, which checks nothing, so that
  /// a hand-written objective runs on any model file.
  virtual std::vector<qelString> getWrittenModel() const;
  /// The threads over which an evaluation runs, which the end of the run
  /// reports: 1 here; the generated class answers its NUMTHREADS.
  virtual long getNumberOfThreads() const;
  /// The diagonal of the curvature that the last value-and-gradient
  /// evaluation computed (as qelMinimizedFunction::servedCurvature), from
  /// which the run driver sets the units of the optimiser and of the
  /// finite differences of the Hessian: empty here, which keeps the
  /// coefficients' own units; the generated class gives its BHHH matrix's,
  /// or its analytic Hessian's where `kestrum` takes that one.
  virtual trVector servedCurvature() const;

 protected:
  qelSample* sample;
};

#endif
