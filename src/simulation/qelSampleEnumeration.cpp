// The sample enumeration: per observation the probabilities, residuals,
// utilities, test-expression values, simulated choices and IIA variables,
// written to the enumeration file and, when given, the caller's table.

#include "qelSampleEnumeration.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelArithNode.h"
#include "qelDiscreteDistribution.h"
#include "qelDiscreteParameterProba.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelIterator.h"
#include "qelLoopTime.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelOneZhengFosgerau.h"
#include "qelParameters.h"
#include "qelPartialOutputFile.h"
#include "qelProbaModel.h"
#include "qelSample.h"
#include "qelSampleEnuGetIndices.h"
#include "qelUniform.h"
#include "qelUtility.h"
#include "qelValueVariables.h"

// Walks through the sample and writes one line per observation to a tab-separated file, copying
// the leading cells to the caller's table while that table is usable. The header step comes first
// because it also sizes the run: it sets the number of alternatives, decides on utilities and
// resolves the IIA tests. Each observation then goes through values, expressions, simulated
// choices and IIA variables in that order, the last two reading the probabilities and utilities
// that the first one left in the run state. An error ends the run, whereas an evaluation that
// merely reports no success leaves a marker in its cells.
constexpr float qelSampleEnumeration::unavailableUtility;

qelSampleEnumeration::qelSampleEnumeration(
    qelString fileName, float** outputTable, unsigned long nbrRows,
    unsigned long nbrColumns, qelSample* sample, qelProbaModel* probaModel,
    qelSampleEnuGetIndices* columnIndices, qelUniform* uniform)
    : fileName(fileName),
      probaModel(probaModel),
      sample(sample),
      uniform(uniform),
      currentValue(0.0),
      outputTable(outputTable),
      nbrRows(nbrRows),
      nbrColumns(nbrColumns),
      columnIndices(columnIndices) {
  // The pointer stays empty for a model without discrete parameters, and evaluate chooses between
  // the two probability functions by testing it.
  if (qelModelSpec::the()->containsDiscreteParameters()) {
    discreteParameterProba.reset(
        new qelDiscreteParameterProba(probaModel, NULL));
  }
}

qelSampleEnumeration::~qelSampleEnumeration() {}

qelBoolean qelSampleEnumeration::includeUtilities() const {
  return qelModelSpec::the()->includeUtilitiesInSimulation();
}

namespace {

// Reports the error of a failed step; the run then returns.
bool failed(qelError*& err) {
  if (err == NULL) return false;
  WARNING(err->describe());
  return true;
}

// The expression tests of the specification, in list order.
template <class F>
void forEachExpressionTest(F f) {
  std::vector<qelOneZhengFosgerau>* tests =
      qelModelSpec::the()->getZhengFosgerauVariables();
  if (tests == NULL) return;
  for (qelOneZhengFosgerau& t : *tests) {
    if (!t.isProbability()) {
      // The callback returns false to stop the walk early, as writeExpressions does on an
      // evaluation error.
      if (!f(t)) return;
    }
  }
}

}  // namespace

