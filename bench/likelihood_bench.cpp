// Speed of one value-and-gradient evaluation of the minimised objective
// against a plain loop that computes the same sums from flat arrays.
//
// Three synthetic samples are generated with a fixed seed in a scratch
// directory:
//  - a multinomial logit of 100,000 observations and 5 alternatives, one
//    of alternatives 1 to 4 unavailable in a fifth of the rows, with 7
//    parameters (4 alternative constants, time, cost and comfort);
//  - a mixed logit of 2,000 observations whose time and cost coefficients
//    are normal, with 1,000 draws (the plain loop reads the sample's own
//    draws);
//  - the panel mixed logit of plainPanelMixedLogit.h: 361 individuals of
//    12 choices among 4 alternatives, 6 normal panel coefficients, 1,000
//    Halton draws (the log-domain pass of that header, on the sample's
//    draws, first checked against the header's direct form).
// A value-and-gradient evaluation of the objective also sums the BHHH
// matrix (the outer products of the items' gradients), so the plain loop
// sums it too. For each sample, the program checks that the objective and
// the plain loop give the same value, gradient and BHHH matrix (1e-10
// relative), then times both and prints the objective's time as a multiple
// of the plain loop's (goals: 3 for the logits, 1.5 for the panel).
//
// For the logit, the objective in analytic-Hessian mode (the mode of a
// run of a simple logit, BTRExactHessian) computes in its
// value-and-gradient pass the BHHH matrix and the exact Hessian too; it is
// checked (1e-10 relative) and timed against the plain pass of plainMnl.h
// that computes the same four results (goal 1.3).
//
// Instruction counts of one pass: run a single case under callgrind with
// the collection toggled on the pass, e.g.
//   valgrind --tool=callgrind --toggle-collect='*valueGradientHessian*'
//     bench_likelihood --benchmark_filter=Hessian --benchmark_min_time=0.01
// (one command line)
// and divide by the calls (callgrind_annotate --inclusive=yes).
//
//   bench_likelihood [--benchmark_repetitions=N ...]
//
// A --benchmark_filter that selects no benchmark of a case skips the case
// (neither generated nor checked): --benchmark_filter=Panel runs the panel
// mixed logit alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "benchRatioReporter.h"
#include "mnlSample.h"
#include "plainMnl.h"
#include "plainPanelMixedLogit.h"
#include "qelCenteredUniform.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelHalton.h"
#include "qelIndividualData.h"
#include "qelLikelihood.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelNormalWichura.h"
#include "qelObservationData.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "qelSample.h"
#include "qelUnixUniform.h"
#include "qelUtility.h"
#include "trHessian.h"

