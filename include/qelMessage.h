#ifndef qelMessage_h
#define qelMessage_h

#include "qelAbsTime.h"
#include "qelImportance.h"
#include "qelTypes.h"

/// One message of the channel, with its short and full text forms.
class qelMessage {
 public:
  /// Current time, level debug, empty texts.
  qelMessage();
  qelMessage(const qelMessage& m);
  qelMessage& operator=(const qelMessage& m);
  /// Level prefix, a blank and the text.
  qelString shortVersion();
  /// Prefix, "[", hh:mm:ss, "]", file name, ":", line, a blank and the text.
  qelString fullVersion();

  qelAbsTime theTime;
  qelImportance theImportance;
  qelString text;
  qelString fileName;
  qelString lineNumber;
};

#endif