void qelSampleEnumeration::enumerate(qelError*& err) {
  if (failed(err)) return;
  qelModelSpec* spec = qelModelSpec::the();
  // The rows go to a temporary file that takes the enumeration's name once
  // every row is written: a run that fails leaves no half table. Declared
  // before the run's stream, which is closed first.
  qelPartialOutputFile output(fileName);
  Run run;
  run.fillTable = (outputTable != NULL);
  const long simulations = spec->nbrSimulatedChoiceInSampleEnumeration();
  // A negative setting counts as no simulated choice, since the cast alone would turn it into a
  // huge count.
  run.nSimul = (simulations > 0) ? (unsigned long)simulations : 0;
  run.simulatedCounts.resize(run.nSimul);
  DEBUG_MESSAGE("Start sample enumeration...");
  // A failure here returns before the output file is opened.
  spec->copyParametersValue(err);
  if (failed(err)) return;

  if (!output.open(run.file)) {
    const qelString taken = output.describeTakenName("The sample enumeration");
    err = new qelErrMiscError(taken.empty() ? "Cannot open file " + fileName
                                            : taken);
    WARNING(err->describe());
    return;
  }
  if (!writeHeader(run, err)) return;

  // These formats are set after the header is written: showpos would turn the signed id of a
  // heading such as _Alt_3 into _Alt_+3.
  run.file.precision(7);
  run.file.setf(std::ios::scientific | std::ios::showpos);
  run.beta = spec->getPtrBetaParameters();
  run.mu = spec->getPtrMu();
  run.modelParameters = spec->getPtrModelParameters();
  run.scales = spec->getPtrScaleParameters();
  // run.nAlt is known only once writeHeader has run, so the vectors cannot be sized earlier.
  run.probabilities.assign(run.nAlt, 0.0);
  run.utilities.assign(run.nAlt, 0.0);

  // Without a model the loop is skipped, and the file is completed with its header line alone.
  if (probaModel != NULL) {
    if (spec->isAggregateObserved()) {
      err = new qelErrMiscError(
          "Kessim does not handle aggregate observations");
      WARNING(err->describe());
      return;
    }
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    const long step = qelParameters::the()->getgevDataFileDisplayStep();
    const unsigned long n = sample->getSampleSize();
    qelLoopTime loopTime(n);
    unsigned long k = 0;
    for (it->first(); !it->isDone(); it->next()) {
      ++k;
      loopTime.setIteration(k);
      // A step below 1 turns the progress lines off and also keeps the modulo from dividing by
      // zero. With a step of 500 and 2000 observations, the first line appears at k = 500 and says
      // 25%.
      if (step >= 1 && k % (unsigned long)step == 0) {
        const unsigned long percent =
            (unsigned long)(double(k) * 100.0 / double(n));
        GENERAL_MESSAGE(percent << "%\t" << loopTime);
      }
      // k counts from 1, so a table of 100 rows is filled up to k = 100 and dropped at k = 101.
      // Clearing fillTable stops the copy and repeats of this message, while the file still
      // receives the remaining observations.
      if (run.fillTable && nbrRows < k) {
        GENERAL_MESSAGE("There are only " << nbrRows
                                          << " rows in external data structures");
        GENERAL_MESSAGE("Results from observation " << k
                                                    << " will be skipped");
        run.fillTable = false;
      }
      run.row = k - 1;
      run.column = 0;
      qelObservationData* obs = it->currentItem();
      // Each step that returns false has set err, and the block below relies on this when it
      // dereferences err to add the row note.
      if (!writeObservation(run, obs, err)) {
        // Where the row stands in the data, as an estimation says it.
        err->setComment(err->getComment() + sample->getRowNote(obs->id));
        WARNING(err->describe());
        return;
      }
    }
  }
  if (!output.complete(run.file, err)) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("Done.");
  writeSummary(run);
}

