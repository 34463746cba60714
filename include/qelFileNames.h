#ifndef qelFileNames_h
#define qelFileNames_h

#include <vector>

#include "qelTypes.h"

class qelError;
class qelFileIdentity;

// The one registry of the process that names the files of a run: the model
// name and the fallback model "default", the list of sample files, and one
// kept name per file kind, worked out at its first request and returned
// unchanged afterwards. Names carry no directory: they are relative to the
// current working directory.
//
// Creating the registry creates the settings object and reads the three
// directory settings; it tests no file and issues no message, so that the
// message channel may be created from inside any of its operations (the
// channel asks getLogFile() for its file when it is built).
class qelFileNames {
public:
  static qelFileNames* the();
  virtual ~qelFileNames();

  // Model name and input files.
  qelString getModelName();
  void setModelName(const qelString& name);
  qelString getInputFile(qelString extension);
  qelString getParFile();
  qelString getModFile();

  // Output names.
  qelString getOutputFile(qelString extension, qelError*& err);
  qelString getOutputFileNoBackup(qelString extension);
  void addSamFile(qelString name);

  // Sample files.
  unsigned short getNbrSampleFiles();
  qelString getSamFile(unsigned short index, qelError*& err);
  // True when the name designates one of the sample files added so far; the
  // list is neither completed with "sample.dat" nor reported on, so that the
  // message channel may ask while it is being created.
  qelBoolean isSampleFile(const qelString& name) const;

  // What the name is to the run when it designates one of the run's input
  // files as named so far (parameters file, model file or data file, the
  // data file "sample.dat" when none was added): "the model file m.mod";
  // empty when it is none of them. Nothing is reported and no kept name is
  // fixed, so that the message channel may ask before it opens its log.
  qelString inputRoleOf(const qelString& name) const;
  // The run's input files as named so far, in the order inputRoleOf
  // compares them, each with what it is to the run.
  struct qelInputFile {
    qelString name;
    qelString role;
  };
  std::vector<qelInputFile> inputFiles() const;
  // What the file is among these inputs (the role of the first that is the
  // same file), empty when none; each input's name is resolved once.
  static qelString roleAmong(const qelFileIdentity& file,
                             const std::vector<qelInputFile>& inputs);
  // Grows whenever the run's input names may change (model name, sample
  // files, reset), so that a caller of inputRoleOf knows when to ask again.
  unsigned long getInputsVersion() const;
  // Where the model name is the name of its model file with ".mod" (and
  // that file exists, the model name followed by ".mod" not): the advice to
  // give the model name without ".mod", to be written after a message
  // about the missing file; empty otherwise.
  qelString modelNameHint() const;

  // Numbered outputs, each fixed at its first successful request.
  qelString getStaFile(qelError*& err);
  qelString getRepFile(qelError*& err);
  qelString getALogitFile(qelError*& err);
  qelString getHtmlFile(qelError*& err);
  qelString getLatexFile(qelError*& err);
  qelString getEnuFile(qelError*& err);
  qelString getResFile(qelError*& err);
  qelString getBckFile(qelError*& err);
  qelString getGnuplotFile(qelError*& err);
  qelString getNormalDrawLogFile(qelError*& err);
  qelString getUnifDrawLogFile(qelError*& err);
  qelString getCcCode(qelError*& err);
  qelString getZhengFosgerauLatex(qelError*& err);
  qelString getZhengFosgerau(qelError*& err);
  // Debug listing of the linear utility: "util.lis" (numbered when taken),
  // kept for the run.
  qelString getUtilListFile(qelError*& err);

  // The log file: the model name and ".log", never numbered.
  qelString getLogFile();
  // The same file as an absolute path, fixed with the name: the log stays
  // where it was named when the program changes its working directory.
  qelString getLogPath();

  // Fixed debug names.
  qelString getModelDebug();
  qelString getParamDebug();
  qelString getSpecDebug();
  // The BHHH and Hessian matrices of the last variance-covariance
  // computation, rewritten by every computation.
  qelString getHessFile();

