#ifndef qelScreen_h
#define qelScreen_h

#include "qelTypes.h"

/// A screen that shows the messages of the channel (the window's message
/// area, or a console). Connected through qelDisplay::setUserPointer.
class qelScreen {
 public:
  virtual ~qelScreen() {}
  /// Shows one message text (the screen adds its own line break).
  virtual void addLogMessage(qelString text) = 0;
};

#endif