// Writes the column headings and prepares the run: it sets nAlt, withUtilities and iiaIndices, and
// may clear fillTable. The headings must follow the order in which writeObservation emits the
// values, because nothing compares the two in the file.
bool qelSampleEnumeration::writeHeader(Run& run, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  std::ostream& out = run.file;
  out << "Choice_Id\tP_choice";
  run.nAlt = spec->getNbrAlternatives();
  if (columnIndices == NULL) {
    err = new qelErrNullPointer("qelSampleEnuGetIndices");
    WARNING(err->describe());
    return false;
  }
  const unsigned long needed = columnIndices->getNbrOfColumns();
  // A table that is too narrow is no error: the copy is switched off and the file is written in
  // full.
  if (outputTable != NULL && nbrColumns < needed) {
    GENERAL_MESSAGE("Data structure from external program contains only "
                    << nbrColumns << " columns when " << needed
                    << " are needed");
    GENERAL_MESSAGE("Simulated data will not be saved in the data structure");
    run.fillTable = false;
  }
  run.withUtilities = (includeUtilities() != qelFALSE);
  // Looks the name up in two steps, from internal index to id to name. The lambda shares err with
  // the method and returns an empty string on failure, so its callers test err before using the
  // name.
  auto altName = [&](unsigned long i) {
    const unsigned long id = spec->getAltId(i, err);
    return (err == NULL) ? spec->getAltName(id, err) : qelString();
  };
  if (run.withUtilities) {
    for (unsigned long i = 0; i < run.nAlt; ++i) {
      const qelString name = altName(i);
      if (failed(err)) return false;
      out << "\tV_" << name;
    }
  }
  for (unsigned long i = 0; i < run.nAlt; ++i) {
    const qelString name = altName(i);
    if (failed(err)) return false;
    out << "\tP_" << name << "\tResidual_" << name;
  }
  out << "\tTotal";
  forEachExpressionTest([&](qelOneZhengFosgerau& t) {
    // Done once per expression here, before writeExpressions evaluates it for the first row.
    spec->setVariablesBetaWithinExpression(t.expression);
    out << '\t' << t.getDefaultExpressionName();
    return true;
  });
  for (unsigned long k = 1; k <= run.nSimul; ++k) out << "\tSimul" << k;
  // The IIA tests are resolved once; an unknown id ends the run here.
  for (const auto& test : spec->getIIATests()) {
    std::vector<unsigned long> indices;
    for (long id : test.second) {
      // Tested before the cast to unsigned long, which would turn -1 into a very large id.
      if (id < 0) {
        err = new qelErrMiscError("Unknown alternative " +
                                  std::to_string(id) + " in IIA test " +
                                  test.first);
        WARNING(err->describe());
        return false;
      }
      indices.push_back(spec->getAltInternalId((unsigned long)id, err));
      if (failed(err)) return false;
      out << '\t' << test.first << "_Alt_" << id;
    }
    // One list per test, in heading order. writeIIAVariables walks the lists the same way, which
    // keeps its values under their headings.
    run.iiaIndices.push_back(indices);
  }
  out << std::endl;
  return true;
}

// Returns the log of the probability of the alternative currently in obs->choice. Failure has two
// forms: err ends the run, while a false run.success concerns this evaluation alone, so callers
// test both before taking the exponential.
qelReal qelSampleEnumeration::evaluate(Run& run, qelObservationData* obs,
                                       qelReal scale, qelError*& err) {
  // Each probability is the model's own, whatever the observation's weight:
  // the log term carries the weight as a factor.
  const qelReal weight = obs->weight;
  // With a weight of 2, a probability of 0.5 would come back as exp(2 ln 0.5) = 0.25.
  obs->weight = 1.0;
  run.success = qelTRUE;
  if (discreteParameterProba) {
    currentValue = discreteParameterProba->evalProbaLog(
        obs, NULL, run.beta, run.modelParameters, scale, qelBadId, qelTRUE,
        run.noSelection, run.noSelection, qelFALSE, qelFALSE, NULL, NULL,
        NULL, NULL, run.mu, NULL, &run.success, NULL, qelFALSE, NULL, err);
  } else {
    currentValue = probaModel->evalProbaLog(
        obs, NULL, run.beta, run.modelParameters, scale, qelBadId, qelTRUE,
        run.noSelection, run.noSelection, qelFALSE, qelFALSE, NULL, NULL,
        NULL, NULL, run.mu, NULL, &run.success, NULL, qelFALSE, NULL, err);
  }
  // Restored before any test of err, so a failed evaluation does not leave the observation with a
  // weight of 1.
  obs->weight = weight;
  return currentValue;
}

// Adds one value to the current table row. The column advances even past the end of the row, where
// nothing is stored, but stands still once fillTable is false.
void qelSampleEnumeration::cell(Run& run, float value) {
  if (!run.fillTable) return;
  if (run.column < nbrColumns) {
    outputTable[run.row][run.column] = value;
  }
  ++run.column;
}

