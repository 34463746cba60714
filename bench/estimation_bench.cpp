// Whole runs of `kestrum` against plain C++ estimators of the same models
// written in bench/, timed from outside as a user would see them: each side
// is a program that reads the data file, estimates, computes the
// variance-covariance matrix and writes its report.
//
// Each case of the table below prepares its inputs once in a scratch
// directory. Where valgrind is found, each side of each selected case is
// first run once under `valgrind --tool=callgrind`, all these runs in
// parallel (an instruction count does not depend on the machine's load),
// and both counts and their ratio are printed. Then, case by case, both
// sides run once and their final log-likelihoods are compared (1e-6
// absolute, from reports written with 10 decimals; a difference is
// printed and makes the exit status 1, the runs are timed all the same),
// then they run
// alternately (each run in a fresh directory over links to the inputs) and
// the medians of the wall and CPU times, their ratios, and the peak
// resident memory of each side (ru_maxrss of the child) are printed. A
// further case is one more entry of `cases()`: a key and a function that
// writes its inputs and the two command lines.
//
// The cases: "mnl", the multinomial logit (100,000 rows by default);
// "mnlgu" and "mnlgusum", that logit with its time terms written in
// [GeneralizedUtilities], against the logit written in [Utilities], both
// sides run by `kestrum` (rows as for "mnl"); "mnlgudiv" and
// "mnlguboxcox", that logit wholly in [GeneralizedUtilities] with its
// terms written without parentheses, against the same with parentheses;
// "manygu" and "manyutil", examples/logit with the train's time written as
// many terms of one coefficient (--terms, 1,000 by default) in either
// section, against one term;
// "panel", the panel mixed logit of plainPanelMixedLogit.h on one thread;
// "generated1" and "generated8", the generated estimator of that model on
// 1 and 8 threads against the plain estimator on as many threads, and
// against `kestrum` (one thread), which runs in the same rounds;
// "generated1-far", the generated estimator on one thread on another
// sample of that model from a far start with a demanding acceptance ratio
// (BTREta1 = 0.9), a path of many rejected candidates;
// "gurandom" and "gulognormal", examples/mixed.mod with its time terms
// B_TIME [ B_TIME_S ] * T moved to [GeneralizedUtilities] as written, or
// written as a lognormal coefficient - exp( B_TIME [ B_TIME_S ] ) * T /
// 100 (another model), against the example, both run by `kestrum`, with
// the generated estimator of the generalized model timed in the same
// rounds (or the writer's refusal printed); "gurandompanel" and
// "gulognormalpanel" the same on examples/panel.mod, "gurandomweighted"
// and "gulognormalweighted" on examples/mixed.mod with the car travellers
// counted twice; "generatedboxcox", "generatedexp" and
// "generatedlognormalpanel", the generated estimator of a random time
// coefficient on a Box-Cox transform of the time, inside an exponential,
// and lognormal in a panel, against `kestrum` on the same files (goal 1.0),
// whose ratios are printed again at the end as the rows of one table;
// "guboxcox" and "guexp", examples/mixed.mod with its random time
// coefficient times a Box-Cox transform of time, LAMBDA estimated, or
// inside an exponential (other models), against the example, both run by
// `kestrum`, with the ratio per iteration (each whole run divided by its
// iterations); "release-<example>", each of the nine examples run by
// `kestrum` and by the `kestrum` of another build, given by
// --reference-kestrum (the release before a change), whose instructions
// and times are compared; "release-gurandom", "release-gumax",
// "release-gulognormal", "release-gulognormalpanel", "release-guboxcox"
// and "release-guexp", the cases of random coefficients in
// [GeneralizedUtilities] of bench/cases/gu-random (B_TIME [ B_TIME_S ] *
// T, its factor max( T / 100 , 1 ), lognormal, lognormal in a panel, times
// a Box-Cox transform, inside an exponential) run the same way;
// "release-flat30", a 30-coefficient logit with a flat direction, the same
// way (its goal: at most 0.90 of b66c3e0's instructions). The
// generated source is written by bench_write_generated and compiled as the
// README says, with -O2, when the case prepares its inputs (not timed).
//
//   bench_estimation [--runs=N] [--keep] [--cases=KEY,...] [--draws=R]
//                    [--mnl-rows=N] [--terms=N]
//                    [--no-instructions | --instructions-only]
//                    [--valgrind=PATH] [--reference-kestrum=PATH]
//
// --runs: timed runs of each side (default 5); --keep: the scratch
// directory is kept and named at the end (its "inputs" directory can be
// used to rerun a case by hand); --cases: the cases to run (default all);
// --draws: draws per individual in the panel cases (default 1000; fewer for
// a quick trial only); --mnl-rows: rows of the mnl cases (default 100,000;
// 1,000,000 for its peak memory, with --no-instructions);
// --terms: terms of the many-terms cases (default 1,000);
// --no-instructions: no callgrind runs; --instructions-only: the callgrind
// runs alone; --valgrind: the valgrind program (default: the one found on
// PATH); --reference-kestrum: the `kestrum` program of the release cases,
// which are left out without it.
//
// The callgrind runs are slow: about 40 s for kestrum on the mnl case at
// 100,000 rows (its plain side about 10 s), and 12 to 15 minutes for each
// side of a panel case at 1,000 draws (the six runs of the three panel
// cases together took 12 minutes on a loaded machine); as they run in
// parallel, the longest one sets the time.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "mnlSample.h"
#include "plainPanelMixedLogit.h"

namespace fs = std::filesystem;

namespace {

using benchcommon::fail;

// One side of a case: a program run in a directory that holds the case's
// inputs, and how to read the final log-likelihood from what it wrote.
struct Side {
  std::string label;
  std::vector<std::string> command;  // program and arguments
  std::string report;                // file written by the run
  std::string marker;                // text before the log-likelihood
  // For a run of `kestrum` on the plain side, its parameters file, which
  // the check run extends as the library side's; empty for a plain
  // estimator, which takes the stopping test as an argument.
  std::string parameters = "";
};

struct Case {
  std::string name;
  Side library;  // a kestrum run, or a generated estimator
  Side plain;    // the plain estimator of the same model
  // For a generated estimator, `kestrum` on the same inputs, timed in the
  // same rounds; its label is empty otherwise.
  Side reference;
  double tolerance;  // on the absolute difference of log-likelihoods
  // The library side's parameters file, which the check runs extend with
  // a tight stopping test.
  std::string parameters;
  // Rows and values per row of the data file, for the memory per row
  // against twice the values as doubles; 0 when that goal does not apply
  // (the panel cases' memory is mostly the draws').
  unsigned long rows = 0;
  unsigned long columns = 0;
  // False when the two sides estimate different models, whose
  // log-likelihoods are printed, not compared.
  bool sameModel = true;
  // The goal of the ratio library / plain, printed beside it; empty for
  // none. A line printed for a reference side that could not be made
  // (the generated estimator's writer refused the model).
  std::string goal;
  std::string referenceNote;
  // For `kestrum` on both sides: the ratio per iteration (each whole run
  // divided by the iterations that its report gives) is printed, and the
  // goal is that ratio's; the instructions' ratio is printed to a tenth of
  // a percent with its goal `instructionGoal` when that is not empty.
  bool perIteration = false;
  std::string instructionGoal;
};

struct Options {
  int runs = 5;
  bool keep = false;
  std::vector<std::string> cases;  // keys; empty: all
  unsigned long draws = 1000;      // per individual, panel cases
  unsigned long mnlRows = 100000;  // rows of the mnl case
  unsigned long manyTerms = 1000;  // terms of the many-terms cases
  bool instructions = true;        // callgrind runs where valgrind is found
  bool timedRuns = true;           // the check and the timed runs
  std::string valgrind;            // the program; empty: search PATH
  std::string referenceKestrum;    // the release cases' other `kestrum`
};

// ---------------------------------------------------------------------
// Running and timing.

struct Timing {
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // user + system seconds of the child
  long peakKb = 0;    // peak resident memory of the child, kilobytes
};

// Starts the command in `dir`, after the words of `prefix` (a program that
// runs it), with its standard output sent to "stdout.txt" there; returns
// the child's id.
pid_t start(const Side& side, const fs::path& dir,
            const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> words = prefix;
  words.insert(words.end(), side.command.begin(), side.command.end());
  std::vector<char*> argv;
  for (const std::string& a : words) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = (dir / "stdout.txt").string();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) fail("cannot fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (f == nullptr) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the child `pid` that runs `side` in `dir`; a failure of the
// child ends the benchmark.
struct rusage finish(pid_t pid, const Side& side, const fs::path& dir) {
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) fail("cannot wait");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(side.label + " failed in " + dir.string() + " (see stdout.txt)");
  }
  return usage;
}

