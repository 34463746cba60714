#ifndef qelSimBasedMaxLikeOptimization_h
#define qelSimBasedMaxLikeOptimization_h

#include "qelSimBasedOptimizationProblem.h"

class qelMaxLikeProblem;

/// The simulated maximum-likelihood problem: a new number of draws goes to
/// the model specification, whose probability models average over it.
class qelSimBasedMaxLikeOptimization : public qelSimBasedOptimizationProblem {
 public:
  qelSimBasedMaxLikeOptimization(qelMaxLikeProblem* problem,
                                 unsigned long nbrOfDraws);
  void setAlgoNbrOfDraws(unsigned long n) override;
};

#endif
