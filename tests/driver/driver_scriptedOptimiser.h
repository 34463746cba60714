#ifndef KESTRUM_DRIVER_SCRIPTED_OPTIMISER_H
#define KESTRUM_DRIVER_SCRIPTED_OPTIMISER_H

// An optimiser that ends where a driver test says, and the estimation
// chain run with it in place of the one that gevAlgo names: the driver's
// judgement of a final point (best point, projection, constraints,
// variance-covariance) on a point the test chooses.

#include <gtest/gtest.h>

#include <string>

#include "qelErrMiscError.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelScaledProblem.h"
#include "trFunction.h"
#include "trNonLinearAlgo.h"

namespace drivertest {

// Ends at `end` with the text "Scripted end", or there on the failure code
// "Scripted failure", or, `stopped`, there at its iteration limit with the
// text "Scripted stop". `reports`: the run writes its reports at a failure
// whatever the point's verdict, as after CFSQP (reportsItsFailure).
// `advice`: the sentence that closes the failure's error, what to try
// (failureAdvice).
class ScriptedOptimiser : public trNonLinearAlgo {
 public:
  ScriptedOptimiser(qelNonLinearProblem* p, const trVector& end, bool fails,
                    bool stopped = false, bool reports = false,
                    const std::string& advice = std::string())
      : trNonLinearAlgo(p),
        end(end),
        fails(fails),
        stopped(stopped),
        reports(reports),
        advice(advice) {}
  qelBoolean reportsItsFailure() const override {
    return reports ? qelTRUE : qelFALSE;
  }
  qelString run(qelError*& err) override {
    if (stopped) {
      iterationLimitReached = qelTRUE;
      return "Scripted stop";
    }
    if (!fails) return "Scripted end";
    failureAtPoint = qelTRUE;
    failureText = "Scripted failure";
    failureAdviceText = advice;
    err = new qelErrMiscError("The scripted optimiser failed" +
                              (advice.empty() ? "" : ". " + advice));
    return qelString();
  }
  unsigned long nbrIter() override { return 1; }
  trVector getSolution(qelError*&) override { return end; }
  qelReal getValueSolution(qelError*& err) override {
    trFunction* f = theProblem->getObjective(err);
    if (err != NULL) return 0.0;
    qelBoolean success = qelTRUE;
    trVector x = end;
    return f->getFunction(&x, &success, err);
  }
  trVector getLowerBoundsLambda() override { return trVector(); }
  trVector getUpperBoundsLambda() override { return trVector(); }
  void defineStartingPoint(const trVector&) override {}
  qelString getName() override { return "Scripted"; }

 private:
  trVector end;
  bool fails;
  bool stopped;
  bool reports;
  std::string advice;
};

// The problem that the run driver handed its optimiser: its own, or the
// same in scaled variables (qelScaledProblem).
struct HandedProblem : trNonLinearAlgo {
  static qelNonLinearProblem* of(trNonLinearAlgo* algorithm) {
    return algorithm->*(&HandedProblem::theProblem);
  }
};

// The estimation chain of k, loaded, with the scripted optimiser that
// ends at `end` (in the order of the estimation vector, in the model's
// units) in place of the one of gevAlgo, on the problem handed to that
// one, stopped at its iteration limit where `stopped`, its failure kept
// with its reports where `reports`; err holds the error of the step that
// failed. `advice` closes the failure's words (ScriptedOptimiser).
inline void estimateWithScriptedEnd(qelKestrum& k, const trVector& end,
                                    bool fails, qelError*& err,
                                    bool stopped = false,
                                    bool reports = false,
                                    const std::string& advice = std::string()) {
  // As an estimation does: the columns far from 0 that every alternative
  // shares are shifted first.
  k.centreSharedShifts(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_EQ(qelTRUE, k.initLikelihoodFunction(err));
  k.defineBounds(err);
  k.bringStartOntoLinearEqualities(err);
  k.computeLikelihoodOfTrivialModel(err);
  k.addConstraints(err);
  k.initAlgorithm(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  qelNonLinearProblem* handed = HandedProblem::of(k.algorithm);
  const qelScaledProblem* scaled = dynamic_cast<qelScaledProblem*>(handed);
  delete k.algorithm;
  k.algorithm = new ScriptedOptimiser(
      handed, scaled != nullptr ? scaled->scaled(end) : end, fails, stopped,
      reports, advice);
  k.runAlgorithm(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.keepBestPointMet(err);
  if (err != NULL) return;
  k.findMultipliersAtSolution(err);
  if (err != NULL) return;
  k.analyzeResults(NULL, err);
}

}  // namespace drivertest

#endif
