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
// computes minus the simulated log-likelihood, its gradient and the BHHH
// matrix (the sum of the outer products of the individuals' gradients,
// upper triangle), over the whole sample or over a range of individuals
// (for threads). It works in the log domain on the sample packed into
// contiguous arrays (Packed): per choice and draw, the exponentials of the
// available alternatives other than the one of largest utility only; the
// individual's log-probability at a draw as a sum of logs; the average over
// the draws as a scaled sum. The direct form (every exponential, the
// product of the probabilities) is kept as the independent computation the
// benchmarks check the pass against at their start (passesAgree).
// A plain estimator reads the data file back (readData) and makes the
// Halton draws Kestrum makes (haltonNormalDraws).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace plainpanel {

using benchcommon::unitUniform;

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
        c.available[j] = (j != J - 1) || unitUniform(engine) >= 0.2;
        double v = 0.0;
        for (int k = 0; k < K; ++k) {
          c.x[j][k] = 2.0 * unitUniform(engine);
          v += b[k] * c.x[j][k];
        }
        e[j] = c.available[j] ? std::exp(v) : 0.0;
        sum += e[j];
      }
      double u = unitUniform(engine) * sum;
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

// The starting point of the benchmarks (means, then spreads): away from
// the true values, so that the gradient is not small.
inline void startingPoint(double* theta) {
  for (int k = 0; k < K; ++k) {
    theta[k] = 0.8 * trueMeans()[k];
    theta[K + k] = 0.3;
  }
}

// Reads the data file that writeData writes, as a plain program would: the
// header names the columns, the rows follow with the stream's extraction
// operator, and consecutive rows with the same ID make one individual.
// Returns false with a message in `error` on a file it cannot use.
inline bool readData(const std::string& file, Sample& sample,
                     std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot open " + file;
    return false;
  }
  std::string line;
  if (!std::getline(in, line)) {
    error = file + ": no header line";
    return false;
  }
  const std::vector<std::string> names = benchcommon::headerNames(line);
  auto column = [&names](const std::string& n) {
    return benchcommon::columnOf(names, n);
  };
  const int idCol = column("ID");
  const int choiceCol = column("CHOICE");
  int avCol[J], xCol[J][K];
  bool complete = idCol >= 0 && choiceCol >= 0;
  for (int j = 0; j < J; ++j) {
    avCol[j] = column("AV" + std::to_string(j + 1));
    complete = complete && avCol[j] >= 0;
    for (int k = 0; k < K; ++k) {
      xCol[j][k] = column(attributeName(j, k));
      complete = complete && xCol[j][k] >= 0;
    }
  }
  if (!complete) {
    error = file + ": the header lacks a column of the model";
    return false;
  }
  sample.clear();
  std::vector<double> row(names.size());
  double lastId = 0.0;
  unsigned long rows = 0;
  while (in >> row[0]) {
    ++rows;
    for (std::size_t c = 1; c < row.size(); ++c) {
      if (!(in >> row[c])) {
        error = file + ": incomplete row " + std::to_string(rows);
        return false;
      }
    }
    Choice choice;
    for (int j = 0; j < J; ++j) {
      choice.available[j] = row[avCol[j]] != 0.0;
      for (int k = 0; k < K; ++k) choice.x[j][k] = row[xCol[j][k]];
    }
    choice.chosen = static_cast<int>(row[choiceCol]) - 1;
    if (choice.chosen < 0 || choice.chosen >= J ||
        !choice.available[choice.chosen]) {
      error = file + ": bad choice in row " + std::to_string(rows);
      return false;
    }
    if (sample.empty() || row[idCol] != lastId) sample.emplace_back();
    lastId = row[idCol];
    sample.back().choices.push_back(choice);
  }
  if (!in.eof()) {
    error = file + ": bad value after row " + std::to_string(rows);
    return false;
  }
  return true;
}

