// The DONLP2 adaptor: checks the problem's size and the starting point,
// opens the two protocol files, runs the solver on a state made for this
// run with the problem's functions as callbacks, and turns the solver's
// termination code into the run's text or error.

#include "qelDonlp2.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qelDisplay.h"
#include "qelDonlp2Callbacks.h"
#include "qelDonlp2State.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileNames.h"
#include "qelNonLinearProblem.h"
#include "qelStringUtils.h"

namespace {

qelString fail(qelError* e, qelError*& err) {
  err = e;
  WARNING(err->describe());
  return err->describe();
}

qelString failWith(const qelString& text, qelError*& err) {
  return fail(new qelErrMiscError(text), err);
}

// Termination codes of a run that reached an end of the method: the
// Kuhn-Tucker and small-progress ends 0 to 7, and -3 (iteration limit or
// stop file).
bool isCompleted(int code) { return (code >= 0 && code <= 7) || code == -3; }

// Start of the text of a run ended by the stop file.
const qelString interruptedText = "Iterations interrupted by the user";

// Default of the setting donlp2Epsx, as the solver receives it.
const double defaultEpsx = 1.0e-05f;

// The norm of the Lagrangian's gradient was computed at the last point:
// b2n is -1 where it was not, and epsmac / tolmac after a dual QP that
// gave no multipliers.
bool lagrangianKnown(const qelDonlp2State& s) {
  return s.phase >= 0 && s.b2n >= 0.0 && s.b2n < s.epsmac / s.tolmac;
}

}  // namespace

qelString donlp2StopDetail(const qelDonlp2State& s) {
  if (s.itstep < 1) return "";
  std::ostringstream str;
  str << ". It stopped after " << s.itstep << (s.itstep == 1 ? " iteration" : " iterations");
  const bool feasible = s.upsi <= s.nres * s.delmin;
  const bool lagrangian = lagrangianKnown(s);
  if (s.phase < 0) {
    str << " at a point that misses the constraints by " << s.upsi
        << " in all, before the log-likelihood was used.";
  } else {
    std::ostringstream ll;
    ll.precision(10);
    ll << -s.fx;
    str << " at log-likelihood " << ll.str() << ", where the gradient's norm is " << s.gfn;
    if (lagrangian) {
      str << " and that of the Lagrangian " << s.b2n << " (the convergence test with donlp2Epsx = "
          << s.epsx << " asks at most " << s.epsx * (s.gfn + 1.0) << ")";
    }
    if (!feasible) str << "; the constraints are missed by " << s.upsi << " in all";
    str << ".";
  }
  str << " " << donlp2StopAdvice(s);
  return str.str();
}

qelString donlp2StopAdvice(const qelDonlp2State& s) {
  if (s.itstep < 1) return "";
  const bool lagrangian = lagrangianKnown(s);
  std::ostringstream str;
  std::vector<qelString> tries;
  std::ostringstream byDefault;
  byDefault << "the default donlp2Epsx = " << defaultEpsx;
  const bool otherEpsx = s.epsx != defaultEpsx;
  const bool defaultMeets = otherEpsx && lagrangian && s.upsi <= s.delmin &&
                            s.b2n <= defaultEpsx * (s.gfn + 1.0);
  if (defaultMeets) tries.push_back(byDefault.str() + " (its test accepts that norm)");
  tries.push_back("another optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\")");
  tries.push_back("another starting point");
  if (otherEpsx && !defaultMeets) tries.push_back(byDefault.str());
  str << "Try " << joinNames(tries, "or") << ".";
  return str.str();
}

namespace {

// The two protocol files of one run, closed on every way out.
struct ProtocolFiles {
  FILE* mes = nullptr;
  FILE* pro = nullptr;
  qelString names;
  // Set when a file closed here could not be written whole.
  bool writeFailed = false;
  ~ProtocolFiles() { close(); }
  void close() {
    for (FILE** f : {&mes, &pro}) {
      if (donlp2CloseProtocol(*f)) writeFailed = true;
    }
  }
};

// Opens a new protocol file with that extension under the model's name.
FILE* openProtocol(const char* extension, qelString& names, qelError*& err) {
  const qelString name = qelFileNames::the()->getOutputFile(extension, err);
  if (err != nullptr) return nullptr;
  FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) err = new qelErrMiscError("Cannot open the file " + name);
  names += (names.empty() ? "" : " and ") + name;
  return f;
}

}  // namespace

