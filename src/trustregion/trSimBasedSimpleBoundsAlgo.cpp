// The simulation-based simple-bounds optimiser: the shared iteration with
// a growing number of draws, its loop head (backup, stop file) and its log
// columns.
#include "trSimBasedSimpleBoundsAlgo.h"

#include <cmath>
#include <sstream>

#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelModelSpec.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "qelSimBasedOptimizationProblem.h"
#include "trFunction.h"
#include "trIterationLog.h"

// Runs the shared trust-region iteration on a simulated objective, beginning with few draws and
// raising their number as the gradient test nears its tolerance. run() checks the settings and
// hands over to trSimpleBoundsCore::run, which calls back beforeLoop once, then loopContinues,
// writeLineHead and onIterationStart in each pass. loopContinues computes the progress figures
// that onIterationStart uses to decide on more draws. algoNbrOfDraws and the count in the problem
// must change together, and a change inside the loop needs the value, gradient and model computed
// again by evaluateWithNewDraws.
#define SB_MESSAGE(level, x)                   \
  do {                                         \
    std::ostringstream sbMsgStr_;              \
    sbMsgStr_ << x;                            \
    message(level, sbMsgStr_.str(), __LINE__); \
  } while (0)

namespace {

const char* const sourceName = "trSimBasedSimpleBoundsAlgo.cpp";

// The wrapped problem, or NULL with err set when there is no simulated
// problem (the core then reports it and builds nothing).
qelNonLinearProblem* wrappedProblem(qelSimBasedOptimizationProblem* sim,
                                    qelError*& err) {
  // Runs in the initialiser list before simProblem is set, so it works on the argument alone.
  if (sim != NULL) {
    return sim->problem;
  }
  if (err == NULL) {
    err = new qelErrNullPointer("qelSimBasedOptimizationProblem");
  }
  return NULL;
}

}  // namespace

// userNbrOfDraws must be declared before algoNbrOfDraws in the class, since members are
// initialised in declaration order and the second reads the first. The radius is kept because each
// increase of the draws returns to it.
trSimBasedSimpleBoundsAlgo::trSimBasedSimpleBoundsAlgo(
    qelSimBasedOptimizationProblem* sim, const trVector& x0, qelReal r,
    qelError*& err)
    : trSimpleBoundsCore(sourceName, wrappedProblem(sim, err), x0, r, err),
      simProblem(sim),
      initialRadius(r),
      userNbrOfDraws(sim != NULL ? sim->getUserNbrOfDraws() : 0),
      algoNbrOfDraws(userNbrOfDraws),
      gradientProgress(0.0),
      drawsProgress(1.0),
      ratio(0) {}

trSimBasedSimpleBoundsAlgo::~trSimBasedSimpleBoundsAlgo() {}

qelString trSimBasedSimpleBoundsAlgo::getName() {
  return "Sim. based Trust region algorithm with simple bounds (KRW2000)";
}

qelString trSimBasedSimpleBoundsAlgo::run(qelError*& err) {
  if (err != NULL || simProblem == NULL) {
    if (err == NULL) {
      err = new qelErrNullPointer("qelSimBasedOptimizationProblem");
    }
    SB_MESSAGE(qelImportance::qelWARNING, err->describe());
    return err->describe();
  }
  qelParameters* p = qelParameters::the();
  // beforeLoop converts this value to unsigned, so a negative one has to be stopped here. The
  // negated comparison below also rejects a factor that is NaN.
  if (p->getBTRStartDraws() < 1) {
    err = new qelErrMiscError("BTRStartDraws must be at least 1");
  } else if (!(p->getBTRIncreaseDraws() > 1.0f)) {
    err = new qelErrMiscError("BTRIncreaseDraws must be greater than 1");
  }
  if (err != NULL) {
    SB_MESSAGE(qelImportance::qelWARNING, err->describe());
    return err->describe();
  }
  // The start is evaluated with the user's draws, whatever an earlier run
  // left in force.
  algoNbrOfDraws = userNbrOfDraws;
  simProblem->setAlgoNbrOfDraws(userNbrOfDraws);
  const qelString text = trSimpleBoundsCore::run(err);
  // Convergence is accepted only with the full number of draws, so a difference means that the run
  // ended another way, such as by the iteration limit, a small radius, an interruption or an
  // error.
  if (algoNbrOfDraws != userNbrOfDraws) {
    SB_MESSAGE(qelImportance::qelWARNING, "Iterations stopped with "
                                              << algoNbrOfDraws
                                              << " draws instead of "
                                              << userNbrOfDraws);
    algoNbrOfDraws = userNbrOfDraws;
  }
  // Done after a failed run as well, so that the problem is handed back with the user's number in
  // force.
  simProblem->setAlgoNbrOfDraws(userNbrOfDraws);
  return text;
}

