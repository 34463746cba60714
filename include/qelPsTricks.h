#ifndef qelPsTricks_h
#define qelPsTricks_h

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;

/**
 * The pstricks text (for a document loading pstricks and pst-plot) of one
 * curve, or of one curve between a dashed upper and lower band. The
 * vectors are borrowed; getCode clamps the ordinates to
 * +-gevNonParamPlotMaxY in place.
 */
class qelPsTricks {
 public:
  /// A single curve.
  qelPsTricks(qelVariables* x, qelVariables* y, qelError*& err);
  /// A curve with its bands.
  qelPsTricks(qelVariables* x, qelVariables* y, qelVariables* up,
              qelVariables* down, qelError*& err);
  /// The picture's text; never sets err.
  qelString getCode(qelError*& err);
  qelBoolean singlePlot() const;

 private:
  qelVariables* x;
  qelVariables* y;
  qelVariables* up;
  qelVariables* down;
};

#endif