  // Draws-file names kept for callers that set them.
  void setNormalDrawsFile(qelString name);
  void setUnifDrawsFile(qelString name);
  qelString getNormalDrawsFile(qelError*& err);
  qelString getUnifDrawsFile(qelError*& err);

  // Puts the registry back in the state of a fresh process, except for the
  // log file, whose name stays (the log is open under it): model name
  // "default", no sample file, no kept name, no draws-file name, and the
  // directory settings taken again. Call it after the settings have been
  // reset, so that "parameters.out" again begins with the directory lines.
  void resetProcessState();

  // First name among stem+extension, stem~1+extension, ...,
  // stem~limit+extension that no entry of the file system bears (readable
  // or not), so that no existing file is ever overwritten; empty when all
  // are taken. Every numbered name of the system is found here.
  static qelString freeNumberedName(const qelString& stem,
                                    const qelString& extension,
                                    unsigned short limit);

private:
  qelFileNames();
  qelFileNames(const qelFileNames&) = delete;
  qelFileNames& operator=(const qelFileNames&) = delete;

  void takeDirectorySettings();
  static qelString trimDirectory(const qelString& value);

  // A kept name: the first free name of its kind, worked out at the first
  // request that succeeds, then returned unchanged.
  qelString keptName(const char* stemSuffix, const char* extension,
                     unsigned short limit, qelBoolean reportAgain,
                     qelString& kept, qelBoolean& pending, qelError*& err);
  qelString keptOutputName(const char* extension, qelString& kept,
                           qelBoolean& pending, qelError*& err);
  // The Zheng-Fosgerau reports: model name, "_zheng", optional "~N" (N up
  // to 99) and the extension.
  qelString keptZhengName(const char* extension, qelString& kept,
                          qelBoolean& pending, qelError*& err);
  // First name among stem+ext, stem~1+ext, ..., stem~limit+ext that no
  // existing entry of the file system bears; an error when all are taken.
  qelString firstFreeName(const qelString& stem, const qelString& extension,
                          unsigned short limit, qelError*& err);
  qelString keptInputName(const char* extension, qelString& kept,
                          qelBoolean& pending);
  // The input file that getInputFile gives, worked out without a message.
  qelString resolveInputFile(const qelString& extension) const;
  void ensureSampleList();

  qelString modelName;
  qelString ccCodeFile;
  qelString defaultModelName;
  qelString parFile;
  qelString modFile;
  qelString normalDrawsFile;
  qelString normalDrawLogFile;
  qelString unifDrawsFile;
  qelString unifDrawLogFile;
  std::vector<qelString> samFiles;
  qelString staFile;
  qelString repFile;
  qelString aLogitFile;
  qelString htmlFile;
  qelString latexFile;
  qelString enuFile;
  qelString resFile;
  qelString gnuplotFile;
  qelString logFile;
  qelString logPath;
  qelString bckFile;
  qelString inputDirectory;
  qelString outputDirectory;
  qelString workingDirectory;
  qelString zhengFosgerauLatexFile;
  qelString zhengFosgerauFile;
  qelString utilListFile;

  // Once-only flags, qelTRUE while the name has not been worked out. They
  // are members (not function statics) so that resetProcessState can raise
  // them again.
  qelBoolean firstCcCode;
  qelBoolean firstPar;
  qelBoolean firstMod;
  qelBoolean firstNormalDrawLog;
  qelBoolean firstUnifDrawLog;
  qelBoolean firstSta;
  qelBoolean firstRep;
  qelBoolean firstALogit;
  qelBoolean firstHtml;
  qelBoolean firstLatex;
  qelBoolean firstEnu;
  qelBoolean firstRes;
  qelBoolean firstGnuplot;
  qelBoolean firstLog;
  qelBoolean firstBck;
  qelBoolean firstZhengLatex;
  qelBoolean firstZheng;
  qelBoolean firstUtilList;
  unsigned long inputsVersion;
};

#endif
