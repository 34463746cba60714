#ifndef qelNonParamRegression_h
#define qelNonParamRegression_h

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;

/**
 * Kernel (Nadaraya-Watson) regression of y on x over an even grid of
 * [0, 1] with gevNonParamPlotRes points, with a band of 1.96 standard
 * errors from the kernel-smoothed probabilities, and the kernel density of
 * x. The three inputs are borrowed; the six curves are owned, sized once
 * by the constructor.
 */
class qelNonParamRegression {
 public:
  /// Fails on fewer than 2 grid points, a null vector, or lengths that
  /// differ.
  qelNonParamRegression(qelVariables* y, qelVariables* x, qelVariables* prob,
                        qelReal bandwidth, qelError*& err);
  /// Fills the curves. Never sets err; where every kernel weight is 0 the
  /// regression and its band are NaN and the density 0.
  void compute(qelError*& err);

  qelVariables* getNewX() { return &newX; }
  qelVariables* getMainPlot() { return &mainPlot; }
  qelVariables* getLowerPlot() { return &lowerPlot; }
  qelVariables* getUpperPlot() { return &upperPlot; }
  qelVariables* getProbPlot() { return &probPlot; }
  qelVariables* getDensityPlot() { return &densityPlot; }
  qelString getPstricksPlot() { return "Not yet implemented"; }
  qelString getGnuplotPlot() { return "Not yet implemented"; }
  /// Writes "x\tLower\tRegression\tUpper\tDensity" and one line per grid
  /// point; a file that cannot be written is reported as a warning.
  void saveOnFile(const qelString& fileName);

 private:
  qelReal bandwidth;
  qelVariables* y;
  qelVariables* x;
  qelVariables* prob;
  qelVariables mainPlot;
  qelVariables lowerPlot;
  qelVariables upperPlot;
  qelVariables probPlot;
  qelVariables densityPlot;
  qelVariables newX;
  unsigned long nbrOfPoints;
};

#endif
