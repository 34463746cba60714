// Reading speed of the sample reader against a plain std::from_chars loop
// over the same file (plainRows.h: the whole file read at once, the
// fastest of the plain readers measured).
//
// The program writes a synthetic multinomial sample (fixed seed; 18 numeric
// columns: the choice, three availabilities and 14 attributes) into a
// scratch directory, checks that the sample reader and the plain loop give
// the same values, value for value, then times both and prints the
// reader's time as a multiple of the plain loop's. The number of rows is
// 1,000,000 unless KESTRUM_BENCH_ROWS says otherwise.
//
//   bench_reading [--benchmark_repetitions=N ...]
//
// It also prints the resident memory of one read sample, per row against
// twice the values as doubles (the goal). Instruction counts: run it under
// callgrind on fewer rows, with the collection on the two readers only,
// e.g. (one command line)
//   KESTRUM_BENCH_ROWS=100000 valgrind --tool=callgrind
//     --toggle-collect='*plainRead*' --toggle-collect='*readerRead*'
//     bench_reading --benchmark_min_time=0.01
// then `callgrind_annotate --inclusive=yes` gives each reader's count, to
// divide by its number of calls (the start-up check and the memory report
// call the readers once more).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "benchRatioReporter.h"
#include "plainRows.h"
#include "qelCenteredUniform.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNormalWichura.h"
#include "qelSample.h"
#include "qelUnixUniform.h"

namespace {

using benchcommon::unitUniform;

const char* dataFile = "bench.dat";
const int nAttributes = 14;
const int nColumns = 4 + nAttributes;

unsigned long rowsWanted() {
  const char* text = std::getenv("KESTRUM_BENCH_ROWS");
  if (text != nullptr && std::atol(text) > 0) {
    return static_cast<unsigned long>(std::atol(text));
  }
  return 1000000UL;
}

// Rows of a three-alternative choice with every alternative available and
// attributes of various magnitudes and numbers of decimals.
void writeData(unsigned long rows) {
  std::mt19937_64 engine(20240601ULL);
  std::ofstream out(dataFile, std::ios::binary);
  out << "CHOICE AV1 AV2 AV3";
  for (int k = 1; k <= nAttributes; ++k) out << " X" << k;
  out << "\n";
  char cell[64];
  std::string line;
  for (unsigned long r = 0; r < rows; ++r) {
    line.clear();
    line += std::to_string(1 + static_cast<int>(unitUniform(engine) * 3.0));
    line += " 1 1 1";
    for (int k = 0; k < nAttributes; ++k) {
      const double magnitude = (k % 4 == 0) ? 1000.0 : (k % 4 == 1) ? 1.0 : 50.0;
      const double x = (unitUniform(engine) - 0.3) * magnitude;
      const int decimals = static_cast<int>(unitUniform(engine) * 7.0);
      std::snprintf(cell, sizeof(cell), " %.*f", decimals, x);
      line += cell;
    }
    line += "\n";
    out << line;
  }
}

std::string modelText() {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\nASC1 0 -10 10 0\nASC2 0 -10 10 0\n";
  for (int k = 1; k <= nAttributes; ++k) m << "B" << k << " 0 -10 10 0\n";
  m << "\n[Utilities]\n1 A1 AV1 ASC1 * one";
  for (int k = 1; k <= 5; ++k) m << " + B" << k << " * X" << k;
  m << "\n2 A2 AV2 ASC2 * one";
  for (int k = 6; k <= 10; ++k) m << " + B" << k << " * X" << k;
  m << "\n3 A3 AV3 B11 * X11";
  for (int k = 12; k <= nAttributes; ++k) m << " + B" << k << " * X" << k;
  m << "\n\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  return m.str();
}

// The plain loop (plainRows.h): the whole file read at once, every field
// converted with std::from_chars into one vector, each row's number of
// values checked.
std::vector<double> plainRead(unsigned long rows) {
  std::string error;
  plainrows::File f;
  std::vector<double> values;
  if (plainrows::open(dataFile, f, error)) {
    values.reserve(rows * nColumns);
    auto onRow = [&values](const double* row, unsigned long) {
      values.insert(values.end(), row, row + nColumns);
      return true;
    };
    if (plainrows::forEachRow(f, onRow, error)) return values;
  }
  std::cerr << "plain loop: " << error << std::endl;
  std::exit(1);
}

// A sample read by the system's reader; the specification is read once.
std::unique_ptr<qelSample> readerRead() {
  static std::unique_ptr<qelUnixUniform> uniform(new qelUnixUniform(1));
  static std::unique_ptr<qelNormalWichura> normal(new qelNormalWichura());
  static std::unique_ptr<qelCenteredUniform> rectangular(
      new qelCenteredUniform());
  normal->setUniform(uniform.get());
  rectangular->setUniform(uniform.get());
  std::unique_ptr<qelSample> sample(new qelSample());
  qelError* err = NULL;
  sample->readDataFile(normal.get(), rectangular.get(), err);
  if (err != NULL) {
    std::cerr << "sample reader: " << err->describe() << std::endl;
    std::exit(1);
  }
  return sample;
}

void prepare(unsigned long rows) {
  namespace fs = std::filesystem;
  std::string pattern =
      (fs::temp_directory_path() / "kestrum-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a scratch directory" << std::endl;
    std::exit(1);
  }
  fs::current_path(pattern);
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelWARNING);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelWARNING);
  writeData(rows);
  std::ofstream("bench.mod") << modelText();
  qelFileNames::the()->addSamFile(dataFile);
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  spec->readDataHeader(err);
  if (err == NULL) spec->readFile("bench.mod", err);
  if (err != NULL) {
    std::cerr << "model: " << err->describe() << std::endl;
    std::exit(1);
  }
}

