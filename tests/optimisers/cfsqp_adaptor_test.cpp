// The CFSQP adaptor, its callbacks and the notice of a build without the
// CFSQP routines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelCfsqp.h"
#include "qelCfsqpInterface.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

// A screen that appends every shown text to a file, so that the lines
// shown by a child process can be read after it ended.
class FileScreen : public qelScreen {
 public:
  // The stream opens with truncation, so lines left by an earlier child do not mix with those of
  // this one.
  explicit FileScreen(const std::string& name) : file(name.c_str()) {}
  void addLogMessage(qelString text) override {
    file << text << '\n';
    // Flushed after every line because the child leaves through exit calls that do not destroy the
    // local screen, so text still buffered in the stream would be lost.
    file.flush();
  }
  std::ofstream file;
};

// What the parent learns of a child: its exit status in 0 to 255, or -1000 if it did not exit
// normally, and the lines it showed.
struct ChildOutcome {
  int status = 0;
  std::vector<std::string> lines;
};

// Runs body in a child process whose warnings (short form) go to a file.
ChildOutcome runInChild(const std::function<void()>& body) {
  // Text still buffered in stdout would be copied by fork, and a child ending through exit would
  // print it a second time.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    FileScreen screen("child-screen.txt");
    // Only the child's copy of the display is redirected, since fork gave it its own memory; the
    // parent's screen stays as it was.
    qelDisplay::the()->setUserPointer(&screen);
    qelDisplay::the()->setScreenImportanceLevel(
        qelImportance(qelImportance::qelWARNING));
    body();
    // Reached only when body returns, so status 0 means that body did not end the process itself.
    // _exit also keeps the child from running on into the remaining tests.
    _exit(0);
  }
  ChildOutcome outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status; -1000 lies outside 0 to 255 and so cannot be
  // taken for one.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  // Read only after waitpid, when the child can add no more lines.
  std::ifstream in("child-screen.txt");
  std::string line;
  while (std::getline(in, line)) outcome.lines.push_back(line);
  return outcome;
}

const std::string rule(64, '*');

// Checks the status and the text of the notice, line by line. Some lines are compared in full,
// others only by their indentation and general form, so their wording is not fixed here.
void expectNotice(const ChildOutcome& o) {
  // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
  EXPECT_EQ(255, o.status);
  // The count has to be a fatal check because the indices up to 47 below rely on it.
  ASSERT_EQ(48u, o.lines.size());
  std::vector<std::string> texts;
  for (const std::string& line : o.lines) {
    // The short form puts these ten characters before each text, which is why the text proper is
    // taken from position 10.
    ASSERT_EQ(0u, line.find("Warning:  ")) << line;
    texts.push_back(line.substr(10));
  }
  EXPECT_EQ(rule, texts[0]);
  EXPECT_EQ("", texts[1]);
  EXPECT_EQ(" If you read this message, it means that either you are running a",
            texts[2]);
  EXPECT_EQ(" pre-compiled version of KESTRUM, or that you have not obtained the",
            texts[3]);
  EXPECT_EQ(" file cfsqp.c ", texts[4]);
  EXPECT_EQ(" CFSQP is licensed software, and cannot be distributed with KESTRUM.",
            texts[5]);
  EXPECT_EQ(" Please find the relevant information below.", texts[6]);
  EXPECT_EQ("", texts[7]);
  EXPECT_EQ(" KESTRUM allows you to run two other algorithms: SOLVOPT and DONLP2.",
            texts[8]);
  EXPECT_EQ("", texts[9]);
  EXPECT_EQ(rule, texts[10]);
  EXPECT_EQ("*                       CFSQP  Version 2.5d", texts[11]);
  EXPECT_EQ("*                               and", texts[15]);
  EXPECT_EQ("*                  Conditions for External Use", texts[19]);
  EXPECT_EQ("*                  ===========================", texts[20]);
  EXPECT_EQ("*", texts[36]);
  EXPECT_EQ("* Enquiries should be directed to:", texts[37]);
  EXPECT_EQ(rule, texts[45]);
  EXPECT_EQ("PLEASE CHANGE THE gevAlgo ENTRY IN THE PARAMETER FILE.", texts[46]);
  EXPECT_EQ(rule, texts[47]);
  // The lines of the solver's own block keep its layout.
  const std::vector<std::pair<int, std::string>> prefixes = {
      {12, "*                  "}, {13, "*                         and "},
      {14, "*                  "}, {16, "*                "},
      {17, "*                     "}, {18, "*                     "},
      {21, "*   1. "}, {22, "*      "}, {23, "*   2. "}, {24, "*      "},
      {25, "*      "}, {26, "*   3. "}, {27, "*      "}, {28, "*      "},
      {29, "*      "}, {30, "*   4. "}, {31, "*      "}, {32, "*      "},
      {33, "* "}, {34, "*                         "}, {35, "* "},
      {38, "*      "}, {39, "*      "}, {40, "*      "}, {41, "*      "},
      {42, "*      Phone : "}, {43, "*      Fax   : "}, {44, "*      E-mail: "}};
  for (const auto& p : prefixes) {
    const std::string& t = texts[p.first];
    EXPECT_EQ(0u, t.find(p.second)) << p.first + 1 << ": " << t;
    // Together with the prefix check this fixes the indentation exactly: one more space would
    // still match the prefix but fail here.
    EXPECT_NE(' ', t[p.second.size()]) << p.first + 1 << ": " << t;
  }
  EXPECT_NE(std::string::npos, texts[24].find(".  "));
  // Indices 11 to 44 are the block between the two rules at 10 and 45. Each line there starts with
  // a star, has at most 70 printable ASCII characters and no trailing space.
  for (int i = 11; i < 45; ++i) {
    const std::string& t = texts[i];
    EXPECT_EQ('*', t[0]) << i + 1;
    EXPECT_LE(t.size(), 70u) << i + 1;
    EXPECT_NE(' ', t.back()) << i + 1;
    for (char c : t) EXPECT_TRUE(c >= 32 && c < 127) << i + 1;
  }
}

