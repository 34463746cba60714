// Writes the generated estimator's source of a model, for the whole-run
// benchmark: the scripting entry in code-generation mode, on the command
// line of `kestrum` ("<model> <data files>"), writes "<model>.cc" in the
// current directory.
//
//   bench_write_generated model data.dat

#include "qelKestrumScripting.h"

int main(int argc, char** argv) {
  qelKestrumScripting scripting;
  scripting.fastKestrum(NULL);
  scripting.estimate(argc, argv);
  return 0;
}
