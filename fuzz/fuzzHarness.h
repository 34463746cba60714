#ifndef KESTRUM_FUZZ_HARNESS_H
#define KESTRUM_FUZZ_HARNESS_H

// The part that every fuzz target shares: the private folder in which the
// readers find their input, the reset of the process state between
// inputs, the process-exit hook that unwinds to the target, and the check
// that one input's outcome does not depend on the input before it.
//
// Each fuzz target (fuzz_*.cpp) describes itself by the Target that its
// fuzzTarget returns; the harness defines libFuzzer's entry points.
//
// Environment:
//   KESTRUM_FUZZ_VERBOSE=1      the messages and the readers' own output are
//                               shown (reproducing one input); otherwise they
//                               are dropped.
//   KESTRUM_FUZZ_STATE_CHECK=1  the first input of the process is the
//                               reference: after every later input it runs
//                               again, and an outcome other than the one it
//                               gave in the fresh process is a fault (state
//                               that an input left to the next).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrumfuzz {

/// The model name of every run: the readers read "fuzz.mod", "fuzz.par"
/// and write "fuzz.log" and the other outputs in the private folder.
extern const char* const modelName;

/// One fuzz target: how it runs one input and which process exits of the
/// library are the specified ends of its reader on bad input (every other
/// exit is a fault).
struct Target {
  /// Runs one input. The process state is that of a fresh process and the
  /// private folder holds the fixed files only. Appends to `outcome` what the input gave
  /// (an error text, values read) when `record` is true. Returns 0, or -1
  /// for an input that it does not run (libFuzzer then leaves it out of
  /// the corpus).
  int (*run)(const std::uint8_t* data, std::size_t size, bool record,
             std::string& outcome);
  /// Writes the target's fixed files once the private folder exists (may
  /// be null).
  void (*setup)();
  std::vector<int> allowedExits;
  /// Exits that are specified ends only after a given message: the status
  /// and the text that the last message shown ends with. Status -1 is
  /// also that of a fatal message, which stays a fault.
  std::vector<std::pair<int, std::string>> allowedExitsAfter = {};
};

/// The end of a model file whose uniform random coefficient holds a
/// covariance: the coefficient's warning, then status -1.
inline const std::pair<int, std::string> uniformCovarianceExit{
    -1, ": NO COVARIANCE ALLOWED FOR UNIFORM DISTRIBUTION"};

/// The target of this program, defined by its fuzz_*.cpp.
const Target& fuzzTarget();

/// Writes a fixed file into the private folder; it stays there for every
/// input (a parameters file, a fixed model).
void writeFixedFile(const std::string& name, const std::string& text);

/// Puts the process state back as it is before each input (for a target
/// that looks at an input before it runs it).
void freshProcessState();

/// Writes an input file into the private folder (rewritten for each input).
void writeInputFile(const std::string& name, const std::uint8_t* data,
                    std::size_t size);

}  // namespace kestrumfuzz

#endif