namespace {

using benchcommon::fail;
using mnlsample::J;
using mnlsample::Row;
using mnlsample::generateRows;
using mnlsample::modelText;

void writeData(const std::vector<Row>& rows) {
  std::ofstream out("bench.dat");
  out << "CHOICE";
  for (int j = 1; j <= J; ++j) out << " AV" << j;
  for (int j = 1; j <= J; ++j) out << " T" << j << " C" << j << " F" << j;
  out << "\n";
  char cell[128];
  for (const Row& r : rows) {
    std::string line = std::to_string(r.chosen + 1);
    for (int j = 0; j < J; ++j) line += r.available[j] ? " 1" : " 0";
    for (int j = 0; j < J; ++j) {
      std::snprintf(cell, sizeof(cell), " %.17g %.17g %.17g", r.time[j],
                    r.cost[j], r.comfort[j]);
      line += cell;
    }
    out << line << "\n";
  }
}

// Estimation-vector positions of the parameters, in the plain loop's
// order: the constants, time, cost, comfort, then the two spreads.
struct Positions {
  unsigned long asc[J - 1];
  unsigned long time, cost, comfort, timeSpread, costSpread;
};

unsigned long indexOf(const std::string& name) {
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p = qelModelSpec::the()->getBeta(name, &found);
  if (!found) fail("no parameter " + name);
  return p.index;
}

// The specification and sample read from a case's files, with the
// generators of their draws and the specification's own utility.
struct Loaded {
  std::unique_ptr<qelUniform> uniform;
  std::unique_ptr<qelNormalWichura> normal;
  std::unique_ptr<qelCenteredUniform> rectangular;
  std::unique_ptr<qelSample> sample;
  std::unique_ptr<qelUtility> utility;
};

// Reads the model file and the data file with `uniform` under the draws;
// Halton draws need the specification read, hence a maker.
void load(const std::string& model, const std::string& data,
          const std::function<qelUniform*()>& uniform, Loaded& out) {
  qelFileNames::the()->addSamFile(data);
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  spec->readDataHeader(err);
  if (err == NULL) spec->readFile(model, err);
  if (err != NULL) fail(model + ": " + err->describe());
  out.uniform.reset(uniform());
  out.normal.reset(new qelNormalWichura());
  out.rectangular.reset(new qelCenteredUniform());
  out.normal->setUniform(out.uniform.get());
  out.rectangular->setUniform(out.uniform.get());
  out.sample.reset(new qelSample());
  out.sample->readDataFile(out.normal.get(), out.rectangular.get(), err);
  if (err == NULL) spec->copyParametersValue(err);
  if (err != NULL) fail(data + ": " + err->describe());
  out.utility.reset(spec->getFullUtilityFunction(err));
  if (err != NULL) fail("utility: " + err->describe());
}

// Everything one evaluation needs, built once.
struct Scenario {
  bool mixed = false;
  std::vector<Row> rows;
  unsigned long nDraws = 1;
  std::vector<double> draws;  // [row][draw][0 time, 1 cost]
  Positions at;
  Loaded data;
  std::unique_ptr<qelProbaMnlModel> model;
  std::unique_ptr<qelLikelihood> likelihood;
  std::unique_ptr<qelMinimizedFunction> objective;
  // The logit's objective in analytic-Hessian mode, and the sample as the
  // plain Hessian pass reads it.
  std::unique_ptr<qelMinimizedFunction> hessianObjective;
  plainmnl::Sample flat;
  trVector x;
};

std::unique_ptr<Scenario> scenario;

// A fresh scratch directory, file names and specification for one case.
void enterScratchDirectory() {
  namespace fs = std::filesystem;
  std::string pattern =
      (fs::temp_directory_path() / "kestrum-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch dir");
  fs::current_path(pattern);
  qelFileNames::the()->resetProcessState();
  qelModelSpec::the(qelTRUE);
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelWARNING);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelWARNING);
}

