#ifndef plainPanelMixedLogit_h
#define plainPanelMixedLogit_h

// A synthetic panel mixed logit and the plain computation of its simulated
// log-likelihood, shared by the benchmarks that compare Kestrum with plain
// C++ on that model.
//
// Each individual makes `choices` choices among J = 4 alternatives,
// described by K = 6 attributes each; alternative 4 is unavailable in a
// fifth of the choices. The utility of alternative j is
//   V_j = sum_k (B_k + S_k xi_k) X_jk,
// with xi_k one standard normal draw per individual (panel coefficients).
// The parameters are ordered B_1..B_6, S_1..S_6.
//
// The plain pass takes the draws as a flat array [individual][draw][k] and
// computes, in the product domain (twelve choices never underflow), minus
// the simulated log-likelihood, its gradient and the BHHH matrix (the sum
// of the outer products of the individuals' gradients, upper triangle).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace plainpanel {

constexpr int J = 4;  // alternatives
constexpr int K = 6;  // normal panel coefficients
constexpr int P = 2 * K;  // parameters: the means, then the spreads

struct Choice {
  double x[J][K];
  bool available[J];
  int chosen;  // 0 to J-1, always available
};

struct Individual {
  std::vector<Choice> choices;
};

using Sample = std::vector<Individual>;

// The coefficients the choices are drawn from.
inline const double* trueMeans() {
  static const double m[K] = {-1.0, 0.5, -0.3, 0.8, -0.6, 0.4};
  return m;
}
inline const double* trueSpreads() {
  static const double s[K] = {0.5, 0.3, 0.4, 0.2, 0.6, 0.3};
  return s;
}

// Individuals whose coefficients are drawn once each from the true
// distribution, making `choices` logit choices with them.
inline Sample generate(unsigned long individuals, unsigned long choices,
                       unsigned long seed) {
  std::mt19937_64 engine(seed);
  auto uniform = [&engine]() {
    return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0;
  };
  std::normal_distribution<double> normal(0.0, 1.0);
  Sample out(individuals);
  for (Individual& ind : out) {
    double b[K];
    for (int k = 0; k < K; ++k) {
      b[k] = trueMeans()[k] + trueSpreads()[k] * normal(engine);
    }
    ind.choices.resize(choices);
    for (Choice& c : ind.choices) {
      double e[J], sum = 0.0;
      for (int j = 0; j < J; ++j) {
        c.available[j] = (j != J - 1) || uniform() >= 0.2;
        double v = 0.0;
        for (int k = 0; k < K; ++k) {
          c.x[j][k] = 2.0 * uniform();
          v += b[k] * c.x[j][k];
        }
        e[j] = c.available[j] ? std::exp(v) : 0.0;
        sum += e[j];
      }
      double u = uniform() * sum;
      c.chosen = 0;
      for (int j = 0; j < J; ++j) {
        if (!c.available[j]) continue;
        c.chosen = j;
        u -= e[j];
        if (u <= 0.0) break;
      }
    }
  }
  return out;
}

inline std::string attributeName(int j, int k) {
  return "X" + std::to_string(j + 1) + "_" + std::to_string(k + 1);
}

// The data file: ID CHOICE AV1..AV4 X1_1..X4_6, numbers written with 17
// significant digits so that Kestrum reads the values the plain pass uses.
inline void writeData(const Sample& sample, const std::string& file) {
  std::ofstream out(file);
  out << "ID CHOICE";
  for (int j = 0; j < J; ++j) out << " AV" << j + 1;
  for (int j = 0; j < J; ++j) {
    for (int k = 0; k < K; ++k) out << " " << attributeName(j, k);
  }
  out << "\n";
  char cell[32];
  for (std::size_t i = 0; i < sample.size(); ++i) {
    for (const Choice& c : sample[i].choices) {
      std::string line =
          std::to_string(i + 1) + " " + std::to_string(c.chosen + 1);
      for (int j = 0; j < J; ++j) line += c.available[j] ? " 1" : " 0";
      for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) {
          std::snprintf(cell, sizeof(cell), " %.17g", c.x[j][k]);
          line += cell;
        }
      }
      out << line << "\n";
    }
  }
}

