#ifndef qelDisplay_h
#define qelDisplay_h

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "qelFileNames.h"
#include "qelImportance.h"
#include "qelMessage.h"
#include "qelProcessExit.h"
#include "qelScreen.h"
#include "qelTypes.h"

/// The one message channel of the process. Shows a message on the screen
/// when its level is at most the screen level, and writes it to the log
/// file when its level is at most the log level. Messages sent in a
/// silenced scope (qelMessageSilence) are dropped, the fatal ones apart.
/// The message macros below build the text of a message only when the
/// channel wants it (wants).
///
/// The log is named when the channel is created and opened at the first
/// message. Before it is written (at the first message, and again whenever
/// the run's input names change) it is compared with the input files of
/// the run: a log that is one of them is left as it is, and nothing is
/// logged while it is.
class qelFileIdentity;

class qelDisplay {
 public:
  static qelDisplay* the();
  /// Whether the channel has been created (without creating it, so that
  /// asking opens no log file).
  static qelBoolean exists();
  /// Whether a message of this level is used: shown, logged, or the one at
  /// which the log is opened or compared with the run's input files (the
  /// first message, and the first after the input names change, whatever
  /// its level). False in a silenced scope, the fatal messages apart. A
  /// message that is not wanted changes nothing: the macros skip it
  /// without building its text.
  static bool wants(qelImportance::type level);
  void addMessage(const qelImportance& aType, const qelString& text,
                  const qelString& fileName, const qelString& lineNumber);
  void setScreenImportanceLevel(const qelImportance& aType);
  void setLogImportanceLevel(const qelImportance& aType);
  void initProgressReport(const qelString message, unsigned long upperBound);
  qelBoolean updateProgressReport(unsigned long currentValue);
  void terminateProgressReport();
  /// Connects the screen (the window's message area), or disconnects it
  /// with null. Without a connected screen, screen messages go to standard
  /// output. The screen is borrowed, never freed by the channel.
  void setUserPointer(qelScreen* p);
  /// Puts both levels back to their start values; the log file and the
  /// connected screen stay.
  void resetProcessState();

 private:
  qelDisplay();
  ~qelDisplay();
  qelDisplay(const qelDisplay&) = delete;
  qelDisplay& operator=(const qelDisplay&) = delete;

  qelImportance screenImportance;
  qelImportance logImportance;
  /// Whether the log may be written now, opening it at the first call
  /// that allows it.
  bool logWritable();
  /// Whether logWritable has work to do: open the log, or compare it with
  /// input names that changed since the last comparison.
  bool logWorkPending() const;

  std::ofstream logFile;
  /// Where the log is written, an absolute path fixed at creation.
  qelString logPath;
  /// The version of the run's input names that the log was compared with,
  /// and those names.
  unsigned long checkedInputs;
  std::vector<qelFileNames::qelInputFile> checkedFiles;
  /// The log as the file system had it when it was opened: the file that
  /// is written, compared with the input files from then on.
  std::unique_ptr<qelFileIdentity> openLogIdentity;
  bool inputsChecked;
  /// True while the log is an input file of the run.
  bool logIsInput;
  /// True once the log could not be opened or written: it is not tried
  /// again.
  bool logGivenUp;
  qelScreen* userPointer;
  static qelDisplay* singleInstance;
};

/// The file name of a path without its directories: messages name the
/// source file that issued them, not where it was built.
constexpr const char* qelBaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      name = p + 1;
    }
  }
  return name;
}

#define QEL_DISPLAY_TEXT_(x) #x
#define QEL_DISPLAY_LINE_(x) QEL_DISPLAY_TEXT_(x)

// The text is built only when the channel wants a message of this level;
// the file name and the line number are constants of the source.
#define QEL_DISPLAY_MESSAGE_(level, x, lineSuffix)                       \
  do {                                                                   \
    if (qelDisplay::wants(level)) {                                      \
      constexpr const char* qelMsgFile_ = qelBaseName(__FILE__);         \
      std::ostringstream qelMsgStr_;                                     \
      qelMsgStr_ << x;                                                   \
      qelDisplay::the()->addMessage(qelImportance(level),                \
                                    qelMsgStr_.str(), qelMsgFile_,       \
                                    QEL_DISPLAY_LINE_(__LINE__)          \
                                    lineSuffix);                         \
    }                                                                    \
  } while (0)

#define FATAL_MESSAGE(x)                                        \
  do {                                                          \
    QEL_DISPLAY_MESSAGE_(qelImportance::qelFATAL, x, "");       \
    qelExitProcess(-1);                                         \
  } while (0)

#define WARNING(x) QEL_DISPLAY_MESSAGE_(qelImportance::qelWARNING, x, " ")
#define GENERAL_MESSAGE(x) QEL_DISPLAY_MESSAGE_(qelImportance::qelGENERAL, x, " ")
#define DETAILED_MESSAGE(x) QEL_DISPLAY_MESSAGE_(qelImportance::qelDETAILED, x, " ")
#define DEBUG_MESSAGE(x) QEL_DISPLAY_MESSAGE_(qelImportance::qelDEBUG, x, " ")

#endif