void prepare(bool mixed, unsigned long rows) {
  enterScratchDirectory();
  scenario.reset(new Scenario);
  Scenario& s = *scenario;
  s.mixed = mixed;
  s.rows = generateRows(rows, mixed ? 20261227UL : 20261226UL, false);
  writeData(s.rows);
  std::ofstream("bench.mod") << modelText(mixed);
  load("bench.mod", "bench.dat", []() { return new qelUnixUniform(9021967); },
       s.data);
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  s.model.reset(new qelProbaMnlModel(s.data.utility.get()));
  s.likelihood.reset(
      new qelLikelihood(s.model.get(), NULL, s.data.sample.get(), err));
  s.objective.reset(new qelMinimizedFunction(s.likelihood.get()));
  if (!mixed) {
    // The setting a run of a simple logit turns on: the objective keeps
    // the analytic Hessian of each value-and-gradient pass.
    qelParameters::the()->setBTRExactHessian(1);
    s.hessianObjective.reset(new qelMinimizedFunction(s.likelihood.get()));
    qelParameters::the()->setBTRExactHessian(0);
    if (!s.hessianObjective->hasAnalyticHessian()) {
      fail("the logit's objective has no analytic Hessian");
    }
    for (const Row& r : s.rows) {
      s.flat.chosen.push_back(r.chosen);
      for (int j = 0; j < J; ++j) {
        s.flat.available.push_back(r.available[j]);
        s.flat.x.push_back(r.time[j]);
        s.flat.x.push_back(r.cost[j]);
        s.flat.x.push_back(r.comfort[j]);
      }
    }
  }

  for (int j = 0; j < J - 1; ++j) {
    s.at.asc[j] = indexOf("ASC" + std::to_string(j + 1));
  }
  s.at.time = indexOf("B_TIME");
  s.at.cost = indexOf("B_COST");
  s.at.comfort = indexOf("B_COMF");
  s.x.assign(spec->getNbrNonFixedParameters(), 0.0);
  const char* names[] = {"ASC1", "ASC2", "ASC3", "ASC4",
                         "B_TIME", "B_COST", "B_COMF", "S_TIME", "S_COST"};
  for (int k = 0; k < (mixed ? 9 : 7); ++k) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = spec->getBeta(names[k], &found);
    s.x[p.index] = p.defaultValue;
  }
  if (mixed) {
    s.at.timeSpread = indexOf("S_TIME");
    s.at.costSpread = indexOf("S_COST");
    qelBoolean found = qelFALSE;
    const unsigned long dt = spec->getRandomAttributeId(
        spec->buildRandomName("B_TIME", "S_TIME"), &found);
    const unsigned long dc = spec->getRandomAttributeId(
        spec->buildRandomName("B_COST", "S_COST"), &found);
    if (!found) fail("no draws of the random coefficients");
    s.nDraws = spec->getAlgoNumberOfDraws();
    s.draws.assign(rows * s.nDraws * 2, 0.0);
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        s.data.sample->createObsIterator();
    unsigned long n = 0;
    for (it->first(); !it->isDone(); it->next(), ++n) {
      const qelObservationData* o = it->currentItem();
      for (unsigned long r = 0; r < s.nDraws; ++r) {
        s.draws[(n * s.nDraws + r) * 2] = o->getDraw(r + 1, dt);
        s.draws[(n * s.nDraws + r) * 2 + 1] = o->getDraw(r + 1, dc);
      }
    }
    if (n != rows) fail("the sample kept another number of rows");
  }
}

// The plain loop's outputs besides the value, sized once.
struct Sums {
  explicit Sums(std::size_t n) : grad(n, 0.0), bhhh(n * n, 0.0) {}
  trVector grad;
  std::vector<double> bhhh;  // row-major; upper triangle
};

