// A plain C++ estimator of the whole-run benchmark's multinomial logit, to
// compare whole `kestrum` runs with: it reads the same data file, maximises
// the log-likelihood by Newton's method on the analytic Hessian, computes
// the variance-covariance matrix (inverse Hessian) and the robust one
// (sandwich with the BHHH matrix) and writes a small report.
//
//   bench_plain_mnl data.dat report.txt
//
// The data file has the header CHOICE AV1..AV5 T1 C1 F1 ... T5 C5 F5 that
// bench_estimation writes; the utilities are
//   V_j = ASC_j + B_TIME T_j + B_COST C_j + B_COMF F_j  (ASC_5 = 0),
// started from the values of the benchmark's model file. The report's line
// "Final log-likelihood: " carries 17 significant digits.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace {

const int J = 5;   // alternatives
const int K = 7;   // coefficients: ASC1..ASC4, B_TIME, B_COST, B_COMF

using benchcommon::fail;

// The sample as flat arrays, one entry per observation (and alternative).
struct Sample {
  std::vector<int> chosen;             // 0 to J-1
  std::vector<unsigned char> available;  // [n * J + j]
  std::vector<double> x;               // [(n * J + j) * 3 + a]: T, C, F
  std::size_t size() const { return chosen.size(); }
};

// Read as a plain program reads numbers: the header line, then the values
// with the stream's extraction operator.
Sample read(const char* name) {
  std::ifstream in(name);
  if (!in) fail(std::string("cannot open ") + name);
  std::string line;
  if (!std::getline(in, line)) fail("no header line");
  const std::vector<std::string> names = benchcommon::headerNames(line);
  auto column = [&names](const std::string& n) {
    const int c = benchcommon::columnOf(names, n);
    if (c < 0) fail("no column " + n);
    return c;
  };
  const int choiceCol = column("CHOICE");
  int avCol[J], attrCol[J][3];
  for (int j = 0; j < J; ++j) {
    const std::string s = std::to_string(j + 1);
    avCol[j] = column("AV" + s);
    attrCol[j][0] = column("T" + s);
    attrCol[j][1] = column("C" + s);
    attrCol[j][2] = column("F" + s);
  }
  Sample s;
  std::vector<double> row(names.size());
  while (in >> row[0]) {
    for (std::size_t k = 1; k < row.size(); ++k) {
      if (!(in >> row[k])) fail("incomplete row " + std::to_string(s.size() + 1));
    }
    const int c = static_cast<int>(row[choiceCol]) - 1;
    if (c < 0 || c >= J || row[avCol[c]] == 0.0) {
      fail("bad choice in row " + std::to_string(s.size() + 1));
    }
    s.chosen.push_back(c);
    for (int j = 0; j < J; ++j) {
      s.available.push_back(row[avCol[j]] != 0.0);
      for (int a = 0; a < 3; ++a) s.x.push_back(row[attrCol[j][a]]);
    }
  }
  if (!in.eof()) fail("bad value after row " + std::to_string(s.size()));
  return s;
}

