// A plain C++ estimator of the whole-run benchmark's multinomial logit, to
// compare whole `kestrum` runs with: it reads the same data file (the whole
// file in one buffer, fields converted with std::from_chars: the fastest of
// the plain readers measured, see plainRows.h), maximises the
// log-likelihood by Newton's method on the analytic Hessian, computes the
// variance-covariance matrix (inverse Hessian) and the robust one
// (sandwich with the BHHH matrix) and writes a small report.
//
//   bench_plain_mnl data.dat report.txt [--tolerance=T]
//
// --tolerance: the relative gradient at which Newton's iterates stop
// (default Kestrum's default, 6.05545e-06).
//
// The data file has the header CHOICE AV1..AV5 T1 C1 F1 ... T5 C5 F5 that
// bench_estimation writes; the utilities are
//   V_j = ASC_j + B_TIME T_j + B_COST C_j + B_COMF F_j  (ASC_5 = 0),
// started from the values of the benchmark's model file. Newton's iterates
// stop on the test that ends a run of Kestrum's default optimiser, with its
// default tolerance: max_i max(1, |x_i|) |g_i| / max(|f|, typf) below
// 6.05545e-06 (single precision), typf being the initial log-likelihood
// rounded to single precision. The report's line "Final log-likelihood: "
// carries 17 significant digits.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "plainMnl.h"

namespace {

using plainmnl::K;
using benchcommon::fail;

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
  // Kestrum's settings are single precision: its default tolerance and the
  // typical value of the function, which its run sets to the initial
  // log-likelihood.
  double tolerance = static_cast<double>(6.05545e-06f);
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--tolerance=", 12) == 0) {
      tolerance = std::strtod(argv[i] + 12, nullptr);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2 || !(tolerance > 0.0)) {
    fail("usage: bench_plain_mnl data.dat report.txt [--tolerance=T]");
  }
  const auto start = std::chrono::steady_clock::now();
  plainmnl::Sample s;
  std::string error;
  if (!plainmnl::readData(files[0], s, error)) fail(error);
  const auto readEnd = std::chrono::steady_clock::now();
  int passes = 0;
  const char* names[K] = {"ASC1",   "ASC2",   "ASC3",  "ASC4",
                          "B_TIME", "B_COST", "B_COMF"};
  double beta[K] = {0.3, -0.2, 0.1, 0.05, -0.04, -0.15, 0.25};
  double g[K], h[K * K], bhhh[K * K], inv[K * K];
  double ll = plainmnl::valueGradientHessian(s, beta, g, h, bhhh);
  ++passes;
  if (!std::isfinite(ll)) fail("numerical problem at the starting point");
  const double typf = static_cast<double>(static_cast<float>(ll));
  int iterations = 0;
  for (; iterations < 1000; ++iterations) {
    // The relative gradient of minus the log-likelihood, as Kestrum's
    // optimiser tests it at each iterate.
    const double scale = std::max(std::fabs(ll), typf);
    double gmax = 0.0;
    for (int k = 0; k < K; ++k) {
      gmax = std::max(gmax,
                      std::max(1.0, std::fabs(beta[k])) * std::fabs(g[k]) / scale);
    }
    if (tolerance > gmax) break;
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
      llTrial = plainmnl::valueGradientHessian(s, trial, gt, ht, bt);
      ++passes;
      if (std::isfinite(llTrial) && llTrial >= ll) {
        std::copy(gt, gt + K, g);
        std::copy(ht, ht + K * K, h);
        std::copy(bt, bt + K * K, bhhh);
        break;
      }
    }
    if (!(llTrial >= ll)) fail("Newton: no step increases the log-likelihood");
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
  std::FILE* out = std::fopen(files[1], "w");
  if (out == nullptr) fail(std::string("cannot write ") + files[1]);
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