// Runs the command in `dir` with its output sent to "stdout.txt" there.
Timing run(const Side& side, const fs::path& dir) {
  const auto begin = std::chrono::steady_clock::now();
  const struct rusage usage = finish(start(side, dir), side, dir);
  const auto end = std::chrono::steady_clock::now();
  Timing t;
  t.wall = std::chrono::duration<double>(end - begin).count();
  t.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
          1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  t.peakKb = usage.ru_maxrss;
  return t;
}

// A fresh directory whose entries link to the case's inputs.
fs::path freshRunDirectory(const fs::path& inputs, const fs::path& root,
                           const std::string& name) {
  const fs::path dir = root / name;
  fs::create_directories(dir);
  for (const fs::directory_entry& e : fs::directory_iterator(inputs)) {
    fs::create_symlink(e.path(), dir / e.path().filename());
  }
  return dir;
}

// ---------------------------------------------------------------------
// The multinomial logit of 100,000 observations, 5 alternatives (one of
// alternatives 1 to 4 unavailable in a fifth of the rows) and 7
// coefficients, drawn with a fixed seed from known coefficients; data
// with four decimals, as a survey file would hold them.

const int mnlAlternatives = mnlsample::J;

void writeMnlData(const fs::path& file, unsigned long rows) {
  const int J = mnlAlternatives;
  const std::vector<mnlsample::Row> sample =
      mnlsample::generateRows(rows, 20260101UL, true);
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) fail("cannot write " + file.string());
  std::fprintf(out, "CHOICE");
  for (int j = 1; j <= J; ++j) std::fprintf(out, " AV%d", j);
  for (int j = 1; j <= J; ++j) std::fprintf(out, " T%d C%d F%d", j, j, j);
  std::fprintf(out, "\n");
  for (const mnlsample::Row& r : sample) {
    std::fprintf(out, "%d", r.chosen + 1);
    for (int j = 0; j < J; ++j) {
      std::fprintf(out, " %d", r.available[j] ? 1 : 0);
    }
    for (int j = 0; j < J; ++j) {
      std::fprintf(out, " %.4f %.4f %.0f", r.time[j], r.cost[j],
                   r.comfort[j]);
    }
    std::fprintf(out, "\n");
  }
  if (std::fclose(out) != 0) fail("cannot write " + file.string());
}