// The log-likelihood, its gradient, the Hessian of minus the log-likelihood
// and the BHHH matrix (both K x K, row-major, full) at beta. The sums are
// kept in local arrays, which the compiler knows nothing else writes.
double evaluate(const Sample& s, const double* beta, double* gOut,
                double* hOut, double* bhhhOut) {
  double g[K] = {}, h[K * K] = {}, bhhh[K * K] = {};
  double total = 0.0;
  for (std::size_t n = 0; n < s.size(); ++n) {
    const unsigned char* av = &s.available[n * J];
    const double* x = &s.x[n * J * 3];
    double v[J], p[J];
    double vmax = -HUGE_VAL;
    for (int j = 0; j < J; ++j) {
      v[j] = (j < J - 1 ? beta[j] : 0.0) + beta[4] * x[j * 3] +
             beta[5] * x[j * 3 + 1] + beta[6] * x[j * 3 + 2];
      if (av[j] && v[j] > vmax) vmax = v[j];
    }
    double sum = 0.0;
    for (int j = 0; j < J; ++j) {
      p[j] = av[j] ? std::exp(v[j] - vmax) : 0.0;
      sum += p[j];
    }
    const int c = s.chosen[n];
    total += v[c] - vmax - std::log(sum);
    // Mean of the utility derivatives: the constants' are the
    // probabilities.
    double mean[K] = {0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < J; ++j) {
      p[j] /= sum;
      if (j < J - 1) mean[j] = p[j];
      mean[4] += p[j] * x[j * 3];
      mean[5] += p[j] * x[j * 3 + 1];
      mean[6] += p[j] * x[j * 3 + 2];
    }
    for (int j = 0; j < J; ++j) {
      if (!av[j]) continue;
      double dev[K];
      for (int k = 0; k < J - 1; ++k) dev[k] = (k == j ? 1.0 : 0.0) - mean[k];
      for (int a = 0; a < 3; ++a) dev[4 + a] = x[j * 3 + a] - mean[4 + a];
      if (j == c) {
        for (int k = 0; k < K; ++k) {
          g[k] += dev[k];
          for (int l = k; l < K; ++l) bhhh[k * K + l] += dev[k] * dev[l];
        }
      }
      for (int k = 0; k < K; ++k) {
        const double w = p[j] * dev[k];
        for (int l = k; l < K; ++l) h[k * K + l] += w * dev[l];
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

// The inverse of a symmetric positive definite matrix (Gauss-Jordan with
// partial pivoting, small K); false when it is singular.
bool invert(const double* a, double* inv) {
  double m[K][2 * K];
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      m[i][j] = a[i * K + j];
      m[i][K + j] = (i == j) ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < K; ++c) {
    int pivot = c;
    for (int r = c + 1; r < K; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    if (m[pivot][c] == 0.0) return false;
    for (int j = 0; j < 2 * K; ++j) std::swap(m[c][j], m[pivot][j]);
    const double f = 1.0 / m[c][c];
    for (int j = 0; j < 2 * K; ++j) m[c][j] *= f;
    for (int r = 0; r < K; ++r) {
      if (r == c || m[r][c] == 0.0) continue;
      const double e = m[r][c];
      for (int j = 0; j < 2 * K; ++j) m[r][j] -= e * m[c][j];
    }
  }
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) inv[i * K + j] = m[i][K + j];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: bench_plain_mnl data.dat report.txt");
  const auto start = std::chrono::steady_clock::now();
  const Sample s = read(argv[1]);
  const auto readEnd = std::chrono::steady_clock::now();
  int passes = 0;
  const char* names[K] = {"ASC1",   "ASC2",   "ASC3",  "ASC4",
                          "B_TIME", "B_COST", "B_COMF"};
  double beta[K] = {0.3, -0.2, 0.1, 0.05, -0.04, -0.15, 0.25};
  double g[K], h[K * K], bhhh[K * K], inv[K * K];
  double ll = evaluate(s, beta, g, h, bhhh);
  ++passes;
  int iterations = 0;
  for (; iterations < 50; ++iterations) {
    // Relative gradient, as a trust-region optimiser would test it.
    double gmax = 0.0;
    for (int k = 0; k < K; ++k) {
      gmax = std::max(gmax, std::fabs(g[k]) * std::max(1.0, std::fabs(beta[k])) /
                                std::max(1.0, std::fabs(ll)));
    }
    if (gmax < 1e-9) break;
    if (!invert(h, inv)) fail("singular Hessian");
    double step[K];
    for (int k = 0; k < K; ++k) {
      step[k] = 0.0;
      for (int l = 0; l < K; ++l) step[k] += inv[k * K + l] * g[l];
    }
    // Newton's step, halved until the log-likelihood does not decrease.
    double trial[K];
    double llTrial = ll;
    for (double t = 1.0; t > 1e-6; t *= 0.5) {
      for (int k = 0; k < K; ++k) trial[k] = beta[k] + t * step[k];
      double gt[K], ht[K * K], bt[K * K];
      llTrial = evaluate(s, trial, gt, ht, bt);
      ++passes;
      if (llTrial >= ll) {
        std::copy(gt, gt + K, g);
        std::copy(ht, ht + K * K, h);
        std::copy(bt, bt + K * K, bhhh);
        break;
      }
    }
    if (llTrial < ll) break;
    std::copy(trial, trial + K, beta);
    ll = llTrial;
  }
  if (!invert(h, inv)) fail("singular Hessian at the solution");
  // Robust: H^-1 BHHH H^-1.
  double tmp[K * K], robust[K * K];
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      tmp[i * K + j] = 0.0;
      for (int l = 0; l < K; ++l) tmp[i * K + j] += inv[i * K + l] * bhhh[l * K + j];
    }
  }
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      robust[i * K + j] = 0.0;
      for (int l = 0; l < K; ++l) robust[i * K + j] += tmp[i * K + l] * inv[l * K + j];
    }
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) fail(std::string("cannot write ") + argv[2]);
  const auto end = std::chrono::steady_clock::now();
  std::fprintf(out, "Observations: %zu\nNewton iterations: %d\n", s.size(),
               iterations);
  std::fprintf(out, "Reading: %.3f s; estimation: %.3f s (%d passes)\n",
               std::chrono::duration<double>(readEnd - start).count(),
               std::chrono::duration<double>(end - readEnd).count(), passes);
  std::fprintf(out, "Final log-likelihood: %.17g\n", ll);
  std::fprintf(out, "Name\tValue\tStd err\tRob. std err\n");
  for (int k = 0; k < K; ++k) {
    std::fprintf(out, "%s\t%.10g\t%.6g\t%.6g\n", names[k], beta[k],
                 std::sqrt(inv[k * K + k]), std::sqrt(robust[k * K + k]));
  }
  std::fclose(out);
  return 0;
}
