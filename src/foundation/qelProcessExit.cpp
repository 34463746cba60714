// The process-exit hook of the library (qelProcessExit.h): every exit of
// the library goes through qelExitProcess, whose handler is std::exit
// unless a caller replaced it.

#include "qelProcessExit.h"

#include <cstdlib>

namespace {

qelProcessExitHandler installedHandler = nullptr;

}  // namespace

void qelExitProcess(int status) {
  if (installedHandler != nullptr) {
    installedHandler(status);
  }
  std::exit(status);
}

qelProcessExitHandler qelSetProcessExitHandler(qelProcessExitHandler handler) {
  qelProcessExitHandler previous = installedHandler;
  installedHandler = handler;
  return previous;
}
