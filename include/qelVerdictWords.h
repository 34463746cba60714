#ifndef qelVerdictWords_h
#define qelVerdictWords_h

#include <vector>

#include "qelImportance.h"
#include "qelTypes.h"

/**
 * The words of a point's verdict, written once the verdict is decided:
 * while an object of this class lives, the message channel (qelDisplay)
 * keeps the screen words of its thread (warnings and general messages),
 * in order, and write() then gives them as they came, drop() forgets them.
 * What goes to the log alone (detailed and debug messages) passes as it
 * comes, and so do fatal messages, which end the process; inside a
 * Progress scope every message passes.
 *
 * For the run driver's measure of the optimiser's end: the variance step
 * says what it finds as it finds it, and where the search from the point
 * then decides otherwise, the measure taken for that verdict says it, so
 * that the screen never gives two verdicts of one point. The step's
 * progress (the Hessian's announcement, how to stop it, its progress
 * lines) is a Progress scope: it shows as the step runs.
 *
 * Records nest: what an inner one writes goes to the one around it. A
 * record left without a decision writes what it holds.
 */
class qelVerdictWords {
 public:
  qelVerdictWords();
  ~qelVerdictWords();
  qelVerdictWords(const qelVerdictWords&) = delete;
  qelVerdictWords& operator=(const qelVerdictWords&) = delete;

  /// Gives the words kept, in order, and keeps no more.
  void write();
  /// Forgets the words kept, and keeps no more.
  void drop();
  /// Forgets the words kept whose text is one of `texts`, and keeps on.
  void forget(const std::vector<qelString>& texts);
  /// Puts `to` in the place of the words kept whose text is `from`.
  void replace(const qelString& from, const qelString& to);

  /// A scope of progress: while it lives, this thread's messages pass
  /// whatever record is open.
  class Progress {
   public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

  };

  /// The record that keeps this thread's screen words now, or null.
  static qelVerdictWords* active();
  /// Whether a record keeps a message of that importance now.
  static bool keeps(const qelImportance& importance);
  /// Keeps a message (qelDisplay::addMessage, where keeps() says so).
  void keep(const qelImportance& importance, const qelString& text,
            const qelString& fileName, const qelString& lineNumber);

 private:
  struct Kept {
    qelImportance importance;
    qelString text;
    qelString fileName;
    qelString lineNumber;
  };
  /// Ends the record: it is no longer the active one.
  void close();

  std::vector<Kept> kept;
  qelVerdictWords* outer;
  bool open = true;
  static thread_local qelVerdictWords* innermost;
  /// The Progress scopes open on this thread.
  static thread_local unsigned progressDepth;
};

#endif