// Minus the log-likelihood, its gradient and the BHHH matrix (upper
// triangle), computed directly: for each observation and draw the logit
// log-probability with the largest utility taken out, averaged over the
// draws for the mixture.
double plainLoop(const Scenario& s, Sums& sums) {
  trVector& grad = sums.grad;
  std::fill(grad.begin(), grad.end(), 0.0);
  std::fill(sums.bhhh.begin(), sums.bhhh.end(), 0.0);
  const std::size_t K = grad.size();
  double item[9];
  const Positions& at = s.at;
  const trVector& x = s.x;
  double asc[J] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < J - 1; ++j) asc[j] = x[at.asc[j]];
  const double bt0 = x[at.time], bc0 = x[at.cost], bf = x[at.comfort];
  const double st = s.mixed ? x[at.timeSpread] : 0.0;
  const double sc = s.mixed ? x[at.costSpread] : 0.0;
  const unsigned long R = s.nDraws;
  double total = 0.0;
  double v[J], p[J];
  for (std::size_t n = 0; n < s.rows.size(); ++n) {
    const Row& row = s.rows[n];
    // Sums over the draws of P_r and of P_r times d ln P_r / d theta.
    double sumP = 0.0;
    double g[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned long r = 0; r < R; ++r) {
      const double* d = s.mixed ? &s.draws[(n * R + r) * 2] : nullptr;
      const double bt = s.mixed ? bt0 + st * d[0] : bt0;
      const double bc = s.mixed ? bc0 + sc * d[1] : bc0;
      double vmax = -HUGE_VAL;
      for (int j = 0; j < J; ++j) {
        if (!row.available[j]) continue;
        v[j] = asc[j] + bt * row.time[j] + bc * row.cost[j] +
               bf * row.comfort[j];
        vmax = std::max(vmax, v[j]);
      }
      double sum = 0.0;
      for (int j = 0; j < J; ++j) {
        p[j] = row.available[j] ? std::exp(v[j] - vmax) : 0.0;
        sum += p[j];
      }
      const int c = row.chosen;
      const double logP = v[c] - vmax - std::log(sum);
      double eT = 0.0, eC = 0.0, eF = 0.0, dAsc[J] = {0, 0, 0, 0, 0};
      for (int j = 0; j < J; ++j) {
        p[j] /= sum;
        eT += p[j] * row.time[j];
        eC += p[j] * row.cost[j];
        eF += p[j] * row.comfort[j];
        dAsc[j] = -p[j];
      }
      dAsc[c] += 1.0;
      const double dT = row.time[c] - eT, dC = row.cost[c] - eC,
                   dF = row.comfort[c] - eF;
      const double w = s.mixed ? std::exp(logP) : 1.0;
      if (!s.mixed) total += logP;
      sumP += w;
      for (int j = 0; j < J - 1; ++j) g[j] += w * dAsc[j];
      g[4] += w * dT;
      g[5] += w * dC;
      g[6] += w * dF;
      if (s.mixed) {
        g[7] += w * dT * d[0];
        g[8] += w * dC * d[1];
      }
    }
    if (s.mixed) total += std::log(sumP / static_cast<double>(R));
    // The observation's contribution to minus the gradient, by position.
    const double scale = 1.0 / sumP;
    for (int j = 0; j < J - 1; ++j) item[at.asc[j]] = -scale * g[j];
    item[at.time] = -scale * g[4];
    item[at.cost] = -scale * g[5];
    item[at.comfort] = -scale * g[6];
    if (s.mixed) {
      item[at.timeSpread] = -scale * g[7];
      item[at.costSpread] = -scale * g[8];
    }
    for (std::size_t k = 0; k < K; ++k) {
      grad[k] += item[k];
      double* row = &sums.bhhh[k * K];
      for (std::size_t l = k; l < K; ++l) row[l] += item[k] * item[l];
    }
  }
  return -total;
}

// What the comparison of one model needs: the objective at its point, and
// the plain loop giving minus the log-likelihood, its gradient and the
// upper triangle of the BHHH matrix by estimation-vector position.
struct Comparison {
  std::string name;
  qelMinimizedFunction* objective = nullptr;
  trVector x;
  std::function<double(Sums&)> plain;
};

Comparison comparison;

double objectiveEvaluation(Comparison& c, trVector& grad) {
  trVector point = c.x;
  qelBoolean ok = qelFALSE;
  qelError* err = NULL;
  const double f = c.objective->getFunctionAndGradient(&point, &grad, &ok, err);
  if (err != NULL || !ok) fail("the objective failed at the starting point");
  return f;
}

bool agree(double a, double b, double scale) {
  return std::fabs(a - b) <= 1e-10 * std::max(std::fabs(a), scale);
}

// Largest element of |a|.
double largestOf(const std::vector<double>& a) {
  double m = 0.0;
  for (double v : a) m = std::max(m, std::fabs(v));
  return m;
}

// Whether the objective's matrix m agrees with the plain one (row-major,
// n x n; its upper triangle alone when `upper`) to 1e-10 relative to the
// plain matrix's largest element.
bool matrixAgrees(const trHessian& m, const std::vector<double>& plain,
                  std::size_t n, bool upper, qelError*& err) {
  const double scale = largestOf(plain);
  bool same = true;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = upper ? i : 0; j < n; ++j) {
      same = same && agree(m.getElement(i, j, err), plain[i * n + j], scale);
    }
  }
  return same;
}

