// The console program: one scripting object (which prints the banner)
// carries the estimation named on the command line. A failure ends the
// process with status -1 inside estimate.

#include "qelKestrumScripting.h"

int main(int argc, char* argv[]) {
  qelKestrumScripting kestrum;
  kestrum.estimate(argc, argv);
  return 0;
}