// Compares the position given by the column map with the next cell to be filled, and so has to be
// called before the cell is written. Without a table run.column does not move, so the comparison
// is skipped. An error already set by the index getter also gives false.
bool qelSampleEnumeration::checkColumn(Run& run, unsigned long expected,
                                       const char* what, unsigned long alt,
                                       qelError*& err) {
  if (err != NULL) return false;
  if (run.fillTable && expected != run.column) {
    std::ostringstream str;
    str << "Inconsistent column number for " << what << alt << ": "
        << run.column << " instead of " << expected;
    err = new qelErrMiscError(str.str());
    return false;
  }
  return true;
}

bool qelSampleEnumeration::writeObservation(Run& run,
                                            qelObservationData* obs,
                                            qelError*& err) {
  const unsigned long g = sample->groupIndex(obs->group);
  if (g >= run.scales->size()) {
    std::ostringstream str;
    str << "Attempts to access group index " << g << " out of "
        << run.scales->size();
    err = new qelErrMiscError(str.str());
    return false;
  }
  const qelReal scale = (*run.scales)[g];
  // The test expressions are evaluated later without being given the observation, so its
  // attributes have to be in place before writeExpressions runs.
  qelValueVariables::the()->setAttributes(&obs->attributes);
  if (!writeValues(run, obs, scale, err)) return false;
  if (!writeExpressions(run, err)) return false;
  if (!writeSimulatedChoices(run, err)) return false;
  writeIIAVariables(run);
  run.file << std::endl;
  return true;
}

// Writes the choice, its probability, the utilities, the probability and residual pairs and the
// total. It leaves the probabilities and utilities in the run for the simulated choices and IIA
// variables. To evaluate the other alternatives it changes obs->choice for a while and puts it
// back before returning.
bool qelSampleEnumeration::writeValues(Run& run, qelObservationData* obs,
                                       qelReal scale, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  std::ostream& out = run.file;
  const unsigned long observed = obs->choice;
  out << observed;
  cell(run, float(observed));

  const qelReal logP = evaluate(run, obs, scale, err);
  if (err != NULL) return false;
  if (run.success) {
    const qelReal p = std::exp(logP);
    out << '\t' << p;
    cell(run, float(p));
  } else {
    // The file gets a readable NaN while the table gets failedEvaluation, the value that
    // qelZhengFosgerau::markFailedRows looks for to leave the row out.
    out << "\tNaN";
    cell(run, qelSampleEnuGetIndices::failedEvaluation);
  }

  // Without this reset, an alternative that fails to evaluate or is unavailable would keep the
  // probability of the previous observation, and the draws below would use it.
  std::fill(run.probabilities.begin(), run.probabilities.end(), 0.0);
  std::fill(run.utilities.begin(), run.utilities.end(), 0.0);
  if (run.withUtilities) {
    qelUtility* utility = probaModel->getUtility();
    for (unsigned long a = 0; a < run.nAlt; ++a) {
      const unsigned long column = columnIndices->getIndexUtil(a, err);
      if (!checkColumn(run, column, "U", a, err)) return false;
      if (obs->availability[a]) {
        currentValue = utility->computeFunction(obs->id, 1, a, run.beta,
                                                &obs->attributes, err);
        if (err != NULL) return false;
        run.utilities[a] = currentValue;
        out << '\t' << currentValue;
        cell(run, float(currentValue));
      } else {
        // An unavailable alternative still fills its cell, otherwise the later columns of the row
        // would shift.
        run.utilities[a] = unavailableUtility;
        out << "\t-9999.99";
        cell(run, unavailableUtility);
      }
    }
  }

  qelReal total = 0.0;
  // Errors leave the loop through this flag rather than a return, so that the observed choice is
  // put back below on each path.
  bool ok = true;
  for (unsigned long a = 0; a < run.nAlt && ok; ++a) {
    const unsigned long column = columnIndices->getIndexProba(a, err);
    if (!checkColumn(run, column, "P", a, err)) {
      ok = false;
      break;
    }
    const unsigned long id = spec->getAltId(a, err);
    if (err != NULL) {
      ok = false;
      break;
    }
    // No evaluation is needed here: the probability is 0, and the residual is 1 if the alternative
    // was nevertheless the observed choice, otherwise 0.
    if (!obs->availability[a]) {
      const qelReal residual = (id == observed) ? 1.0 : 0.0;
      out << '\t' << 0.0 << '\t' << residual;
      cell(run, 0.0f);
      cell(run, float(residual));
      continue;
    }
    // The model evaluates the alternative found in obs->choice, so each one takes the place of the
    // observed choice in turn.
    obs->choice = id;
    const qelReal logPa = evaluate(run, obs, scale, err);
    if (err != NULL) {
      ok = false;
      break;
    }
    if (run.success) {
      const qelReal p = std::exp(logPa);
      // Observed minus predicted: with probabilities 0.7 and 0.3 and the first alternative chosen,
      // the residuals are 0.3 and -0.3.
      const qelReal residual = ((id == observed) ? 1.0 : 0.0) - p;
      run.probabilities[a] = p;
      total += p;
      out << '\t' << p << '\t' << residual;
      cell(run, float(p));
      cell(run, float(residual));
    } else {
      // The alternative keeps its probability of 0 in the run and adds nothing to the total. Both
      // cells are still filled, to hold the column positions.
      out << "\t9999.99\t9999.99";
      cell(run, qelSampleEnuGetIndices::failedEvaluation);
      cell(run, qelSampleEnuGetIndices::failedEvaluation);
    }
  }
  obs->choice = observed;
  if (!ok) return false;
  out << '\t' << total;
  cell(run, float(total));
  return true;
}