// ------------------------------------------------------ draws schedule

unsigned long trSimBasedSimpleBoundsAlgo::nextNbrOfDraws(unsigned long n,
                                                         float factor,
                                                         unsigned long user) {
  const double product =
      static_cast<double>(static_cast<float>(n)) * static_cast<double>(factor);
  // Compared before the conversion to an integer, which keeps the cast in range; a NaN product
  // also ends at the user's number. With a user number of 1000, 100 draws and factor 1.5 give 150,
  // while 800 draws would give 1200 and are held at 1000.
  if (!(product < static_cast<double>(user))) {
    return user;
  }
  unsigned long next = static_cast<unsigned long>(product);
  // Truncation can undo a small growth: 2 draws with factor 1.2 give 2.4, cut to 2, so 3 is taken.
  // The schedule therefore moves on until it reaches the user's number.
  if (next <= n) {
    next = n + 1;
  }
  return next < user ? next : user;
}

unsigned int trSimBasedSimpleBoundsAlgo::ratioPercent(qelReal gp,
                                                      qelReal dp) {
  // Negative progress and NaN both show as 0.
  if (!(gp > 0.0)) {
    return 0;
  }
  const qelReal v = 100.0 * gp / dp;
  // Caps the percentage and protects the cast: progress 0.25 over 0.5 gives 50, infinity gives
  // 100, and NaN gives 0.
  if (!(v <= 100.0)) {
    return std::isnan(v) ? 0 : 100;
  }
  return static_cast<unsigned int>(v);
}

void trSimBasedSimpleBoundsAlgo::beforeLoop(qelError*& err) {
  const long start = qelParameters::the()->getBTRStartDraws();
  const unsigned long first = static_cast<unsigned long>(start);
  // The start was evaluated with the user's draws; the loop now drops to the smaller of the two
  // numbers.
  algoNbrOfDraws = first < userNbrOfDraws ? first : userNbrOfDraws;
  simProblem->setAlgoNbrOfDraws(algoNbrOfDraws);
  if (algoNbrOfDraws != userNbrOfDraws) {
    // The first ratios must compare values computed with the same draws.
    evaluateWithNewDraws(err);
  }
}

bool trSimBasedSimpleBoundsAlgo::loopContinues(const Settings& s,
                                               qelReal& gmax,
                                               qelError*& err) {
  // Comes first because it fills gmax, which the progress below and the log line need.
  const qelBoolean passed = stop(gmax, err);
  if (err != NULL) return false;
  // Passing the test with fewer draws does not end the run: the pass goes on, so that
  // onIterationStart can raise the number.
  if (passed && algoNbrOfDraws == userNbrOfDraws) return false;
  if (iterNumber >= s.maxIter) return false;
  // Written as a negation so that a NaN radius ends the loop too.
  if (!(radius >= s.minRadius)) return false;

  // Saved before the stop file is looked at, so an interrupted run also leaves a backup of its
  // last point.
  qelModelSpec::the()->saveBackup();
  qelParameters* p = qelParameters::the();
  if (qelFileExists()(p->getgevStopFileName())) {
    SB_MESSAGE(qelImportance::qelWARNING,
               "Iterations interrupted by the user with the file "
                   << p->getgevStopFileName());
    interrupted = true;
    return false;
  }
  // Progress on a logarithmic scale: with tolerance 1e-6, gmax = 1e-3 gives 0.5. A gmax above 1
  // gives a negative value, and gmax = 0 gives infinity, which ratioPercent shows as 100.
  gradientProgress =
      std::log(gmax) / std::log(static_cast<qelReal>(p->getBTRTolerance()));
  drawsProgress = static_cast<qelReal>(algoNbrOfDraws) /
                  static_cast<qelReal>(userNbrOfDraws);
  ratio = ratioPercent(gradientProgress, drawsProgress);
  return true;
}

