#ifndef qelMessageSilence_h
#define qelMessageSilence_h

/**
 * A scope whose messages nobody sees: while an object of this class lives,
 * the message channel (qelDisplay) drops every message of its thread but
 * the fatal ones, which end the process. Scopes nest.
 *
 * For the evaluations that a caller makes on its own account and whose
 * failures it handles itself, where the same evaluation made later by the
 * formula that needs it gives the messages: the sample reader computes the
 * parts of the generalized utilities that depend on the row only, and a
 * part that fails there is left for the utility to compute.
 */
class qelMessageSilence {
 public:
  qelMessageSilence();
  ~qelMessageSilence();
  qelMessageSilence(const qelMessageSilence&) = delete;
  qelMessageSilence& operator=(const qelMessageSilence&) = delete;

  /// Whether a scope of this thread is open.
  static bool active();

 private:
  static thread_local unsigned long depth;
};

#endif
