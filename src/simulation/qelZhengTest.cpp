// The Zheng statistic of one Zheng-Fosgerau test and one alternative.

#include "qelZhengTest.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelNormal.h"

qelZhengTest::qelZhengTest(qelVariables* variable, qelVariables* residuals,
                           qelReal bandwidth, qelError*& err)
    : variable(variable), residuals(residuals), bandwidth(bandwidth) {
  if (variable == NULL || residuals == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  if (variable->size() != residuals->size()) {
    std::ostringstream str;
    str << "Incompatible sizes: " << variable->size() << " variables and "
        << residuals->size() << " residuals";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

qelReal qelZhengTest::compute(qelError*& /*err*/) {
  qelNormalPdf kernel;
  const qelReal* x = variable->data();
  const qelReal* e = residuals->data();
  const std::size_t n = variable->size();
  double sum = 0.0;
  double variance = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      double k = kernel((x[i] - x[j]) / bandwidth);
      double product = e[i] * e[j];
      sum += k * product;
      variance += 2.0 * k * k * product * product;
    }
  }
  return sum / std::sqrt(variance);
}
