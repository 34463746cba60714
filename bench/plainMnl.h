#ifndef plainMnl_h
#define plainMnl_h

// The plain multinomial logit of the benchmarks, as fast as plain code
// makes it: the sample in flat arrays, read by the plain reader of
// plainRows.h, and the pass that computes the log-likelihood, its
// gradient, the BHHH matrix and the exact Hessian in one sweep.
//
// The model has J = 5 alternatives and K = 7 coefficients (ASC1..ASC4,
// B_TIME, B_COST, B_COMF):
//   V_j = ASC_j + B_TIME T_j + B_COST C_j + B_COMF F_j  (ASC_5 = 0).

#include <cmath>
#include <string>
#include <vector>

#include "plainRows.h"

namespace plainmnl {

constexpr int J = 5;  // alternatives
constexpr int A = 3;  // attributes of an alternative: time, cost, comfort
constexpr int K = 7;  // coefficients: ASC1..ASC4, B_TIME, B_COST, B_COMF

// The sample as flat arrays, one entry per observation (and alternative).
struct Sample {
  std::vector<int> chosen;               // 0 to J-1, always available
  std::vector<unsigned char> available;  // [n * J + j]
  std::vector<double> x;                 // [(n * J + j) * A + a]: T, C, F
  std::size_t size() const { return chosen.size(); }
};

// Reads the data file (see plainRows.h): a header line naming the columns
// CHOICE, AV1..AV5 and T1 C1 F1 ... T5 C5 F5 (in any order, other columns
// ignored), then one row of numbers per line. A malformed row, or a choice
// that is not an available alternative, is refused with the file and line
// (and column) in `error`.
inline bool readData(const char* name, Sample& s, std::string& error) {
  plainrows::File f;
  if (!plainrows::open(name, f, error)) return false;
  int choiceCol, avCol[J], attrCol[J][A];
  if (!plainrows::column(f, "CHOICE", choiceCol, error)) return false;
  const char* attr[A] = {"T", "C", "F"};
  for (int j = 0; j < J; ++j) {
    const std::string k = std::to_string(j + 1);
    if (!plainrows::column(f, "AV" + k, avCol[j], error)) return false;
    for (int a = 0; a < A; ++a) {
      if (!plainrows::column(f, attr[a] + k, attrCol[j][a], error)) {
        return false;
      }
    }
  }
  s.chosen.clear();
  s.available.clear();
  s.x.clear();
  s.chosen.reserve(f.lines);
  s.available.reserve(f.lines * J);
  s.x.reserve(f.lines * J * A);
  auto onRow = [&](const double* row, unsigned long line) {
    const double choice = row[choiceCol];
    const int c = static_cast<int>(choice) - 1;
    if (choice != static_cast<double>(c + 1) || c < 0 || c >= J ||
        row[avCol[c]] == 0.0) {
      error = f.name + ", line " + std::to_string(line) + ": the choice " +
              std::to_string(choice) + " is not an available alternative";
      return false;
    }
    s.chosen.push_back(c);
    for (int j = 0; j < J; ++j) {
      s.available.push_back(row[avCol[j]] != 0.0);
      for (int a = 0; a < A; ++a) s.x.push_back(row[attrCol[j][a]]);
    }
    return true;
  };
  if (!plainrows::forEachRow(f, onRow, error)) return false;
  if (s.size() == 0) {
    error = f.name + ": no data row";
    return false;
  }
  return true;
}

// The log-likelihood at beta, with its gradient g, the Hessian h of minus
// the log-likelihood and the BHHH matrix bhhh (both K x K, row-major,
// full). Per observation, the exponentials of the available alternatives
// other than the largest only (that one's is 1); with z_j the derivatives
// of V_j (e_j for the constants, the attributes) and m their mean under
// the probabilities, the item's gradient is z_c - m, its Hessian of minus
// the log-likelihood sum_j p_j z_j z_j' - m m', whose constant rows are
// sparse: the constants' block is diag(p) and their cross terms p_j x_j.
// The sums are kept in local arrays, upper triangles, mirrored at the end.
inline double valueGradientHessian(const Sample& s, const double* beta,
                                   double* gOut, double* hOut,
                                   double* bhhhOut) {
  double g[K] = {}, h[K * K] = {}, bhhh[K * K] = {};
  double total = 0.0;
  const double asc[J] = {beta[0], beta[1], beta[2], beta[3], 0.0};
  const double bt = beta[4], bc = beta[5], bf = beta[6];
  const std::size_t N = s.size();
  const unsigned char* avAll = s.available.data();
  const double* xAll = s.x.data();
  const int* chosen = s.chosen.data();
  for (std::size_t n = 0; n < N; ++n) {
    const unsigned char* av = avAll + n * J;
    const double* x = xAll + n * J * A;
    double v[J];
    int top = chosen[n];
    for (int j = 0; j < J; ++j) {
      v[j] = asc[j] + bt * x[j * A] + bc * x[j * A + 1] + bf * x[j * A + 2];
      if (av[j] && v[j] > v[top]) top = j;
    }
    const double vmax = v[top];
    double e[J];
    double sum = 1.0;
    for (int j = 0; j < J; ++j) {
      e[j] = (av[j] && j != top) ? std::exp(v[j] - vmax) : 0.0;
      sum += e[j];
    }
    e[top] = 1.0;
    const int c = chosen[n];
    total += v[c] - vmax - std::log(sum);
    const double inv = 1.0 / sum;
    double p[J];
    double m[K];
    double tt = 0.0, tc = 0.0, tf = 0.0, cc = 0.0, cf = 0.0, ff = 0.0;
    m[4] = m[5] = m[6] = 0.0;
    for (int j = 0; j < J; ++j) {
      p[j] = e[j] * inv;
      const double t = x[j * A], co = x[j * A + 1], f = x[j * A + 2];
      const double pt = p[j] * t, pc = p[j] * co, pf = p[j] * f;
      m[4] += pt;
      m[5] += pc;
      m[6] += pf;
      tt += pt * t;
      tc += pt * co;
      tf += pt * f;
      cc += pc * co;
      cf += pc * f;
      ff += pf * f;
      if (j < J - 1) {
        m[j] = p[j];
        h[j * K + j] += p[j];
        h[j * K + 4] += pt;
        h[j * K + 5] += pc;
        h[j * K + 6] += pf;
      }
    }
    h[4 * K + 4] += tt;
    h[4 * K + 5] += tc;
    h[4 * K + 6] += tf;
    h[5 * K + 5] += cc;
    h[5 * K + 6] += cf;
    h[6 * K + 6] += ff;
    double d[K];
    for (int k = 0; k < J - 1; ++k) d[k] = -m[k];
    if (c < J - 1) d[c] += 1.0;
    for (int a = 0; a < A; ++a) d[4 + a] = x[c * A + a] - m[4 + a];
    for (int k = 0; k < K; ++k) {
      g[k] += d[k];
      for (int l = k; l < K; ++l) {
        bhhh[k * K + l] += d[k] * d[l];
        h[k * K + l] -= m[k] * m[l];
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    gOut[k] = g[k];
    for (int l = 0; l < K; ++l) {
      hOut[k * K + l] = (l >= k) ? h[k * K + l] : h[l * K + k];
      bhhhOut[k * K + l] = (l >= k) ? bhhh[k * K + l] : bhhh[l * K + k];
    }
  }
  return total;
}

}  // namespace plainmnl

#endif
