// Working sets of the sequentially related objectives and constraints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfsqp_messages.h"
#include "mycfsqp.h"

namespace {

// Checks which constraints and objectives update_omega puts into the working sets, and which
// gradients it asks for on the way. A test fills the one-based records through constraints() or
// objectives(), sets multipliers, marks or viol where it needs them, and calls update_omega,
// mostly through run(). Results come back in three ways: the in_work flags read by marked() and
// markedObjectives(), the sizes in glob_info, and the indices that the gradient callbacks append
// to requested. That list and the glob_ records are globals, so SetUp resets them before each
// test.
std::vector<int> requested;
void noValue(int, int, double*, double* value, void*) { *value = 0; }
void recordGradient(int, int j, double*, double*, cfsqpValueFn, void*) {
  requested.push_back(j);
}
// The offset of 100 keeps objective requests apart from constraint requests in the shared list:
// objective 2 appears as 102.
void recordObjGradient(int, int j, double*, double*, cfsqpValueFn, void*) {
  requested.push_back(100 + j);
}

// Records with gradients of two variables.
struct SetsFixture : public ::testing::Test {
  void SetUp() override {
    resetCfsqpRunState();
    glob_grd.epsmac = small();
    glob_prnt.print_every = 1;
    requested.clear();
  }
  void TearDown() override {
    for (_constraint& c : cons) free_dv(c.gradient);
    for (_objective& o : objs) free_dv(o.gradient);
    resetCfsqpRunState();
  }
  void constraints(const std::vector<double>& values) {
    // Slot 0 is padding for the one-based numbering, so four values make five records. Call this
    // once per test, because assign() overwrites the gradient pointers that TearDown frees.
    cons.assign(values.size() + 1, _constraint{0, nullptr, 0, 0, 0});
    for (size_t i = 0; i < cons.size(); ++i) {
      cons[i].gradient = make_dv(2);
      if (i > 0) cons[i].value = values[i - 1];
    }
  }
  void objectives(const std::vector<double>& values) {
    objs.assign(values.size() + 1, _objective{0, nullptr, 0, 0, 0});
    for (size_t i = 0; i < objs.size(); ++i) {
      objs[i].gradient = make_dv(2);
      if (i > 0) objs[i].value = values[i - 1];
    }
  }
  std::vector<int> marked() const {
    std::vector<int> r;
    for (size_t i = 1; i < cons.size(); ++i)
      if (cons[i].in_work) r.push_back(static_cast<int>(i));
    return r;
  }
  std::vector<int> markedObjectives() const {
    std::vector<int> r;
    for (size_t i = 1; i < objs.size(); ++i)
      if (objs[i].in_work) r.push_back(static_cast<int>(i));
    return r;
  }
  // One nonlinear constraint set over all constraint records.
  void run(int setsize, double steps = 1.0, int feasible = 1) {
    glob_info.nineq_total = static_cast<int>(cons.size()) - 1;
    glob_info.nnlsets = 1;
    int sizes[2] = {0, setsize};
    double x[3] = {0, 0, 0};
    // Tests of constraints alone leave objs empty; the padding record then gives update_omega a
    // valid pointer and a count of 0.
    if (objs.empty()) objectives({});
    update_omega(2, 0, setsize, sizes, glob_info.nineq_total,
                 static_cast<int>(objs.size()) - 1,
                 static_cast<int>(objs.size()) - 1, 0, steps, 0.0,
                 cons.data(), objs.data(), x, &viol, noValue, noValue,
                 recordObjGradient, recordGradient, nullptr, feasible);
  }
  std::vector<_constraint> cons;
  std::vector<_objective> objs;
  _violation viol{0, 0};
};

}  // namespace

TEST_F(SetsFixture, LocalMaximumOfAConstraintSet) {
  constraints({-3, -0.5, -0.5, -2});
  run(4);
  // Constraints 2 and 3 tie at -0.5, and only the first of the equal pair enters.
  EXPECT_EQ(marked(), (std::vector<int>{2}));
  EXPECT_EQ(glob_info.xi_size, 1);
  EXPECT_EQ(requested, (std::vector<int>{2}));

  // On the first iteration no gradient, and the first, largest and last
  // points complete the set.
  requested.clear();
  glob_log.first_iter = 1;
  run(4);
  EXPECT_EQ(marked(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(glob_info.xi_size, 3);
  EXPECT_TRUE(requested.empty());
}

TEST_F(SetsFixture, MultipliersAndMarksKeepElements) {
  constraints({-1.5, -5, -4});
  cons[1].multiplier = 0.3;  // local maximum below -1: kept by its multiplier
  cons[3].d1_active = 1;
  cons[3].multiplier = 0.2;
  run(3);
  EXPECT_EQ(marked(), (std::vector<int>{1, 3}));
  EXPECT_EQ(glob_info.xi_size, 2);
  EXPECT_TRUE(requested.empty());
  // Constraint 3 had both a mark and a multiplier, yet it was counted once; the call also clears
  // the mark.
  EXPECT_EQ(cons[3].d1_active, 0);
}

TEST_F(SetsFixture, StepCutAddsTheViolatedConstraintOnce) {
  constraints({-5, -0.5, -4});
  viol = _violation{2, 3};
  run(3, 0.5);
  EXPECT_EQ(marked(), (std::vector<int>{2, 3}));
  EXPECT_EQ(glob_info.xi_size, 2);
  EXPECT_EQ(viol.kind, 0);
  EXPECT_EQ(viol.index, 0);

  // Constraint 2 is already in the set as the local maximum, so naming it as violated must not
  // count it twice. Constraint 3 drops out again.
  viol = _violation{2, 2};
  run(3, 0.5);
  EXPECT_EQ(glob_info.xi_size, 1);
}

TEST_F(SetsFixture, ObjectiveSetsAndReports) {
  // One plain objective, then a set of three compared in absolute value.
  constraints({});
  objectives({1, -4, 2, 3.5});
  glob_info.nfsets = 1;
  glob_prnt.iprint = 2;
  int sizes[2] = {0, 3};
  double x[3] = {0, 0, 0};
  MessageLog log;
  // run() passes the objective count twice; here the second number is 8, twice the 4 objectives,
  // and 4.0 is the largest absolute value.
  update_omega(2, 0, 0, sizes, 0, 4, 8, 3, 1.0, 4.0, cons.data(),
               objs.data(), x, &viol, noValue, noValue, recordObjGradient,
               recordGradient, nullptr, 1);
  // |-4| = fmax is near-active; 3.5 is a local maximum within 1 of it.
  EXPECT_EQ(markedObjectives(), (std::vector<int>{2, 4}));
  EXPECT_EQ(glob_info.omega_size, 2);
  EXPECT_EQ(requested, (std::vector<int>{102, 104}));
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                " |Xi_k| for g       " + std::string(20, ' ') + "+0",
                " |Omega_k| for f    " + std::string(25, ' ') + "2"}));
}
