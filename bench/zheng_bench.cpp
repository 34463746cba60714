// Cost of the Zheng statistic of one alternative as the rows grow: the
// sums over the rows sorted and boxed (qelZhengTest::compute) on 25,000 to
// 200,000 rows, each at the bandwidth of a test of bandwidth 1 (1 / sqrt
// of the rows), against the same sums over every pair of rows on 5,000.
//
//   bench_zheng [--benchmark_repetitions=N ...]
//
// It prints the time per row at each size as a multiple of the time per
// row at 25,000 (1 for a cost linear in the rows; the pairs of every row
// would give the multiple of the rows, 8 at 200,000) and the time of the
// pairs on 5,000 rows as a multiple of the sorted sums on the same rows.
// The rows are those of a test variable with a skewed density and the
// residuals of a binary outcome.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "benchRatioReporter.h"
#include "qelError.h"
#include "qelNormal.h"
#include "qelZhengTest.h"

namespace {

struct Rows {
  qelVariables x, e;
};

Rows drawRows(long n) {
  std::mt19937_64 engine(20261229ULL);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Rows r;
  for (long i = 0; i < n; ++i) {
    const double v = unit(engine);
    r.x.push_back(v * v * v);
    const double p = unit(engine);
    r.e.push_back((unit(engine) < p ? 1.0 : 0.0) - p);
  }
  return r;
}

double bandwidthOf(long n) { return 1.0 / std::sqrt(static_cast<double>(n)); }

void BM_SortedSums(benchmark::State& state) {
  Rows r = drawRows(state.range(0));
  const double h = bandwidthOf(state.range(0));
  for (auto _ : state) {
    qelError* err = NULL;
    qelZhengTest test(&r.x, &r.e, h, err);
    benchmark::DoNotOptimize(test.compute(err));
  }
}

// The sums as written over every ordered pair, one kernel each.
void BM_EveryPair(benchmark::State& state) {
  Rows r = drawRows(state.range(0));
  const double h = bandwidthOf(state.range(0));
  qelNormalPdf kernel;
  for (auto _ : state) {
    double t = 0.0, v = 0.0;
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      for (std::size_t j = 0; j < r.x.size(); ++j) {
        if (i == j) continue;
        const double k = kernel((r.x[i] - r.x[j]) / h);
        const double product = r.e[i] * r.e[j];
        t += k * product;
        v += 2.0 * k * k * product * product;
      }
    }
    benchmark::DoNotOptimize(t / std::sqrt(v));
  }
}

const long sizes[] = {25000, 50000, 100000, 200000};

std::string name(const char* base, long n) {
  return std::string(base) + "_" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (long n : sizes) {
    benchmark::RegisterBenchmark(name("BM_SortedSums", n).c_str(),
                                 BM_SortedSums)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_SortedSums_5000", BM_SortedSums)
      ->Arg(5000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_EveryPair_5000", BM_EveryPair)
      ->Arg(5000)
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.fastestTime(name("BM_SortedSums", sizes[0]));
  if (base > 0.0) {
    for (long n : sizes) {
      const double t = reporter.fastestTime(name("BM_SortedSums", n));
      std::printf(
          "Time per row at %ld rows / at %ld rows: %.2f (1 is linear, the "
          "pairs of every row give %.0f)\n",
          n, sizes[0], (t / n) / (base / sizes[0]),
          static_cast<double>(n) / sizes[0]);
    }
  }
  const double sorted = reporter.fastestTime("BM_SortedSums_5000");
  const double pairs = reporter.fastestTime("BM_EveryPair_5000");
  if (sorted > 0.0 && pairs > 0.0) {
    std::printf("Every pair / sorted sums on 5000 rows: %.1f\n",
                pairs / sorted);
  }
  benchmark::Shutdown();
  return 0;
}