TEST(CfsqpNotice, FortyEightWarningsThenStatusMinusOne) {
  const ChildOutcome o = runInChild([] { cfsqpNotice(); });
  expectNotice(o);
}

TEST(CfsqpAdaptor, SizesAccessorsAndValueAtTheSolution) {
  ScreenConnection connection;
  EXPECT_EQ(1, x_is_new);
  EXPECT_EQ(-1.0, objeps);
  EXPECT_EQ(-1.0, objrep);
  EXPECT_EQ(-1.0, gLgeps);

  // Without a problem the constructor only warns, and the object stays usable: the solution is
  // empty without an error, while asking for the value or a run sets one.
  qelCfsqp none(nullptr);
  EXPECT_EQ(1, connection.screen.count("No problem specified"));
  EXPECT_EQ("CFSQP", none.getName());
  EXPECT_EQ(0u, none.nbrIter());
  qelError* err = nullptr;
  EXPECT_EQ(0u, none.getSolution(err).size());
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(0.0, none.getValueSolution(err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("qelNonLinearProblem"));
  delete err;
  // delete leaves the pointer dangling, and the checks that follow compare it with null, so it is
  // cleared after each expected error.
  err = nullptr;
  none.run(err);  // refused, not a silent success
  ASSERT_NE(nullptr, err);
  delete err;
  err = nullptr;

  // The constraint groups have different sizes, two linear inequalities, one nonlinear equality
  // and none of the others, so that mixing up two multiplier accessors is likely to show.
  TestProblem p(3);
  p.objective = makeAffine({1.0, 2.0, 3.0}, 4.0);
  p.linIneq.push_back({{1.0, 0.0, 0.0}, 1.0});
  p.linIneq.push_back({{0.0, 1.0, 0.0}, 1.0});
  p.nonLinEq.push_back(makeAffine({0.0, 0.0, 1.0}, 0.0));
  qelCfsqp algo(&p);
  EXPECT_EQ(trVector(3, 0.0), algo.getStartingPoint());
  EXPECT_EQ(trVector(3, 0.0), algo.getSolution(err));
  EXPECT_EQ(3u, algo.getLowerBoundsLambda().size());
  EXPECT_EQ(3u, algo.getUpperBoundsLambda().size());
  EXPECT_EQ(2u, algo.getLinIneqLambda().size());
  EXPECT_EQ(1u, algo.getNonLinEqLambda().size());
  EXPECT_EQ(0u, algo.getNonLinIneqLambda().size());
  EXPECT_EQ(0u, algo.getLinEqLambda().size());
  // The solution still holds zeros before a run, so the affine objective gives just its constant:
  // 1*0 + 2*0 + 3*0 + 4 = 4.
  EXPECT_EQ(4.0, algo.getValueSolution(err));
  EXPECT_EQ(nullptr, err);

  // Two values for three variables are accepted here without complaint; the length is checked only
  // when run is called.
  algo.defineStartingPoint({1.0, 2.0});
  EXPECT_EQ(trVector({1.0, 2.0}), algo.getStartingPoint());
  TestProblem larger(5);
  // A new problem resizes the solution and the multipliers but keeps the starting point, which
  // still has two values. Setting a null problem further down leaves the solution at its last
  // size, five.
  algo.setProblem(&larger);
  EXPECT_EQ(5u, algo.getSolution(err).size());
  EXPECT_EQ(0u, algo.getLinIneqLambda().size());
  EXPECT_EQ(2u, algo.getStartingPoint().size());
  algo.setProblem(nullptr);
  EXPECT_EQ(5u, algo.getSolution(err).size());
  EXPECT_EQ(0.0, algo.getValueSolution(err));
  ASSERT_NE(nullptr, err);
  delete err;
  err = nullptr;

  // A failed evaluation: one warning, its value returned, no error.
  p.objective->numericalFailureAt = 1;
  // The failure is placed by counting recorded points, so the list is emptied to make the next
  // evaluation number 1.
  p.objective->valuePoints.clear();
  qelCfsqp again(&p);
  const int before = connection.screen.count("Problem in function evaluation");
  EXPECT_EQ(0.0, again.getValueSolution(err));
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(before + 1,
            connection.screen.count("Problem in function evaluation"));
  // The adaptor keeps pointing at p, so it meets the missing objective at the next call; unlike a
  // failed evaluation, this is an error.
  p.objective.reset();
  EXPECT_EQ(0.0, again.getValueSolution(err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("trFunction"));
  delete err;
}

TEST(CfsqpAdaptor, RunRefusesBadInputBeforeTheSolver) {
  ScreenConnection connection;
  std::unique_ptr<TestProblem> p = makeHs35();
  qelCfsqp algo(p.get());
  qelError* err = nullptr;
  algo.defineStartingPoint({0.5, 0.5, 0.5});
  p->failUpperBounds = true;
  EXPECT_EQ("Error: no upper bounds", algo.run(err));
  ASSERT_NE(nullptr, err);
  delete err;
  err = nullptr;
  // The starting point was 0.5 in each variable, so zeros show that a refused run does not even
  // copy the start into the solution.
  EXPECT_EQ(trVector(3, 0.0), algo.getSolution(err));
  p->failUpperBounds = false;
  algo.defineStartingPoint({0.5, 0.5});
  algo.run(err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("3 values"));
  delete err;
  // This text belongs to the notice, so its absence shows that neither refusal went that far.
  EXPECT_EQ(0, connection.screen.count("PLEASE CHANGE"));
}

TEST(CfsqpCallbacks, ObjectiveValueAndGradient) {
  ScreenConnection connection;
  std::unique_ptr<TestProblem> p = makeHs35();
  double x[3] = {1.0, 1.0, 2.0};
  double value = 0.0;
  double g[3] = {7.0, 7.0, 7.0};
  // There is a single objective, so the index is ignored, even when it is zero, negative or too
  // large.
  for (int index : {0, 1, 5, -3}) {
    obj(3, index, x, &value, p.get());
    EXPECT_DOUBLE_EQ(9 - 8 - 6 - 8 + 2 + 2 + 4 + 2 + 4, value);
  }
  // At (1, 1, 2) the slopes are -8 + 4 + 2 + 4 = 2, -6 + 4 + 2 = 0 and -4 + 4 + 2 = 2. The null
  // function pointer shows that no finite differences are taken.
  gradob(3, 1, x, g, nullptr, p.get());
  EXPECT_EQ(2.0, g[0]);
  EXPECT_EQ(0.0, g[1]);
  EXPECT_EQ(2.0, g[2]);

  // A numerical failure: qelMaxReal silently, the gradient left alone.
  const std::vector<double> kept = {7.0, 8.0, 9.0};
  std::copy(kept.begin(), kept.end(), g);
  // One setting serves both counters: after four values and one gradient it is first 5, for the
  // next value, and then 2, for the next gradient.
  p->objective->numericalFailureAt = p->objective->valuePoints.size() + 1;
  obj(3, 1, x, &value, p.get());
  EXPECT_EQ(qelMaxReal, value);
  p->objective->numericalFailureAt = p->objective->gradientPoints.size() + 1;
  gradob(3, 1, x, g, nullptr, p.get());
  EXPECT_EQ(kept, std::vector<double>(g, g + 3));
  // Two evaluations failed but only the gradient's is reported, as obj stays silent.
  EXPECT_EQ(1, connection.screen.count("Error in function computation"));

  // No objective, and no problem at all.
  p->objective.reset();
  value = 0.0;
  obj(3, 1, x, &value, p.get());
  EXPECT_EQ(qelMaxReal, value);
  gradob(3, 1, x, g, nullptr, p.get());
  EXPECT_EQ(kept, std::vector<double>(g, g + 3));
  value = 0.0;
  obj(3, 1, x, &value, nullptr);
  EXPECT_EQ(qelMaxReal, value);
  // One message each from obj and gradob without an objective, and one from obj without a problem.
  EXPECT_EQ(3, connection.screen.count("Null pointer"));
}

TEST(CfsqpCallbacks, ConstraintNumbering) {
  ScreenConnection connection;
  TestProblem p(2);
  p.linIneq.push_back({{1.0, 2.0}, 3.0});
  p.nonLinEq.push_back(makeAffine({1.0, -1.0}, 0.5));
  p.linEq.push_back({{0.0, 0.0}, 2.0});
  struct Case {
    int j;
    double x0, x1;
    double value;
    std::vector<double> gradient;
  };
  // With no nonlinear inequality, the numbers run over the linear inequality, the nonlinear
  // equality and the linear equality. A linear constraint is its row times x minus the right-hand
  // side, so number 1 at (2, 2) is 2 + 4 - 3 = 3, while the affine function adds its constant: 2 -
  // 1 + 0.5 = 1.5.
  const Case cases[] = {{1, 1.0, 1.0, 0.0, {1.0, 2.0}},
                        {1, 2.0, 2.0, 3.0, {1.0, 2.0}},
                        {2, 2.0, 1.0, 1.5, {1.0, -1.0}},
                        {3, 5.0, 6.0, -2.0, {0.0, 0.0}}};
  for (const Case& c : cases) {
    double x[2] = {c.x0, c.x1};
    double value = 99.0;
    constr(2, c.j, x, &value, &p);
    EXPECT_DOUBLE_EQ(c.value, value) << c.j;
    double g[2] = {7.0, 7.0};
    gradcn(2, c.j, x, g, nullptr, &p);
    EXPECT_EQ(c.gradient, std::vector<double>(g, g + 2)) << c.j;
  }
  // Valid numbers are 1 to 3. Outside them both callbacks must leave their output alone, which the
  // marks 99 and 7 reveal; three numbers through two callbacks give the six messages.
  for (int j : {0, -1, 4}) {
    double x[2] = {1.0, 1.0};
    double value = 99.0;
    double g[2] = {7.0, 7.0};
    constr(2, j, x, &value, &p);
    gradcn(2, j, x, g, constr, &p);
    EXPECT_EQ(99.0, value) << j;
    EXPECT_EQ(7.0, g[0]) << j;
  }
  EXPECT_EQ(6, connection.screen.count("Wrong constraint number"));

  // A failed nonlinear value reaches the solver as the largest violation,
  // with a warning; a failed gradient does not reach it at all.
  p.nonLinEq[0]->numericalFailureAt = p.nonLinEq[0]->valuePoints.size() + 1;
  double x[2] = {2.0, 1.0};
  double value = 99.0;
  constr(2, 2, x, &value, &p);
  EXPECT_EQ(qelMaxReal, value);
  p.nonLinEq[0]->numericalFailureAt = p.nonLinEq[0]->gradientPoints.size() + 1;
  double g[2] = {7.0, 7.0};
  gradcn(2, 2, x, g, nullptr, &p);
  EXPECT_EQ(7.0, g[0]);
  // Unlike the objective, a constraint reports a failed value as well as a failed gradient.
  EXPECT_EQ(2, connection.screen.count("Error in function computation"));

  // A null result is refused before anything is asked.
  constr(2, 1, x, nullptr, &p);
  EXPECT_EQ(1, connection.screen.count("Null pointer."));
}

}  // namespace
