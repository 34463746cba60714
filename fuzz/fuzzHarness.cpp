// The shared part of the fuzz targets (fuzzHarness.h): the private folder,
// the reset of the process state between inputs, the exit hook and the
// state check. Linked into every fuzz target.

#include "fuzzHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <streambuf>

#include "qelDisplay.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelProcessExit.h"
#include "qelScreen.h"

namespace kestrumfuzz {

const char* const modelName = "fuzz";

namespace {

// What the exit hook throws: it unwinds from the reader to testOneInput.
struct ProcessExit {
  int status;
};

[[noreturn]] void unwindToTarget(int status) { throw ProcessExit{status}; }

// A stream buffer that drops everything: std::cout and std::cerr of the
// readers, unless the messages are wanted.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A message without the time "[hh:mm:ss]" that it begins with, so that
// the outcomes of two runs compare equal.
std::string withoutTime(const std::string& text) {
  const std::size_t at = text.find('[');
  if (at == std::string::npos || at + 10 > text.size() || text[at + 9] != ']' ||
      text[at + 3] != ':' || text[at + 6] != ':') {
    return text;
  }
  return text.substr(0, at) + text.substr(at + 10);
}

// The screen of the message channel: keeps the messages of one input when
// they make its outcome, shows them when they are wanted.
class OutcomeScreen : public qelScreen {
 public:
  void addLogMessage(qelString text) override {
    if (verbose) std::cout << text << std::endl;
    if (recording) messages += withoutTime(text) + '\n';
    last = std::move(text);
  }
  bool verbose = false;
  bool recording = false;
  std::string messages;
  // The last message of the input (an exit may be specified after it).
  std::string last;
};

bool flagSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

struct Harness {
  std::filesystem::path folder;
  // The private folder is the current directory only while an input runs;
  // libFuzzer reads and writes its corpus and artefacts in the directory
  // it was started in.
  int folderFd = -1;
  int startFd = -1;
  // The files that stay from one input to the next: the fixed files, the
  // input files (rewritten) and the open log.
  std::set<std::string> kept;
  // Each input file stays open from one input to the next and is written
  // over in place: the same file of the folder for every input.
  struct InputFile {
    int fd = -1;
    std::size_t size = 0;
  };
  std::map<std::string, InputFile> inputFiles;
  OutcomeScreen screen;
  NullBuffer nothing;
  bool stateCheck = false;
  // The first input of the process and its outcome in the fresh process
  // (the state check).
  std::vector<std::uint8_t> reference;
  std::string referenceOutcome;
  bool haveReference = false;
};

Harness& harness() {
  static Harness* h = new Harness();
  return *h;
}

void removeFolder() {
  std::error_code ec;
  std::filesystem::remove_all(harness().folder, ec);
}

// Removes every file that the last input's run wrote.
void clearOutputs() {
  Harness& h = harness();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(h.folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (h.kept.count(it->path().filename().string()) == 0) {
      std::error_code removeEc;
      std::filesystem::remove_all(it->path(), removeEc);
    }
  }
}

// The process state of a fresh process, as a front end leaves it before
// a run, with the messages kept out of the log (its size would grow with
// every input).
void resetProcess() {
  clearOutputs();
  qelKestrum::resetProcessState();
  qelFileNames::the()->setModelName(modelName);
  qelDisplay* display = qelDisplay::the();
  display->setScreenImportanceLevel(qelImportance(qelImportance::qelDEBUG));
  display->setLogImportanceLevel(qelImportance(qelImportance::qelFATAL));
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool allowed(const Target& target, int status, const std::string& last) {
  for (int s : target.allowedExits) {
    if (s == status) return true;
  }
  for (const auto& exit : target.allowedExitsAfter) {
    if (exit.first == status && endsWith(last, exit.second)) return true;
  }
  return false;
}

// Moves into the private folder, or back to the starting directory.
void enter(int fd) {
  if (fchdir(fd) != 0) {
    std::perror("kestrum fuzz: cannot change the current directory");
    std::abort();
  }
}

// The outcome of one run of the input, and in `status` what the target
// returned. The process state is reset after the run, not before it: what
// the run allocated is released before libFuzzer counts the allocations
// left (more allocations than releases would make it run the input once
// more to look for a leak), and the next input starts from the state of a
// fresh process.
std::string runOnce(const std::uint8_t* data, std::size_t size,
                    const Target& target, bool record, int& status) {
  Harness& h = harness();
  enter(h.folderFd);
  h.screen.recording = record;
  h.screen.messages.clear();
  h.screen.last.clear();
  std::string outcome;
  status = 0;
  try {
    status = target.run(data, size, record, outcome);
  } catch (const ProcessExit& e) {
    if (!allowed(target, e.status, h.screen.last)) {
      std::fprintf(stderr,
                   "kestrum fuzz: the library ended the process with status "
                   "%d on this input, which is no specified end of this "
                   "reader\n",
                   e.status);
      std::abort();
    }
    outcome += "process exit " + std::to_string(e.status) + "\n";
  }
  outcome = h.screen.messages + outcome;
  h.screen.messages = std::string();
  resetProcess();
  enter(h.startFd);
  return outcome;
}

// libFuzzer writes the input of a fault under its artefact prefix when the
// fault happens, while the private folder is the current directory: a
// relative prefix (or none, "./") is made absolute in the starting
// directory. The arguments are parsed after LLVMFuzzerInitialize, which
// may change them.
void makeArtefactPrefixAbsolute(int* argc, char*** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  const std::string cwd = std::filesystem::current_path().string() + "/";
  const std::string flag = "-artifact_prefix=";
  bool given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (arg.compare(0, flag.size(), flag) == 0) {
      given = true;
      if (arg.size() > flag.size() && arg[flag.size()] != '/') {
        arg = flag + cwd + arg.substr(flag.size());
      }
    }
    texts.push_back(arg);
  }
  if (!given) texts.insert(texts.begin() + 1, flag + cwd);
  for (std::string& t : texts) pointers.push_back(&t[0]);
  pointers.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = pointers.data();
}

// A process that dies of a fault, or that libFuzzer ends on a signal or a
// timeout, leaves through _Exit, without removing its folder: the folders
// "kestrum-fuzz-<pid>-..." of processes that no longer run are removed by
// the next target that starts.
void removeFoldersOfEndedProcesses(const std::string& tmp) {
  const std::string prefix = "kestrum-fuzz-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tmp, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::atol(name.c_str() + prefix.size());
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code removeEc;
      std::filesystem::remove_all(it->path(), removeEc);
    }
  }
}

