// The GEV model of a panel individual over the GEV observation core.

#include "qelProbaGevPanelModel.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelGEV.h"

// Wraps one observation-level GEV model, held by value, for panel data. Its address goes to the
// panel base class, and the info, exponent bounds and counters are read from it.
qelProbaGevPanelModel::qelProbaGevPanelModel(qelGEV* gev, qelUtility* u)
    : qelProbaPanelModel(u), gevFunction(gev), observationModel(gev, u) {
  // Done in the body because the member is constructed after the base class.
  setObservationModel(&observationModel);
}

qelProbaGevPanelModel::~qelProbaGevPanelModel() {}

void qelProbaGevPanelModel::setGevFunction(qelGEV* gev) {
  gevFunction = gev;
  // Passed on as well, so that the name and the observation model keep to the same function.
  observationModel.setGevFunction(gev);
}

qelString qelProbaGevPanelModel::getModelName(qelError*& err) {
  // On success err is left as it came, not reset.
  if (gevFunction == NULL) {
    err = new qelErrNullPointer("qelGEV");
    WARNING(err->describe());
    return qelString();
  }
  return gevFunction->getModelName() + " with panel data";
}

qelString qelProbaGevPanelModel::getInfo() {
  return observationModel.getInfo();
}

qelReal qelProbaGevPanelModel::getMinExpArgument() const {
  return observationModel.getMinExpArgument();
}
qelReal qelProbaGevPanelModel::getMaxExpArgument() const {
  return observationModel.getMaxExpArgument();
}
unsigned long qelProbaGevPanelModel::getUnderflow() const {
  return observationModel.getUnderflow();
}
unsigned long qelProbaGevPanelModel::getOverflow() const {
  return observationModel.getOverflow();
}