// Kilobytes of a line of /proc/self/status ("VmRSS"), -1 when unknown.
long statusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return std::atol(line.c_str() + key.size() + 1);
    }
  }
  return -1;
}

// Resident memory that one read sample takes, against the size of the
// file's values as doubles: in all and per row, with the goal of twice the
// values as doubles.
void reportMemory(unsigned long rows) {
  const long before = statusKb("VmRSS");
  std::unique_ptr<qelSample> sample = readerRead();
  const long after = statusKb("VmRSS");
  if (before < 0 || after < 0) return;
  const double values = rows * nColumns * sizeof(double) / 1048576.0;
  const double resident = (after - before) / 1024.0;
  std::printf(
      "Resident memory of the read sample: %.1f MB; values as doubles: "
      "%.1f MB (%.2f times)\n",
      resident, values, resident / values);
  std::printf(
      "Per row of %d values: %.0f bytes (goal: %.0f or less, twice the "
      "values as doubles)\n",
      nColumns, 1024.0 * (after - before) / rows,
      2.0 * nColumns * sizeof(double));
}

// Every stored value agrees with the plain loop's: the choice and each
// attribute, row by row.
bool valuesAgree(unsigned long rows) {
  const std::vector<double> plain = plainRead(rows);
  std::unique_ptr<qelSample> sample = readerRead();
  std::vector<unsigned long> attributeIds(nAttributes);
  for (int k = 0; k < nAttributes; ++k) {
    qelBoolean found = qelFALSE;
    attributeIds[k] = qelModelSpec::the()->getUsedAttributeId(
        "X" + std::to_string(k + 1), &found);
    if (!found) return false;
  }
  if (plain.size() != rows * nColumns) {
    std::cerr << "plain loop read " << plain.size() << " values" << std::endl;
    return false;
  }
  unsigned long r = 0;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next(), ++r) {
    const qelObservationData* o = it->currentItem();
    const double* row = &plain[r * nColumns];
    bool same = (r < rows) && static_cast<double>(o->choice) == row[0];
    for (int k = 0; same && k < nAttributes; ++k) {
      same = (o->attributes[attributeIds[k]].value == row[4 + k]);
    }
    if (!same) {
      std::cerr << "values differ in data row " << (r + 1) << std::endl;
      return false;
    }
  }
  if (r != rows) {
    std::cerr << "the reader kept " << r << " of " << rows << " rows"
              << std::endl;
    return false;
  }
  std::cout << "Values agree: " << rows << " rows of " << nColumns
            << " values read alike by the reader and the plain loop"
            << std::endl;
  return true;
}

void BM_PlainFromChars(benchmark::State& state) {
  const unsigned long rows = static_cast<unsigned long>(state.range(0));
  for (auto _ : state) {
    std::vector<double> values = plainRead(rows);
    benchmark::DoNotOptimize(values.data());
  }
}

void BM_SampleReader(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<qelSample> sample = readerRead();
    benchmark::DoNotOptimize(sample.get());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const unsigned long rows = rowsWanted();
  prepare(rows);
  reportMemory(rows);
  if (!valuesAgree(rows)) {
    std::cerr << "The reader and the plain loop disagree" << std::endl;
    return 1;
  }
  benchmark::RegisterBenchmark("BM_PlainFromChars", BM_PlainFromChars)
      ->Arg(static_cast<long>(rows))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SampleReader", BM_SampleReader)
      ->Arg(static_cast<long>(rows))
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.meanTime("BM_PlainFromChars");
  const double reader = reporter.meanTime("BM_SampleReader");
  if (plain > 0.0 && reader > 0.0) {
    std::printf(
        "Reader time / plain from_chars loop: %.2f for the means, %.2f for "
        "the fastest repetitions (goal: 1.5 or less)\n",
        reader / plain,
        reporter.fastestTime("BM_SampleReader") /
            reporter.fastestTime("BM_PlainFromChars"));
  }
  benchmark::Shutdown();
  return 0;
}
