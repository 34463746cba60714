#ifndef KESTRUM_TEST_CFSQP_MESSAGES_H
#define KESTRUM_TEST_CFSQP_MESSAGES_H

#include <string>
#include <vector>

#include "qelDisplay.h"
#include "qelScreen.h"

// Connects a screen to the message channel for its life, showing messages
// up to `level`, and gives back the texts of what it showed, without the
// level prefix, time, file and line.
class MessageLog : public qelScreen {
 public:
  explicit MessageLog(qelImportance::type level = qelImportance::qelDETAILED) {
    qelDisplay::the()->setScreenImportanceLevel(qelImportance(level));
    qelDisplay::the()->setUserPointer(this);
  }
  ~MessageLog() override {
    qelDisplay::the()->setUserPointer(nullptr);
    qelDisplay::the()->setScreenImportanceLevel(
        qelImportance(qelImportance::qelDEBUG));
  }
  void addLogMessage(qelString text) override { shown.push_back(text); }

  // The message texts; full-form lines must come from the source
  // "mycfsqp", whose name is checked.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const std::string& s : shown) {
      const std::string tag = "]mycfsqp:";
      size_t at = s.find(tag);
      if (at != std::string::npos) {
        size_t p = at + tag.size();
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        // The line text's own blank, then the separating blank.
        result.push_back(s.substr(p + 2));
        continue;
      }
      static const char* const prefixes[] = {"FATAL ERROR: ", "ERROR: ",
                                             "Warning: ", ""};
      for (const char* prefix : prefixes) {
        std::string pre = std::string(prefix) + " ";
        if (s.compare(0, pre.size(), pre) == 0) {
          result.push_back(s.substr(pre.size()));
          break;
        }
      }
    }
    return result;
  }
  std::vector<std::string> shown;
};

#endif