// Value, gradient and BHHH matrix of both computations, to 1e-10 relative
// (the gradient's elements relative to the largest of them, the matrix's
// to its largest element).
bool resultsAgree(Comparison& c) {
  const std::size_t n = c.x.size();
  trVector g1(n, 0.0);
  Sums plain(n);
  const double f1 = objectiveEvaluation(c, g1);
  const double f2 = c.plain(plain);
  double largest = 0.0;
  for (double g : plain.grad) largest = std::max(largest, std::fabs(g));
  bool same = agree(f1, f2, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    same = same && agree(g1[k], plain.grad[k], largest);
  }
  trHessian bhhh(n);
  qelBoolean ok = qelFALSE;
  qelError* err = NULL;
  trVector point = c.x;
  c.objective->getCheapHessian(&point, bhhh, &ok, err);
  if (err != NULL || !ok) fail("no BHHH matrix from the objective");
  const bool sameBhhh = matrixAgrees(bhhh, plain.bhhh, n, true, err);
  if (err != NULL) fail("cannot read the BHHH matrix");
  std::printf(
      "%s: objective %.15g, plain loop %.15g; gradients %s; BHHH matrices "
      "%s\n",
      c.name.c_str(), f1, f2, same ? "agree" : "DIFFER",
      sameBhhh ? "agree" : "DIFFER");
  return same && sameBhhh;
}

void BM_PlainLoop(benchmark::State& state) {
  Sums sums(comparison.x.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(comparison.plain(sums));
  }
}

// The objective answers a repeated request at its last point from what it
// holds: the timed evaluations alternate between the point and a neighbour
// (its first element moved by one part in 10^12), so that each is a pass;
// the alternation goes on across the runs that a benchmark makes.
// The check leaves the point itself in the cache: the neighbour comes first.
unsigned long evaluations = 1;

trVector neighbour(const trVector& x) {
  trVector y = x;
  if (!y.empty()) y[0] += 1e-12 * std::max(1.0, std::fabs(y[0]));
  return y;
}

// Times `evaluate` (the objective at a point, its success into ok).
template <class Evaluation>
void timeEvaluations(benchmark::State& state, Evaluation evaluate) {
  const trVector points[2] = {comparison.x, neighbour(comparison.x)};
  for (auto _ : state) {
    trVector point = points[evaluations++ % 2];
    qelBoolean ok = qelFALSE;
    qelError* err = NULL;
    benchmark::DoNotOptimize(evaluate(point, ok, err));
    if (err != NULL || !ok) fail("the objective failed");
  }
}

void BM_Objective(benchmark::State& state) {
  trVector grad(comparison.x.size(), 0.0);
  timeEvaluations(state, [&grad](trVector& x, qelBoolean& ok,
                                 qelError*& err) {
    return comparison.objective->getFunctionAndGradient(&x, &grad, &ok, err);
  });
}

// The value alone (the pass at a trial point).
void BM_ObjectiveValue(benchmark::State& state) {
  timeEvaluations(state, [](trVector& x, qelBoolean& ok, qelError*& err) {
    return comparison.objective->getFunction(&x, &ok, err);
  });
}

// Checks the comparison prepared in `comparison`, then times both sides.
bool runComparison(const std::string& suffix, double goal) {
  if (!resultsAgree(comparison)) return false;
  benchmark::RegisterBenchmark(("BM_PlainLoop_" + suffix).c_str(),
                               BM_PlainLoop)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_Objective_" + suffix).c_str(),
                               BM_Objective)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_ObjectiveValue_" + suffix).c_str(),
                               BM_ObjectiveValue)
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();
  const double plain = reporter.meanTime("BM_PlainLoop_" + suffix);
  const double plainFastest = reporter.fastestTime("BM_PlainLoop_" + suffix);
  // The ratios of one timed evaluation of the objective to the plain loop.
  auto ratios = [&](const std::string& name, const std::string& what,
                    const std::string& tail) {
    const double mean = reporter.meanTime(name + suffix);
    const double fastest = reporter.fastestTime(name + suffix);
    if (plain <= 0.0 || mean <= 0.0) return;
    std::printf(
        "%s: objective %s / plain loop: %.2f for the fastest repetitions, "
        "%.2f for the means%s\n",
        comparison.name.c_str(), what.c_str(), fastest / plainFastest,
        mean / plain, tail.c_str());
  };
  char goalText[40];
  std::snprintf(goalText, sizeof goalText, " (goal: %.1f or less)", goal);
  ratios("BM_Objective_", "value and gradient", goalText);
  ratios("BM_ObjectiveValue_", "value alone", "");
  return true;
}

