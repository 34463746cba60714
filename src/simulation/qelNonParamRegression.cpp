// Kernel regression of the residuals of one alternative on a test
// variable, with its band and the density of the variable.

#include "qelNonParamRegression.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelNormal.h"
#include "qelParameters.h"

// The three series are kept as pointers and must outlive this object. compute reads them without
// testing them again, so call it only when err has not been set here.
qelNonParamRegression::qelNonParamRegression(qelVariables* y, qelVariables* x,
                                             qelVariables* prob,
                                             qelReal bandwidth, qelError*& err)
    : bandwidth(bandwidth), y(y), x(x), prob(prob), nbrOfPoints(0) {
  long resolution = qelParameters::the()->getgevNonParamPlotRes();
  if (resolution < 2) {
    // One point would divide the grid step by zero, and a negative count
    // cannot size the curves.
    std::ostringstream str;
    str << "The setting gevNonParamPlotRes is " << resolution
        << ": the residual regression needs at least 2 grid points";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    // nbrOfPoints is still 0 here, so compute returns at once and saveOnFile writes only the
    // header line.
    return;
  }
  nbrOfPoints = static_cast<unsigned long>(resolution);
  mainPlot.assign(nbrOfPoints, 0.0);
  lowerPlot.assign(nbrOfPoints, 0.0);
  upperPlot.assign(nbrOfPoints, 0.0);
  probPlot.assign(nbrOfPoints, 0.0);
  densityPlot.assign(nbrOfPoints, 0.0);
  newX.assign(nbrOfPoints, 0.0);
  if (y == NULL || x == NULL || prob == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  if (x->size() != y->size() || x->size() != prob->size()) {
    std::ostringstream str;
    str << "Incompatible sizes: x(" << x->size() << "), y(" << y->size()
        << "), prob(" << prob->size() << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

void qelNonParamRegression::compute(qelError*& /*err*/) {
  if (nbrOfPoints == 0) return;
  qelNormalPdf kernel;
  // The grid runs from 0 to 1 with both ends included: 101 points give a step of 0.01. Points of x
  // outside that interval still weigh on the curves near its ends.
  const double step = 1.0 / static_cast<double>(nbrOfPoints - 1);
  // This is 1 / (2 sqrt(pi)), about 0.2821, the integral of the squared standard normal density,
  // which the variance of a kernel regression needs.
  const double bandFactor = 1.0 / (2.0 * std::sqrt(std::acos(-1.0)));
  const std::size_t n = x->size();
  const qelReal* xs = x->data();
  const qelReal* ys = y->data();
  const qelReal* ps = prob->data();
  double t = 0.0;
  for (unsigned long i = 0; i < nbrOfPoints; ++i) {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      double k = kernel((t - xs[j]) / bandwidth);
      s0 += k;
      s1 += k * ys[j];
      s2 += k * ps[j];
    }
    newX[i] = t;
    // Dividing by the sum of the kernel weights makes this a weighted mean of y around t; probPlot
    // is the same mean for prob.
    mainPlot[i] = s1 / s0;
    probPlot[i] = s2 / s0;
    densityPlot[i] = s0 / (static_cast<double>(n) * bandwidth);
    // The variance is p(1 - p) of a binary outcome, scaled by the kernel. s0 already equals n *
    // bandwidth * density, so neither n nor the bandwidth appears. With p = 0.5 and s0 = 10 it is
    // about 0.00705, so sd is 0.084 and the 95% band is the regression plus or minus 0.165.
    double variance = (1.0 - probPlot[i]) * probPlot[i] * bandFactor / s0;
    double sd = std::sqrt(variance);
    lowerPlot[i] = mainPlot[i] - 1.96 * sd;
    upperPlot[i] = mainPlot[i] + 1.96 * sd;
    t += step;
  }
}

void qelNonParamRegression::saveOnFile(const qelString& fileName) {
  std::ofstream file(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!file) {
    WARNING("Cannot open the file " << fileName);
    return;
  }
  file << "x\tLower\tRegression\tUpper\tDensity" << std::endl;
  // The abscissas are rebuilt by the same additions as in compute, so each row matches its grid
  // point.
  double step =
      (nbrOfPoints > 1) ? 1.0 / static_cast<double>(nbrOfPoints - 1) : 0.0;
  double t = 0.0;
  for (unsigned long i = 0; i < nbrOfPoints; ++i) {
    file << t << '\t' << lowerPlot[i] << '\t' << mainPlot[i] << '\t'
         << upperPlot[i] << '\t' << densityPlot[i] << std::endl;
    t += step;
  }
}
