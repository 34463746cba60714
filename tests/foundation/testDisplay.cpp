/*
 * Checks the message channel by its effects: the texts a recording screen keeps, what reaches
 * standard output and what default.log holds afterwards. The tests set the screen's and the log's
 * levels on the shared qelDisplay::the(), send messages through the macros and read the outputs
 * back. A new log opens with seven header lines, so log[7] is the first message and each expected
 * size is seven plus the message lines. Those counts need a channel that has not yet written its
 * log when the test starts. ScreenConnection detaches its screen in its destructor, before the
 * screen itself is destroyed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "qelDisplay.h"
#include "qelFileNames.h"
#include "qelMessage.h"
#include "qelMessageSilence.h"
#include "qelVersion.h"
#include "recordingScreen.h"
#include "testSupport.h"

namespace {

// A final newline adds no empty entry, but empty lines in between are kept: "a\n\nb\n" gives three
// entries. The blank lines of the log's header therefore count in the sizes expected below.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream str(text);
  std::string line;
  while (std::getline(str, line)) {
    result.push_back(line);
  }
  return result;
}

qelMessage message(qelImportance::type level, const std::string& text) {
  qelMessage m;
  m.theImportance = level;
  m.text = text;
  m.fileName = "file.cpp";
  // The trailing blank belongs to the line number. Together with the blank put before every text
  // it gives the two blanks in "57  the text".
  m.lineNumber = "57 ";
  return m;
}

}  // namespace

TEST(Importance, ComparesLevelNumbers) {
  qelImportance warning(qelImportance::qelWARNING);
  qelImportance debug(qelImportance::qelDEBUG);
  EXPECT_EQ(warning < debug, qelTRUE);
  EXPECT_EQ(debug < warning, qelFALSE);
  // The same level on both sides pins the boundary: a message exactly at a limit passes "<=" but
  // not "<".
  EXPECT_EQ(warning <= warning, qelTRUE);
  EXPECT_EQ(warning < warning, qelFALSE);
  EXPECT_EQ(debug(), qelImportance::qelDEBUG);
}

TEST(Message, ShortAndFullForms) {
  struct Case {
    qelImportance::type level;
    const char* prefix;
  };
  const Case cases[] = {
      {qelImportance::qelFATAL, "FATAL ERROR: "},
      {qelImportance::qelERROR, "ERROR: "},
      {qelImportance::qelWARNING, "Warning: "},
      {qelImportance::qelGENERAL, ""},
      {qelImportance::qelDETAILED, ""},
      {qelImportance::qelDEBUG, ""},
  };
  for (const Case& c : cases) {
    qelMessage m = message(c.level, "the text");
    // The separating blank is there even when the prefix is empty, so a general message reads "
    // the text" and a warning has two blanks after its colon.
    EXPECT_EQ(m.shortVersion(), std::string(c.prefix) + " the text");
    // The expected time is printed from the message's own stamp, so the comparison does not depend
    // on when the test runs.
    std::ostringstream time;
    time << m.theTime;
    EXPECT_EQ(m.fullVersion(), std::string(c.prefix) + "[" + time.str() +
                                   "]file.cpp:57  the text");
  }
  qelMessage copy(message(qelImportance::qelWARNING, "x"));
  EXPECT_EQ(copy.shortVersion(), "Warning:  x");
  qelMessage fresh;
  EXPECT_EQ(fresh.theImportance(), qelImportance::qelDEBUG);
  EXPECT_EQ(fresh.text, "");
}

// The log is named when the channel is created and written from its first
// message on.
TEST(Display, LogFileStartsWithItsHeader) {
  kestrumtest::writeFile("default.log", "left over from an earlier run\n");
  qelDisplay::the();
  EXPECT_EQ(qelFileNames::the()->getLogFile(), "default.log");
  // Creating the channel names the log but leaves the old file alone; the first message below is
  // what replaces its content.
  EXPECT_EQ("left over from an earlier run\n",
            kestrumtest::readFile("default.log"));
  GENERAL_MESSAGE("first");
  std::vector<std::string> log = lines(kestrumtest::readFile("default.log"));
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "This file has automatically been generated.");
  EXPECT_FALSE(log[1].empty());
  EXPECT_EQ(log[2], qelVersion::the()->getCopyright());
  EXPECT_EQ(log[3], "");
  EXPECT_EQ(log[4], qelVersion::the()->getVersionInfoDate());
  EXPECT_EQ(log[5], qelVersion::the()->getVersionInfoAuthor());
  EXPECT_EQ(log[6], "");
  EXPECT_NE(log[7].find(" first"), std::string::npos) << log[7];
  EXPECT_EQ(qelDisplay::the(), qelDisplay::the());
}

TEST(Display, StartLevelsSendEveryMessageInFullForm) {
  ScreenConnection connection;
  // The message must stay on the line directly after this one, since its own line number is part
  // of the expected text.
  int line = __LINE__ + 1;
  GENERAL_MESSAGE("progress " << 42);
  ASSERT_EQ(connection.screen.lines.size(), 1u);
  const std::string& shown = connection.screen.lines[0];
  std::string place = "]testDisplay.cpp:" + std::to_string(line) + "  progress 42";
  EXPECT_EQ(shown.substr(0, 1), "[");
  EXPECT_NE(shown.find(place), std::string::npos) << shown;
  std::vector<std::string> log = lines(kestrumtest::readFile("default.log"));
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[7], shown);
}

TEST(Display, LevelsFilterAndSelectTheShortForm) {
  ScreenConnection connection;
  // The two limits differ on purpose: the detailed message passes the log's but not the screen's,
  // and the debug message passes neither. With both below qelDEBUG the texts come in short form,
  // without time and place.
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelDETAILED);
  WARNING("a warning");
  GENERAL_MESSAGE("general");
  DETAILED_MESSAGE("detailed");
  DEBUG_MESSAGE("debug");
  std::vector<std::string> expectedScreen = {"Warning:  a warning", " general"};
  EXPECT_EQ(connection.screen.lines, expectedScreen);
  std::vector<std::string> log = lines(kestrumtest::readFile("default.log"));
  // Seven header lines and three messages.
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[7], "Warning:  a warning");
  EXPECT_EQ(log[8], " general");
  EXPECT_EQ(log[9], " detailed");
}

TEST(Display, MessagesBeforeTheScreenConnectsGoToStandardOutputOnly) {
  testing::internal::CaptureStdout();
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
  GENERAL_MESSAGE("before");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " before\n");
  ScreenConnection connection;
  GENERAL_MESSAGE("after");
  std::vector<std::string> expected = {" after"};
  EXPECT_EQ(connection.screen.lines, expected);
  // The log is still at its start level and holds the full form, so the text is searched for
  // rather than compared whole.
  EXPECT_NE(kestrumtest::readFile("default.log").find("before"), std::string::npos);
}

// A message that no level lets through is not composed: the expression
// of its text is not evaluated. The first message is, whatever its level,
// since it opens the log, and so is the first after the input names
// change, at which the log is compared with them; in a silenced scope no
// message but a fatal one is.
TEST(Display, MessageThatNoLevelLetsThroughIsNotComposed) {
  ScreenConnection connection;
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelGENERAL);
  int composed = 0;
  // Counts its own calls, which shows whether a macro evaluated its text expression, apart from
  // whether the message was shown.
  auto text = [&composed](const char* t) {
    ++composed;
    return std::string(t);
  };
  DEBUG_MESSAGE(text("opens the log"));
  EXPECT_EQ(composed, 1);
  DEBUG_MESSAGE(text("debug"));
  DETAILED_MESSAGE(text("detailed"));
  EXPECT_EQ(composed, 1);
  GENERAL_MESSAGE(text("general"));
  EXPECT_EQ(composed, 2);
  // Changing an input name makes the next debug message composed again, though it is still not
  // written; the one after it is skipped, so the count goes from 2 to 3 and not to 4.
  qelFileNames::the()->setModelName("other");
  DEBUG_MESSAGE(text("compares the log"));
  DEBUG_MESSAGE(text("debug again"));
  EXPECT_EQ(composed, 3);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelDEBUG);
  DEBUG_MESSAGE(text("logged"));
  EXPECT_EQ(composed, 4);
  {
    const qelMessageSilence silence;
    WARNING(text("silenced"));
  }
  EXPECT_EQ(composed, 4);
  const std::vector<std::string> shown = {" general"};
  EXPECT_EQ(connection.screen.lines, shown);
  const std::vector<std::string> log = lines(kestrumtest::readFile("default.log"));
  // Seven header lines, then "general" and "logged". The two messages composed just to open and to
  // compare the log left no line in it.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[7], " general");
  EXPECT_NE(log[8].find(" logged"), std::string::npos) << log[8];
}

TEST(Display, MultiLineTextIsWrittenUnchanged) {
  ScreenConnection connection;
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelGENERAL);
  GENERAL_MESSAGE("first\nsecond");
  std::vector<std::string> log = lines(kestrumtest::readFile("default.log"));
  // One message takes two lines here, and the leading blank stands before the first of them only.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[7], " first");
  EXPECT_EQ(log[8], "second");
}

TEST(Display, ProgressReportNeverAsksToStop) {
  qelDisplay* d = qelDisplay::the();
  d->initProgressReport("task", 10);
  EXPECT_EQ(d->updateProgressReport(3), qelTRUE);
  d->terminateProgressReport();
}

TEST(Display, ResetPutsLevelsBackButKeepsTheScreen) {
  ScreenConnection connection;
  // At this level a debug message would be dropped, so its arrival after the reset shows that the
  // level went back, and its opening "[" that the full form did too.
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelWARNING);
  qelDisplay::the()->resetProcessState();
  DEBUG_MESSAGE("shown again");
  ASSERT_EQ(connection.screen.lines.size(), 1u);
  EXPECT_EQ(connection.screen.lines[0].substr(0, 1), "[");
}

TEST(DisplayDeathTest, FatalMessageIsLoggedThenEndsTheProcess) {
  qelDisplay::the();
  // As above, the fatal message has to follow on the very next line. EXPECT_EXIT runs it in a
  // child process, and the parent sees the result through the log file.
  int line = __LINE__ + 1;
  EXPECT_EXIT(FATAL_MESSAGE("cannot go on"), testing::ExitedWithCode(255), "");
  std::string log = kestrumtest::readFile("default.log");
  // One blank before the text here, where a general message has two.
  std::string expected = "]testDisplay.cpp:" + std::to_string(line) + " cannot go on";
  EXPECT_NE(log.find("FATAL ERROR: ["), std::string::npos) << log;
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// A silenced scope drops its thread's messages from the screen and the
// log, in nested scopes too; other threads and the messages after the
// scope are shown; a fatal message is shown and still ends the process.
TEST(Display, SilencedScopeDropsTheMessagesOfItsThread) {
  ScreenConnection connection;
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelGENERAL);
  WARNING("before");
  {
    const qelMessageSilence outer;
    WARNING("silenced warning");
    {
      const qelMessageSilence inner;
      GENERAL_MESSAGE("silenced in the inner scope");
    }
    // The end of the inner scope must not lift the silence of the outer one.
    GENERAL_MESSAGE("silenced after the inner scope");
    std::thread other([] { WARNING("from another thread"); });
    // Joining here keeps the other thread's message inside the silenced scope, and keeps two
    // threads from using the recorded lines at once.
    other.join();
    EXPECT_TRUE(qelMessageSilence::active());
  }
  EXPECT_FALSE(qelMessageSilence::active());
  WARNING("after");
  const std::vector<std::string> expected = {
      "Warning:  before", "Warning:  from another thread", "Warning:  after"};
  EXPECT_EQ(connection.screen.lines, expected);
  // Read before the fatal message below, whose text also contains "silenced" and goes to the same
  // log; a later read would make the next check fail.
  const std::string log = kestrumtest::readFile("default.log");
  EXPECT_EQ(std::string::npos, log.find("silenced")) << log;
  EXPECT_NE(std::string::npos, log.find("Warning:  after")) << log;
  EXPECT_EXIT(
      {
        const qelMessageSilence silence;
        FATAL_MESSAGE("fatal in a silenced scope");
      },
      testing::ExitedWithCode(255), "");
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("default.log")
                .find("FATAL ERROR:  fatal in a silenced scope"));
}

TEST(Display, LogFileThatCannotBeOpenedIsReportedOnTheScreen) {
  ASSERT_EQ(::mkdir("default.log", 0755), 0);  // a directory is not a file
  testing::internal::CaptureStdout();
  GENERAL_MESSAGE("first");
  GENERAL_MESSAGE("still shown");  // the channel goes on without its log
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: "), std::string::npos) << out;
  const size_t said = out.find("Cannot open the log file default.log");
  EXPECT_NE(said, std::string::npos) << out;
  // If the text was not found at all, said + 1 wraps to 0 and the search covers the whole output,
  // so this check stays well defined.
  EXPECT_EQ(out.find("Cannot open the log file", said + 1), std::string::npos)
      << "said once: " << out;
  EXPECT_NE(out.find("still shown"), std::string::npos) << out;
}