// ---------------------------------------------------------------------
// The logit's gradient-and-Hessian pass: the objective in analytic-Hessian
// mode computes the value, the gradient, the BHHH matrix and the exact
// Hessian in its value-and-gradient pass; the plain pass of plainMnl.h
// computes the same four.

// The plain pass's results by estimation-vector position: minus the
// log-likelihood, its gradient, and the full BHHH and Hessian matrices.
struct HessianSums {
  explicit HessianSums(std::size_t n)
      : grad(n, 0.0), bhhh(n * n, 0.0), hessian(n * n, 0.0) {}
  std::vector<double> grad, bhhh, hessian;
};

double plainHessianPass(const Scenario& s, HessianSums& out) {
  using plainmnl::K;
  const Positions& at = s.at;
  const unsigned long position[K] = {at.asc[0], at.asc[1], at.asc[2],
                                     at.asc[3], at.time,   at.cost,
                                     at.comfort};
  double beta[K], g[K], h[K * K], bhhh[K * K];
  for (int k = 0; k < K; ++k) beta[k] = s.x[position[k]];
  const double ll = plainmnl::valueGradientHessian(s.flat, beta, g, h, bhhh);
  const std::size_t n = out.grad.size();
  for (int k = 0; k < K; ++k) {
    out.grad[position[k]] = -g[k];
    for (int l = 0; l < K; ++l) {
      out.bhhh[position[k] * n + position[l]] = bhhh[k * K + l];
      out.hessian[position[k] * n + position[l]] = h[k * K + l];
    }
  }
  return -ll;
}

// Value, gradient, BHHH matrix and Hessian of the objective's pass and of
// the plain pass, to 1e-10 relative (each vector or matrix relative to its
// largest element).
bool hessianResultsAgree(const Scenario& s) {
  qelMinimizedFunction* objective = s.hessianObjective.get();
  const std::size_t n = s.x.size();
  trVector point = s.x;
  trVector grad(n, 0.0);
  qelBoolean ok = qelFALSE;
  qelError* err = NULL;
  const double f1 = objective->getFunctionAndGradient(&point, &grad, &ok, err);
  if (err != NULL || !ok) fail("the objective failed at the starting point");
  trHessian bhhh(n), hessian(n);
  objective->getCheapHessian(&point, bhhh, &ok, err);
  if (err == NULL && ok) objective->computeHessian(&point, hessian, &ok, err);
  if (err != NULL || !ok) fail("no BHHH matrix or Hessian from the objective");
  HessianSums plain(n);
  const double f2 = plainHessianPass(s, plain);
  bool same = agree(f1, f2, 0.0);
  const double gScale = largestOf(plain.grad);
  bool sameGrad = true;
  for (std::size_t i = 0; i < n; ++i) {
    sameGrad = sameGrad && agree(grad[i], plain.grad[i], gScale);
  }
  const bool sameBhhh = matrixAgrees(bhhh, plain.bhhh, n, false, err);
  const bool sameHessian = matrixAgrees(hessian, plain.hessian, n, false, err);
  if (err != NULL) fail("cannot read the objective's matrices");
  std::printf(
      "Logit, gradient-and-Hessian pass: objective %.15g, plain pass %.15g; "
      "gradients %s; BHHH matrices %s; Hessians %s\n",
      f1, f2, sameGrad ? "agree" : "DIFFER", sameBhhh ? "agree" : "DIFFER",
      sameHessian ? "agree" : "DIFFER");
  return same && sameGrad && sameBhhh && sameHessian;
}

void BM_PlainHessian(benchmark::State& state) {
  HessianSums sums(scenario->x.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(plainHessianPass(*scenario, sums));
  }
}