qelDonlp2::qelDonlp2(qelNonLinearProblem* p) : qelSqpAdaptor(p) {}

qelDonlp2::~qelDonlp2() {}

qelString qelDonlp2::run(qelError*& err) {
  iterationLimitReached = qelFALSE;
  failureAtPoint = qelFALSE;
  failureText.clear();
  failureAdviceText.clear();
  if (theProblem == nullptr) {
    qelErrNullPointer* e = new qelErrNullPointer("qelNonLinearProblem");
    e->setComment("No problem has been defined");
    return fail(e, err);
  }
  qelNonLinearProblem* p = theProblem;
  const unsigned long n = p->nVariables();
  const unsigned long nconstr = p->nNonLinearEq() + p->nLinearEq() + p->nNonLinearIneq() +
                                p->nLinearIneq() + 2 * n;
  if (n > static_cast<unsigned long>(donlp2MaxVariables) ||
      nconstr > static_cast<unsigned long>(donlp2MaxConstraints)) {
    WARNING("DONLP2 handles at most " << donlp2MaxVariables << " variables and "
                                      << donlp2MaxConstraints
                                      << " constraints (two bounds per variable included): "
                                      << "the problem has " << n << " variables and "
                                      << nconstr << " constraints");
    qelDonlp2State::checkSizes(n, nconstr);
  }
  if (startingPoint.size() != n) {
    std::stringstream str;
    str << "The starting point of DONLP2 has " << startingPoint.size() << " values for " << n
        << " variables";
    return failWith(str.str(), err);
  }

  ProtocolFiles files;
  files.mes = openProtocol(".mes", files.names, err);
  if (err != nullptr) return fail(err, err);
  files.pro = openProtocol(".pro", files.names, err);
  if (err != nullptr) return fail(err, err);

  std::unique_ptr<qelDonlp2State> state(new qelDonlp2State());
  qelDonlp2Callbacks callbacks(p, state.get());
  state->user = &callbacks;
  state->problem = p;
  state->startingPoint = startingPoint.data();
  state->meu = files.mes;
  state->prou = files.pro;

  DEBUG_MESSAGE("Call to donlp2");
  const qelString text = state->donlp2();
  DEBUG_MESSAGE("Done...");
  // The final report closes the files it has finished and clears their
  // pointers; whatever it left open is closed here.
  if (state->meu == nullptr) files.mes = nullptr;
  if (state->prou == nullptr) files.pro = nullptr;
  files.close();
  if (files.writeFailed || state->protocolWriteFailed) {
    return failWith("Error while writing the protocol files " + files.names,
                    err);
  }

  solution.resize(n);
  for (unsigned long i = 0; i < n; ++i) solution[i] = state->x[i + 1];
  qelError* kept = callbacks.takeError();
  const int code = static_cast<int>(state->optite);
  if (kept != nullptr) return fail(kept, err);
  if (!isCompleted(code)) {
    failureAtPoint = qelTRUE;
    failureText = text;
    // A constraint that could not be evaluated: its own text says which,
    // where it is written and at which values.
    const qelString& cause = callbacks.lastConstraintFailure();
    const qelString because =
        (code == -10 && !cause.empty()) ? " (" + cause + ")" : qelString();
    // The run driver measures the point and says the failure once.
    err = new qelErrMiscError("DONLP2 failed: " + text + because +
                              donlp2StopDetail(*state));
    failureAdviceText = donlp2StopAdvice(*state);
    return err->describe();
  }
  // Stopped by the user at the last accepted point, which need not be
  // feasible: its multipliers are not those of a solution.
  if (text.compare(0, interruptedText.size(), interruptedText) == 0) return text;
  // -3 that is not the stop file: the solver's iteration limit.
  iterationLimitReached = (code == -3) ? qelTRUE : qelFALSE;
  // A point that misses a constraint has no multipliers: the run driver
  // refuses it, naming the constraint and by how much it is missed. One
  // that its tolerance left outside its box, in the model's units, has
  // none either: the driver takes it onto the box and reports it there.
  const qelString unmet = p->unmetConstraint(solution, err);
  if (err != nullptr) return fail(err, err);
  if (!unmet.empty()) return text;
  const bool outside = p->isOutsideItsBox(solution, err);
  if (err != nullptr) return fail(err, err);
  if (outside) return text;
  p->computeLagrangeMultipliers(solution, err);
  if (err != nullptr) return fail(err, err);
  return text;
}

qelString qelDonlp2::getName() { return "DONLP2"; }

