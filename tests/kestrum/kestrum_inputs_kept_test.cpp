// The console program on inputs that once destroyed a file, crashed or
// took the whole memory: each run ends with its error (status 255) or its
// sound result, and every input file keeps its bytes. Also a run on a disk
// that is full (the process may write only a few bytes to a file), after
// which the next run finds no broken parameters file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_ADDRESS_SPACE_LIMITED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_ADDRESS_SPACE_LIMITED 0
#endif
#endif
#ifndef KESTRUM_ADDRESS_SPACE_LIMITED
#define KESTRUM_ADDRESS_SPACE_LIMITED 1
#endif

namespace {

using kestrumtest::example;

struct Limits {
  rlim_t fileBytes = RLIM_INFINITY;
  rlim_t addressSpace = RLIM_INFINITY;
};

// Runs kestrum with the arguments in the current directory, under the
// limits; its standard output and error come back through a pipe (which no
// file-size limit cuts). Returns the exit status, or 128 plus the signal
// that ended it.
int runKestrum(const std::vector<std::string>& arguments, std::string* output,
               Limits limits = Limits()) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], 1);
    dup2(channel[1], 2);
    close(channel[0]);
    close(channel[1]);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r;
    r.rlim_cur = r.rlim_max = limits.fileBytes;
    if (limits.fileBytes != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_max = limits.addressSpace;
    if (limits.addressSpace != RLIM_INFINITY) setrlimit(RLIMIT_AS, &r);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTRUM_PROGRAM));
    for (const std::string& a : arguments) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(KESTRUM_PROGRAM, argv.data());
    std::_Exit(127);
  }
  close(channel[1]);
  output->clear();
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof(buffer))) > 0;) {
    output->append(buffer, static_cast<size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes of every regular file of the current directory.
std::map<std::string, std::string> inputsHere() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    if (e.is_regular_file()) {
      files[e.path().filename().string()] =
          kestrumtest::readFile(e.path().string());
    }
  }
  return files;
}

// logit.mod with `from` replaced by `to`.
std::string logitModel(const std::string& from = "", const std::string& to = "") {
  std::string text = example("logit.mod");
  if (!from.empty()) text.replace(text.find(from), from.size(), to);
  return text;
}

// The model with the number of its [Draws] section (the first line after
// the section's name that is not a comment) replaced.
std::string withDraws(std::string model, const std::string& draws) {
  std::string::size_type at = model.find("[Draws]\n");
  if (at == std::string::npos) return model;
  at += 8;
  while (model.compare(at, 2, "//") == 0) at = model.find('\n', at) + 1;
  const std::string::size_type end = model.find('\n', at);
  return model.replace(at, end - at, draws);
}

std::string chainOfExpressions(int links) {
  std::string chain = "one = 1\n";
  for (int k = 0; k < links; ++k) {
    chain += "e" + std::to_string(k) + " = e" + std::to_string(k + 1) + " + 0\n";
  }
  return chain + "e" + std::to_string(links) + " = 1\n";
}

struct Case {
  const char* name;
  std::function<void()> setup;  // writes the inputs
  std::vector<std::string> arguments;
  const char* message;
  Limits limits;
};

void logitRun(const std::string& model, const std::string& par) {
  kestrumtest::writeFile("logit.mod", model);
  kestrumtest::writeFile("logit.dat", example("logit.dat"));
  if (!par.empty()) kestrumtest::writeFile("logit.par", par);
}