void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  if (!out) fail("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The model of the plain estimator (bench/plain_mnl_estimator.cpp), with
// the same starting values: the likelihood benchmark's, with a title.
std::string mnlModel() {
  return "[ModelDescription]\n"
         "\"Whole-run benchmark: multinomial logit\"\n\n" +
         mnlsample::modelText(false);
}

// The report's statistics with 10 decimals, so that the final
// log-likelihoods can be compared to 1e-6.
const char* const reportDigits = "gevDecimalDigitsStats = 10\n";

// The relative gradient at which both sides of the agreement check stop.
const char* const checkTolerance = "1e-09";

// n with a comma between groups of three digits.
std::string withCommas(unsigned long n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

Case mnlCase(const fs::path& inputs, const Options& options) {
  writeMnlData(inputs / "mnl.dat", options.mnlRows);
  writeFile(inputs / "mnl.mod", mnlModel());
  // The default settings but the report's digits; a parameters file of its
  // own keeps the run from writing the minimal one.
  writeFile(inputs / "mnl.par",
            std::string("[GEV]\ngevAlgo = \"KES\"\n") + reportDigits);
  Case c;
  c.name = "Multinomial logit, " + withCommas(options.mnlRows) +
           " observations x 5 alternatives";
  c.rows = options.mnlRows;
  c.columns = 1 + 5 + 3 * 5;
  c.library = {"kestrum", {KESTRUM_PROGRAM, "mnl", "mnl.dat"}, "mnl.rep",
               "Final log-likelihood:"};
  c.parameters = "mnl.par";
  c.plain = {"plain Newton", {PLAIN_MNL_PROGRAM, "mnl.dat", "plain.rep"},
             "plain.rep", "Final log-likelihood:"};
  c.tolerance = 1e-6;
  return c;
}

// The logit of the mnl case with its time terms written in
// [GeneralizedUtilities] ("mnlgu": B_TIME * Tj; "mnlgusum": B_TIME times
// ten terms Tj / 10, whose sum the reader keeps per row), against the
// same logit written in [Utilities], both run by `kestrum`: the ratio is
// what the generalized utilities cost beyond the linear ones (goal: 3 or
// less).
Case generalizedMnlCase(const fs::path& inputs, const Options& options,
                        bool keptSum) {
  writeMnlData(inputs / "mnl.dat", options.mnlRows);
  writeFile(inputs / "mnl.mod", mnlModel());
  writeFile(inputs / "gu.mod",
            "[ModelDescription]\n\"Whole-run benchmark: generalized "
            "utilities\"\n\n" +
                mnlsample::generalizedModelText(keptSum));
  const std::string settings =
      std::string("[GEV]\ngevAlgo = \"KES\"\n") + reportDigits;
  writeFile(inputs / "mnl.par", settings);
  writeFile(inputs / "gu.par", settings);
  Case c;
  c.name = std::string("Generalized utilities (") +
           (keptSum ? "B_TIME * ( T / 10 + ... ), ten terms kept per row"
                    : "B_TIME * T") +
           ") against linear ones, " + withCommas(options.mnlRows) +
           " observations x 5 alternatives";
  c.rows = options.mnlRows;
  c.columns = 1 + 5 + 3 * 5;
  c.library = {"generalized", {KESTRUM_PROGRAM, "gu", "mnl.dat"}, "gu.rep",
               "Final log-likelihood:"};
  c.parameters = "gu.par";
  c.plain = {"linear", {KESTRUM_PROGRAM, "mnl", "mnl.dat"}, "mnl.rep",
             "Final log-likelihood:", "mnl.par"};
  c.tolerance = 1e-6;
  return c;
}

// The logit of the mnl case with every utility in [GeneralizedUtilities],
// its terms linear in one coefficient written as users write them
// (mnlsample::generalizedFormText: "mnlgudiv", B_TIME * Tj / 60;
// "mnlguboxcox", a Box-Cox term of fixed lambda and an interaction)
// against the same utilities with parentheses around each factor, both run
// by `kestrum`: the ratio is what the writing costs (goal: 1.2 or less).
Case generalizedFormCase(const fs::path& inputs, const Options& options,
                         int form) {
  writeMnlData(inputs / "mnl.dat", options.mnlRows);
  const std::string title =
      "[ModelDescription]\n\"Whole-run benchmark: generalized utilities as "
      "written\"\n\n";
  writeFile(inputs / "written.mod",
            title + mnlsample::generalizedFormText(form, false));
  writeFile(inputs / "parens.mod",
            title + mnlsample::generalizedFormText(form, true));
  const std::string settings =
      std::string("[GEV]\ngevAlgo = \"KES\"\n") + reportDigits;
  writeFile(inputs / "written.par", settings);
  writeFile(inputs / "parens.par", settings);
  Case c;
  c.name = std::string("Generalized utilities written ") +
           (form == 0 ? "B_TIME * T / 60"
                      : "B_TIME * ( ( T / 60 ) ^ 0.5 - 1 ) / 0.5 + "
                        "B_CC * C * F") +
           " against the same with parentheses, " +
           withCommas(options.mnlRows) + " observations x 5 alternatives";
  c.rows = options.mnlRows;
  c.columns = 1 + 5 + 3 * 5;
  c.library = {"written", {KESTRUM_PROGRAM, "written", "mnl.dat"},
               "written.rep", "Final log-likelihood:"};
  c.parameters = "written.par";
  c.plain = {"parenthesised", {KESTRUM_PROGRAM, "parens", "mnl.dat"},
             "parens.rep", "Final log-likelihood:", "parens.par"};
  c.tolerance = 1e-6;
  return c;
}

// examples/logit with the train's time term B_TIME * TIME_3 written as
// `terms` terms of one coefficient, against the same time written as one
// term, B_TIME * ( TIME_3 / N + ... ) in [GeneralizedUtilities], both run
// by `kestrum`: "manygu", N terms B_TIME * ( TIME_3 / N ) in
// [GeneralizedUtilities]; "manyutil", N terms B_TIME * T3N in
// [Utilities], T3N = TIME_3 / N in [Expressions]. The terms of one
// coefficient in one utility are merged, so that the ratio stays near 1
// however many there are (goal: 5 or less at 1,000 terms).
std::string manyTermsModel(const std::string& form, unsigned long n) {
  std::string text = readFile(fs::path(KESTRUM_EXAMPLES_DIR) / "logit.mod");
  const std::string written =
      "3       Train   one            ASC_TRAIN * one + B_TIME * TIME_3 + "
      "B_COST * COST_3";
  const std::string without =
      "3       Train   one            ASC_TRAIN * one + B_COST * COST_3";
  const std::size_t at = text.find(written);
  const std::size_t expressions = text.find("[Expressions]");
  if (at == std::string::npos || expressions == std::string::npos) {
    fail("examples/logit.mod does not hold the train's utility");
  }
  const std::string tenth = "TIME_3 / " + std::to_string(n);
  std::string terms;
  if (form == "util") {
    for (unsigned long k = 0; k < n; ++k) terms += " + B_TIME * T3N";
    text.replace(at, written.size(), without + terms);
    text.insert(text.find("[Expressions]") + 14, "T3N = " + tenth + "\n");
    return text;
  }
  std::string utility;
  for (unsigned long k = 0; k < n; ++k) {
    if (form == "one") {
      utility += (k == 0 ? "B_TIME * ( " : " + ") + tenth;
    } else {
      utility += (k == 0 ? "" : " + ") + ("B_TIME * ( " + tenth + " )");
    }
  }
  if (form == "one") utility += " )";
  text.replace(at, written.size(), without);
  text.insert(text.find("[Expressions]"),
              "[GeneralizedUtilities]\n3 " + utility + "\n\n");
  return text;
}

Case manyTermsCase(const fs::path& inputs, const Options& options,
                   const std::string& form) {
  const unsigned long n = options.manyTerms;
  fs::copy_file(fs::path(KESTRUM_EXAMPLES_DIR) / "logit.dat",
                inputs / "logit.dat");
  writeFile(inputs / "many.mod", manyTermsModel(form, n));
  writeFile(inputs / "one.mod", manyTermsModel("one", n));
  const std::string settings =
      std::string("[GEV]\ngevAlgo = \"KES\"\n") + reportDigits;
  writeFile(inputs / "many.par", settings);
  writeFile(inputs / "one.par", settings);
  Case c;
  c.name = "examples/logit with the train's time written as " +
           withCommas(n) + " terms of B_TIME in " +
           (form == "util" ? "[Utilities]" : "[GeneralizedUtilities]") +
           " against one term";
  c.library = {withCommas(n) + " terms", {KESTRUM_PROGRAM, "many", "logit.dat"},
               "many.rep", "Final log-likelihood:"};
  c.parameters = "many.par";
  c.plain = {"one term", {KESTRUM_PROGRAM, "one", "logit.dat"}, "one.rep",
             "Final log-likelihood:", "one.par"};
  c.tolerance = 1e-6;
  return c;
}

// ---------------------------------------------------------------------
// The panel mixed logit of plainPanelMixedLogit.h: 361 individuals of 12
// choices among 4 alternatives, 6 normal panel coefficients, Halton draws
// (1,000 by default), the same sample as the likelihood benchmark's.

// A sample of that model and how its estimation starts: the seed of the
// data, the starting values (means, then spreads; empty for
// plainpanel::startingPoint) and lines for the section [BasicTrustRegion]
// of the parameters file (empty for none).
struct PanelSetup {
  unsigned long seed = 20261228UL;
  std::vector<double> start;
  std::string trustRegion;
};

// The far-start sample: another seed, the means started at 0 and the
// spreads at 1, and a demanding acceptance ratio, so that the trust region
// rejects many candidates (some of them the Cauchy point just evaluated)
// on its way.
PanelSetup farStart() {
  PanelSetup setup;
  setup.seed = 21UL;
  setup.start.assign(plainpanel::P, 0.0);
  std::fill(setup.start.begin() + plainpanel::K, setup.start.end(), 1.0);
  setup.trustRegion = "BTREta1 = 0.9\n";
  return setup;
}

void writePanelInputs(const fs::path& inputs, const Options& options,
                      int threads, const PanelSetup& setup = PanelSetup()) {
  plainpanel::writeData(plainpanel::generate(361UL, 12UL, setup.seed),
                        (inputs / "panel.dat").string());
  double start[plainpanel::P];
  plainpanel::startingPoint(start);
  if (setup.start.size() == static_cast<std::size_t>(plainpanel::P)) {
    std::copy(setup.start.begin(), setup.start.end(), start);
  }
  writeFile(inputs / "panel.mod", plainpanel::modelText(start, options.draws));
  // The threads of the generated estimator; `kestrum` evaluates on one.
  std::string par = "[GEV]\ngevRandomDistrib = \"HALTON\"\ngevNumberOfThreads = " +
                    std::to_string(threads) + "\n" + reportDigits;
  if (!setup.trustRegion.empty()) {
    par += "[BasicTrustRegion]\n" + setup.trustRegion;
  }
  writeFile(inputs / "panel.par", par);
}

// The plain estimator's --start argument for the setup's starting values;
// none for the default start.
std::vector<std::string> plainStart(const PanelSetup& setup) {
  if (setup.start.empty()) return {};
  std::ostringstream text;
  text.precision(17);
  text << "--start=";
  for (std::size_t p = 0; p < setup.start.size(); ++p) {
    text << (p > 0 ? "," : "") << setup.start[p];
  }
  return {text.str()};
}

Side plainPanelSide(const Options& options, int threads,
                    const PanelSetup& setup = PanelSetup()) {
  const std::string label =
      "plain BFGS" + (threads > 1 ? ", " + std::to_string(threads) : "");
  Side side = {label,
               {PLAIN_PANEL_PROGRAM, "panel.dat", "plain.rep",
                "--draws=" + std::to_string(options.draws),
                "--threads=" + std::to_string(threads)},
               "plain.rep",
               "Final log-likelihood:"};
  for (const std::string& a : plainStart(setup)) side.command.push_back(a);
  return side;
}

std::string panelName(const Options& options) {
  return "panel mixed logit, 361 individuals x 12 choices, " +
         std::to_string(options.draws) + " Halton draws";
}

Case panelCase(const fs::path& inputs, const Options& options) {
  writePanelInputs(inputs, options, 1);
  Case c;
  c.name = "Kestrum, " + panelName(options);
  c.library = {"kestrum", {KESTRUM_PROGRAM, "panel", "panel.dat"},
               "panel.rep", "Final log-likelihood:"};
  c.parameters = "panel.par";
  c.plain = plainPanelSide(options, 1);
  // Both start from the same point on the same draws and stop at the same
  // relative gradient: the same local maximum.
  c.tolerance = 1e-6;
  return c;
}

// The generated estimator of the panel model on `threads` threads: its
// source written beside the inputs and compiled into inputs/"estimator"
// with the README's command.
Case generatedCase(const fs::path& inputs, const Options& options,
                   int threads, const PanelSetup& setup = PanelSetup()) {
  writePanelInputs(inputs, options, threads, setup);
  const fs::path dir =
      freshRunDirectory(inputs, inputs.parent_path(), "generate");
  run({"source writer", {WRITE_GENERATED_PROGRAM, "panel", "panel.dat"}, "",
       ""},
      dir);
  const std::string estimator = (inputs / "estimator").string();
  run({"compiler",
       {KESTRUM_CXX_COMPILER, "-std=c++17", "-O2", "-pthread",
        std::string("-I") + KESTRUM_INCLUDE_DIR, "panel.cc",
        KESTRUM_FRONT_LIBRARY_FILE, KESTRUM_LIBRARY_FILE, "-o", estimator},
       "",
       ""},
      dir);
  const std::string t = std::to_string(threads);
  Case c;
  c.name = "Generated estimator on " + t + " thread" +
           (threads > 1 ? "s" : "") + ", " + panelName(options);
  c.library = {"generated, " + t, {estimator, "panel", "panel.dat"},
               "panel.rep", "Final log-likelihood:"};
  c.parameters = "panel.par";
  c.plain = plainPanelSide(options, threads, setup);
  c.reference = {"kestrum", {KESTRUM_PROGRAM, "panel", "panel.dat"},
                 "panel.rep", "Final log-likelihood:"};
  c.tolerance = 1e-6;
  return c;
}

// ---------------------------------------------------------------------
// Random coefficients in [GeneralizedUtilities]: examples/mixed.mod (its
// sample, its settings, 30 draws) with its time terms B_TIME [ B_TIME_S ]
// * T moved to [GeneralizedUtilities] as written ("gurandom": goal 1.3 or
// less), or written as a lognormal coefficient, - exp( B_TIME [ B_TIME_S ]
// ) * T / 100 ("gulognormal": goal 3 or less, another model, whose
// log-likelihood is not compared), against examples/mixed.mod, both run by
// `kestrum`; their panel forms on examples/panel.mod's data and settings
// ("...panel"), and their weighted forms, the car travellers of group 3
// counted twice ("...weighted"). Each case also times the generated
// estimator of the generalized model on the same files, compiled when the
// case prepares its inputs, and says so when its writer refuses the model.

// The example's utilities with the time terms moved to
// [GeneralizedUtilities], written as `term` with @ for the time column;
// the sections `extra` before [Draws].
std::string generalizedRandomModel(const std::string& example,
                                   const std::string& term,
                                   const std::string& extra) {
  std::string text = readFile(fs::path(KESTRUM_EXAMPLES_DIR) / (example + ".mod"));
  std::string entries = "[GeneralizedUtilities]\n";
  const char* columns[3] = {"TRAIN_TT", "SM_TT", "CAR_TT"};
  for (int j = 0; j < 3; ++j) {
    const std::string written =
        " + B_TIME [ B_TIME_S ] * " + std::string(columns[j]);
    const std::size_t at = text.find(written);
    if (at == std::string::npos) {
      fail("examples/" + example + ".mod has no term" + written);
    }
    text.erase(at, written.size());
    std::string t = term;
    t.replace(t.find('@'), 1, columns[j]);
    entries += std::to_string(j + 1) + " " + t + "\n";
  }
  const std::size_t expressions = text.find("[Expressions]");
  const std::size_t draws = text.find("[Draws]");
  if (expressions == std::string::npos || draws == std::string::npos) {
    fail("examples/" + example + ".mod has no [Expressions] or [Draws]");
  }
  text.insert(draws, extra);
  text.insert(expressions, entries + "\n");
  return text;
}

// The example's model with the sections `extra` before [Draws].
std::string exampleModel(const std::string& example, const std::string& extra) {
  std::string text = readFile(fs::path(KESTRUM_EXAMPLES_DIR) / (example + ".mod"));
  text.insert(text.find("[Draws]"), extra);
  return text;
}

// The example's settings, its statistics written with 10 decimals.
std::string exampleSettings(const std::string& example) {
  std::string text = readFile(fs::path(KESTRUM_EXAMPLES_DIR) / (example + ".par"));
  const std::string digits = "gevDecimalDigitsStats = 3";
  const std::size_t at = text.find(digits);
  if (at == std::string::npos) fail("examples/" + example + ".par has no " + digits);
  text.replace(at, digits.size(), "gevDecimalDigitsStats = 10");
  return text;
}

// The exit status of `side` run in `dir`, which may fail.
int runStatus(const Side& side, const fs::path& dir) {
  int status = 0;
  const pid_t pid = start(side, dir);
  if (waitpid(pid, &status, 0) != pid) fail("cannot wait");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the generated estimator's source of model `model` and compiles
// it into inputs/"estimator"; its path, or empty with the writer's last
// words in `refusal` when the writer leaves no source.
std::string generatedEstimator(const fs::path& inputs, const std::string& model,
                               const std::string& data, std::string& refusal) {
  const fs::path dir = freshRunDirectory(inputs, inputs.parent_path(), "generate");
  runStatus({"source writer", {WRITE_GENERATED_PROGRAM, model, data}, "", ""},
            dir);
  if (!fs::exists(dir / (model + ".cc"))) {
    std::istringstream out(readFile(dir / "stdout.txt"));
    for (std::string line; std::getline(out, line);) {
      if (line.find("Error") != std::string::npos) refusal = line;
    }
    if (refusal.empty()) refusal = "no source written";
    return "";
  }
  const std::string estimator = (inputs / "estimator").string();
  run({"compiler",
       {KESTRUM_CXX_COMPILER, "-std=c++17", "-O2", "-pthread",
        std::string("-I") + KESTRUM_INCLUDE_DIR, model + ".cc",
        KESTRUM_FRONT_LIBRARY_FILE, KESTRUM_LIBRARY_FILE, "-o", estimator},
       "",
       ""},
      dir);
  return estimator;
}

// form: 0 for B_TIME [ B_TIME_S ] * T, 1 for the lognormal coefficient;
// data: 0 for examples/mixed, 1 for examples/panel, 2 for examples/mixed
// weighted.
Case generalizedRandomCase(const fs::path& inputs, const Options&, int form,
                           int data) {
  const std::string example = (data == 1) ? "panel" : "mixed";
  const std::string weight =
      (data == 2) ? "[Weight]\n1 + ( GROUP == 3 )\n\n" : "";
  fs::copy_file(fs::path(KESTRUM_EXAMPLES_DIR) / (example + ".dat"),
                inputs / (example + ".dat"));
  writeFile(inputs / "utilities.mod", exampleModel(example, weight));
  writeFile(inputs / "generalized.mod",
            generalizedRandomModel(
                example,
                form == 0 ? "B_TIME [ B_TIME_S ] * @"
                          : "- exp( B_TIME [ B_TIME_S ] ) * @ / 100",
                weight));
  writeFile(inputs / "utilities.par", exampleSettings(example));
  writeFile(inputs / "generalized.par", exampleSettings(example));
  const std::string dat = example + ".dat";
  Case c;
  c.name = std::string("examples/") + example + ".mod" +
           (data == 2 ? " weighted" : "") + " with its time terms in " +
           "[GeneralizedUtilities] " +
           (form == 0 ? "as written, B_TIME [ B_TIME_S ] * T"
                      : "as a lognormal coefficient, - exp( B_TIME [ "
                        "B_TIME_S ] ) * T / 100") +
           ", against the example";
  c.library = {"generalized", {KESTRUM_PROGRAM, "generalized", dat},
               "generalized.rep", "Final log-likelihood:"};
  c.parameters = "generalized.par";
  c.plain = {"[Utilities]", {KESTRUM_PROGRAM, "utilities", dat},
             "utilities.rep", "Final log-likelihood:", "utilities.par"};
  c.tolerance = 1e-6;
  c.sameModel = form == 0;
  c.goal = (form == 0) ? "1.3" : "3";
  std::string refusal;
  const std::string estimator =
      generatedEstimator(inputs, "generalized", dat, refusal);
  if (estimator.empty()) {
    c.referenceNote = "the generated estimator's writer refuses the model: " +
                      refusal;
  } else {
    c.reference = {"generated", {estimator, "generalized", dat},
                   "generalized.rep", "Final log-likelihood:"};
  }
  return c;
}

// ---------------------------------------------------------------------
// The generated estimator against `kestrum` on the same files, one thread
// each, on the cases of random coefficients in [GeneralizedUtilities]
// (the cases of bench/cases/gu-random, written here from the examples):
// "generatedboxcox", a random time coefficient on a Box-Cox transform of
// the time, LAMBDA estimated from 1 (boxcox-random.mod, examples/mixed.dat);
// "generatedexp", a random time coefficient inside an exponential
// (exp-random.mod); "generatedlognormalpanel", a lognormal time coefficient
// of each traveller, started at B_TIME = -3 (lognormal-panel.mod,
// examples/panel.dat). Goal: never slower than `kestrum` (1.0 or less).

struct GeneratedForm {
  const char* key;
  const char* file;     // the case's file in bench/cases/gu-random
  const char* example;  // mixed or panel
  const char* term;     // the time term, @ for the column
  const char* beta;     // a parameter added to [Beta]
  const char* from;     // a starting value replaced ...
  const char* to;       // ... by this one
};

const GeneratedForm generatedForms[] = {
    {"generatedboxcox", "boxcox-random.mod", "mixed",
     "B_TIME [ B_TIME_S ] * ( ( @ / 100 ) ^ LAMBDA - 1 ) / LAMBDA",
     "LAMBDA        1       -3      3       0\n", "", ""},
    {"generatedexp", "exp-random.mod", "mixed",
     "exp( B_TIME [ B_TIME_S ] * @ / 100 )", "", "", ""},
    {"generatedlognormalpanel", "lognormal-panel.mod", "panel",
     "- exp( B_TIME [ B_TIME_S ] ) * @ / 100", "", "B_TIME        0 ",
     "B_TIME        -3"}};

// The form's model, written as inputs/case.mod, with its example's data.
void writeFormInputs(const fs::path& inputs, const GeneratedForm& f) {
  const std::string example = f.example;
  const std::string dat = example + ".dat";
  fs::copy_file(fs::path(KESTRUM_EXAMPLES_DIR) / dat, inputs / dat);
  std::string model = generalizedRandomModel(example, f.term, "");
  model.insert(model.find("\n\n[Utilities]") + 1, f.beta);
  if (*f.from != '\0') {
    const std::size_t at = model.find(f.from);
    if (at == std::string::npos) fail("no " + std::string(f.from) + " in " + dat);
    model.replace(at, std::string(f.from).size(), f.to);
  }
  writeFile(inputs / "case.mod", model);
}

Case generatedFormCase(const fs::path& inputs, const GeneratedForm& f) {
  const std::string example = f.example;
  const std::string dat = example + ".dat";
  writeFormInputs(inputs, f);
  // The estimator on one thread, as `kestrum` runs (the default is two).
  std::string settings = exampleSettings(example);
  const std::size_t gev = settings.find("[GEV]\n");
  if (gev == std::string::npos) fail("examples/" + example + ".par has no [GEV]");
  settings.insert(gev + 6, "gevNumberOfThreads = 1\n");
  writeFile(inputs / "case.par", settings);
  std::string refusal;
  const std::string estimator = generatedEstimator(inputs, "case", dat, refusal);
  if (estimator.empty()) fail(std::string(f.file) + ": " + refusal);
  Case c;
  c.name = std::string("The generated estimator of ") + f.file + " on examples/" +
           dat + ", one thread, against kestrum";
  c.library = {"generated", {estimator, "case", dat}, "case.rep",
               "Final log-likelihood:"};
  c.parameters = "case.par";
  c.plain = {"kestrum", {KESTRUM_PROGRAM, "case", dat}, "case.rep",
             "Final log-likelihood:", "case.par"};
  c.tolerance = 1e-6;
  c.goal = "1.0";
  return c;
}

double finalLogLikelihood(const Side& side, const fs::path& dir);

// ---------------------------------------------------------------------
// Random coefficients inside nonlinear generalized utilities: examples/mixed
// (its sample, its settings, 30 draws) with its time terms B_TIME [
// B_TIME_S ] * T moved to [GeneralizedUtilities] as the random coefficient
// times a Box-Cox transform of time, LAMBDA estimated from 1 ("guboxcox",
// goal 2 or less per iteration), or inside an exponential, exp( B_TIME [
// B_TIME_S ] * T / 100 ) ("guexp", goal 3 or less per iteration), against
// examples/mixed.mod, both run by `kestrum`: other models, whose
// log-likelihoods are printed, not compared.

Case nonlinearRandomCase(const fs::path& inputs, const Options&, int form) {
  fs::copy_file(fs::path(KESTRUM_EXAMPLES_DIR) / "mixed.dat",
                inputs / "mixed.dat");
  writeFile(inputs / "utilities.mod", exampleModel("mixed", ""));
  std::string text = generalizedRandomModel(
      "mixed",
      form == 0 ? "B_TIME [ B_TIME_S ] * ( ( @ / 100 ) ^ LAMBDA - 1 ) / LAMBDA"
                : "exp( B_TIME [ B_TIME_S ] * @ / 100 )",
      "");
  if (form == 0) {
    const std::string cost = "B_COST        0       -10     10      0\n";
    const std::size_t at = text.find(cost);
    if (at == std::string::npos) fail("examples/mixed.mod has no " + cost);
    text.insert(at + cost.size(), "LAMBDA        1       -3      3       0\n");
  }
  writeFile(inputs / "generalized.mod", text);
  writeFile(inputs / "utilities.par", exampleSettings("mixed"));
  writeFile(inputs / "generalized.par", exampleSettings("mixed"));
  Case c;
  c.name = std::string("examples/mixed.mod with its random time coefficient ") +
           (form == 0 ? "times a Box-Cox transform of time, B_TIME [ "
                        "B_TIME_S ] * ( ( T / 100 ) ^ LAMBDA - 1 ) / LAMBDA"
                      : "inside an exponential, exp( B_TIME [ B_TIME_S ] * "
                        "T / 100 )") +
           ", against the example";
  c.library = {"generalized", {KESTRUM_PROGRAM, "generalized", "mixed.dat"},
               "generalized.rep", "Final log-likelihood:"};
  c.parameters = "generalized.par";
  c.plain = {"[Utilities]", {KESTRUM_PROGRAM, "utilities", "mixed.dat"},
             "utilities.rep", "Final log-likelihood:", "utilities.par"};
  c.tolerance = 1e-6;
  c.sameModel = false;
  c.goal = (form == 0) ? "2" : "3";
  c.perIteration = true;
  return c;
}

// The nine examples, each with its data and settings, run by this build's
// `kestrum` and by --reference-kestrum: the same model, the same
// log-likelihood, and instructions within 0.3% of the reference's.
const char* const releaseExamples[] = {"boxcox", "crossnested", "latentclass",
                                       "logit",  "mixed",       "mnl",
                                       "nested", "networkgev",  "panel"};

Case releaseCase(const fs::path& inputs, const Options& options,
                 const std::string& example) {
  if (options.referenceKestrum.empty()) {
    fail("release-" + example + " needs --reference-kestrum");
  }
  const fs::path examples(KESTRUM_EXAMPLES_DIR);
  fs::copy_file(examples / (example + ".mod"), inputs / (example + ".mod"));
  fs::copy_file(examples / (example + ".dat"), inputs / (example + ".dat"));
  // The example's settings (the defaults for one without), its
  // statistics written with 10 decimals.
  writeFile(inputs / (example + ".par"),
            fs::exists(examples / (example + ".par"))
                ? exampleSettings(example)
                : std::string("[GEV]\n") + reportDigits);
  const std::string dat = example + ".dat";
  Case c;
  c.name = "examples/" + example + ".mod, against the reference release";
  c.library = {"kestrum", {KESTRUM_PROGRAM, example, dat}, example + ".rep",
               "Final log-likelihood:"};
  c.parameters = example + ".par";
  c.plain = {"reference", {options.referenceKestrum, example, dat},
             example + ".rep", "Final log-likelihood:", c.parameters};
  c.tolerance = 1e-6;
  c.instructionGoal = "within 0.3%";
  return c;
}

// The random coefficients in [GeneralizedUtilities] of the cases of
// bench/cases/gu-random, written here from the examples, run by this
// build's `kestrum` and by --reference-kestrum with the example's
// settings: the same model, the same log-likelihood, and instructions
// within 0.3% of the reference's for the forms whose terms have no factor
// that moves with parameters (run against the release before those
// factors, be48c8c), no more than the reference's for a random
// coefficient times a Box-Cox transform or inside an exponential (run
// against the release before a change).
struct ReleaseForm {
  GeneratedForm form;
  const char* goal;
  // Texts of the model replaced, each by the next (the terms of the case
  // of bench/cases/gu-random).
  std::vector<std::string> edits;
};

// The panel's fixed coefficient of lognormal-panel.mod in each utility.
const std::vector<std::string> fixedDummy = {
    "B_TIME_S      0.01",
    "B_DUM         0       -10     10      1\nB_TIME_S      0.01",
    "ASC_TRAIN * one +",
    "ASC_TRAIN * one + B_DUM * one +",
    "ASC_SM * one +",
    "ASC_SM * one + B_DUM * one +",
    "ASC_CAR * one +",
    "ASC_CAR * one + B_DUM * one +"};

const ReleaseForm releaseForms[] = {
    {{"release-gurandom", "mixed-in-gu.mod", "mixed",
      "B_TIME [ B_TIME_S ] * @", "", "", ""},
     "within 0.3%",
     {}},
    {{"release-gumax", "mixed-in-gu.mod with max( T / 100 , 1 ) for T",
      "mixed", "B_TIME [ B_TIME_S ] * max( @ / 100 , 1 )", "", "", ""},
     "within 0.3%",
     {}},
    {{"release-gulognormal", "lognormal.mod", "mixed",
      "- exp( B_TIME [ B_TIME_S ] ) * @ / 100", "", "", ""},
     "within 0.3%",
     {}},
    {{"release-gulognormalpanel", "lognormal-panel.mod", "panel",
      "- exp( B_TIME [ B_TIME_S ] ) * @ / 100", "", "B_TIME        0 ",
      "B_TIME        -3"},
     "within 0.3%",
     fixedDummy},
    {{"release-guboxcox", "boxcox-random.mod", "mixed",
      "B_TIME [ B_TIME_S ] * ( ( @ / 100 ) ^ LAMBDA - 1 ) / LAMBDA",
      "LAMBDA        1       -3      3       0\n", "", ""},
     "no more than the reference's",
     {}},
    {{"release-guexp", "exp-random.mod", "mixed",
      "exp( B_TIME [ B_TIME_S ] * @ / 100 )", "", "", ""},
     "no more than the reference's",
     {}}};

Case releaseFormCase(const fs::path& inputs, const Options& options,
                     const ReleaseForm& r) {
  const GeneratedForm& f = r.form;
  if (options.referenceKestrum.empty()) {
    fail(std::string(f.key) + " needs --reference-kestrum");
  }
  writeFormInputs(inputs, f);
  if (!r.edits.empty()) {
    std::string model = readFile(inputs / "case.mod");
    for (std::size_t k = 0; k + 1 < r.edits.size(); k += 2) {
      const std::size_t at = model.find(r.edits[k]);
      if (at == std::string::npos) {
        fail(std::string(f.key) + ": no " + r.edits[k]);
      }
      model.replace(at, r.edits[k].size(), r.edits[k + 1]);
    }
    writeFile(inputs / "case.mod", model);
  }
  writeFile(inputs / "case.par", exampleSettings(f.example));
  const std::string dat = std::string(f.example) + ".dat";
  Case c;
  c.name = std::string("gu-random/") + f.file + " on examples/" + dat +
           ", against the reference release";
  c.library = {"kestrum", {KESTRUM_PROGRAM, "case", dat}, "case.rep",
               "Final log-likelihood:"};
  c.parameters = "case.par";
  c.plain = {"reference", {options.referenceKestrum, "case", dat}, "case.rep",
             "Final log-likelihood:", "case.par"};
  c.tolerance = 1e-6;
  c.instructionGoal = r.goal;
  return c;
}

// "release-flat30": a logit of 30 coefficients on 3,000 rows of four
// alternatives whose attributes X0 and X1 differ by 1e-6 of their
// spread, written here with a fixed seed, run by this build's `kestrum`
// and by --reference-kestrum: the variance step reads the flat direction
// of B0 and B1 from the log-likelihood's values and takes no pass with the
// Hessian for it. Goal: the whole run at most 0.90 of the instructions of
// b66c3e0, whose reading summed the Hessian and the BHHH matrix at every
// step (the release before the reading from values, 1.131 of b66c3e0).
Case releaseFlatCase(const fs::path& inputs, const Options& options) {
  if (options.referenceKestrum.empty()) {
    fail("release-flat30 needs --reference-kestrum");
  }
  const int rows = 3000;
  const int alternatives = 4;
  const int attributes = 27;
  std::uint64_t state = 20261230;
  const auto uniform = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  const auto normal = [&uniform]() {
    return std::sqrt(-2.0 * std::log(uniform())) *
           std::cos(6.283185307179586 * uniform());
  };
  std::ostringstream data;
  data.precision(17);
  data << "ID\tCHOICE";
  for (int k = 0; k < attributes; ++k) {
    for (int j = 1; j <= alternatives; ++j) data << "\tX" << k << "_" << j;
  }
  data << "\n";
  for (int r = 0; r < rows; ++r) {
    std::vector<double> x(attributes * alternatives);
    for (double& v : x) v = normal();
    // X1 repeats X0 but for noise of 1e-6 of its spread.
    for (int j = 0; j < alternatives; ++j) {
      x[alternatives + j] = x[j] + 1e-6 * normal();
    }
    double utility[4];
    double largest = -1e300;
    for (int j = 0; j < alternatives; ++j) {
      utility[j] = 0.2 * j;
      for (int k = 0; k < attributes; ++k) {
        utility[j] += (k % 2 ? -0.3 : 0.3) * x[k * alternatives + j];
      }
      utility[j] -= std::log(-std::log(uniform()));
      largest = std::max(largest, utility[j]);
    }
    int chosen = 0;
    while (utility[chosen] < largest) ++chosen;
    data << r + 1 << "\t" << chosen + 1;
    for (double v : x) data << "\t" << v;
    data << "\n";
  }
  writeFile(inputs / "flat30.dat", data.str());
  std::ostringstream model;
  model << "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\n";
  for (int j = 2; j <= alternatives; ++j) model << "ASC_" << j << " 0 -10 10 0\n";
  for (int k = 0; k < attributes; ++k) {
    model << "B" << k << " 0 -1000000000.0 1000000000.0 0\n";
  }
  model << "[Utilities]\n";
  for (int j = 1; j <= alternatives; ++j) {
    model << j << " A" << j << " one ASC_" << j << " * one";
    for (int k = 0; k < attributes; ++k) {
      model << " + B" << k << " * X" << k << "_" << j;
    }
    model << "\n";
  }
  model << "[Expressions]\none = 1\n[Model]\n$MNL\n";
  writeFile(inputs / "flat30.mod", model.str());
  writeFile(inputs / "flat30.par", std::string("[GEV]\n") + reportDigits);
  Case c;
  c.name = "a 30-coefficient logit with two attributes 1e-6 apart, against "
           "the reference release";
  c.library = {"kestrum", {KESTRUM_PROGRAM, "flat30", "flat30.dat"},
               "flat30.rep", "Final log-likelihood:"};
  c.parameters = "flat30.par";
  c.plain = {"reference", {options.referenceKestrum, "flat30", "flat30.dat"},
             "flat30.rep", "Final log-likelihood:", c.parameters};
  c.tolerance = 1e-6;
  c.instructionGoal = "at most 0.90 of b66c3e0's";
  return c;
}

// The iterations that a run's report gives; 0 when it gives none.
double reportedIterations(const Side& side, const fs::path& dir) {
  Side iterations = side;
  iterations.marker = "Iterations:";
  std::ifstream in(dir / side.report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(iterations.marker) != std::string::npos) {
      return finalLogLikelihood(iterations, dir);
    }
  }
  return 0.0;
}

// The ratio per iteration of a case whose sides are whole runs of
// `kestrum`, the iterations read from the first timed run of each.
void printPerIteration(const Case& c, const fs::path& base,
                       double libraryWall, double plainWall) {
  const double a = reportedIterations(c.library, base / "library-0");
  const double b = reportedIterations(c.plain, base / "plain-0");
  if (a <= 0.0 || b <= 0.0) {
    std::printf("  per iteration: no iterations in the reports\n");
    return;
  }
  std::printf(
      "  per iteration: %s %.0f iterations, %s %.0f: ratio %.2f (goal: %s "
      "or less)\n",
      c.library.label.c_str(), a, c.plain.label.c_str(), b,
      (libraryWall / a) / (plainWall / b), c.goal.c_str());
}

// The instructions of the library side against the plain side's, as a
// percentage of the plain side's.
void printInstructionGoal(const Case& c, double library, double plain) {
  if (c.instructionGoal.empty() || library < 0.0 || plain <= 0.0) return;
  std::printf("  instructions: %+.2f%% of %s's (goal: %s)\n",
              100.0 * (library - plain) / plain, c.plain.label.c_str(),
              c.instructionGoal.c_str());
}

// The table of cases: each function writes the inputs of its case into
// the directory it is given and returns the two command lines.
struct CaseEntry {
  std::string key;
  std::function<Case(const fs::path&, const Options&)> make;
};

std::vector<CaseEntry> cases() {
  return {{"mnl", mnlCase},
          {"mnlgu",
           [](const fs::path& in, const Options& o) {
             return generalizedMnlCase(in, o, false);
           }},
          {"mnlgusum",
           [](const fs::path& in, const Options& o) {
             return generalizedMnlCase(in, o, true);
           }},
          {"mnlgudiv",
           [](const fs::path& in, const Options& o) {
             return generalizedFormCase(in, o, 0);
           }},
          {"mnlguboxcox",
           [](const fs::path& in, const Options& o) {
             return generalizedFormCase(in, o, 1);
           }},
          {"manygu",
           [](const fs::path& in, const Options& o) {
             return manyTermsCase(in, o, "gu");
           }},
          {"manyutil",
           [](const fs::path& in, const Options& o) {
             return manyTermsCase(in, o, "util");
           }},
          {"panel", panelCase},
          {"generated1",
           [](const fs::path& in, const Options& o) {
             return generatedCase(in, o, 1);
           }},
          {"generated8",
           [](const fs::path& in, const Options& o) {
             return generatedCase(in, o, 8);
           }},
          {"generated1-far", [](const fs::path& in, const Options& o) {
             Case c = generatedCase(in, o, 1, farStart());
             c.name += ", another sample from a far start";
             return c;
           }},
          {"gurandom",
           [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 0, 0);
           }},
          {"gulognormal",
           [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 1, 0);
           }},
          {"gurandompanel",
           [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 0, 1);
           }},
          {"gulognormalpanel",
           [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 1, 1);
           }},
          {"gurandomweighted",
           [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 0, 2);
           }},
          {"gulognormalweighted", [](const fs::path& in, const Options& o) {
             return generalizedRandomCase(in, o, 1, 2);
           }},
          {generatedForms[0].key,
           [](const fs::path& in, const Options&) {
             return generatedFormCase(in, generatedForms[0]);
           }},
          {generatedForms[1].key,
           [](const fs::path& in, const Options&) {
             return generatedFormCase(in, generatedForms[1]);
           }},
          {generatedForms[2].key, [](const fs::path& in, const Options&) {
             return generatedFormCase(in, generatedForms[2]);
           }},
          {"guboxcox",
           [](const fs::path& in, const Options& o) {
             return nonlinearRandomCase(in, o, 0);
           }},
          {"guexp", [](const fs::path& in, const Options& o) {
             return nonlinearRandomCase(in, o, 1);
           }}};
}

