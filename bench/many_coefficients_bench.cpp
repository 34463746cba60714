// A logit with many alternatives, hence many coefficients, run whole by
// `kestrum` to measure what the run costs as the number of coefficients
// grows: every alternative but the first has its own constant and all
// share one time coefficient, so that K alternatives give K estimated
// coefficients and a K x K variance-covariance matrix.
//
// For each K given, the program writes the model, parameters and data
// files into a scratch directory, runs kestrum on them as its own process
// and prints its wall time, its peak resident memory (ru_maxrss of the
// child) and the ratio of that peak to the size of the data values as
// doubles plus one K x K matrix of doubles:
//
//   bench_many_coefficients [--alternatives=100,300,1000] [--rows=5000]
//                           [--dir=PATH] [--write-only] [--kestrum=PATH]
//
// --dir keeps the inputs and outputs in PATH/kK (default: a scratch
// directory, removed at the end); --write-only writes the inputs without
// running kestrum (for a run under valgrind --tool=massif or callgrind by
// hand). The choices are drawn from the model itself, with every
// alternative chosen at least once so that each constant has a finite
// estimate.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace fs = std::filesystem;

namespace {

using benchcommon::fail;

struct Options {
  std::vector<unsigned long> alternatives{100, 300, 1000};
  unsigned long rows = 5000;
  std::string dir;
  bool writeOnly = false;
  std::string kestrum = KESTRUM_PROGRAM;
};

std::vector<unsigned long> numbersOf(const std::string& list) {
  std::vector<unsigned long> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    out.push_back(std::stoul(item));
  }
  return out;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&a](const char* key) -> const char* {
      const std::string k = key;
      return a.compare(0, k.size(), k) == 0 ? a.c_str() + k.size() : nullptr;
    };
    if (const char* v = value("--alternatives=")) {
      o.alternatives = numbersOf(v);
    } else if (const char* v = value("--rows=")) {
      o.rows = std::stoul(v);
    } else if (const char* v = value("--dir=")) {
      o.dir = v;
    } else if (const char* v = value("--kestrum=")) {
      o.kestrum = v;
    } else if (a == "--write-only") {
      o.writeOnly = true;
    } else {
      fail("Unknown option " + a);
    }
  }
  return o;
}

// "A0042", "ASC_0042": names whose byte order is their numeric order.
std::string numbered(const char* prefix, unsigned long k, unsigned long n) {
  const int width = static_cast<int>(std::to_string(n).size());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%0*lu", prefix, width, k);
  return buffer;
}

void writeModel(const fs::path& file, unsigned long k) {
  std::ofstream out(file);
  out << "[ModelDescription]\n\"Logit of " << k
      << " alternatives, one constant each and a generic time\"\n\n"
      << "[Choice]\nCHOICE\n\n[Beta]\n";
  for (unsigned long j = 1; j <= k; ++j) {
    out << numbered("ASC_", j, k) << "\t0\t-20\t20\t" << (j == 1 ? 1 : 0)
        << "\n";
  }
  out << "B_TIME\t0\t-20\t20\t0\n\n[Utilities]\n";
  for (unsigned long j = 1; j <= k; ++j) {
    out << j << "\t" << numbered("A", j, k) << "\tone\t"
        << numbered("ASC_", j, k) << " * one + B_TIME * "
        << numbered("TIME", j, k) << "\n";
  }
  out << "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  if (!out) fail("Cannot write " + file.string());
}

void writeParameters(const fs::path& file) {
  std::ofstream out(file);
  out << "[GEV]\ngevAlgo = \"KES\"\n";
  if (!out) fail("Cannot write " + file.string());
}