void openFolders(Harness& h) {
  const char* tmpDir = std::getenv("TMPDIR");
  const std::string tmp =
      tmpDir != nullptr && tmpDir[0] != '\0' ? tmpDir : "/tmp";
  removeFoldersOfEndedProcesses(tmp);
  std::string pattern = tmp + "/kestrum-fuzz-" + std::to_string(getpid()) +
                        "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("kestrum fuzz: cannot create the private folder");
    std::exit(1);
  }
  h.folder = name.data();
  std::atexit(removeFolder);
  h.folderFd = open(name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  h.startFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h.folderFd < 0 || h.startFd < 0) {
    std::perror("kestrum fuzz: cannot open the private folder");
    std::exit(1);
  }
}

// Creates the private folder, which is the current directory while an
// input runs, and installs the exit hook and the message screen.
void initialize(int* argc, char*** argv) {
  Harness& h = harness();
  makeArtefactPrefixAbsolute(argc, argv);
  openFolders(h);
  // The log is the null device: the levels keep the messages of a run out
  // of it, but each reset puts them back to the debug level, at which the
  // release of the store writes its messages, and a file would grow with
  // every input. Without the link the log is a file of the folder.
  const std::string log = std::string(modelName) + ".log";
  if (symlink("/dev/null", (h.folder / log).c_str()) != 0) {
    std::perror("kestrum fuzz: the log is a file");
  }
  h.kept.insert(log);
  h.stateCheck = flagSet("KESTRUM_FUZZ_STATE_CHECK");
  h.screen.verbose = flagSet("KESTRUM_FUZZ_VERBOSE");
  if (!h.screen.verbose) {
    std::cout.rdbuf(&h.nothing);
    std::cerr.rdbuf(&h.nothing);
  }
  qelSetProcessExitHandler(unwindToTarget);
  // The singletons are created in the private folder, once the model is
  // named: the log is "fuzz.log" and "parameters.out" is written there.
  enter(h.folderFd);
  qelFileNames::the()->setModelName(modelName);
  qelDisplay::the()->setUserPointer(&h.screen);
  resetProcess();
  enter(h.startFd);
}

// The whole run of one input, with the state check when it is on.
int testOneInput(const std::uint8_t* data, std::size_t size,
                 const Target& target) {
  Harness& h = harness();
  int status = 0;
  if (!h.stateCheck) {
    runOnce(data, size, target, false, status);
    return status;
  }
  const std::string outcome = runOnce(data, size, target, true, status);
  if (!h.haveReference) {
    h.reference.assign(data, data + size);
    h.referenceOutcome = outcome;
    h.haveReference = true;
    return status;
  }
  int referenceStatus = 0;
  const std::string again = runOnce(h.reference.data(), h.reference.size(),
                                    target, true, referenceStatus);
  if (again != h.referenceOutcome) {
    std::fprintf(stderr,
                 "kestrum fuzz: the first input of the process gave another "
                 "outcome after this input\n--- in the fresh process:\n%s\n"
                 "--- after this input:\n%s\n",
                 h.referenceOutcome.c_str(), again.c_str());
    std::abort();
  }
  return status;
}

}  // namespace

void writeFixedFile(const std::string& name, const std::string& text) {
  harness().kept.insert(name);
  std::ofstream out(harness().folder / name, std::ios::binary | std::ios::trunc);
  out << text;
}

void writeInputFile(const std::string& name, const std::uint8_t* data,
                    std::size_t size) {
  Harness& h = harness();
  Harness::InputFile& file = h.inputFiles[name];
  if (file.fd < 0) {
    h.kept.insert(name);
    file.fd = openat(h.folderFd, name.c_str(),
                     O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file.fd < 0) {
      std::perror("kestrum fuzz: cannot create an input file");
      std::abort();
    }
  }
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(file.fd, data + done, size - done,
                             static_cast<off_t>(done));
    if (n <= 0 && errno != EINTR) {
      std::perror("kestrum fuzz: cannot write an input file");
      std::abort();
    }
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // Cut what the longer input before left beyond this one.
  if (size < file.size && ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
    std::perror("kestrum fuzz: cannot cut an input file");
    std::abort();
  }
  file.size = size;
}

void freshProcessState() {
  resetProcess();
  harness().screen.messages = std::string();
}

}  // namespace kestrumfuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kestrumfuzz::initialize(argc, argv);
  if (kestrumfuzz::fuzzTarget().setup != nullptr) {
    kestrumfuzz::fuzzTarget().setup();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return kestrumfuzz::testOneInput(data, size, kestrumfuzz::fuzzTarget());
}
