// The records of a point's verdict words (qelVerdictWords): what the
// screen and the log get, and when.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qelDisplay.h"
#include "qelVerdictWords.h"
#include "recordingScreen.h"
#include "testSupport.h"

namespace {

typedef std::vector<std::string> Lines;

// A recording screen, both levels at GENERAL (the short form).
class VerdictWords : public testing::Test {
 protected:
  void SetUp() override {
    qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
    qelDisplay::the()->setLogImportanceLevel(qelImportance::qelGENERAL);
    earlier = allLogged().size();
  }
  // The messages' lines of the log (not its header, which the first
  // message writes) since the test began.
  Lines logged() const {
    const Lines all = allLogged();
    return Lines(all.begin() + earlier, all.end());
  }
  Lines allLogged() const {
    Lines result;
    const std::string text = kestrumtest::readFile("default.log");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && (line[0] == ' ' || line.rfind("Warning", 0) == 0)) {
        result.push_back(line);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return result;
  }
  ScreenConnection connection;
  std::size_t earlier = 0;
  const Lines& shown() const { return connection.screen.lines; }
};

}  // namespace

// Kept in order, neither shown nor logged, until write() gives them as
// they came; after it the record keeps nothing more.
TEST_F(VerdictWords, KeepsInOrderAndGivesOnWrite) {
  GENERAL_MESSAGE("before");
  qelVerdictWords scope;
  WARNING("first");
  GENERAL_MESSAGE("second");
  EXPECT_EQ(shown(), (Lines{" before"}));
  EXPECT_EQ(logged(), (Lines{" before"}));
  scope.write();
  const Lines given = {" before", "Warning:  first", " second"};
  EXPECT_EQ(shown(), given);
  EXPECT_EQ(logged(), given);
  GENERAL_MESSAGE("after");
  EXPECT_EQ(shown().back(), " after");
}

// Dropped on drop(), from the screen and the log; later ones pass.
TEST_F(VerdictWords, DropsOnDrop) {
  {
    qelVerdictWords scope;
    WARNING("dropped");
    scope.drop();
    GENERAL_MESSAGE("after");
    EXPECT_EQ(shown(), (Lines{" after"}));
  }
  EXPECT_EQ(shown(), (Lines{" after"}));
  EXPECT_EQ(logged(), (Lines{" after"}));
}

// What an inner record writes goes to the one around it, after what that
// one kept before, and the outer record's decision is the last word.
TEST_F(VerdictWords, NestedScopesGiveToTheOuterOne) {
  struct Case {
    bool innerWrites;
    bool outerWrites;
    Lines shown;
  };
  const Case cases[] = {
      {true, true, {" a", " b", " c"}},
      {false, true, {" a", " c"}},
      {true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.innerWrites) +
                 std::to_string(c.outerWrites));
    connection.screen.lines.clear();
    {
      qelVerdictWords outer;
      GENERAL_MESSAGE("a");
      {
        qelVerdictWords inner;
        GENERAL_MESSAGE("b");
        EXPECT_EQ(qelVerdictWords::active(), &inner);
        if (c.innerWrites) {
          inner.write();
        } else {
          inner.drop();
        }
        EXPECT_EQ(qelVerdictWords::active(), &outer);
        EXPECT_TRUE(shown().empty());
      }
      GENERAL_MESSAGE("c");
      EXPECT_TRUE(shown().empty());
      if (c.outerWrites) {
        outer.write();
      } else {
        outer.drop();
      }
    }
    EXPECT_EQ(qelVerdictWords::active(), nullptr);
    EXPECT_EQ(shown(), c.shown);
  }
}

// A record left without a decision writes what it holds, to the record
// around it where there is one.
TEST_F(VerdictWords, ARecordLeftUndecidedWrites) {
  {
    qelVerdictWords outer;
    {
      qelVerdictWords inner;
      GENERAL_MESSAGE("inner");
    }
    EXPECT_TRUE(shown().empty());
    GENERAL_MESSAGE("outer");
  }
  EXPECT_EQ(shown(), (Lines{" inner", " outer"}));
  EXPECT_EQ(qelVerdictWords::active(), nullptr);
}

// The fatal messages pass at once, and another thread's messages are not
// this thread's record's to keep.
TEST_F(VerdictWords, FatalAndOtherThreadsMessagesPass) {
  qelVerdictWords scope;
  qelDisplay::the()->addMessage(qelImportance(qelImportance::qelFATAL),
                                "cannot go on", "here.cpp", "1");
  std::thread other([] {
    EXPECT_EQ(qelVerdictWords::active(), nullptr);
    GENERAL_MESSAGE("from another thread");
  });
  other.join();
  EXPECT_EQ(shown(),
            (Lines{"FATAL ERROR:  cannot go on", " from another thread"}));
  GENERAL_MESSAGE("kept");
  scope.drop();
  EXPECT_EQ(shown().size(), 2u);
}

// What goes to the log alone passes as it comes, and inside a Progress
// scope (the variance step's derivatives) every message passes: the
// Hessian's announcement and its progress lines show as the step runs,
// the verdict's words once it is decided.
TEST_F(VerdictWords, LogOnlyMessagesAndProgressPass) {
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelDETAILED);
  const std::size_t before = allLogged().size();
  qelVerdictWords record;
  GENERAL_MESSAGE("words");
  DETAILED_MESSAGE("detail");
  {
    const qelVerdictWords::Progress progress;
    GENERAL_MESSAGE("progress");
    WARNING("progress warning");
  }
  GENERAL_MESSAGE("more words");
  EXPECT_EQ(shown(), (Lines{" progress", "Warning:  progress warning"}));
  const Lines all = allLogged();
  EXPECT_EQ(Lines(all.begin() + before, all.end()),
            (Lines{" detail", " progress", "Warning:  progress warning"}));
  record.write();
  EXPECT_EQ(shown(), (Lines{" progress", "Warning:  progress warning",
                            " words", " more words"}));
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelGENERAL);
}