bool isReleaseCase(const std::string& key) {
  return key.rfind("release-", 0) == 0;
}

// The table and the release cases, one per example and one per form of
// random coefficients in generalized utilities.
std::vector<CaseEntry> allCases() {
  std::vector<CaseEntry> table = cases();
  for (const char* example : releaseExamples) {
    const std::string name = example;
    table.push_back({"release-" + name,
                     [name](const fs::path& in, const Options& o) {
                       return releaseCase(in, o, name);
                     }});
  }
  for (const ReleaseForm& r : releaseForms) {
    table.push_back({r.form.key, [&r](const fs::path& in, const Options& o) {
                       return releaseFormCase(in, o, r);
                     }});
  }
  table.push_back({"release-flat30", releaseFlatCase});
  return table;
}

// The number that follows the marker in the side's report.
double finalLogLikelihood(const Side& side, const fs::path& dir) {
  std::ifstream in(dir / side.report);
  if (!in) fail("no report " + (dir / side.report).string());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(side.marker);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + side.marker.size());
    const std::size_t number = rest.find_first_of("-+0123456789.");
    if (number == std::string::npos) continue;
    return std::strtod(rest.c_str() + number, nullptr);
  }
  fail("no \"" + side.marker + "\" in " + (dir / side.report).string());
  return 0.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return (n % 2 == 1) ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The medians of a case's timed runs.