// Times uniform on (0, 2), constants uniform on (-1, 1), time coefficient
// -1; the choice is the alternative of largest utility plus a Gumbel term.
void writeData(const fs::path& file, unsigned long k, unsigned long rows) {
  if (rows < k) fail("Fewer rows than alternatives");
  std::mt19937_64 engine(20260101 + k);
  std::vector<double> constant(k);
  for (unsigned long j = 1; j < k; ++j) {
    constant[j] = 2.0 * benchcommon::unitUniform(engine) - 1.0;
  }
  std::vector<std::vector<int>> time(rows, std::vector<int>(k));
  std::vector<unsigned long> choice(rows);
  std::vector<unsigned long> count(k, 0);
  for (unsigned long r = 0; r < rows; ++r) {
    double best = -HUGE_VAL;
    for (unsigned long j = 0; j < k; ++j) {
      time[r][j] =
          static_cast<int>(200.0 * benchcommon::unitUniform(engine));
      const double u = constant[j] - time[r][j] / 100.0 -
                       std::log(-std::log(benchcommon::unitUniform(engine)));
      if (u > best) {
        best = u;
        choice[r] = j;
      }
    }
    ++count[choice[r]];
  }
  // An alternative never chosen takes a row of one chosen more than once.
  unsigned long r = 0;
  for (unsigned long j = 0; j < k; ++j) {
    if (count[j] != 0) continue;
    while (count[choice[r]] < 2) ++r;
    --count[choice[r]];
    choice[r] = j;
    ++count[j];
  }
  std::ofstream out(file);
  out << "CHOICE";
  for (unsigned long j = 1; j <= k; ++j) out << "\t" << numbered("TIME", j, k);
  out << "\n";
  for (unsigned long row = 0; row < rows; ++row) {
    out << choice[row] + 1;
    for (unsigned long j = 0; j < k; ++j) {
      out << "\t" << time[row][j] / 100 << "." << (time[row][j] / 10) % 10
          << time[row][j] % 10;
    }
    out << "\n";
  }
  if (!out) fail("Cannot write " + file.string());
}

struct Run {
  double wallSeconds = 0.0;
  long peakKilobytes = 0;
  int status = 0;
};

Run runKestrum(const std::string& program, const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int log = ::open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execl(program.c_str(), program.c_str(), "many", "many.dat",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  rusage usage{};
  if (wait4(child, &run.status, 0, &usage) != child) fail("wait4 failed");
  run.wallSeconds = std::chrono::duration<double>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const bool scratch = o.dir.empty();
  const fs::path root =
      scratch ? fs::temp_directory_path() /
                    ("kestrum-many-" + std::to_string(getpid()))
              : fs::path(o.dir);
  std::printf("%8s %8s %10s %12s %12s %8s\n", "alts", "rows", "wall (s)",
              "peak (MB)", "base (MB)", "ratio");
  int worst = 0;
  for (const unsigned long k : o.alternatives) {
    const fs::path dir = root / ("k" + std::to_string(k));
    fs::create_directories(dir);
    writeModel(dir / "many.mod", k);
    writeParameters(dir / "many.par");
    writeData(dir / "many.dat", k, o.rows);
    if (o.writeOnly) {
      std::printf("%8lu %8lu inputs in %s\n", k, o.rows, dir.c_str());
      continue;
    }
    const Run run = runKestrum(o.kestrum, dir);
    // The values as doubles (the choice and k times per row) and one
    // K x K matrix of the K estimated coefficients.
    const double base =
        8.0 * (double(o.rows) * double(k + 1) + double(k) * double(k)) /
        1e6;
    const double peak = run.peakKilobytes * 1024.0 / 1e6;
    std::printf("%8lu %8lu %10.2f %12.1f %12.1f %8.2f%s\n", k, o.rows,
                run.wallSeconds, peak, base, peak / base,
                (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
                    ? ""
                    : "  (kestrum failed: see run.log)");
    std::fflush(stdout);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) worst = 1;
  }
  if (scratch) {
    fs::remove_all(root);
  } else {
    std::printf("Inputs and outputs kept in %s\n", root.c_str());
  }
  return worst;
}