// The line already shows the draws, radius and value the pass started
// with.
void trSimBasedSimpleBoundsAlgo::onIterationStart(qelError*& err) {
  // With 250 of 1000 draws the threshold is 0.25, so a gradient progress of 0.5 raises the number.
  // A NaN progress leaves everything as it is.
  if (!(gradientProgress >= drawsProgress)) {
    return;
  }
  // The objective changes with the number of draws, so the radius adapted to the old values is
  // given up.
  radius = initialRadius;
  algoNbrOfDraws =
      nextNbrOfDraws(algoNbrOfDraws, qelParameters::the()->getBTRIncreaseDraws(),
                     userNbrOfDraws);
  simProblem->setAlgoNbrOfDraws(algoNbrOfDraws);
  evaluateWithNewDraws(err);
}

// Recomputes at the unchanged solution, so that the next ratio compares values from the same
// draws.
void trSimBasedSimpleBoundsAlgo::evaluateWithNewDraws(qelError*& err) {
  qelBoolean success = qelFALSE;
  functionValue =
      objective->getFunctionAndGradient(&solution, &gradient, &success, err);
  if (err != NULL) return;
  if (!success) {
    err = new qelErrMiscError(
        "Numerical problem in function and gradient evaluation at the "
        "starting point");
    return;
  }
  // Empty previous vectors tell computeHessian that there is no step to learn from, so an existing
  // secant matrix comes back without an update.
  trVector none;
  modelHessian = computeHessian(none, none, solution, gradient, err);
  // NULL without an error means that the stop file broke off the Hessian; interrupted is then set
  // and the core ends the run.
  if (err == NULL && modelHessian != NULL) {
    onNewModelMatrix(err);
  }
}

// -------------------------------------------------------- the test

qelBoolean trSimBasedSimpleBoundsAlgo::stop(qelReal& gmax, qelError*& err) {
  // Replaces the core's version and leaves out its stop file test, which loopContinues makes after
  // saving the backup.
  if (err != NULL) {
    SB_MESSAGE(qelImportance::qelWARNING, err->describe());
    return qelTRUE;
  }
  return projectedGradientTest(gmax, err);
}

void trSimBasedSimpleBoundsAlgo::onConvergence() {
  reportSolutionAndGradient();
}

bool trSimBasedSimpleBoundsAlgo::switchesPreconditionerOff() const {
  // Keeps the preconditioner setting throughout the run, even when the model predicts almost no
  // change.
  return false;
}

// finish() then prints no closing message for an interrupted run; its return text and status stay
// the same.
bool trSimBasedSimpleBoundsAlgo::endsInterruptedRun() const { return false; }

// ------------------------------------------------------------ the log

const char* trSimBasedSimpleBoundsAlgo::logHeader() const {
  return trIterationLog::drawsHeader();
}

void trSimBasedSimpleBoundsAlgo::writeLineHead(std::ostream& line,
                                               qelReal gmax) {
  // Written before onIterationStart may raise the draws; ratio is the percentage loopContinues
  // computed for this pass.
  trIterationLog::writeDraws(line, simProblem->getAlgoNbrOfDraws(),
                             simProblem->getUserNbrOfDraws(), gmax, ratio);
  trIterationLog::writeIteration(line, iterNumber, radius, functionValue);
}

void trSimBasedSimpleBoundsAlgo::writeStatus(std::ostream& line,
                                             const qelString& name) {
  trIterationLog::writeShortStatus(line, name);
}