inline std::string meanName(int k) { return "B" + std::to_string(k + 1); }
inline std::string spreadName(int k) { return "S" + std::to_string(k + 1); }

// The Kestrum model of the sample, starting at `start` (means, then
// spreads), with `draws` draws of each panel coefficient.
inline std::string modelText(const double* start, unsigned long draws) {
  std::ostringstream m;
  m.precision(17);
  m << "[Choice]\nCHOICE\n\n[Beta]\n";
  for (int k = 0; k < K; ++k) {
    m << meanName(k) << " " << start[k] << " -10 10 0\n";
  }
  for (int k = 0; k < K; ++k) {
    m << spreadName(k) << " " << start[K + k] << " -10 10 0\n";
  }
  m << "\n[Utilities]\n";
  for (int j = 0; j < J; ++j) {
    m << j + 1 << " A" << j + 1 << " AV" << j + 1 << " ";
    for (int k = 0; k < K; ++k) {
      if (k > 0) m << " + ";
      m << meanName(k) << " [ " << spreadName(k) << " ] * "
        << attributeName(j, k);
    }
    m << "\n";
  }
  m << "\n[PanelData]\nID\n";
  for (int k = 0; k < K; ++k) m << meanName(k) << "_" << spreadName(k) << "\n";
  m << "\n[Draws]\n" << draws << "\n\n[Model]\n$MNL\n";
  return m.str();
}

// Minus the simulated log-likelihood at `theta` (means, then spreads), its
// gradient into `grad` (P values) and, when `bhhh` is not null, the upper
// triangle of the BHHH matrix into bhhh[p * P + q], q >= p. `draws` holds
// R draws of the K coefficients for each individual.
inline double valueAndGradient(const Sample& sample,
                               const std::vector<double>& draws,
                               unsigned long R, const double* theta,
                               double* grad, double* bhhh) {
  std::fill(grad, grad + P, 0.0);
  if (bhhh != nullptr) std::fill(bhhh, bhhh + P * P, 0.0);
  const double* mean = theta;
  const double* spread = theta + K;
  double total = 0.0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const Individual& ind = sample[i];
    double sumP = 0.0;
    double sumG[P] = {};
    for (unsigned long r = 0; r < R; ++r) {
      const double* xi = &draws[(i * R + r) * K];
      double b[K];
      for (int k = 0; k < K; ++k) b[k] = mean[k] + spread[k] * xi[k];
      // The probability of the individual's choices at this draw, and the
      // derivatives of its logarithm with respect to the coefficients.
      double prob = 1.0;
      double g[K] = {};
      for (const Choice& c : ind.choices) {
        double v[J], e[J];
        double vmax = -HUGE_VAL;
        for (int j = 0; j < J; ++j) {
          if (!c.available[j]) continue;
          double s = 0.0;
          for (int k = 0; k < K; ++k) s += b[k] * c.x[j][k];
          v[j] = s;
          vmax = std::max(vmax, s);
        }
        double sum = 0.0;
        for (int j = 0; j < J; ++j) {
          e[j] = c.available[j] ? std::exp(v[j] - vmax) : 0.0;
          sum += e[j];
        }
        const double inverse = 1.0 / sum;
        prob *= e[c.chosen] * inverse;
        for (int k = 0; k < K; ++k) {
          double expected = 0.0;
          for (int j = 0; j < J; ++j) expected += e[j] * c.x[j][k];
          g[k] += c.x[c.chosen][k] - expected * inverse;
        }
      }
      sumP += prob;
      for (int k = 0; k < K; ++k) {
        sumG[k] += prob * g[k];
        sumG[K + k] += prob * g[k] * xi[k];
      }
    }
    total += std::log(sumP / static_cast<double>(R));
    double item[P];
    for (int p = 0; p < P; ++p) item[p] = -sumG[p] / sumP;
    for (int p = 0; p < P; ++p) {
      grad[p] += item[p];
      if (bhhh == nullptr) continue;
      for (int q = p; q < P; ++q) bhhh[p * P + q] += item[p] * item[q];
    }
  }
  return -total;
}

}  // namespace plainpanel

#endif
