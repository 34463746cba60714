#ifndef qelMessageDeferral_h
#define qelMessageDeferral_h

#include <vector>

#include "qelImportance.h"
#include "qelTypes.h"

/**
 * A scope whose messages wait for a decision: while an object of this
 * class lives, the message channel (qelDisplay) keeps every message of its
 * thread, in order, instead of showing and logging it; release() then
 * gives them as they came, discard() drops them. The fatal ones pass at
 * once, since they end the process. Scopes nest: what an inner scope
 * releases goes to the one around it. A scope left without a decision
 * releases what it holds.
 *
 * For the run driver's measure of a point that a search may judge
 * otherwise: the variance step's words at the optimiser's end are said
 * only where the search leaves its verdict standing, so that the screen
 * and the log never give two verdicts of one point.
 */
class qelMessageDeferral {
 public:
  qelMessageDeferral();
  ~qelMessageDeferral();
  qelMessageDeferral(const qelMessageDeferral&) = delete;
  qelMessageDeferral& operator=(const qelMessageDeferral&) = delete;

  /// Gives the messages kept, in order, and keeps no more.
  void release();
  /// Drops the messages kept, and keeps no more.
  void discard();

  /// The innermost open scope of this thread, or null.
  static qelMessageDeferral* active();
  /// Keeps a message (qelDisplay::addMessage, while this scope is active).
  void keep(const qelImportance& importance, const qelString& text,
            const qelString& fileName, const qelString& lineNumber);

 private:
  struct Kept {
    qelImportance importance;
    qelString text;
    qelString fileName;
    qelString lineNumber;
  };
  /// Ends the scope: it is no longer the active one.
  void close();

  std::vector<Kept> kept;
  qelMessageDeferral* outer;
  bool open = true;
  static thread_local qelMessageDeferral* innermost;
};

#endif
