// Pstricks figures of the Zheng-Fosgerau report.

#include "qelPsTricks.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFormatRealNumbers.h"
#include "qelParameters.h"

namespace {

void reportNull(qelError*& err) {
  err = new qelErrNullPointer("qelVariables");
  WARNING(err->describe());
}

// Clamps v to [-bound, bound] (NaN stays) and widens [low, high] to it.
void clampAndCount(double& v, double bound, double& low, double& high) {
  if (v > bound) v = bound;
  if (v < -bound) v = -bound;
  if (v > high) high = v;
  if (v < low) low = v;
}

// A zero (or not finite) range would give infinite units and the
// logarithm of 0; it counts as a range of 1.
double usableRange(double low, double high) {
  double range = high - low;
  return (range > 0.0 && std::isfinite(range)) ? range : 1.0;
}

double tickStep(double range) {
  return std::pow(10.0, std::round(std::log10(range) - 0.5));
}

// pstricks reads every number of the picture as a TeX number, which has
// no exponent: a general-notation text with one ("1.00e+03") is written
// in fixed notation with the same significant digits ("1000."). Trailing
// zeros and the point are kept when `keepZeros`, as general notation with
// its digits shown writes them; otherwise they are dropped.
qelString fixedNotation(const qelString& general, int digits,
                        bool keepZeros) {
  const std::size_t e = general.find_first_of("eE");
  if (e == qelString::npos) return general;
  const double value = std::strtod(general.c_str(), NULL);
  if (!std::isfinite(value)) return general;
  const long exponent = std::strtol(general.c_str() + e + 1, NULL, 10);
  const long decimals = qelMax(0L, static_cast<long>(digits) - 1 - exponent);
  std::ostringstream str;
  str.imbue(std::locale::classic());
  str << std::fixed << std::setprecision(static_cast<int>(decimals)) << value;
  qelString text = str.str();
  if (keepZeros) return (decimals == 0) ? text + "." : text;
  if (text.find('.') != qelString::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Three significant digits, the point and trailing zeros always written.
qelString shortForm(double v) {
  qelFormatRealNumbers ff;
  return fixedNotation(ff.format(0, 1, 3, v), 3, true);
}

// At most six significant digits, trailing zeros dropped.
qelString plainForm(double v) {
  std::ostringstream str;
  str << v;
  return fixedNotation(str.str(), 6, false);
}

// TeX cannot hold a dimension above about 575 cm nor multiply a unit by a
// factor of 16384 or more: a picture whose unit or whose coordinates would
// pass these limits (a density that peaks at 0.001, a variable that spans
// millions) draws that axis in coordinates multiplied by a power of ten,
// and its labels carry the factor that gives back the data's values.
// Pictures within the limits are written as they stand.
struct Axis {
  double unit;   // centimetres per data unit
  int exponent;  // the coordinates are multiplied by 10^exponent
  double scale() const { return std::pow(10.0, exponent); }
};

const double largestUnitCm = 500.0;
const double largestCoordinate = 10000.0;

Axis scaledAxis(double unit, double low, double high) {
  Axis a{unit, 0};
  const double extent = qelMax(std::fabs(low), std::fabs(high));
  if (!std::isfinite(unit) || !std::isfinite(extent)) return a;
  if (unit > largestUnitCm) {
    a.exponent = static_cast<int>(std::ceil(std::log10(unit / 10.0)));
  } else if (extent > largestCoordinate) {
    a.exponent = -static_cast<int>(std::ceil(std::log10(extent / 100.0)));
  }
  a.unit = unit / a.scale();
  return a;
}

// The label option of a scaled axis, such as ",ylabelFactor={\cdot
// 10^{-3}}"; nothing for an axis drawn in the data's own values.
qelString labelFactor(const char* axis, const Axis& a) {
  if (a.exponent == 0) return qelString();
  std::ostringstream str;
  str << "," << axis << "labelFactor={\\cdot 10^{" << -a.exponent << "}}";
  return str.str();
}

// The points (x, y) as a saved data list, each coordinate multiplied by
// its axis scale (sx, sy).
void writeList(std::ostringstream& code, const char* name, const char* style,
               const qelVariables& x, const qelVariables& y, double sx,
               double sy) {
  code << "\\savedata{\\" << name << "}[\n{\n";
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      code << "{" << plainForm(x[i] * sx) << "," << plainForm(y[i] * sy)
           << "},\n";
    }
  }
  code << "}\n]\n\\dataplot[" << style << "]{\\" << name << "}\n";
}

}  // namespace

