// The multinomial logit model of a panel individual over the logit
// observation core.

#include "qelProbaMnlPanelModel.h"

#include "qelDisplay.h"
#include "qelError.h"
#include "qelModelSpec.h"

qelProbaMnlPanelModel::qelProbaMnlPanelModel(qelUtility* u)
    : qelProbaPanelModel(u), observationModel(u) {
  setObservationModel(&observationModel);
}

qelProbaMnlPanelModel::~qelProbaMnlPanelModel() {}

qelString qelProbaMnlPanelModel::getModelName(qelError*&) {
  return "Multinomial Logit Model for panel data";
}

qelString qelProbaMnlPanelModel::getInfo() {
  return observationModel.getInfo();
}

qelReal qelProbaMnlPanelModel::getMinExpArgument() const {
  return observationModel.getMinExpArgument();
}
qelReal qelProbaMnlPanelModel::getMaxExpArgument() const {
  return observationModel.getMaxExpArgument();
}
unsigned long qelProbaMnlPanelModel::getUnderflow() const {
  return observationModel.getUnderflow();
}
unsigned long qelProbaMnlPanelModel::getOverflow() const {
  return observationModel.getOverflow();
}

// The observation's block is the logit writer's text of one draw in log
// form (the same core as the cross-sectional estimator: group scale per
// observation, mu literal, success flag on a non-finite result), whose
// result is added to the draw's sum of logs and whose gradient goes
// straight into the draw's gradient.
void qelProbaMnlPanelModel::generateCppCodePerObs(std::ostream& out,
                                                  qelBoolean withDerivatives,
                                                  qelError*& err,
                                                  qelBoolean termSizes) {
  qelProbaModel::qelCppDrawTarget target = {qelTRUE, "gradientPerDraw",
                                            qelFALSE, ""};
  target.fixedParts = cppFixedParts(target.fixedRow, err);
  if (err != NULL) return;
  // The draw's log-probability of the individual's choices is summed by
  // the caller from the chosen utilities and the product of the sums of
  // exponentials: one logarithm per draw, not one per observation.
  target.deferredLog = qelTRUE;
  // The panel model copies the individual's panel draws once per draw.
  target.panelDrawsFetched = qelTRUE;
  // The observations' sizes of the terms at the draw, in log form.
  if (termSizes) target.termSizes = "sizeOfDraw";
  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelProbaMnlPanelModel" << std::endl;
  observationModel.generateCppCodePerDraw(out, target, withDerivatives, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "    // End of code generated in qelProbaMnlPanelModel" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}
