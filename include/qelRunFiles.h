#ifndef qelRunFiles_h
#define qelRunFiles_h

#include "qelTypes.h"

class qelError;

// The files of one run seen together, so that no output of a run is one of
// its inputs. The inputs are the parameters file, the model file, the data
// files and, when the run reads them, the two draws files and the list of
// run-summary parameters. The outputs are those written under a name that
// is not numbered: the files named by settings, the fixed debug names and
// the log. A numbered output (report, statistics, results...) never takes
// the name of an existing file, so it cannot be an input.
//
// The run driver checks them once at load, right after the parameters file
// is read and before the run writes anything of its own.
class qelRunFiles {
 public:
  // Sets `err` (and reports it) when an output is an input: the error names
  // both files and, for an output named by a setting, the setting.
  static void checkOutputsAreNotInputs(qelBoolean withDataFiles,
                                       qelError*& err);
};

#endif
