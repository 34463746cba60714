// The run driver's loading steps of the sample: the check of the sample
// files and their headers, the reading of the data, the scales of groups
// that no row has, and the automatic scaling of the linear utility.

#include "qelKestrum.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "qelAggregateObservationData.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFastKestrum.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelLineReader.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelRandomNumberGenerator.h"
#include "qelSample.h"
#include "qelUtility.h"

// Sample files and data headers.

namespace {

// Why a data file that is not there to be read is missing, when something
// stands under its name: "d is a directory, not a file"; empty when
// nothing does.
qelString whyMissing(const qelString& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(name, ec))) return qelString();
  const fs::file_status target = fs::status(name, ec);
  if (!fs::exists(target)) {
    return name + " is a symbolic link to a file that does not exist";
  }
  if (fs::is_directory(target)) return name + " is a directory, not a file";
  if (!fs::is_regular_file(target)) return name + " is not a regular file";
  return name + " exists but cannot be read";
}

// What is wrong with the first line of a data file that the check
// refuses: its file holds nothing, or no line end.
qelString firstLineFault(const qelLineReader& lines, bool gotLine) {
  if (lines.failed()) return ": the file cannot be read";
  if (!gotLine) {
    return ": the file is empty. A data file starts with a line of column "
           "names, ended by a line end, followed by one line per "
           "observation";
  }
  return ": its first line, which names the columns, has no line end, so "
         "the file holds no data row. End that line and add one line per "
         "observation";
}

}  // namespace

