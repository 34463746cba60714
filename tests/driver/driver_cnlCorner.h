#ifndef KESTRUM_DRIVER_CNL_CORNER_H
#define KESTRUM_DRIVER_CNL_CORNER_H

// The log-likelihood of tests/data/flat/cnl-corner.mod in closed form, for
// the driver tests that check a run's points on its data and on the rows
// of alphas-tied-held.dat against an evaluation apart from the program.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "dataTable.h"

namespace cnlcorner {

using Values = std::map<std::string, double>;

// The log-likelihood of the model at `b` (by name; ASC_1 = 0, N2_A2 = 0.5
// and the alphas of 1 fixed), every alternative available, mu = 1:
// G = A_1^(1/N1) + A_2^(1/N2), A_m = sum_i (alpha_mi y_i)^mu_m, and
// P_i = sum_m (alpha_mi y_i)^mu_m A_m^(1/mu_m - 1) / G.
inline double logLikelihood(const kestrumtest::DataTable& t, const Values& b) {
  const double asc[4] = {0.0, b.at("ASC_2"), b.at("ASC_3"), b.at("ASC_4")};
  const double alpha1[4] = {1.0, b.at("N1_A2"), 0.0, 0.0};
  const double alpha2[4] = {0.0, 0.5, 1.0, 1.0};
  const double mu1 = b.at("N1"), mu2 = b.at("N2");
  unsigned long time[4], cost[4];
  for (int j = 0; j < 4; ++j) {
    const std::string n = std::to_string(j + 1);
    time[j] = t.column("TIME_" + n);
    cost[j] = t.column("COST_" + n);
  }
  const unsigned long choice = t.column("CHOICE");
  double total = 0.0;
  for (const std::vector<double>& row : t.rows) {
    double y[4], a1 = 0.0, a2 = 0.0;
    for (int j = 0; j < 4; ++j) {
      y[j] = std::exp(asc[j] + b.at("B_TIME") * row[time[j]] +
                      b.at("B_COST") * row[cost[j]]);
      if (alpha1[j] > 0.0) a1 += std::pow(alpha1[j] * y[j], mu1);
      if (alpha2[j] > 0.0) a2 += std::pow(alpha2[j] * y[j], mu2);
    }
    const int c = static_cast<int>(row[choice]) - 1;
    double chosen = 0.0;
    if (alpha1[c] > 0.0) {
      chosen += std::pow(alpha1[c] * y[c], mu1) * std::pow(a1, 1.0 / mu1 - 1.0);
    }
    if (alpha2[c] > 0.0) {
      chosen += std::pow(alpha2[c] * y[c], mu2) * std::pow(a2, 1.0 / mu2 - 1.0);
    }
    total += std::log(chosen / (std::pow(a1, 1.0 / mu1) + std::pow(a2, 1.0 / mu2)));
  }
  return total;
}

}  // namespace cnlcorner

#endif