void BM_ObjectiveHessian(benchmark::State& state) {
  qelMinimizedFunction* objective = scenario->hessianObjective.get();
  trVector grad(scenario->x.size(), 0.0);
  const trVector points[2] = {scenario->x, neighbour(scenario->x)};
  for (auto _ : state) {
    trVector point = points[evaluations++ % 2];
    qelBoolean ok = qelFALSE;
    qelError* err = NULL;
    benchmark::DoNotOptimize(
        objective->getFunctionAndGradient(&point, &grad, &ok, err));
    if (err != NULL || !ok) fail("the objective failed");
  }
}

// Checks the logit's gradient-and-Hessian passes, then times both.
bool runHessianComparison() {
  if (!hessianResultsAgree(*scenario)) return false;
  benchmark::RegisterBenchmark("BM_PlainHessian_Logit", BM_PlainHessian)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ObjectiveHessian_Logit", BM_ObjectiveHessian)
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();
  const double plain = reporter.meanTime("BM_PlainHessian_Logit");
  const double mean = reporter.meanTime("BM_ObjectiveHessian_Logit");
  if (plain > 0.0 && mean > 0.0) {
    std::printf(
        "Logit: objective gradient-and-Hessian pass / plain Hessian pass: "
        "%.2f for the fastest repetitions, %.2f for the means (goal: 1.3 "
        "or less)\n",
        reporter.fastestTime("BM_ObjectiveHessian_Logit") /
            reporter.fastestTime("BM_PlainHessian_Logit"),
        mean / plain);
  }
  return true;
}

// Whether --benchmark_filter can select a benchmark of the case: a case
// that is not timed is neither generated nor checked.
bool selected(const std::string& suffix) {
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "all" || filter[0] == '-') return true;
  const std::regex pattern(filter);
  return std::regex_search("BM_PlainLoop_" + suffix, pattern) ||
         std::regex_search("BM_Objective_" + suffix, pattern) ||
         std::regex_search("BM_ObjectiveValue_" + suffix, pattern) ||
         (suffix == "Logit" &&
          (std::regex_search("BM_PlainHessian_" + suffix, pattern) ||
           std::regex_search("BM_ObjectiveHessian_" + suffix, pattern)));
}

bool runScenario(bool mixed, unsigned long rows) {
  if (!selected(mixed ? "MixedLogit" : "Logit")) return true;
  prepare(mixed, rows);
  comparison = Comparison();
  comparison.name = mixed ? "Mixed logit" : "Logit";
  comparison.objective = scenario->objective.get();
  comparison.x = scenario->x;
  comparison.plain = [](Sums& sums) { return plainLoop(*scenario, sums); };
  bool ok = runComparison(mixed ? "MixedLogit" : "Logit", 3.0);
  if (!mixed) ok = runHessianComparison() && ok;
  comparison = Comparison();
  scenario.reset();
  return ok;
}

// ---------------------------------------------------------------------
// The panel mixed logit of plainPanelMixedLogit.h: 361 individuals of 12
// choices, 6 normal panel coefficients, 1,000 Halton draws. The plain pass
// reads the draws that the sample holds.

struct PanelScenario {
  plainpanel::Sample individuals;
  plainpanel::Packed packed;  // the same, as the log-domain pass reads it
  unsigned long nDraws = 0;
  std::vector<double> draws;  // [individual][draw][k]
  unsigned long at[plainpanel::P];  // estimation positions, plain order
  double theta[plainpanel::P];
  Loaded data;
  std::unique_ptr<qelProbaMnlPanelModel> model;
  std::unique_ptr<qelLikelihood> likelihood;
  std::unique_ptr<qelMinimizedFunction> objective;
};

std::unique_ptr<PanelScenario> panel;