struct Result {
  std::string key;
  double libraryWall = 0.0, libraryCpu = 0.0;
  double plainWall = 0.0, plainCpu = 0.0;
  // Of the case's reference (`kestrum`) runs, 0 when it has none.
  double referenceWall = 0.0, referenceCpu = 0.0;
};

// A case with its inputs written, in root/"caseN"/"inputs".
struct Prepared {
  std::string key;
  Case c;
  fs::path inputs;
  fs::path base() const { return inputs.parent_path(); }
};

Prepared prepare(const CaseEntry& entry, const fs::path& root, int index,
                 const Options& options) {
  Prepared p;
  p.key = entry.key;
  p.inputs = root / ("case" + std::to_string(index)) / "inputs";
  fs::create_directories(p.inputs);
  p.c = entry.make(p.inputs, options);
  return p;
}

// ---------------------------------------------------------------------
// Instruction counts.

// The program named `name` in a directory of PATH; empty when none.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// The count of valgrind's line "Collected : N" in its log; -1 if none.
double collected(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  double count = -1.0;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("Collected :");
    if (at != std::string::npos) {
      count = std::strtod(line.c_str() + at + 11, nullptr);
    }
  }
  return count;
}

// Instructions of each side of a case, -1 when not counted.
struct Counts {
  double library = -1.0, plain = -1.0;
};

