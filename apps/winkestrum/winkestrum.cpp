// The windowed program: one main window, serviced by the toolkit's event
// loop until no window of the program is shown any more.

#include <FL/Fl.H>

#include "qelWinKestrum.h"

int main() {
  // The window lives until the process ends: the message channel keeps
  // pointing to it.
  new qelWinKestrum();
  return Fl::run();
}
