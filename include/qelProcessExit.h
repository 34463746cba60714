#ifndef qelProcessExit_h
#define qelProcessExit_h

/// The one place where the library ends the process: the conditions that
/// end a run with an exit status instead of an error object (a syntax
/// error of the parameters file, a scanner failure, a fatal message) call
/// qelExitProcess, which hands the status to the installed handler.
///
/// The programs keep the default handler, std::exit. A caller that runs
/// the readers in process many times (the fuzz targets) installs a handler
/// that unwinds to itself instead; a handler must not return, and if it
/// does the process ends all the same.
using qelProcessExitHandler = void (*)(int status);

[[noreturn]] void qelExitProcess(int status);

/// Installs the handler (null puts the default back) and returns the one
/// it replaces.
qelProcessExitHandler qelSetProcessExitHandler(qelProcessExitHandler handler);

#endif
