#ifndef qelNotMaximumAdvice_h
#define qelNotMaximumAdvice_h

#include <vector>

#include "qelEstimationResult.h"
#include "qelTypes.h"

/**
 * What the run driver says on the screen and in the log when CFSQP, DONLP2
 * or SolvOpt ended at a point that is not a maximum of the log-likelihood
 * (the gradient along the free directions, per standard error, above the
 * optimality tolerance): the point, the measure, that the reports show the
 * point with standard errors taken there, and what to do for the cause at
 * hand. The reports say it in their own diagnostic (qelEstimationResult).
 *
 * The causes, first match: the optimiser said that it stopped at its
 * iteration limit (raise the setting, or start again from the .res that
 * the run wrote); a stopping tolerance of the optimiser differs from its
 * default (each such setting, its value and its default); otherwise
 * another start or another optimiser.
 */
class qelNotMaximumAdvice {
 public:
  /// One setting of the optimiser's stopping rule, as the parameters file
  /// writes it.
  struct Setting {
    qelString key;
    qelString value;
    qelString byDefault;
  };

  /// The files that the advice names.
  struct Files {
    qelString parameters;
    qelString model;
    qelString result;
  };

  /// The stopping settings of the optimiser that gevAlgo names ("CFSQP",
  /// "DONLP2" or "SOLVOPT") as they are now; empty for another name.
  static qelNotMaximumAdvice forAlgorithm(const qelString& gevAlgo);

  /// The warning for the final point of `result`, ended by the optimiser
  /// named `optimiser`.
  qelString warning(const qelString& optimiser,
                    const qelEstimationResult& result,
                    const Files& files) const;

  /// Those of `tolerances` whose value differs from their default.
  std::vector<Setting> changedTolerances() const;

  /// Section of the optimiser's settings in the parameters file ("cfsqp").
  qelString section;
  /// Its iteration-limit setting; the key is empty when the limit is not
  /// a setting (DONLP2), whose value is then fixedIterationLimit.
  Setting iterationLimit;
  unsigned long fixedIterationLimit = 0;
  /// The tolerances of its stopping test.
  std::vector<Setting> tolerances;
  /// The gevAlgo values of the two other constrained optimisers.
  std::vector<qelString> otherOptimisers;

 private:
  qelString advice(qelBoolean iterationLimitReached, const Files& files) const;
  qelString limitAdvice(const Files& files) const;
  qelString toleranceAdvice(const std::vector<Setting>& changed,
                            const Files& files) const;
  qelString otherStartAdvice() const;
};

#endif