// Runs each side of each case once under callgrind, all at once, and
// returns their counts in the order of `cases`.
std::vector<Counts> countInstructions(const std::vector<Prepared>& cases,
                                      const std::string& valgrind) {
  struct Job {
    pid_t pid;
    const Side* side;
    fs::path dir;
    double* count;
  };
  std::vector<Counts> counts(cases.size());
  std::vector<Job> jobs;
  std::printf("Instruction counts: %zu runs under callgrind in parallel...\n",
              2 * cases.size());
  const auto begin = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Prepared& p = cases[i];
    const Side* sides[2] = {&p.c.library, &p.c.plain};
    double* targets[2] = {&counts[i].library, &counts[i].plain};
    for (int k = 0; k < 2; ++k) {
      const fs::path dir = freshRunDirectory(
          p.inputs, p.base(), k == 0 ? "callgrind-library" : "callgrind-plain");
      const std::vector<std::string> prefix = {
          valgrind, "--tool=callgrind", "--log-file=valgrind.log",
          "--callgrind-out-file=callgrind.out"};
      jobs.push_back({start(*sides[k], dir, prefix), sides[k], dir, targets[k]});
    }
  }
  for (const Job& job : jobs) {
    finish(job.pid, *job.side, job.dir);
    *job.count = collected(job.dir / "valgrind.log");
    if (*job.count < 0.0) {
      fail("no instruction count in " + (job.dir / "valgrind.log").string());
    }
  }
  std::printf("  (%.0f s)\n", std::chrono::duration<double>(
                                   std::chrono::steady_clock::now() - begin)
                                   .count());
  return counts;
}