qelPsTricks::qelPsTricks(qelVariables* x, qelVariables* y, qelError*& err)
    : x(x), y(y), up(NULL), down(NULL) {
  if (x == NULL || y == NULL) {
    reportNull(err);
    return;
  }
  if (x->size() != y->size()) {
    std::ostringstream str;
    str << "Incompatible sizes: x(" << x->size() << "), y(" << y->size()
        << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

qelPsTricks::qelPsTricks(qelVariables* x, qelVariables* y, qelVariables* up,
                         qelVariables* down, qelError*& err)
    : x(x), y(y), up(up), down(down) {
  if (x == NULL || y == NULL || up == NULL || down == NULL) {
    reportNull(err);
    return;
  }
  if (y->size() != x->size() || up->size() != x->size() ||
      down->size() != x->size()) {
    std::ostringstream str;
    str << "Incompatible sizes: x(" << x->size() << "), y(" << y->size()
        << "), up(" << up->size() << "), down(" << down->size() << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

qelBoolean qelPsTricks::singlePlot() const {
  return (up == NULL && down == NULL) ? qelTRUE : qelFALSE;
}

qelString qelPsTricks::getCode(qelError*& /*err*/) {
  qelParameters* settings = qelParameters::the();
  double maxY = settings->getgevNonParamPlotMaxY();
  double xSize = static_cast<double>(settings->getgevNonParamPlotXSizeCm());
  double ySize = static_cast<double>(settings->getgevNonParamPlotYSizeCm());
  double minXUnit = settings->getgevNonParamPlotMinXSizeCm();
  double minYUnit = settings->getgevNonParamPlotMinYSizeCm();

  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
  const bool bands = (singlePlot() == qelFALSE);
  for (std::size_t i = 0; i < x->size(); ++i) {
    if ((*x)[i] > xmax) xmax = (*x)[i];
    if ((*x)[i] < xmin) xmin = (*x)[i];
    clampAndCount((*y)[i], maxY, ymin, ymax);
    if (bands) {
      clampAndCount((*up)[i], maxY, ymin, ymax);
      clampAndCount((*down)[i], maxY, ymin, ymax);
    }
  }
  double xRange = usableRange(xmin, xmax);
  double yRange = usableRange(ymin, ymax);
  const Axis ax = scaledAxis(qelMax(xSize / xRange, minXUnit), xmin, xmax);
  const Axis ay = scaledAxis(qelMax(ySize / yRange, minYUnit), ymin, ymax);
  const double sx = ax.scale();
  const double sy = ay.scale();

  std::ostringstream code;
  code << "\\psset{xunit=" << shortForm(ax.unit) << "cm,yunit="
       << shortForm(ay.unit) << "cm}\n";
  code << "\\pspicture(" << shortForm(xmin * sx) << "," << shortForm(ymin * sy)
       << ")(" << shortForm(xmax * sx) << "," << shortForm(ymax * sy) << ")\n";
  code << "\\psaxes[Dx=" << shortForm(tickStep(xRange) * sx)
       << ",Dy=" << shortForm(tickStep(yRange) * sy) << labelFactor("x", ax)
       << labelFactor("y", ay) << "]{<->}(0,0)(" << plainForm(xmin * sx) << ","
       << plainForm(ymin * sy) << ")(" << plainForm(xmax * sx) << ","
       << plainForm(ymax * sy) << ")\n";
  writeList(code, "maindata", "plotstyle=line", *x, *y, sx, sy);
  if (bands) {
    writeList(code, "updata", "plotstyle=line,linestyle=dashed", *x, *up, sx,
              sy);
    writeList(code, "downdata", "plotstyle=line,linestyle=dashed", *x, *down,
              sx, sy);
  }
  code << "\\endpspicture\n";
  return code.str();
}
