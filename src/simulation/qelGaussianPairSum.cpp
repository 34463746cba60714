// Sums of the normal kernel over every pair of distinct points, box by
// box: the Zheng statistic's sums at a cost about linear in the rows.

#include "qelGaussianPairSum.h"

#include <cmath>

namespace {

// 1 / k! for the terms of the series.
struct InverseFactorials {
  double value[qelGaussianPairSum::seriesTerms];
  InverseFactorials() {
    value[0] = 1.0;
    for (int k = 1; k < qelGaussianPairSum::seriesTerms; ++k) {
      value[k] = value[k - 1] / k;
    }
  }
};

const InverseFactorials inverseFactorials;

// Boxes of more points than this against as many are summed through the
// series: a kernel costs about as much as the series' terms of two points.
bool fewPairs(std::size_t a, std::size_t b) { return a * b <= 2 * (a + b); }

}  // namespace

qelGaussianPairSum::qelGaussianPairSum(const std::vector<double>& sorted)
    : points(sorted), offsets(sorted.size(), 0.0) {
  if (points.empty()) return;
  const double origin = points.front();
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The box index is kept as a double: the points' spread may exceed a
    // long, and beyond 2^53 every double is an index of its own.
    const double relative = points[i] - origin;
    const double index = std::floor(relative);
    if (boxes.empty() || boxes.back().index != index) {
      if (!boxes.empty()) boxes.back().end = i;
      boxes.push_back(Box{index, i, i});
    }
    offsets[i] = relative - (index + 0.5);
  }
  boxes.back().end = points.size();
}

double qelGaussianPairSum::sum(const std::vector<double>& w) const {
  return near(w) + far(w);
}

double qelGaussianPairSum::near(const std::vector<double>& w) const {
  double total = 0.0;
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    const Box& A = boxes[a];
    const std::size_t nA = A.end - A.first;
    if (fewPairs(nA, nA)) {
      total += direct(A, A, true, w);
    } else {
      double diagonal = 0.0;
      for (std::size_t i = A.first; i < A.end; ++i) diagonal += w[i] * w[i];
      total += expanded(A, A, 0.0, w) - diagonal;
    }
    total += pairsApart(a, 1.0, nearReach, w);
  }
  return total;
}

double qelGaussianPairSum::far(const std::vector<double>& w) const {
  double total = 0.0;
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    total += pairsApart(a, nearReach + 1.0, reach, w);
  }
  return total;
}

double qelGaussianPairSum::farBound(const std::vector<double>& w) const {
  // Two points of boxes d apart are at least d - 1 apart.
  std::vector<double> weights(boxes.size(), 0.0);
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    for (std::size_t i = boxes[a].first; i < boxes[a].end; ++i) {
      weights[a] += std::fabs(w[i]);
    }
  }
  double bound = 0.0;
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    for (std::size_t b = a + 1; b < boxes.size(); ++b) {
      const double d = boxes[b].index - boxes[a].index;
      if (d > reach) break;
      if (d <= nearReach) continue;
      bound += 2.0 * weights[a] * weights[b] * std::exp(-0.5 * (d - 1) * (d - 1));
    }
  }
  return bound;
}

double qelGaussianPairSum::pairsApart(std::size_t a, double closest,
                                      double farthest,
                                      const std::vector<double>& w) const {
  const Box& A = boxes[a];
  const std::size_t nA = A.end - A.first;
  double total = 0.0;
  for (std::size_t b = a + 1; b < boxes.size(); ++b) {
    const Box& B = boxes[b];
    const double d = B.index - A.index;
    if (d > farthest) break;
    if (d < closest) continue;
    const std::size_t nB = B.end - B.first;
    // Each pair of two boxes counts twice, as (i, j) and as (j, i).
    total += 2.0 * (fewPairs(nA, nB) ? direct(A, B, false, w)
                                     : expanded(A, B, d, w));
  }
  return total;
}

double qelGaussianPairSum::direct(const Box& a, const Box& b, bool same,
                                  const std::vector<double>& w) const {
  double total = 0.0;
  for (std::size_t i = a.first; i < a.end; ++i) {
    double row = 0.0;
    for (std::size_t j = same ? i + 1 : b.first; j < b.end; ++j) {
      const double u = points[i] - points[j];
      row += w[j] * std::exp(-0.5 * u * u);
    }
    total += w[i] * row;
  }
  return same ? 2.0 * total : total;
}

double qelGaussianPairSum::expanded(const Box& a, const Box& b,
                                    double distance,
                                    const std::vector<double>& w) const {
  // Moments of the sources, sum of w_j exp(-d beta - beta^2 / 2) beta^k,
  // and of the targets, sum of w_i exp(-(d - alpha)^2 / 2) alpha^k.
  double sources[seriesTerms];
  double targets[seriesTerms];
  addMoments(b.first, b.end, w, sources, [distance](double beta) {
    return -beta * (distance + 0.5 * beta);
  });
  addMoments(a.first, a.end, w, targets, [distance](double alpha) {
    const double gap = distance - alpha;
    return -0.5 * gap * gap;
  });
  double total = 0.0;
  for (int k = seriesTerms - 1; k >= 0; --k) {
    total += inverseFactorials.value[k] * targets[k] * sources[k];
  }
  return total;
}

template <class Exponent>
void qelGaussianPairSum::addMoments(std::size_t first, std::size_t end,
                                    const std::vector<double>& w,
                                    double* moments,
                                    Exponent exponent) const {
  // Summed in locals, which the unrolled loops keep in registers.
  double sums[seriesTerms] = {0.0};
  // Four points at a time: the powers of one point are a chain of
  // products, and four chains run side by side.
  std::size_t i = first;
  for (; i + 4 <= end; i += 4) {
    double term[4], offset[4];
    for (int m = 0; m < 4; ++m) {
      offset[m] = offsets[i + m];
      term[m] = w[i + m] * std::exp(exponent(offset[m]));
    }
#pragma GCC unroll 16
    for (int k = 0; k < seriesTerms; ++k) {
      sums[k] += (term[0] + term[1]) + (term[2] + term[3]);
      for (int m = 0; m < 4; ++m) term[m] *= offset[m];
    }
  }
  for (; i < end; ++i) {
    const double offset = offsets[i];
    double term = w[i] * std::exp(exponent(offset));
#pragma GCC unroll 16
    for (int k = 0; k < seriesTerms; ++k) {
      sums[k] += term;
      term *= offset;
    }
  }
  for (int k = 0; k < seriesTerms; ++k) moments[k] = sums[k];
}
