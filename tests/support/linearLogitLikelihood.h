#ifndef KESTRUM_TEST_LINEAR_LOGIT_LIKELIHOOD_H
#define KESTRUM_TEST_LINEAR_LOGIT_LIKELIHOOD_H

// The log-likelihood of a multinomial logit with linear utilities and its
// gradient, in closed form and in long double, for the tests that check a
// run's maximum against the data as written; and the choice of a row of
// three alternatives drawn from its utilities.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kestrumtest {

// One row: the multipliers of the coefficients in the utility of each
// available alternative, and the index of the chosen one among them.
struct LinearLogitRow {
  std::vector<std::vector<long double> > z;
  int chosen;
};

// The log-likelihood at b (one coefficient per multiplier) and, in
// `gradient`, its derivatives.
inline double linearLogitLogLikelihood(const std::vector<LinearLogitRow>& rows,
                                       const double* b, double* gradient) {
  const std::size_t n = rows.empty() ? 0 : rows.front().z.front().size();
  long double sum = 0.0L;
  std::vector<long double> g(n, 0.0L);
  for (const LinearLogitRow& row : rows) {
    const std::size_t J = row.z.size();
    std::vector<long double> v(J, 0.0L);
    for (std::size_t j = 0; j < J; ++j) {
      for (std::size_t p = 0; p < n; ++p) v[j] += b[p] * row.z[j][p];
    }
    const long double top = *std::max_element(v.begin(), v.end());
    long double total = 0.0L;
    for (std::size_t j = 0; j < J; ++j) total += std::exp(v[j] - top);
    sum += v[row.chosen] - top - std::log(total);
    for (std::size_t j = 0; j < J; ++j) {
      const long double p = std::exp(v[j] - top) / total;
      const int chosen = static_cast<int>(j) == row.chosen;
      for (std::size_t q = 0; q < n; ++q) {
        g[q] += (chosen - p) * row.z[j][q];
      }
    }
  }
  for (std::size_t q = 0; q < n; ++q) gradient[q] = static_cast<double>(g[q]);
  return static_cast<double>(sum);
}

// The alternative (from 0) of the largest of the utilities u of three
// alternatives, the third only where it is available; the first on a tie.
inline int chosenOfThree(const std::vector<double>& u, bool third) {
  int chosen = u[1] > u[0] ? 1 : 0;
  if (third && u[2] > u[chosen]) chosen = 2;
  return chosen;
}

}  // namespace kestrumtest

#endif
