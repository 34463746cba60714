/*
 * Holds one message with its time, importance, text and source position, and renders it in a short
 * or a full form. Both forms begin with a prefix chosen from the importance, which is empty for a
 * level other than fatal, error or warning.
 */
#include "qelMessage.h"

#include <climits>

namespace {

qelString prefixOf(const qelImportance& level) {
  switch (static_cast<int>(level())) {
    case qelImportance::qelFATAL:
      return "FATAL ERROR: ";
    case qelImportance::qelERROR:
      return "ERROR: ";
    case qelImportance::qelWARNING:
      return "Warning: ";
    default:
      return "";
  }
}

}  // namespace

qelMessage::qelMessage()
    : theTime(), theImportance(qelImportance::qelDEBUG), text(), fileName(),
      lineNumber() {}

qelMessage::qelMessage(const qelMessage& m)
    : theTime(m.theTime), theImportance(m.theImportance), text(m.text),
      fileName(m.fileName), lineNumber(m.lineNumber) {}

qelMessage& qelMessage::operator=(const qelMessage& m) {
  theTime = m.theTime;
  theImportance = m.theImportance;
  text = m.text;
  fileName = m.fileName;
  lineNumber = m.lineNumber;
  return *this;
}

qelString qelMessage::shortVersion() {
  return prefixOf(theImportance) + " " + text;
}

qelString qelMessage::fullVersion() {
  // The messages of one second share the text of their time: it is
  // formatted once a second, not once a message.
  static thread_local long formattedSecond = LONG_MIN;
  // Each thread has its own cache, so no lock is needed. It starts empty, and LONG_MIN as the
  // initial second makes the first message fill it.
  static thread_local qelString formattedTime;
  if (theTime.getSeconds() != formattedSecond) {
    formattedTime = theTime.getTimeString(qelTsfTIME);
    formattedSecond = theTime.getSeconds();
  }
  qelString full = prefixOf(theImportance);
  // The 4 counts the two brackets, the colon and the blank added below, so the text is built in
  // one allocation at most after the prefix.
  full.reserve(full.size() + formattedTime.size() + fileName.size() +
               lineNumber.size() + text.size() + 4);
  full += '[';
  full += formattedTime;
  full += ']';
  full += fileName;
  full += ':';
  full += lineNumber;
  full += ' ';
  full += text;
  return full;
}