// The standard normal quantile: Acklam's rational approximation (relative
// error below 1.2e-9), refined by one Halley step on the distribution
// function, which brings it to the rounding of the double. In the upper
// half the step works on 1 - u, exact there, so that the tail keeps its
// precision.
inline double normalQuantile(double u) {
  static const double a[6] = {-3.969683028665376e+01, 2.209460984245205e+02,
                              -2.759285104469687e+02, 1.383577518672690e+02,
                              -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[5] = {-5.447609879822406e+01, 1.615858368580409e+02,
                              -1.556989798598866e+02, 6.680131188771972e+01,
                              -1.328068155288572e+01};
  static const double c[6] = {-7.784894002430293e-03, -3.223964580411365e-01,
                              -2.400758277161838e+00, -2.549732539343734e+00,
                              4.374664141464968e+00, 2.938163982698783e+00};
  static const double d[4] = {7.784695709041462e-03, 3.224671290700398e-01,
                              2.445134137142996e+00, 3.754408661907416e+00};
  const double low = 0.02425;
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q +
            c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  };
  double x;
  if (u < low) {
    x = tail(std::sqrt(-2.0 * std::log(u)));
  } else if (u > 1.0 - low) {
    x = -tail(std::sqrt(-2.0 * std::log(1.0 - u)));
  } else {
    const double q = u - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) *
        q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  // Phi(x) - u, from the lower tail below 1/2 and from the upper above.
  const double e = (u < 0.5) ? 0.5 * std::erfc(-x / std::sqrt(2.0)) - u
                             : (1.0 - u) - 0.5 * std::erfc(x / std::sqrt(2.0));
  const double sqrtTwoPi = 2.5066282746310002;
  const double step = e * sqrtTwoPi * std::exp(0.5 * x * x);
  return x - step / (1.0 + 0.5 * x * step);
}

// The radical inverse of `index` in `base`: the Halton number of that
// index.
inline double radicalInverse(unsigned long base, unsigned long index) {
  double value = 0.0;
  double factor = 1.0 / static_cast<double>(base);
  for (; index > 0; index /= base) {
    value += factor * static_cast<double>(index % base);
    factor /= static_cast<double>(base);
  }
  return value;
}

// The normal Halton draws Kestrum makes for the model of modelText with
// gevRandomDistrib = "HALTON": coefficient k has its own sequence, in the
// k-th prime (2, 3, 5, 7, 11, 13), whose indices run on from 1 across the
// individuals in the order of the file (individual i takes indices i R + 1
// to i R + R), each number turned into a normal draw by the quantile.
// Returned as the flat array [individual][draw][k] of valueAndGradient.
inline std::vector<double> haltonNormalDraws(std::size_t individuals,
                                             unsigned long R) {
  static const unsigned long prime[K] = {2, 3, 5, 7, 11, 13};
  std::vector<double> draws(individuals * R * K);
  for (std::size_t i = 0; i < individuals; ++i) {
    for (unsigned long r = 0; r < R; ++r) {
      for (int k = 0; k < K; ++k) {
        draws[(i * R + r) * K + k] =
            normalQuantile(radicalInverse(prime[k], i * R + r + 1));
      }
    }
  }
  return draws;
}