void printCounts(const Case& c, const Counts& n) {
  if (n.library < 0.0 || n.plain < 0.0) return;
  std::printf("  instructions: %s %.3f G, %s %.3f G: ratio %.2f\n",
              c.library.label.c_str(), n.library / 1e9, c.plain.label.c_str(),
              n.plain / 1e9, n.library / n.plain);
}

// ---------------------------------------------------------------------
// The check and the timed runs.

double megabytes(long kb) { return kb / 1024.0; }

bool runCase(const Prepared& p, const Options& options, const Counts& counts,
             std::vector<Result>& results) {
  const Case& c = p.c;
  const fs::path& inputs = p.inputs;
  const fs::path base = p.base();
  std::printf("%s [%s]\n", c.name.c_str(), p.key.c_str());
  printCounts(c, counts);
  printInstructionGoal(c, counts.library, counts.plain);
  if (!options.timedRuns) return true;
  std::fflush(stdout);

  // One run of each side with a tight stopping test, and the check that
  // both found the same maximum. At the default test the two optimisers
  // stop at points whose log-likelihoods may differ by what that test
  // allows (about 1e-4 at 1,000,000 rows): so tight a test leaves them
  // both within far less than the tolerance of the maximum.
  const fs::path libCheck = freshRunDirectory(inputs, base, "check-library");
  const fs::path plainCheck = freshRunDirectory(inputs, base, "check-plain");
  auto tighten = [&](const fs::path& dir, const std::string& file) {
    const fs::path checkPar = dir / file;
    const std::string settings = readFile(inputs / file);
    fs::remove(checkPar);
    writeFile(checkPar, settings + "\n[BasicTrustRegion]\nBTRTolerance = " +
                            checkTolerance + "\n");
  };
  tighten(libCheck, c.parameters);
  Side plainChecked = c.plain;
  if (c.plain.parameters.empty()) {
    plainChecked.command.push_back(std::string("--tolerance=") +
                                   checkTolerance);
  } else {
    tighten(plainCheck, c.plain.parameters);
  }
  run(c.library, libCheck);
  run(plainChecked, plainCheck);
  const double a = finalLogLikelihood(c.library, libCheck);
  const double b = finalLogLikelihood(c.plain, plainCheck);
  const double difference = std::fabs(a - b);
  const bool same = !c.sameModel || difference <= c.tolerance;
  if (c.sameModel) {
    std::printf(
        "  final log-likelihood, relative gradient below %s: %s %.10f, %s "
        "%.10f: difference %.2g (relative %.2g), %s (tolerance %.0e)\n",
        checkTolerance, c.library.label.c_str(), a, c.plain.label.c_str(), b,
        difference, difference / std::fabs(b), same ? "same" : "DIFFERENT",
        c.tolerance);
  } else {
    std::printf(
        "  final log-likelihood, relative gradient below %s: %s %.10f, %s "
        "%.10f (another model)\n",
        checkTolerance, c.library.label.c_str(), a, c.plain.label.c_str(), b);
  }
  if (!c.referenceNote.empty()) {
    std::printf("  %s\n", c.referenceNote.c_str());
  }

  // Alternate runs, so that a change of the machine's load falls on every
  // side.
  const bool withReference = !c.reference.label.empty();
  std::vector<double> libWall, libCpu, plainWall, plainCpu, refWall, refCpu;
  long libPeak = 0, plainPeak = 0;
  for (int r = 0; r < options.runs; ++r) {
    const std::string k = std::to_string(r);
    const Timing t1 =
        run(c.library, freshRunDirectory(inputs, base, "library-" + k));
    const Timing t2 = run(c.plain, freshRunDirectory(inputs, base, "plain-" + k));
    if (withReference) {
      const Timing t3 =
          run(c.reference, freshRunDirectory(inputs, base, "reference-" + k));
      refWall.push_back(t3.wall);
      refCpu.push_back(t3.cpu);
    }
    libWall.push_back(t1.wall);
    libCpu.push_back(t1.cpu);
    plainWall.push_back(t2.wall);
    plainCpu.push_back(t2.cpu);
    libPeak = std::max(libPeak, t1.peakKb);
    plainPeak = std::max(plainPeak, t2.peakKb);
    if (r == 0) {
      const double la =
          finalLogLikelihood(c.library, base / ("library-" + k));
      const double lb = finalLogLikelihood(c.plain, base / ("plain-" + k));
      std::printf(
          "  final log-likelihood at the default stopping test: %s %.10f, "
          "%s %.10f: difference %.2g (relative %.2g)\n",
          c.library.label.c_str(), la, c.plain.label.c_str(), lb,
          std::fabs(la - lb), std::fabs(la - lb) / std::fabs(lb));
    }
  }
  Result result;
  result.key = p.key;
  result.libraryWall = median(libWall);
  result.libraryCpu = median(libCpu);
  result.plainWall = median(plainWall);
  result.plainCpu = median(plainCpu);
  std::printf("  %-14s wall %.3f s, cpu %.3f s (medians of %d runs)\n",
              c.library.label.c_str(), result.libraryWall, result.libraryCpu,
              options.runs);
  std::printf("  %-14s wall %.3f s, cpu %.3f s\n", c.plain.label.c_str(),
              result.plainWall, result.plainCpu);
  std::printf("  ratio %s / %s: wall %.2f, cpu %.2f%s\n",
              c.library.label.c_str(), c.plain.label.c_str(),
              result.libraryWall / result.plainWall,
              result.libraryCpu / result.plainCpu,
              (c.goal.empty() || c.perIteration)
                  ? ""
                  : (" (goal: " + c.goal + " or less)").c_str());
  if (c.perIteration) {
    printPerIteration(c, base, result.libraryWall, result.plainWall);
  }
  if (withReference) {
    result.referenceWall = median(refWall);
    result.referenceCpu = median(refCpu);
    std::printf("  %-14s wall %.3f s, cpu %.3f s\n", c.reference.label.c_str(),
                result.referenceWall, result.referenceCpu);
    std::printf("  ratio %s / %s: wall %.2f, cpu %.2f\n",
                c.library.label.c_str(), c.reference.label.c_str(),
                result.libraryWall / result.referenceWall,
                result.libraryCpu / result.referenceCpu);
  }
  std::printf("  peak resident memory: %s %.1f MB, %s %.1f MB: ratio %.2f\n",
              c.library.label.c_str(), megabytes(libPeak),
              c.plain.label.c_str(), megabytes(plainPeak),
              static_cast<double>(libPeak) / plainPeak);
  if (c.rows > 0) {
    std::printf(
        "  %s: %.0f bytes per row of %lu values (goal: %.0f or less, twice "
        "the values as doubles)\n",
        c.library.label.c_str(), 1024.0 * libPeak / c.rows, c.columns,
        2.0 * 8.0 * c.columns);
  }
  std::fflush(stdout);
  results.push_back(result);
  return same;
}

