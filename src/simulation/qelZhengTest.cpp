// The Zheng statistic of one Zheng-Fosgerau test and one alternative.

#include "qelZhengTest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelGaussianPairSum.h"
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
  const std::size_t n = variable->size();
  const qelReal* x = variable->data();
  const qelReal* e = residuals->data();
  const qelReal nan = std::numeric_limits<qelReal>::quiet_NaN();
  // Fewer than two rows leave both sums at 0; a bandwidth of 0 or NaN gives
  // every kernel 0 or NaN: the quotient is NaN, as the pairs would give it.
  if (n < 2 || bandwidth == 0.0 || std::isnan(bandwidth)) return nan;
  bool infinite = false;
  for (std::size_t i = 0; i < n; ++i) {
    // A NaN row makes a NaN of each of its pairs, and of both sums.
    if (std::isnan(x[i]) || std::isnan(e[i])) return nan;
    if (std::isinf(x[i]) || std::isinf(e[i])) infinite = true;
  }
  if (infinite) return pairwiseValue();

  // The kernel is even, so the rows may be taken in the order of the
  // variable, each in units of the bandwidth.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  const double h = std::fabs(bandwidth);
  std::vector<double> points(n), doubledPoints(n), weights(n), squares(n);
  for (std::size_t k = 0; k < n; ++k) {
    points[k] = x[order[k]] / h;
    // A bandwidth so small that a value in its units overflows.
    if (std::isinf(points[k])) return pairwiseValue();
    // K(u)^2 is exp(-(sqrt(2) u)^2 / 2) / (2 pi).
    doubledPoints[k] = std::sqrt(2.0) * points[k];
    weights[k] = e[order[k]];
    squares[k] = weights[k] * weights[k];
  }
  // The statistic is sum / sqrt(2 variance) for the two pair sums below,
  // the kernel's constants cancelling. The pairs of rows more than a dozen
  // bandwidths apart are left out where their bound lies below 2^-56 of
  // the parts they would join, beyond the rounding of the pairs' own sums.
  const double tolerance = std::ldexp(1.0, -56);
  const qelGaussianPairSum squared(doubledPoints);
  double variance = squared.near(squares);
  if (squared.farBound(squares) > tolerance * variance) {
    variance += squared.far(squares);
  }
  const qelGaussianPairSum plain(points);
  double sum = plain.near(weights);
  if (plain.farBound(weights) > tolerance * std::sqrt(2.0 * variance)) {
    sum += plain.far(weights);
  }
  return sum / std::sqrt(2.0 * variance);
}

qelReal qelZhengTest::pairwiseValue() const {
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
