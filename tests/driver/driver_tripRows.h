#ifndef KESTRUM_DRIVER_TRIP_ROWS_H
#define KESTRUM_DRIVER_TRIP_ROWS_H

// The rows of the project's examples/crossnested.dat, mnl.dat and
// latentclass.dat, and the log-likelihood of the latent-class logit of
// examples/latentclass.mod's utilities, for the driver tests that check a
// run's points against an evaluation apart from the program.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "dataTable.h"

namespace triprows {

using Values = std::map<std::string, double>;

// One row of examples/crossnested.dat, mnl.dat or latentclass.dat: the
// choice (1 Train, 2 SM, 3 Car), and each alternative's availability,
// time and cost.
struct TripRow {
  int choice = 1;
  double available[3] = {1.0, 1.0, 1.0};
  double time[3] = {0.0, 0.0, 0.0};
  double cost[3] = {0.0, 0.0, 0.0};
};

inline std::vector<TripRow> tripRows(const std::string& data) {
  const kestrumtest::DataTable t = kestrumtest::DataTable::parsed(data);
  const char* const alt[3] = {"TRAIN", "SM", "CAR"};
  std::vector<TripRow> rows;
  for (const std::vector<double>& row : t.rows) {
    TripRow r;
    r.choice = static_cast<int>(row[t.column("CHOICE")]);
    for (int j = 0; j < 3; ++j) {
      r.available[j] = row[t.column(std::string(alt[j]) + "_AV")];
      r.time[j] = row[t.column(std::string(alt[j]) + "_TT")];
      r.cost[j] = row[t.column(std::string(alt[j]) + "_CO")];
    }
    rows.push_back(r);
  }
  return rows;
}

// The utility of alternative j (0 Train, 1 SM, 2 Car) at `b`, the time
// coefficient `time`.
inline double tripUtility(const TripRow& r, const Values& b, int j,
                          double time) {
  const double asc =
      j == 0 ? b.at("ASC_TRAIN") : j == 2 ? b.at("ASC_CAR") : 0.0;
  return asc + time * r.time[j] + b.at("B_COST") * r.cost[j];
}

// The log-likelihood at `b` of the latent-class logit of
// examples/latentclass.mod's utilities whose time coefficient has `count`
// classes: each row's probability the mixture over the classes (time
// coefficient B_TIME_k, probability Wk) of the logit of its choice among
// the available alternatives.
inline double classesLogLikelihood(const std::vector<TripRow>& rows,
                                   const Values& b, int count) {
  double ll = 0.0;
  for (const TripRow& r : rows) {
    double p = 0.0;
    for (int k = 1; k <= count; ++k) {
      const double time = b.at("B_TIME_" + std::to_string(k));
      double v[3], top = -1e300;
      for (int j = 0; j < 3; ++j) {
        v[j] = tripUtility(r, b, j, time);
        if (r.available[j] != 0.0) top = std::max(top, v[j]);
      }
      double sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        if (r.available[j] != 0.0) sum += std::exp(v[j] - top);
      }
      p += b.at("W" + std::to_string(k)) *
           std::exp(v[r.choice - 1] - top) / sum;
    }
    ll += std::log(p);
  }
  return ll;
}

}  // namespace triprows

#endif
