#ifndef qelKestrumScripting_h
#define qelKestrumScripting_h

#include <vector>

#include "qelKestrum.h"
#include "qelTypes.h"

class qelError;
class qelFastKestrum;
class qelPythonResults;

/**
 * The object through which a program runs the system: the console program
 * `kestrum`, the main of a generated estimator and a scripting caller. It
 * owns one run driver for its whole life and prints the console banner when
 * it is built. One object carries one run.
 *
 * Entries:
 * - estimate(argc, argv) and simulation(argc, argv): a command line (model
 *   name, then data files; "-h" alone prints the usage). They end the
 *   process with status -1 at the first failure of the run.
 * - estimate / simulate on a data table: the rows come from the caller's
 *   table; the error of a failed run goes back to the caller in `err`.
 * - invokeKestrum(): the run sequence (loading, estimation, run times) on
 *   whatever the caller has registered; answers whether the run succeeded.
 * - fastKestrum(f): code-generation mode (f null) or user-function mode.
 */
class qelKestrumScripting {
 public:
  /// Builds the run driver (normal mode) and writes the banner on
  /// standard output. Opens no file and sends no message.
  qelKestrumScripting();
  ~qelKestrumScripting();
  qelKestrumScripting(const qelKestrumScripting&) = delete;
  qelKestrumScripting& operator=(const qelKestrumScripting&) = delete;

  /// One estimation from a command line; returns only after a complete run.
  void estimate(int argc, char** argv);
  /// One simulation from a command line; returns only after a complete run.
  void simulation(int argc, char** argv);

  /// Loads, estimates and reports the run times. A failure is reported at
  /// warning level and gives false.
  bool invokeKestrum();

  /// Null: code-generation mode. Otherwise user-function mode with `f`,
  /// which stays the caller's and must outlive the run.
  void fastKestrum(qelFastKestrum* f);

  /// Estimation of `modelName` on a table of `rows` rows by `columns`
  /// floats with one header per column; `results`, when not null, is
  /// filled at the end of a successful run. A failure leaves its error in
  /// `err` (null on entry).
  void estimate(qelString modelName, float** data, int rows, int columns,
                std::vector<qelString> headers, qelPythonResults* results,
                qelError*& err);
  /// Simulation of `modelName` on a table; `output` (may be null) receives
  /// the sample enumeration, one row per observation. A failure leaves its
  /// error in `err` (null on entry).
  void simulate(qelString modelName, float** data, int rows, int columns,
                std::vector<qelString> headers, float** output,
                int outputRows, int outputColumns, qelError*& err);

  qelKestrum& getKestrum() { return theKestrum; }
  qelPythonResults* getPythonResults() const { return thePythonResults; }

 private:
  /// The usage test and the registration of the model and data files of a
  /// command line; ends the process after the usage line.
  void takeCommandLine(int argc, char** argv);
  /// Resets the process state, names the model and hands the table to the
  /// driver; false, with `err` set, when the table cannot be used.
  bool takeDataTable(const qelString& modelName, float** data, int rows,
                     int columns, const std::vector<qelString>& headers,
                     qelError*& err);
  /// Reports the error of a failed loading; after a command line without
  /// a data file whose default one is missing, the usage line follows it.
  void reportLoadFailure(qelError* err);
  /// The run sequence, leaving the error of a failed phase in `err`.
  bool runEstimation(qelError*& err);
  /// Loading and sample enumeration, leaving the error in `err`.
  bool runSimulation(float** output, unsigned long rows,
                     unsigned long columns, qelError*& err);
  /// A driver holds the objects of one run only: false, with `err` set,
  /// when this object has already started one.
  bool runAllowed(qelError*& err);

  qelKestrum theKestrum;
  /// Borrowed: the scripting caller's results record, null otherwise.
  qelPythonResults* thePythonResults;
  bool runStarted;
  /// The command line named no data file (sample.dat is read), and the
  /// program as it was called, for the usage line.
  bool noDataFileNamed;
  qelString programName;
};

#endif
