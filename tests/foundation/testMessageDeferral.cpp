// The scopes that keep a thread's messages until a decision
// (qelMessageDeferral): what the screen and the log get, and when.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qelDisplay.h"
#include "qelMessageDeferral.h"
#include "recordingScreen.h"
#include "testSupport.h"

namespace {

typedef std::vector<std::string> Lines;

// A recording screen, both levels at GENERAL (the short form).
class MessageDeferral : public testing::Test {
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

// Kept in order, neither shown nor logged, until release() gives them as
// they came; after it the scope keeps nothing more.
TEST_F(MessageDeferral, KeepsInOrderAndGivesOnRelease) {
  GENERAL_MESSAGE("before");
  qelMessageDeferral scope;
  WARNING("first");
  GENERAL_MESSAGE("second");
  EXPECT_EQ(shown(), (Lines{" before"}));
  EXPECT_EQ(logged(), (Lines{" before"}));
  scope.release();
  const Lines given = {" before", "Warning:  first", " second"};
  EXPECT_EQ(shown(), given);
  EXPECT_EQ(logged(), given);
  GENERAL_MESSAGE("after");
  EXPECT_EQ(shown().back(), " after");
}

// Dropped on discard, from the screen and the log; later ones pass.
TEST_F(MessageDeferral, DropsOnDiscard) {
  {
    qelMessageDeferral scope;
    WARNING("dropped");
    scope.discard();
    GENERAL_MESSAGE("after");
    EXPECT_EQ(shown(), (Lines{" after"}));
  }
  EXPECT_EQ(shown(), (Lines{" after"}));
  EXPECT_EQ(logged(), (Lines{" after"}));
}

// What an inner scope releases goes to the one around it, after what that
// one kept before, and the outer scope's decision is the last word.
TEST_F(MessageDeferral, NestedScopesGiveToTheOuterOne) {
  struct Case {
    bool innerReleases;
    bool outerReleases;
    Lines shown;
  };
  const Case cases[] = {
      {true, true, {" a", " b", " c"}},
      {false, true, {" a", " c"}},
      {true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.innerReleases) +
                 std::to_string(c.outerReleases));
    connection.screen.lines.clear();
    {
      qelMessageDeferral outer;
      GENERAL_MESSAGE("a");
      {
        qelMessageDeferral inner;
        GENERAL_MESSAGE("b");
        EXPECT_EQ(qelMessageDeferral::active(), &inner);
        if (c.innerReleases) {
          inner.release();
        } else {
          inner.discard();
        }
        EXPECT_EQ(qelMessageDeferral::active(), &outer);
        EXPECT_TRUE(shown().empty());
      }
      GENERAL_MESSAGE("c");
      EXPECT_TRUE(shown().empty());
      if (c.outerReleases) {
        outer.release();
      } else {
        outer.discard();
      }
    }
    EXPECT_EQ(qelMessageDeferral::active(), nullptr);
    EXPECT_EQ(shown(), c.shown);
  }
}

// A scope left without a decision releases what it holds, to the scope
// around it where there is one.
TEST_F(MessageDeferral, AScopeLeftUndecidedReleases) {
  {
    qelMessageDeferral outer;
    {
      qelMessageDeferral inner;
      GENERAL_MESSAGE("inner");
    }
    EXPECT_TRUE(shown().empty());
    GENERAL_MESSAGE("outer");
  }
  EXPECT_EQ(shown(), (Lines{" inner", " outer"}));
  EXPECT_EQ(qelMessageDeferral::active(), nullptr);
}

// The fatal messages pass at once, and another thread's messages are not
// this thread's scope's to keep.
TEST_F(MessageDeferral, FatalAndOtherThreadsMessagesPass) {
  qelMessageDeferral scope;
  qelDisplay::the()->addMessage(qelImportance(qelImportance::qelFATAL),
                                "cannot go on", "here.cpp", "1");
  std::thread other([] {
    EXPECT_EQ(qelMessageDeferral::active(), nullptr);
    GENERAL_MESSAGE("from another thread");
  });
  other.join();
  EXPECT_EQ(shown(),
            (Lines{"FATAL ERROR:  cannot go on", " from another thread"}));
  GENERAL_MESSAGE("kept");
  scope.discard();
  EXPECT_EQ(shown().size(), 2u);
}
