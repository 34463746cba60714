#ifndef qelProbaGevPanelModel_h
#define qelProbaGevPanelModel_h

#include "qelProbaGevModel.h"
#include "qelProbaPanelModel.h"

class qelGEV;

/**
 * The GEV model (nested, cross-nested, network) of a panel individual.
 * The observation term is the GEV model of one observation and one draw
 * (`qelProbaGevModel`), the same core as the cross-sectional model: this
 * class owns one and hands it to the panel frame. The generating
 * function is borrowed (the run driver's, or the specification's for a
 * network GEV model). Generated code is not available for this family.
 */
class qelProbaGevPanelModel : public qelProbaPanelModel {
 public:
  qelProbaGevPanelModel(qelGEV* gev, qelUtility* utility);
  virtual ~qelProbaGevPanelModel();

  void setGevFunction(qelGEV* gev);
  /// The generating function's name followed by " with panel data".
  virtual qelString getModelName(qelError*& err);
  virtual qelString getInfo();

  qelReal getMinExpArgument() const;
  qelReal getMaxExpArgument() const;
  unsigned long getUnderflow() const;
  unsigned long getOverflow() const;

 private:
  qelGEV* gevFunction;
  qelProbaGevModel observationModel;
};

#endif
