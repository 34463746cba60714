#ifndef KESTRUM_TEST_RECORDING_SCREEN_H
#define KESTRUM_TEST_RECORDING_SCREEN_H

#include <string>
#include <vector>

#include "qelDisplay.h"
#include "qelScreen.h"

// A screen that keeps every text the message channel shows on it.
class RecordingScreen : public qelScreen {
 public:
  void addLogMessage(qelString text) override { lines.push_back(text); }
  // Number of shown texts that contain the fragment.
  int count(const std::string& fragment) const {
    int n = 0;
    for (const std::string& line : lines) {
      if (line.find(fragment) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }
  std::vector<std::string> lines;
};

// Connects a recording screen to the channel for the life of the object.
class ScreenConnection {
 public:
  ScreenConnection() { qelDisplay::the()->setUserPointer(&screen); }
  ~ScreenConnection() { qelDisplay::the()->setUserPointer(nullptr); }
  RecordingScreen screen;
};

#endif