// The direct form of addIndividuals (below), the independent computation
// the log-domain pass is checked against: for each individual and draw,
// every exponential of each choice and the product of the probabilities.
inline double addIndividualsDirect(const Sample& sample,
                                   const std::vector<double>& draws,
                                   unsigned long R, const double* theta,
                                   std::size_t begin, std::size_t end,
                                   double* grad, double* bhhh) {
  const double* mean = theta;
  const double* spread = theta + K;
  double total = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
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

// The sample in contiguous arrays for the log-domain pass. For choice t,
// the available alternatives come first in x[t][.][.] (the others' rows
// stay zero), `nAvailable[t]` of them. `chosenSum[i][k]` is the sum over
// individual i's choices of the chosen alternative's attribute k, which no
// draw changes: it gives the chosen utilities' sum and their gradient.
struct Packed {
  std::vector<double> x;                  // [t][J][K]
  std::vector<unsigned char> nAvailable;  // [t]
  std::vector<std::size_t> first;         // [i]: first choice; [n]: total
  std::vector<double> chosenSum;          // [i][K]
  std::size_t individuals() const { return first.size() - 1; }
};

inline Packed pack(const Sample& sample) {
  Packed out;
  out.first.push_back(0);
  for (const Individual& ind : sample) {
    double sum[K] = {};
    for (const Choice& c : ind.choices) {
      double x[J][K] = {};
      int n = 0;
      for (int j = 0; j < J; ++j) {
        if (!c.available[j]) continue;
        for (int k = 0; k < K; ++k) x[n][k] = c.x[j][k];
        ++n;
      }
      for (int k = 0; k < K; ++k) sum[k] += c.x[c.chosen][k];
      out.nAvailable.push_back(static_cast<unsigned char>(n));
      out.x.insert(out.x.end(), &x[0][0], &x[0][0] + J * K);
    }
    out.chosenSum.insert(out.chosenSum.end(), sum, sum + K);
    out.first.push_back(out.nAvailable.size());
  }
  return out;
}

// One choice of N available alternatives (their attributes x[j][k]) at the
// coefficients b: returns Vmax + ln(1 + sum_{j != max} exp(V_j - Vmax)) and
// adds sum_j p_j x_j to `expected`. The alternative of largest utility
// swaps places with the last one, so that the exponentials are those of
// the first N - 1 places, with no test inside the loop.
template <int N>
inline double choiceTerms(const double* b, const double* x,
                          double* expected) {
  double v[N];
  const double* row[N];
  int best = 0;
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    row[j] = x + j * K;
    double s = 0.0;
#pragma GCC unroll 6
    for (int k = 0; k < K; ++k) s += b[k] * row[j][k];
    v[j] = s;
    best = (s > v[best]) ? j : best;
  }
  const double vmax = v[best];
  v[best] = v[N - 1];
  row[best] = row[N - 1];
  double sum = 1.0;
  double acc[K];
  const double* largest = x + best * K;
  for (int k = 0; k < K; ++k) acc[k] = largest[k];
#pragma GCC unroll 4
  for (int j = 0; j < N - 1; ++j) {
    const double e = std::exp(v[j] - vmax);
    sum += e;
#pragma GCC unroll 6
    for (int k = 0; k < K; ++k) acc[k] += e * row[j][k];
  }
  const double inverse = 1.0 / sum;
  for (int k = 0; k < K; ++k) expected[k] += inverse * acc[k];
  return vmax + std::log(sum);
}

// Adds, for the individuals begin to end - 1, their terms of minus the
// simulated log-likelihood at `theta` (means, then spreads) and of its
// gradient to grad (P values) and, when `bhhh` is not null, of the upper
// triangle of the BHHH matrix to bhhh[p * P + q], q >= p; returns their
// minus log-likelihood. `draws` holds R draws of the K coefficients for
// each individual. A run over parts of the sample sums the parts.
//
// At draw r, with b = mean + spread xi_r, the log-probability of the
// individual's choices is
//   ln P_r = b'X_c - sum_t (Vmax_t + ln(1 + sum_{j != max} exp(V_tj - Vmax_t)))
// (X_c the sum of the chosen attributes) and its gradient in b is
//   g_r = X_c - sum_t sum_j p_tj x_tj.
// The simulated likelihood (1/R) sum_r P_r is summed as
// exp(M) sum_r exp(ln P_r - M), M the largest ln P_r so far (the sums are
// rescaled when it grows), so that no product underflows however long the
// panel; the gradient's sums share the scale.
inline double addIndividuals(const Packed& sample,
                             const std::vector<double>& draws,
                             unsigned long R, const double* theta,
                             std::size_t begin, std::size_t end, double* grad,
                             double* bhhh) {
  const double* mean = theta;
  const double* spread = theta + K;
  const double* xAll = sample.x.data();
  const unsigned char* nAvailable = sample.nAvailable.data();
  double total = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::size_t t0 = sample.first[i], t1 = sample.first[i + 1];
    const double* xc = &sample.chosenSum[i * K];
    const double* xi = &draws[i * R * K];
    double top = -HUGE_VAL;  // M
    double sumW = 0.0;
    double sumG[P] = {};
    for (unsigned long r = 0; r < R; ++r, xi += K) {
      double b[K];
      for (int k = 0; k < K; ++k) b[k] = mean[k] + spread[k] * xi[k];
      double logP = 0.0;
      double expected[K] = {};
      for (std::size_t t = t0; t < t1; ++t) {
        const double* x = xAll + t * (J * K);
        // Four or three available alternatives: both lengths unrolled.
        logP -= (nAvailable[t] == J)
                    ? choiceTerms<J>(b, x, expected)
                    : choiceTerms<J - 1>(b, x, expected);
      }
      for (int k = 0; k < K; ++k) logP += b[k] * xc[k];
      if (logP > top) {
        // A new largest term: the sums so far are rescaled to it.
        const double f = std::exp(top - logP);
        sumW *= f;
        for (int p = 0; p < P; ++p) sumG[p] *= f;
        top = logP;
      }
      const double w = std::exp(logP - top);
      sumW += w;
      for (int k = 0; k < K; ++k) {
        const double wg = w * (xc[k] - expected[k]);
        sumG[k] += wg;
        sumG[K + k] += wg * xi[k];
      }
    }
    total += top + std::log(sumW / static_cast<double>(R));
    double item[P];
    const double scale = -1.0 / sumW;
    for (int p = 0; p < P; ++p) item[p] = scale * sumG[p];
    for (int p = 0; p < P; ++p) {
      grad[p] += item[p];
      if (bhhh == nullptr) continue;
      for (int q = p; q < P; ++q) bhhh[p * P + q] += item[p] * item[q];
    }
  }
  return -total;
}

