#include "qelMessage.h"

#include <sstream>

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
  std::ostringstream str;
  str << prefixOf(theImportance) << "[" << theTime << "]" << fileName << ":"
      << lineNumber << " " << text;
  return str.str();
}