void qelKestrum::checkSampleFiles(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  const unsigned short n = names->getNbrSampleFiles();
  std::vector<long> firstLineLength(n, 0);
  std::vector<qelString> missing;
  std::vector<qelString> reasons;
  qelFileExists exists;
  for (unsigned short i = 0; i < n; ++i) {
    const qelString name = names->getSamFile(i, err);
    if (!exists(name)) {
      missing.push_back(name);
      const qelString why = whyMissing(name);
      if (!why.empty()) reasons.push_back(why);
      continue;
    }
    // Only the first line is read, with the line reader of the sample
    // (a line ends at "\n", "\r\n" or a lone "\r"): the check costs
    // nothing per data row and agrees with the reader on the header.
    std::ifstream in(name.c_str(), std::ios::binary);
    qelLineReader lines(in);
    const char* begin = NULL;
    const char* end = NULL;
    const bool gotLine = in.is_open() && lines.nextLine(begin, end);
    if (!in.is_open() || !gotLine || !lines.lineEnded()) {
      err = new qelErrMiscError(
          "Error in reading " + name +
          (in.is_open() ? firstLineFault(lines, gotLine)
                        : qelString(": the file cannot be opened")));
      WARNING(err->describe());
      return;
    }
    firstLineLength[i] = static_cast<long>(end - begin);
  }
  if (!missing.empty()) {
    std::ostringstream str;
    if (missing.size() == 1) {
      str << "File " << missing[0] << " is missing";
      if (!reasons.empty()) str << ": " << reasons[0];
      str << std::endl;
    } else {
      str << "The following files are missing: ";
      for (const qelString& m : missing) {
        str << "[" << m << "]";
      }
      for (const qelString& r : reasons) {
        str << "; " << r;
      }
    }
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  const long bufferSize = qelParameters::the()->getgevBufferSize();
  std::ostringstream str;
  bool tooLong = false;
  for (unsigned short i = 0; i < n; ++i) {
    const qelString name = names->getSamFile(i, err);
    if (firstLineLength[i] >= bufferSize) {
      tooLong = true;
      str << "First line of " << name << " contains " << firstLineLength[i]
          << " chars." << std::endl;
      str << "     Increase the value of parameters gevBufferSize in "
          << names->getParFile() << " (currently " << bufferSize << ")"
          << std::endl;
    }
  }
  if (tooLong) {
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

void qelKestrum::readDataHeaders(qelError*& err) {
  qelModelSpec::the()->readDataHeader(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// ---------------------------------------------------------------------
// Sample reading.

void qelKestrum::readSampleFiles(qelError*& err) {
  DEBUG_MESSAGE("Read data file");
  if (runMode == 1) {
    return;
  }
  sample->readDataFile(normalGenerator, rectangularGenerator, err);
  for (qelRandomNumberGenerator* g : {normalGenerator, rectangularGenerator}) {
    if (err == NULL && g != NULL) g->closeDump(err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  // With aggregate observations, each aggregate is one observed choice.
  estimationResult.numberOfObservations =
      spec->isAggregateObserved() ? sample->getNumberOfAggregateObservations()
                                  : sample->getNumberOfObservations();
  estimationResult.numberOfIndividuals = sample->getNumberOfIndividuals();
  if (sample->getSampleSize() > 0) {
    estimationResult.cteLoglikelihood = sample->computeLogLikeWithCte(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  DETAILED_MESSAGE("Nbr of attributes: " << spec->getNbrAttributes());
  DETAILED_MESSAGE("Nbr of alternatives: " << spec->getNbrAlternatives());
  DETAILED_MESSAGE("Sample size: " << sample->getSampleSize());
  DETAILED_MESSAGE("Nbr of groups: " << sample->numberOfGroups());
  DETAILED_MESSAGE("Nbr of betas: " << spec->getNbrOrigBeta());
  if (spec->isMixedLogit()) {
    DETAILED_MESSAGE("Nbr of draws: " << spec->getNumberOfDraws());
  }
  if (sample->getSampleSize() == 0) {
    err = new qelErrMiscError("No data in the sample");
    WARNING(err->describe());
    return;
  }
  fixScalesWithoutObservations(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelKestrum::fixScalesWithoutObservations(qelError*& err) {
  // Only the data can tell: the scale of a group that no row has is
  // estimated from nothing (its gradient is 0), which is most often a
  // mistyped group number. Left free, it makes the Hessian singular and
  // takes every standard error with it.
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<long> unobserved;
  for (const auto& entry : spec->getScaleEntryLines()) {
    if (sample->hasGroup(entry.first)) continue;
    qelError* scaleErr = NULL;
    const qelBetaLikeParameter scale =
        spec->getScale(static_cast<unsigned long>(entry.first), scaleErr);
    const bool estimated = scaleErr == NULL && !scale.isFixed;
    delete scaleErr;
    std::ostringstream hint;
    if (estimated) {
      hint << ": " << scale.name << " is kept out of the estimation at its "
           << "starting value " << scale.defaultValue
           << ", as if it were fixed, so that the other parameters keep "
              "their standard errors. Correct the group number, or fix the "
              "scale";
      unobserved.push_back(entry.first);
    }
    WARNING("The scale of group " << entry.first << " declared"
                                  << spec->entryLocation(entry.second)
                                  << " is the scale of no observation: no "
                                     "row of the data has group "
                                  << entry.first << hint.str());
  }
  if (unobserved.empty()) return;
  spec->fixScales(unobserved, err);
  if (err != NULL) return;
  // The numbering was made again: the network GEV generating function is
  // the graph that the specification built on it (the former one is
  // gone). The nested and cross-nested ones read their parameters from
  // the specification when they compute.
  if (spec->isNetworkGEV() && !gevModelOwned) {
    gevModel = spec->getNetworkGevModel();
    if (gevModel == NULL) {
      err = new qelErrMiscError("The network GEV model cannot be built");
    }
  }
}

// ---------------------------------------------------------------------
// The cells of the missing-value code.

void qelKestrum::checkMissingCells(qelError*& err) {
  // A compiled objective that no writer wrote reads no utility of the
  // model.
  if (runMode == 1 || utility == NULL || sample == NULL ||
      (runMode == 2 && (userFunction == NULL ||
                        userFunction->getWrittenModel().empty()))) {
    return;
  }
  if (sample->holdsMissingCode()) {
    // In the order of the passes, the observations and then the members of
    // the aggregate observations, leaving out the rows that add nothing.
    const auto refused = [this, &err](const qelObservationData* o) {
      if (o == NULL || o->weight == 0.0) return false;
      err = utility->missingValueOf(*o);
      if (err == NULL) return false;
      placeRowError(err, o->id);
      return true;
    };
    const std::unique_ptr<qelIterator<qelObservationData*> > rows =
        sample->createObsIterator();
    for (rows->first(); !rows->isDone(); rows->next()) {
      if (refused(rows->currentItem())) return;
    }
    const std::unique_ptr<qelIterator<qelAggregateObservationData*> >
        aggregates = sample->createAggObsIterator();
    for (aggregates->first(); !aggregates->isDone(); aggregates->next()) {
      const qelAggregateObservationData* a = aggregates->currentItem();
      if (a == NULL) continue;
      for (const qelObservationData& member : a->theMembers) {
        if (refused(&member)) return;
      }
    }
  }
  // Every attribute that a pass would test has been: the passes test
  // none, and a number that a named expression gives the code's value
  // (qelObservationData::numbersOfCode) is never taken for a missing cell.
  utility->setSampleHoldsMissingCode(qelFALSE);
}

// ---------------------------------------------------------------------
// Utility and its automatic scaling.

void qelKestrum::scaleUtilityFunctions(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  utility = spec->getFullUtilityFunction(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  // Where no cell holds the missing-value code, the evaluations look for
  // none.
  utility->setSampleHoldsMissingCode(
      (sample == NULL || sample->holdsMissingCode()) ? qelTRUE : qelFALSE);
  // In code-generation mode the sample is empty: nothing to scale.
  if (runMode == 1 ||
      qelParameters::the()->getgevAutomaticScalingOfLinearUtility() == 0 ||
      !utility->isLinearUtilitiesSection()) {
    return;
  }
  // A user-defined function reads the attributes as they are in the data
  // and holds its fixed coefficients as written: scaled attributes would
  // change its model.
  if (runMode == 2) {
    WARNING("Automatic scaling of the linear utility is not applied to a "
            "user-defined function");
    return;
  }
  qelVariables* levels = sample->getLevelOfMagnitude(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->identifyScales(levels, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Which cells are missing is the data's: a scaling that would divide a
  // value onto the code is not applied.
  const qelVariables& factors = *spec->getAttributesScale();
  const unsigned long onto = sample->attributeScaledOntoCode(factors);
  if (onto != qelBadId) {
    qelString name;
    const std::unique_ptr<qelIterator<std::pair<qelString, unsigned long> > >
        used(spec->createUsedAttributeNamesIterator());
    for (used->first(); !used->isDone(); used->next()) {
      if (used->currentItem().second == onto) name = used->currentItem().first;
    }
    WARNING("Automatic scaling of the linear utility is not applied: a "
            "value of "
            << name << " divided by " << factors[onto]
            << " would be the missing-value code " << qelMissingCode::text()
            << ", which would make its cell missing");
    return;
  }
  sample->scaleAttributes(spec->getAttributesScale(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->automaticScaling = qelTRUE;
  spec->scaleBetaParameters();
}