// Minus the simulated log-likelihood of the whole sample at `theta`, its
// gradient into `grad` and, when `bhhh` is not null, the upper triangle of
// the BHHH matrix into `bhhh`: by the log-domain pass on the packed sample,
// or in the direct form on the sample itself.
inline double valueAndGradient(const Packed& sample,
                               const std::vector<double>& draws,
                               unsigned long R, const double* theta,
                               double* grad, double* bhhh) {
  std::fill(grad, grad + P, 0.0);
  if (bhhh != nullptr) std::fill(bhhh, bhhh + P * P, 0.0);
  return addIndividuals(sample, draws, R, theta, 0, sample.individuals(),
                        grad, bhhh);
}

inline double valueAndGradientDirect(const Sample& sample,
                                     const std::vector<double>& draws,
                                     unsigned long R, const double* theta,
                                     double* grad, double* bhhh) {
  std::fill(grad, grad + P, 0.0);
  if (bhhh != nullptr) std::fill(bhhh, bhhh + P * P, 0.0);
  return addIndividualsDirect(sample, draws, R, theta, 0, sample.size(), grad,
                              bhhh);
}

// Whether the log-domain pass and the direct form agree at `theta` to 1e-10
// relative: the value, each gradient element relative to the largest, each
// element of the BHHH matrix relative to its largest. Writes a line saying
// so, with the largest relative difference, into `report`.
inline bool passesAgree(const Sample& sample, const Packed& packed,
                        const std::vector<double>& draws, unsigned long R,
                        const double* theta, std::string& report) {
  double g1[P], g2[P], b1[P * P], b2[P * P];
  const double f1 = valueAndGradient(packed, draws, R, theta, g1, b1);
  const double f2 = valueAndGradientDirect(sample, draws, R, theta, g2, b2);
  double gLargest = 0.0, bLargest = 0.0;
  for (int p = 0; p < P; ++p) {
    gLargest = std::max(gLargest, std::fabs(g2[p]));
    for (int q = p; q < P; ++q) {
      bLargest = std::max(bLargest, std::fabs(b2[p * P + q]));
    }
  }
  double worst = std::fabs(f1 - f2) / std::fabs(f2);
  for (int p = 0; p < P; ++p) {
    worst = std::max(worst, std::fabs(g1[p] - g2[p]) / gLargest);
    for (int q = p; q < P; ++q) {
      worst = std::max(worst, std::fabs(b1[p * P + q] - b2[p * P + q]) / bLargest);
    }
  }
  const bool same = worst <= 1e-10;  // false on a NaN too
  char line[200];
  std::snprintf(line, sizeof line,
                "log-domain pass against the direct form: value %.15g and "
                "%.15g, largest relative difference %.2g: %s",
                f1, f2, worst, same ? "agree" : "DIFFER");
  report = line;
  return same;
}

}  // namespace plainpanel

#endif