void preparePanel(unsigned long individuals, unsigned long choices,
                  unsigned long draws) {
  using namespace plainpanel;
  enterScratchDirectory();
  panel.reset(new PanelScenario);
  PanelScenario& s = *panel;
  s.individuals = generate(individuals, choices, 20261228UL);
  plainpanel::writeData(s.individuals, "panel.dat");
  startingPoint(s.theta);
  std::ofstream("panel.mod") << plainpanel::modelText(s.theta, draws);
  qelModelSpec* spec = qelModelSpec::the();
  auto halton = [spec]() {
    qelError* e = NULL;
    qelHalton* h = new qelHalton(
        static_cast<unsigned int>(spec->getNbrDrawAttributesPerObservation()),
        e);
    if (e != NULL) fail("Halton draws: " + e->describe());
    return h;
  };
  load("panel.mod", "panel.dat", halton, s.data);
  qelError* err = NULL;
  s.model.reset(new qelProbaMnlPanelModel(s.data.utility.get()));
  s.likelihood.reset(
      new qelLikelihood(NULL, s.model.get(), s.data.sample.get(), err));
  s.objective.reset(new qelMinimizedFunction(s.likelihood.get()));

  unsigned long drawId[K];
  for (int k = 0; k < K; ++k) {
    s.at[k] = indexOf(meanName(k));
    s.at[K + k] = indexOf(spreadName(k));
    qelBoolean found = qelFALSE;
    drawId[k] = spec->getRandomAttributeId(
        spec->buildRandomName(meanName(k), spreadName(k)), &found);
    if (!found) fail("no draws of " + meanName(k));
  }
  s.nDraws = spec->getAlgoNumberOfDraws();
  s.draws.assign(individuals * s.nDraws * K, 0.0);
  std::unique_ptr<qelIterator<qelIndividualData*> > it =
      s.data.sample->createIndIterator();
  unsigned long n = 0;
  for (it->first(); !it->isDone(); it->next(), ++n) {
    const qelIndividualData* ind = it->currentItem();
    if (n >= individuals || ind->theObservations.size() != choices) {
      fail("the sample kept other individuals");
    }
    const qelObservationData& o = ind->theObservations.front();
    for (unsigned long r = 0; r < s.nDraws; ++r) {
      for (int k = 0; k < K; ++k) {
        s.draws[(n * s.nDraws + r) * K + k] = o.getDraw(r + 1, drawId[k]);
      }
    }
  }
  if (n != individuals) fail("the sample kept another number of individuals");
  s.packed = pack(s.individuals);
}

// The plain pass, its outputs put at the estimation-vector positions.
double plainPanelPass(const PanelScenario& s, Sums& sums) {
  using plainpanel::P;
  double grad[P], bhhh[P * P];
  const double f = plainpanel::valueAndGradient(s.packed, s.draws, s.nDraws,
                                                s.theta, grad, bhhh);
  const std::size_t n = sums.grad.size();
  for (int p = 0; p < P; ++p) {
    sums.grad[s.at[p]] = grad[p];
    for (int q = p; q < P; ++q) {
      const std::size_t a = std::min(s.at[p], s.at[q]);
      const std::size_t b = std::max(s.at[p], s.at[q]);
      sums.bhhh[a * n + b] = bhhh[p * P + q];
    }
  }
  return f;
}

bool runPanelScenario() {
  if (!selected("PanelMixedLogit")) return true;
  preparePanel(361UL, 12UL, 1000UL);
  comparison = Comparison();
  comparison.name = "Panel mixed logit";
  comparison.objective = panel->objective.get();
  comparison.x.assign(qelModelSpec::the()->getNbrNonFixedParameters(), 0.0);
  for (int p = 0; p < plainpanel::P; ++p) {
    comparison.x[panel->at[p]] = panel->theta[p];
  }
  comparison.plain = [](Sums& sums) { return plainPanelPass(*panel, sums); };
  // The plain pass itself against its direct form.
  std::string agreement;
  const bool plainOk = plainpanel::passesAgree(
      panel->individuals, panel->packed, panel->draws, panel->nDraws,
      panel->theta, agreement);
  std::printf("Panel mixed logit: %s\n", agreement.c_str());
  const bool ok = plainOk && runComparison("PanelMixedLogit", 1.5);
  comparison = Comparison();
  panel.reset();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool ok = runScenario(false, 100000UL);
  ok = runScenario(true, 2000UL) && ok;
  ok = runPanelScenario() && ok;
  benchmark::Shutdown();
  if (!ok) {
    std::cerr << "The objective and the plain loop disagree" << std::endl;
    return 1;
  }
  return 0;
}
