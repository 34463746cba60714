// A plain C++ estimator of the whole-run benchmark's panel mixed logit
// (bench/plainPanelMixedLogit.h), to compare whole `kestrum` runs and the
// generated estimator with: it reads the same data file, makes the Halton
// draws Kestrum makes, maximises the simulated log-likelihood by BFGS with
// the analytic gradient of the log-domain pass (checked at the start
// against the direct form on the first 50 draws), computes the
// variance-covariance matrix from the Hessian by forward differences of
// the analytic gradient (as `kestrum` does for a mixed logit) and the
// robust one (sandwich with the BHHH matrix), and writes a small report.
//
//   bench_plain_panel data.dat report.txt [--draws=R] [--threads=N]
//                     [--tolerance=T] [--start=V1,...,V12]
//
// --draws: draws per individual (default 1000, as in the benchmark's model
// file); --threads: the pass runs on N std::threads over blocks of
// individuals (default 1); --tolerance: the relative gradient at which BFGS
// stops (default Kestrum's default, 6.05545e-06); --start: the starting
// values of the means and then the spreads, as the model file gives them
// (default plainpanel::startingPoint). The report's lines "Init log-likelihood: " and
// "Final log-likelihood: " carry 17 significant digits.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plainPanelMixedLogit.h"

namespace {

using plainpanel::K;
using plainpanel::P;

using benchcommon::fail;

// Minus the simulated log-likelihood with its gradient and BHHH matrix
// (full, symmetric), computed on a fixed number of threads. Each thread
// sums a block of individuals into its own buffers, sized once; the blocks
// are added in order, so that a run is repeatable.
class Objective {
 public:
  Objective(const plainpanel::Sample& sample, unsigned long draws,
            unsigned threads)
      : sample(plainpanel::pack(sample)), R(draws),
        draws(plainpanel::haltonNormalDraws(sample.size(), draws)),
        parts(std::max(1u, threads)) {}

  // Whether the log-domain pass agrees with the direct form at theta (see
  // plainPanelMixedLogit.h) on every individual with its first (at most)
  // 50 draws: every choice and code path at a twentieth of a pass at 1,000
  // draws, so that the check does not weigh on the timed run. `report`
  // says by how much.
  bool agreesWithDirectForm(const plainpanel::Sample& original,
                            const double* theta, std::string& report) const {
    const unsigned long r = std::min(R, 50UL);
    std::vector<double> first(sample.individuals() * r * K);
    for (std::size_t i = 0; i < sample.individuals(); ++i) {
      std::copy(&draws[i * R * K], &draws[i * R * K] + r * K,
                &first[i * r * K]);
    }
    return plainpanel::passesAgree(original, sample, first, r, theta, report);
  }

  double evaluate(const double* theta, double* grad, double* bhhh) {
    ++passes;
    const std::size_t n = sample.individuals();
    const std::size_t T = parts.size();
    auto work = [&](std::size_t t) {
      Part& part = parts[t];
      std::fill(part.grad, part.grad + P, 0.0);
      std::fill(part.bhhh, part.bhhh + P * P, 0.0);
      part.value = plainpanel::addIndividuals(sample, draws, R, theta,
                                              n * t / T, n * (t + 1) / T,
                                              part.grad, part.bhhh);
    };
    if (T == 1) {
      work(0);
    } else {
      std::vector<std::thread> pool;
      pool.reserve(T - 1);
      for (std::size_t t = 1; t < T; ++t) pool.emplace_back(work, t);
      work(0);
      for (std::thread& th : pool) th.join();
    }
    double value = 0.0;
    std::fill(grad, grad + P, 0.0);
    std::fill(bhhh, bhhh + P * P, 0.0);
    for (const Part& part : parts) {
      value += part.value;
      for (int p = 0; p < P; ++p) grad[p] += part.grad[p];
      for (int p = 0; p < P * P; ++p) bhhh[p] += part.bhhh[p];
    }
    for (int p = 0; p < P; ++p) {
      for (int q = 0; q < p; ++q) bhhh[p * P + q] = bhhh[q * P + p];
    }
    return value;
  }

  int passes = 0;

