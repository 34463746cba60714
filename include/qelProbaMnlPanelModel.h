#ifndef qelProbaMnlPanelModel_h
#define qelProbaMnlPanelModel_h

#include "qelProbaMnlModel.h"
#include "qelProbaPanelModel.h"

/**
 * The multinomial logit model of a panel individual. The observation term
 * is the logit model of one observation and one draw (`qelProbaMnlModel`),
 * the same core as the cross-sectional logit: this class owns one and
 * hands it to the panel frame. Its exponent statistics are the core's.
 */
class qelProbaMnlPanelModel : public qelProbaPanelModel {
 public:
  explicit qelProbaMnlPanelModel(qelUtility* utility);
  virtual ~qelProbaMnlPanelModel();

  /// "Multinomial Logit Model for panel data".
  virtual qelString getModelName(qelError*& err);
  /// The smallest exponent argument met, then the underflow and overflow
  /// counts when not 0.
  virtual qelString getInfo();
  /// The logit log-probability of `observation` at `drawNumber`, added to
  /// `sumOfLogs`, and its gradient added to `gradientPerDraw`.
  virtual void generateCppCodePerObs(std::ostream& cppFile,
                                     qelBoolean withDerivatives,
                                     qelError*& err,
                                     qelBoolean termSizes = qelFALSE);

  qelReal getMinExpArgument() const;
  qelReal getMaxExpArgument() const;
  unsigned long getUnderflow() const;
  unsigned long getOverflow() const;

 private:
  qelProbaMnlModel observationModel;
};

#endif
