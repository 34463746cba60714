// The inputs and the unnumbered outputs of a run, and the check at load
// that no output would be written over an input.

#include "qelRunFiles.h"

#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelParameters.h"

namespace {

struct qelNamedFile {
  // What the file is to the run, as said to the user: "the data file",
  // "the run-summary file".
  qelString role;
  qelString name;
  // The setting that names it, empty for a fixed name.
  qelString setting;
  // Where it is, when that is not the name seen from the current
  // directory (the log stays where it was named).
  qelString path;
};

qelNamedFile fixed(const char* role, const qelString& name) {
  return qelNamedFile{role, name, qelString(), name};
}

qelNamedFile bySetting(const char* role, const char* setting,
                       const qelString& name) {
  return qelNamedFile{role, name, setting, name};
}

// "the data file d.dat", "the run-summary file s.html (setting
// gevSummaryFile)".
qelString described(const qelNamedFile& file) {
  qelString text = file.role + " " + file.name;
  if (!file.setting.empty()) {
    text += " (setting " + file.setting + ")";
  }
  return text;
}

// The inputs of the run; with `withDataFiles` false (a data table is read
// in place of files) the list of sample files is left untouched.
std::vector<qelNamedFile> inputs(qelBoolean withDataFiles) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* settings = qelParameters::the();
  std::vector<qelNamedFile> files;
  files.push_back(fixed("the parameters file", names->getParFile()));
  files.push_back(fixed("the model file", names->getModFile()));
  if (withDataFiles) {
    const unsigned short n = names->getNbrSampleFiles();
    for (unsigned short i = 0; i < n; ++i) {
      qelError* err = NULL;
      const qelString name = names->getSamFile(i, err);
      delete err;
      files.push_back(fixed("the data file", name));
    }
  }
  if (settings->getgevReadDrawsFromFile() != 0) {
    files.push_back(bySetting("the draws file", "gevNormalDrawsFile",
                              settings->getgevNormalDrawsFile()));
    files.push_back(bySetting("the draws file", "gevRectangularDrawsFile",
                              settings->getgevRectangularDrawsFile()));
  }
  files.push_back(bySetting("the list of run-summary parameters",
                            "gevSummaryParameters",
                            settings->getgevSummaryParameters()));
  return files;
}

// The outputs of the run that are not numbered, as the settings ask.
std::vector<qelNamedFile> outputs() {
  qelFileNames* names = qelFileNames::the();
  qelParameters* settings = qelParameters::the();
  std::vector<qelNamedFile> files;
  if (settings->getgevGenerateActualSample() != 0) {
    files.push_back(bySetting("the copy of the sample",
                              "gevOutputActualSample",
                              settings->getgevOutputActualSample()));
  }
  files.push_back(bySetting("the run-summary file", "gevSummaryFile",
                            settings->getgevSummaryFile()));
  if (settings->getgevGenerateFilesForVarek() != 0) {
    files.push_back(bySetting("the list of estimates", "gevFileForVarek",
                              settings->getgevFileForVarek()));
  }
  qelNamedFile log = fixed("the log file", names->getLogFile());
  log.path = names->getLogPath();
  files.push_back(log);
  files.push_back(
      fixed("the log of the settings", settings->getFirstReadLogPath()));
  files.push_back(fixed("the debug copy of the model file",
                        names->getSpecDebug()));
  files.push_back(fixed("the model description", names->getModelDebug()));
  files.push_back(fixed("the matrix file", names->getHessFile()));
  return files;
}

}  // namespace

void qelRunFiles::checkOutputsAreNotInputs(qelBoolean withDataFiles,
                                           qelError*& err) {
  const std::vector<qelNamedFile> in = inputs(withDataFiles);
  const std::vector<qelNamedFile> out = outputs();
  // Each name is resolved once, however many names it is compared with.
  std::vector<qelFileIdentity> inputIdentities;
  inputIdentities.reserve(in.size());
  for (const qelNamedFile& i : in) inputIdentities.emplace_back(i.path);
  for (const qelNamedFile& o : out) {
    const qelFileIdentity output(o.path);
    for (std::size_t k = 0; k < in.size(); ++k) {
      const qelNamedFile& i = in[k];
      if (!qelFileExists::sameFile(output, inputIdentities[k])) continue;
      qelString text = "Output and input are the same file: writing " +
                       described(o) + " would destroy " + described(i) +
                       ". ";
      if (!o.setting.empty()) {
        text += "Please give " + o.setting + " another file name in " +
                qelFileNames::the()->getParFile();
      } else {
        text += "Please give " + i.role + " another name";
      }
      err = new qelErrMiscError(text);
      WARNING(err->describe());
      return;
    }
  }
}