bool qelSampleEnumeration::writeExpressions(Run& run, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->numberOfZhengFosgerau(NULL) == 0) return true;
  // The parameters are loaded here and the attributes came from writeObservation; getValue
  // receives neither as an argument.
  qelValueVariables::the()->setVariables(spec->getPtrBetaParameters());
  if (err != NULL) return false;
  bool ok = true;
  forEachExpressionTest([&](qelOneZhengFosgerau& t) {
    const qelReal v = t.expression->getValue(err);
    if (err != NULL) {
      // Returning false only stops the walk over the tests, so this flag carries the failure out
      // of the lambda.
      ok = false;
      return false;
    }
    run.file << '\t' << v;
    cell(run, float(v));
    return true;
  });
  return ok;
}

// Draws an alternative nSimul times from the probabilities that writeValues stored. The draw gives
// an internal index, which is the key of the counts, while the file receives the alternative's id.
bool qelSampleEnumeration::writeSimulatedChoices(Run& run, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long k = 0; k < run.nSimul; ++k) {
    qelDiscreteDistribution draw(&run.probabilities, uniform);
    const unsigned long i = draw();
    ++run.simulatedCounts[k][i];
    const unsigned long id = spec->getAltId(i, err);
    run.file << '\t' << id;
    // The table's rows are sized by the column map, which does not count
    // the simulated choices: only cells inside the row are written.
    cell(run, float(id));
    if (err != NULL) return false;
  }
  return true;
}

void qelSampleEnumeration::writeIIAVariables(Run& run) {
  for (const std::vector<unsigned long>& test : run.iiaIndices) {
    qelReal sumPV = 0.0;
    qelReal sumP = 0.0;
    for (unsigned long i : test) {
      sumPV += run.probabilities[i] * run.utilities[i];
      sumP += run.probabilities[i];
    }
    for (unsigned long i : test) {
      run.file << '\t' << (run.utilities[i] - sumPV / sumP);
    }
  }
}

void qelSampleEnumeration::writeSummary(const Run& run) const {
  for (unsigned long k = 1; k <= run.nSimul; ++k) {
    DEBUG_MESSAGE("Simulation #" << k);
    DEBUG_MESSAGE("###############" << k);
    // entry.first is the internal index counted by writeSimulatedChoices, not the id written in
    // the file.
    for (const auto& entry : run.simulatedCounts[k - 1]) {
      DEBUG_MESSAGE("Alt " << entry.first << ":\t" << entry.second);
    }
  }
}
