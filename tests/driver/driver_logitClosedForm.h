#ifndef KESTRUM_DRIVER_LOGIT_CLOSED_FORM_H
#define KESTRUM_DRIVER_LOGIT_CLOSED_FORM_H

// The multinomial logit of examples/logit.dat in closed form, for the
// driver tests that check a run's standard errors against matrices they
// compute themselves: the rows of the sample, the gradient and Hessian of
// minus the log-likelihood at a run's estimates, and the inverses.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelModelSpec.h"

namespace logitform {

typedef std::vector<std::vector<double> > Dense;
typedef std::map<std::string, double> ByName;

// One row of logit.dat: its ID, the choice (1 car, 2 bus, 3 train), times
// and costs of the three alternatives.
struct Row {
  double id;
  int choice;
  double time[3];
  double cost[3];
};

inline std::vector<Row> logitRows() {
  std::istringstream in(drivertest::example("logit.dat"));
  std::string header;
  std::getline(in, header);
  std::vector<Row> rows;
  Row r;
  while (in >> r.id >> r.choice >> r.time[0] >> r.time[1] >> r.time[2] >>
         r.cost[0] >> r.cost[1] >> r.cost[2]) {
    rows.push_back(r);
  }
  return rows;
}

// The log-likelihood of the logit of `rows` (examples/logit.dat's) at
// ASC_BUS, ASC_TRAIN, B_COST, B_TIME, in closed form.
inline double logLikelihood(const std::vector<Row>& rows,
                            const std::vector<double>& b) {
  double sum = 0.0;
  for (const Row& r : rows) {
    double v[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = b[3] * r.time[j] + b[2] * r.cost[j] + (j == 1 ? b[0] : 0.0) +
             (j == 2 ? b[1] : 0.0);
    }
    sum += v[r.choice - 1] -
           std::log(std::exp(v[0]) + std::exp(v[1]) + std::exp(v[2]));
  }
  return sum;
}

// The multipliers of the coefficients in the utility of alternative j
// (0 car, 1 bus, 2 train) for the row; `costUnit` divides the costs.
inline ByName features(const Row& r, int j, double costUnit) {
  ByName x = {{"B_TIME", r.time[j]}, {"B_COST", r.cost[j] / costUnit}};
  if (j == 1) x["ASC_BUS"] = 1.0;
  if (j == 2) x["ASC_TRAIN"] = 1.0;
  return x;
}

// Inverse by Gauss-Jordan elimination with partial pivoting.
inline Dense inverse(Dense a) {
  const size_t n = a.size();
  Dense inv(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

// Orthonormal basis (columns) of the vectors orthogonal to the rows of A,
// by Gram-Schmidt on A's rows followed by the unit vectors.
inline Dense nullSpace(const Dense& A, size_t n) {
  std::vector<std::vector<double> > basis;
  auto orthonormalise = [&](std::vector<double> v) {
    for (const auto& b : basis) {
      double dot = 0.0;
      for (size_t i = 0; i < n; ++i) dot += v[i] * b[i];
      for (size_t i = 0; i < n; ++i) v[i] -= dot * b[i];
    }
    double norm = 0.0;
    for (double e : v) norm += e * e;
    norm = std::sqrt(norm);
    if (norm < 1e-8) return false;
    for (double& e : v) e /= norm;
    basis.push_back(v);
    return true;
  };
  for (const auto& a : A) orthonormalise(a);
  const size_t constraints = basis.size();
  for (size_t k = 0; k < n; ++k) {
    std::vector<double> e(n, 0.0);
    e[k] = 1.0;
    orthonormalise(e);
  }
  Dense Z(n, std::vector<double>(basis.size() - constraints));
  for (size_t c = constraints; c < basis.size(); ++c)
    for (size_t i = 0; i < n; ++i) Z[i][c - constraints] = basis[c][i];
  return Z;
}

// Z (Z' L Z)^-1 Z'.
inline Dense restrictedInverse(const Dense& L, const Dense& Z) {
  const size_t n = L.size(), k = Z[0].size();
  Dense reduced(k, std::vector<double>(k, 0.0));
  for (size_t a = 0; a < k; ++a)
    for (size_t b = 0; b < k; ++b)
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) reduced[a][b] += Z[i][a] * L[i][j] * Z[j][b];
  const Dense r = inverse(reduced);
  Dense V(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t a = 0; a < k; ++a)
        for (size_t b = 0; b < k; ++b) V[i][j] += Z[i][a] * r[a][b] * Z[j][b];
  return V;
}

// The estimated coefficients of the run in their estimation order.
struct Estimates {
  std::vector<std::string> names;
  std::vector<double> values;
  size_t at(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    ADD_FAILURE() << name;
    return 0;
  }
};

inline Estimates runEstimates(const std::vector<std::string>& names) {
  qelError* e = NULL;
  const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(e);
  EXPECT_EQ(nullptr, e);
  Estimates est;
  est.names.resize(x.size());
  est.values.assign(x.begin(), x.end());
  for (const std::string& n : names) {
    qelBoolean found = qelFALSE;
    const unsigned long i = qelModelSpec::the()->getIndexFromName(n, &found);
    if (found && i < x.size()) est.names[i] = n;
  }
  return est;
}

// One observation of a multinomial logit with linear utilities: the
// multipliers of the coefficients in the utility of each alternative, and
// the index of the chosen one.
struct Observation {
  std::vector<ByName> alternatives;
  size_t chosen;
};

// Gradient and Hessian of minus the log-likelihood at the estimates.
inline void mnlDerivatives(const std::vector<Observation>& sample,
                    const Estimates& est, std::vector<double>* g, Dense* H) {
  const size_t n = est.names.size();
  g->assign(n, 0.0);
  H->assign(n, std::vector<double>(n, 0.0));
  for (const Observation& o : sample) {
    const size_t J = o.alternatives.size();
    std::vector<std::vector<double> > x(J, std::vector<double>(n, 0.0));
    std::vector<double> v(J, 0.0), p(J);
    double top = -1e300;
    for (size_t j = 0; j < J; ++j) {
      for (const auto& f : o.alternatives[j]) x[j][est.at(f.first)] = f.second;
      for (size_t k = 0; k < n; ++k) v[j] += est.values[k] * x[j][k];
      top = std::max(top, v[j]);
    }
    double sum = 0.0;
    for (size_t j = 0; j < J; ++j) sum += (p[j] = std::exp(v[j] - top));
    std::vector<double> mean(n, 0.0);
    for (size_t j = 0; j < J; ++j) {
      p[j] /= sum;
      for (size_t k = 0; k < n; ++k) mean[k] += p[j] * x[j][k];
    }
    for (size_t k = 0; k < n; ++k) (*g)[k] -= x[o.chosen][k] - mean[k];
    for (size_t j = 0; j < J; ++j)
      for (size_t k = 0; k < n; ++k)
        for (size_t l = 0; l < n; ++l)
          (*H)[k][l] += p[j] * (x[j][k] - mean[k]) * (x[j][l] - mean[l]);
  }
}

inline void logitDerivatives(const std::vector<Row>& rows, const Estimates& est,
                      double costUnit, std::vector<double>* g, Dense* H) {
  std::vector<Observation> sample;
  for (const Row& r : rows) {
    Observation o;
    for (int j = 0; j < 3; ++j) o.alternatives.push_back(features(r, j, costUnit));
    o.chosen = r.choice - 1;
    sample.push_back(o);
  }
  mnlDerivatives(sample, est, g, H);
}

}  // namespace logitform

#endif