// The rows of the generated estimator in the summary: the ratio of
// its medians to those of `kestrum`, the case and the reference.
void printGeneratedRows(const std::vector<Result>& results) {
  bool header = false;
  for (const GeneratedForm& f : generatedForms) {
    for (const Result& r : results) {
      if (r.key != f.key || !(r.plainWall > 0.0)) continue;
      if (!header) {
        std::printf("The generated estimator against kestrum (ratio, case, "
                    "reference; goal 1.0 or less):\n");
        header = true;
      }
      std::printf("  %.2f wall, %.2f cpu  %s on examples/%s.dat  kestrum "
                  "%.3f s wall\n",
                  r.libraryWall / r.plainWall, r.libraryCpu / r.plainCpu,
                  f.file, f.example, r.plainWall);
    }
  }
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const char* usage =
      "usage: bench_estimation [--runs=N] [--keep] [--cases=KEY,...] "
      "[--draws=R] [--mnl-rows=N] [--terms=N] "
      "[--no-instructions | --instructions-only] "
      "[--valgrind=PATH] [--reference-kestrum=PATH]";
  bool onlyInstructions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      options.runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a == "--keep") {
      options.keep = true;
    } else if (a.rfind("--cases=", 0) == 0) {
      options.cases = split(a.substr(8));
    } else if (a.rfind("--draws=", 0) == 0) {
      const long d = std::atol(a.c_str() + 8);
      if (d <= 0) fail(usage);
      options.draws = static_cast<unsigned long>(d);
    } else if (a.rfind("--mnl-rows=", 0) == 0) {
      const long n = std::atol(a.c_str() + 11);
      if (n <= 0) fail(usage);
      options.mnlRows = static_cast<unsigned long>(n);
    } else if (a.rfind("--terms=", 0) == 0) {
      const long n = std::atol(a.c_str() + 8);
      if (n <= 0) fail(usage);
      options.manyTerms = static_cast<unsigned long>(n);
    } else if (a == "--no-instructions") {
      options.instructions = false;
    } else if (a == "--instructions-only") {
      onlyInstructions = true;
    } else if (a.rfind("--valgrind=", 0) == 0) {
      options.valgrind = a.substr(11);
    } else if (a.rfind("--reference-kestrum=", 0) == 0) {
      options.referenceKestrum = a.substr(20);
    } else {
      fail(usage);
    }
  }
  if (onlyInstructions) {
    if (!options.instructions) fail(usage);
    options.timedRuns = false;
  }
  if (options.instructions && options.valgrind.empty()) {
    options.valgrind = onPath("valgrind");
    if (options.valgrind.empty()) {
      if (onlyInstructions) fail("no valgrind on PATH");
      std::printf("No valgrind on PATH: no instruction counts\n");
      options.instructions = false;
    }
  }
  const std::vector<CaseEntry> table = allCases();
  for (const std::string& key : options.cases) {
    bool known = false;
    for (const CaseEntry& e : table) known = known || e.key == key;
    if (!known) fail("unknown case " + key);
  }
  std::string pattern =
      (fs::temp_directory_path() / "kestrum-wholerun-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch dir");
  const fs::path root = pattern;
  std::vector<Prepared> prepared;
  for (const CaseEntry& entry : table) {
    const bool wanted =
        options.cases.empty() ||
        std::find(options.cases.begin(), options.cases.end(), entry.key) !=
            options.cases.end();
    if (!wanted || (options.cases.empty() && isReleaseCase(entry.key) &&
                    options.referenceKestrum.empty())) {
      continue;
    }
    prepared.push_back(
        prepare(entry, root, static_cast<int>(prepared.size()), options));
  }
  std::vector<Counts> counts(prepared.size());
  if (options.instructions) {
    counts = countInstructions(prepared, options.valgrind);
  }
  bool ok = true;
  std::vector<Result> results;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    ok = runCase(prepared[i], options, counts[i], results) && ok;
  }
  printGeneratedRows(results);
  // The instructions of the generated estimator against those of
  // `kestrum`, counted in the panel case (the times were compared in the
  // generated cases' own rounds).
  std::size_t panel = prepared.size();
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    if (prepared[i].key == "panel") panel = i;
  }
  for (std::size_t i = 0; i < prepared.size() && panel < prepared.size();
       ++i) {
    if (prepared[i].c.reference.label.empty() ||
        counts[i].library < 0.0 || counts[panel].library < 0.0) {
      continue;
    }
    std::printf("Instructions, %s / kestrum: %.2f\n",
                prepared[i].c.library.label.c_str(),
                counts[i].library / counts[panel].library);
  }
  if (options.keep) {
    std::printf("Runs kept in %s\n", root.c_str());
  } else {
    fs::remove_all(root);
  }
  return ok ? 0 : 1;
}