TEST(KestrumInputs, EachRunEndsWithItsErrorAndKeepsItsInputs) {
  const std::vector<std::string> logit = {"logit", "logit.dat"};
  Limits fourGigabytes;
  fourGigabytes.addressSpace = 4000000000UL;
  const Case cases[] = {
      {"copy of the sample over the data",
       [] {
         logitRun(logitModel(),
                  "[GEV]\ngevGenerateActualSample = 1\n"
                  "gevOutputActualSample = \"logit.dat\"\n");
       },
       logit,
       "writing the copy of the sample logit.dat (setting "
       "gevOutputActualSample) would destroy the data file logit.dat",
       Limits()},
      {"run summary over the model",
       [] { logitRun(logitModel(), "[GEV]\ngevSummaryFile = \"logit.mod\"\n"); },
       logit,
       "writing the run-summary file logit.mod (setting gevSummaryFile) would "
       "destroy the model file logit.mod",
       Limits()},
      {"run summary over a link to the data",
       [] {
         logitRun(logitModel(), "[GEV]\ngevSummaryFile = \"link.dat\"\n");
         symlink("logit.dat", "link.dat");
       },
       logit,
       "writing the run-summary file link.dat (setting gevSummaryFile) would "
       "destroy the data file logit.dat",
       Limits()},
      {"data named as the log",
       [] {
         kestrumtest::writeFile("run.mod", logitModel());
         kestrumtest::writeFile("run.log", example("logit.dat"));
       },
       {"run", "run.log"},
       "writing the log file run.log would destroy the data file run.log",
       Limits()},
      // The logs are compared with the inputs before they are opened.
      {"model file a hard link to the log",
       [] {
         logitRun(logitModel(), "");
         link("logit.mod", "logit.log");
       },
       logit,
       "writing the log file logit.log would destroy the model file logit.mod",
       Limits()},
      {"parameters file and log, symbolic links to one file",
       [] {
         logitRun(logitModel(), "[GEV]\ngevSeed = 5\n");
         std::filesystem::rename("logit.par", "kept.par");
         symlink("kept.par", "logit.par");
         symlink("kept.par", "logit.log");
       },
       logit,
       "writing the log file logit.log would destroy the parameters file "
       "logit.par",
       Limits()},
      {"settings log a hard link to the model file",
       [] {
         logitRun(logitModel(), "");
         link("logit.mod", "parameters.out");
       },
       logit, "parameters.out would destroy the model file logit.mod",
       Limits()},
      {"settings log a symbolic link to the data",
       [] {
         logitRun(logitModel(), "");
         symlink("logit.dat", "parameters.out");
       },
       logit, "parameters.out would destroy the data file logit.dat", Limits()},
      {"chain of 5,000 named expressions",
       [] {
         std::string model = logitModel("ASC_CAR * one", "ASC_CAR * e0");
         model.replace(model.find("one = 1\n"), 8, chainOfExpressions(5000));
         logitRun(model, "");
       },
       logit,
       "The expression e0 is too deep with the named expressions it uses: "
       "10001 levels, more than 1000.",
       Limits()},
      {"draws of a panel that one person fits and the sample does not",
       [] {
         kestrumtest::writeFile("panel.mod", withDraws(example("panel.mod"),
                                                      "100000000"));
         kestrumtest::writeFile("panel.dat", example("panel.dat"));
       },
       {"panel", "panel.dat"},
       "Reduce the number of draws",
       fourGigabytes},
      {"mass at zero of probability 1.5",
       [] { logitRun(logitModel() + "\n[MassAtZero]\nB_TIME 1.5\n", ""); },
       logit,
       "Entry refused in file [logit.mod] at line 32\nThe probability of a "
       "mass at zero of B_TIME is 1.5: it must lie between 0 and 1",
       Limits()},
      {"ratio of an unknown parameter",
       [] { logitRun(logitModel() + "\n[Ratios]\nB_TIME NOBETA vot\n", ""); },
       logit,
       "Entry refused in file [logit.mod] at line 32\nThe ratio vot names "
       "the parameter NOBETA, which [Beta] does not declare",
       Limits()},
      {"generalized utility of no alternative",
       [] {
         logitRun(logitModel() + "\n[GeneralizedUtilities]\n99 B_TIME * TIME_1\n",
                  "");
       },
       logit,
       "Entry refused in file [logit.mod] at line 32\nThe generalized utility "
       "of alternative 99 names no alternative of [Utilities]",
       Limits()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sanitizers need the whole address space: the run that a limit
    // keeps from taking the memory of the machine is left out.
    if (!KESTRUM_ADDRESS_SPACE_LIMITED &&
        c.limits.addressSpace != RLIM_INFINITY) {
      continue;
    }
    const std::filesystem::path dir =
        std::filesystem::current_path() / std::to_string(&c - cases);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    c.setup();
    const std::map<std::string, std::string> before = inputsHere();
    std::string out;
    EXPECT_EQ(255, runKestrum(c.arguments, &out, c.limits));
    EXPECT_NE(std::string::npos, out.find(c.message)) << out.substr(0, 3000);
    EXPECT_EQ(std::string::npos, out.find("At row ")) << "refused before reading";
    const std::map<std::string, std::string> after = inputsHere();
    for (const auto& file : before) {
      SCOPED_TRACE(file.first);
      ASSERT_EQ(1u, after.count(file.first));
      EXPECT_TRUE(file.second == after.at(file.first)) << "bytes changed";
    }
    std::filesystem::current_path(dir.parent_path());
  }
}

// On a full disk (no file may grow beyond 200 bytes) the run says what it
// could not write and fails; it leaves no parameters file, so that the
// next run, with room again, writes a whole one and estimates.
TEST(KestrumInputs, AFullDiskLeavesNoBrokenParametersFile) {
  logitRun(logitModel(), "");
  const std::map<std::string, std::string> before = inputsHere();
  Limits full;
  full.fileBytes = 200;
  std::string out;
  EXPECT_NE(0, runKestrum({"logit", "logit.dat"}, &out, full));
  EXPECT_NE(std::string::npos,
            out.find("Error while writing the parameters file default.par: "
                     "it is not created"))
      << out;
  EXPECT_NE(std::string::npos,
            out.find("Error: Error while writing the file logit.sta"));
  EXPECT_EQ(std::string::npos, out.find("A file default.par has been created"));
  EXPECT_FALSE(kestrumtest::fileExists("default.par"));
  EXPECT_EQ(before.at("logit.dat"), kestrumtest::readFile("logit.dat"));
  EXPECT_EQ(before.at("logit.mod"), kestrumtest::readFile("logit.mod"));

  EXPECT_EQ(0, runKestrum({"logit", "logit.dat"}, &out));
  EXPECT_NE(std::string::npos, out.find("A file default.par has been created"));
  EXPECT_NE(std::string::npos, kestrumtest::readFile("default.par")
                                   .find("solvoptMaxIter = 1000\n"));
  EXPECT_EQ(0, runKestrum({"logit", "logit.dat"}, &out)) << out;
}

}  // namespace