 private:
  struct Part {
    double value = 0.0;
    double grad[P];
    double bhhh[P * P];
  };
  const plainpanel::Packed sample;
  const unsigned long R;
  const std::vector<double> draws;
  std::vector<Part> parts;
};

// The inverse of a symmetric positive definite P x P matrix by Cholesky;
// false when the matrix is not positive definite.
bool invertPositiveDefinite(const double* a, double* inverse) {
  double l[P * P] = {};
  for (int j = 0; j < P; ++j) {
    double d = a[j * P + j];
    for (int k = 0; k < j; ++k) d -= l[j * P + k] * l[j * P + k];
    if (!(d > 0.0)) return false;
    l[j * P + j] = std::sqrt(d);
    for (int i = j + 1; i < P; ++i) {
      double s = a[i * P + j];
      for (int k = 0; k < j; ++k) s -= l[i * P + k] * l[j * P + k];
      l[i * P + j] = s / l[j * P + j];
    }
  }
  // Columns of L^-T L^-1: solve L y = e_c, then L^T x = y.
  for (int c = 0; c < P; ++c) {
    double y[P];
    for (int i = 0; i < P; ++i) {
      double s = (i == c) ? 1.0 : 0.0;
      for (int k = 0; k < i; ++k) s -= l[i * P + k] * y[k];
      y[i] = s / l[i * P + i];
    }
    for (int i = P - 1; i >= 0; --i) {
      double s = y[i];
      for (int k = i + 1; k < P; ++k) s -= l[k * P + i] * inverse[k * P + c];
      inverse[i * P + c] = s / l[i * P + i];
    }
  }
  return true;
}

// c = a b for P x P matrices.
void multiply(const double* a, const double* b, double* c) {
  for (int i = 0; i < P; ++i) {
    for (int j = 0; j < P; ++j) {
      double s = 0.0;
      for (int k = 0; k < P; ++k) s += a[i * P + k] * b[k * P + j];
      c[i * P + j] = s;
    }
  }
}

// The relative gradient that Kestrum's trust-region optimiser tests.
double relativeGradient(const double* x, const double* g, double f) {
  double gmax = 0.0;
  for (int p = 0; p < P; ++p) {
    gmax = std::max(gmax, std::max(1.0, std::fabs(x[p])) * std::fabs(g[p]) /
                              std::max(1.0, std::fabs(f)));
  }
  return gmax;
}

struct Solution {
  double x[P];
  double f = 0.0;
  double grad[P];
  double bhhh[P * P];
  int iterations = 0;
};

// BFGS on the inverse Hessian, started from the inverse of the BHHH matrix
// at the starting point (the identity if it is singular), with a
// backtracking line search on the sufficient decrease; an update whose
// curvature s'y is not positive is skipped.
void bfgs(Objective& objective, Solution& s, double tolerance) {
  double h[P * P];
  if (!invertPositiveDefinite(s.bhhh, h)) {
    for (int p = 0; p < P * P; ++p) h[p] = (p % (P + 1) == 0) ? 1.0 : 0.0;
  }
  for (; s.iterations < 1000; ++s.iterations) {
    if (relativeGradient(s.x, s.grad, s.f) < tolerance) return;
    double d[P], slope = 0.0;
    for (int p = 0; p < P; ++p) {
      d[p] = 0.0;
      for (int q = 0; q < P; ++q) d[p] -= h[p * P + q] * s.grad[q];
      slope += d[p] * s.grad[p];
    }
    if (!(slope < 0.0)) fail("BFGS: no descent direction");
    double t = 1.0, x[P], f = 0.0, g[P], b[P * P];
    for (;; t *= 0.5) {
      if (t < 1e-12) fail("BFGS: the line search failed");
      for (int p = 0; p < P; ++p) x[p] = s.x[p] + t * d[p];
      f = objective.evaluate(x, g, b);
      if (std::isfinite(f) && f <= s.f + 1e-4 * t * slope) break;
    }
    double step[P], change[P], hy[P], sy = 0.0, ss = 0.0, yy = 0.0;
    double yhy = 0.0;
    for (int p = 0; p < P; ++p) {
      step[p] = x[p] - s.x[p];
      change[p] = g[p] - s.grad[p];
      sy += step[p] * change[p];
      ss += step[p] * step[p];
      yy += change[p] * change[p];
    }
    for (int p = 0; p < P; ++p) {
      hy[p] = 0.0;
      for (int q = 0; q < P; ++q) hy[p] += h[p * P + q] * change[q];
      yhy += change[p] * hy[p];
    }
    if (sy > 1e-10 * std::sqrt(ss * yy)) {
      // H+ = H + ((s'y + y'Hy) ss' / (s'y) - Hy s' - s y'H) / s'y
      const double factor = (sy + yhy) / (sy * sy);
      for (int p = 0; p < P; ++p) {
        for (int q = 0; q < P; ++q) {
          h[p * P + q] += factor * step[p] * step[q] -
                          (hy[p] * step[q] + step[p] * hy[q]) / sy;
        }
      }
    }
    std::copy(x, x + P, s.x);
    std::copy(g, g + P, s.grad);
    std::copy(b, b + P * P, s.bhhh);
    s.f = f;
  }
}

// The Hessian of minus the log-likelihood by forward differences of the
// analytic gradient, with Kestrum's steps (sqrt(eps) max(|x|, 1), with the
// sign of x), symmetrised.
void finiteDifferenceHessian(Objective& objective, const Solution& s,
                             double* hessian) {
  double columns[P * P], x[P], g[P], b[P * P];
  std::copy(s.x, s.x + P, x);
  for (int i = 0; i < P; ++i) {
    const double saved = x[i];
    const double h = std::sqrt(2.220446049250313e-16) *
                     std::max(std::fabs(saved), 1.0) *
                     (saved < 0.0 ? -1.0 : 1.0);
    x[i] = saved + h;
    const double step = x[i] - saved;
    objective.evaluate(x, g, b);
    for (int k = 0; k < P; ++k) columns[i * P + k] = (g[k] - s.grad[k]) / step;
    x[i] = saved;
  }
  for (int i = 0; i < P; ++i) {
    for (int j = 0; j < P; ++j) {
      hessian[i * P + j] = 0.5 * (columns[i * P + j] + columns[j * P + i]);
    }
  }
}

// The P starting values of --start, separated by commas; false unless
// there are exactly P numbers.
bool readStart(const char* text, double* x) {
  for (int p = 0; p < P; ++p) {
    char* end = nullptr;
    x[p] = std::strtod(text, &end);
    if (end == text) return false;
    if (p + 1 < P && *end != ',') return false;
    text = end + 1;
    if (p + 1 == P && *end != '\0') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long R = 1000;
  unsigned threads = 1;
  // Kestrum's default tolerance, in single precision as its settings are.
  double tolerance = static_cast<double>(6.05545e-06f);
  std::vector<std::string> files;
  Solution s;
  plainpanel::startingPoint(s.x);
  bool startRead = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--draws=", 0) == 0) {
      R = std::strtoul(a.c_str() + 8, nullptr, 10);
    } else if (a.rfind("--tolerance=", 0) == 0) {
      tolerance = std::strtod(a.c_str() + 12, nullptr);
    } else if (a.rfind("--threads=", 0) == 0) {
      threads = static_cast<unsigned>(std::strtoul(a.c_str() + 10, nullptr, 10));
    } else if (a.rfind("--start=", 0) == 0) {
      startRead = readStart(a.c_str() + 8, s.x);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2 || R == 0 || threads == 0 || !(tolerance > 0.0) ||
      !startRead) {
    fail("usage: bench_plain_panel data.dat report.txt [--draws=R] "
         "[--threads=N] [--tolerance=T] [--start=V1,...,V12]");
  }
  const auto start = std::chrono::steady_clock::now();
  plainpanel::Sample sample;
  std::string error;
  if (!plainpanel::readData(files[0], sample, error)) fail(error);
  Objective objective(sample, R, threads);
  const auto prepared = std::chrono::steady_clock::now();

  std::string agreement;
  if (!objective.agreesWithDirectForm(sample, s.x, agreement)) {
    fail("at the starting point, the " + agreement);
  }
  s.f = objective.evaluate(s.x, s.grad, s.bhhh);
  if (!std::isfinite(s.f)) fail("numerical problem at the starting point");
  const double initial = -s.f;
  bfgs(objective, s, tolerance);
  const int estimationPasses = objective.passes;
  const auto estimated = std::chrono::steady_clock::now();

  double hessian[P * P], varCovar[P * P], tmp[P * P], robust[P * P];
  finiteDifferenceHessian(objective, s, hessian);
  if (!invertPositiveDefinite(hessian, varCovar)) {
    fail("the Hessian at the solution is not positive definite");
  }
  multiply(varCovar, s.bhhh, tmp);
  multiply(tmp, varCovar, robust);
  const auto end = std::chrono::steady_clock::now();

  std::FILE* out = std::fopen(files[1].c_str(), "w");
  if (out == nullptr) fail("cannot write " + files[1]);
  auto seconds = [](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
  };
  std::fprintf(out, "Individuals: %zu, draws: %lu, threads: %u\n",
               sample.size(), R, threads);
  std::fprintf(out, "At the starting point, the %s\n", agreement.c_str());
  std::fprintf(out, "BFGS iterations: %d\n", s.iterations);
  std::fprintf(out,
               "Reading and draws: %.3f s; estimation: %.3f s (%d passes); "
               "variance-covariance: %.3f s (%d passes)\n",
               seconds(prepared - start), seconds(estimated - prepared),
               estimationPasses, seconds(end - estimated),
               objective.passes - estimationPasses);
  std::fprintf(out, "Init log-likelihood: %.17g\n", initial);
  std::fprintf(out, "Final log-likelihood: %.17g\n", -s.f);
  std::fprintf(out, "Name\tValue\tStd err\tRob. std err\n");
  for (int p = 0; p < P; ++p) {
    const std::string name = (p < K) ? plainpanel::meanName(p)
                                     : plainpanel::spreadName(p - K);
    std::fprintf(out, "%s\t%.10g\t%.6g\t%.6g\n", name.c_str(), s.x[p],
                 std::sqrt(varCovar[p * P + p]),
                 std::sqrt(robust[p * P + p]));
  }
  if (std::fclose(out) != 0) fail("cannot write " + files[1]);
  return 0;
}
