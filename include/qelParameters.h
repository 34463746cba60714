#ifndef qelParameters_h
#define qelParameters_h

#include <fstream>
#include <map>

#include "qelTypes.h"

// The catalogue of every setting, in declaration order: its section of the
// parameters file, its key (also the name of its member, of its getter
// "get" + key and of its setter "set" + key) and its default. The members,
// the getters and setters, the defaults and the parameters-file reader's
// table of keys are all generated from this one list.
//
// QEL_LONG settings take an integer in the parameters file, QEL_FLOAT ones a
// real (with a point or an exponent) and QEL_STRING ones a quoted text.
#define QEL_PARAMETER_CATALOGUE(QEL_LONG, QEL_FLOAT, QEL_STRING) \
  QEL_LONG(BasicTrustRegion, BTRMaxGcpIter, 10000L) \
  QEL_FLOAT(BasicTrustRegion, BTRArmijoBeta1, 0.1f) \
  QEL_FLOAT(BasicTrustRegion, BTRArmijoBeta2, 0.9f) \
  QEL_LONG(BasicTrustRegion, BTRStartDraws, 10L) \
  QEL_FLOAT(BasicTrustRegion, BTRIncreaseDraws, 2.0f) \
  QEL_FLOAT(BasicTrustRegion, BTREta1, 0.01f) \
  QEL_FLOAT(BasicTrustRegion, BTREta2, 0.9f) \
  QEL_FLOAT(BasicTrustRegion, BTRGamma1, 0.5f) \
  QEL_FLOAT(BasicTrustRegion, BTRGamma2, 0.5f) \
  QEL_FLOAT(BasicTrustRegion, BTRInitRadius, 1.0f) \
  QEL_FLOAT(BasicTrustRegion, BTRIncreaseTRRadius, 2.0f) \
  QEL_LONG(BasicTrustRegion, BTRUnfeasibleCGIterations, 0L) \
  QEL_LONG(BasicTrustRegion, BTRForceExactHessianIfMnl, 1L) \
  QEL_LONG(BasicTrustRegion, BTRExactHessian, 0L) \
  QEL_LONG(BasicTrustRegion, BTRCheapHessian, 1L) \
  QEL_LONG(BasicTrustRegion, BTRQuasiNewtonUpdate, 1L) \
  QEL_LONG(BasicTrustRegion, BTRInitQuasiNewtonWithTrueHessian, 0L) \
  QEL_LONG(BasicTrustRegion, BTRMaxIter, 1000L) \
  QEL_FLOAT(BasicTrustRegion, BTRTypf, 1.0f) \
  QEL_FLOAT(BasicTrustRegion, BTRTolerance, 6.05545e-06f) \
  QEL_FLOAT(BasicTrustRegion, BTRMaxTRRadius, 1.0e+10f) \
  QEL_FLOAT(BasicTrustRegion, BTRMinTRRadius, 1.0e-07f) \
  QEL_LONG(BasicTrustRegion, BTRUsePreconditioner, 0L) \
  QEL_FLOAT(BasicTrustRegion, BTRSingularityThreshold, 1.0e-06f) \
  QEL_FLOAT(BasicTrustRegion, BTRKappaEpp, 0.25f) \
  QEL_FLOAT(BasicTrustRegion, BTRKappaLbs, 0.9f) \
  QEL_FLOAT(BasicTrustRegion, BTRKappaUbs, 0.1f) \
  QEL_FLOAT(BasicTrustRegion, BTRKappaFrd, 0.5f) \
  QEL_LONG(BasicTrustRegion, BTRSignificantDigits, 7L) \
  QEL_FLOAT(CondTrustRegion, CTRAETA0, 0.01f) \
  QEL_FLOAT(CondTrustRegion, CTRAETA1, 0.01f) \
  QEL_FLOAT(CondTrustRegion, CTRAETA2, 0.2f) \
  QEL_FLOAT(CondTrustRegion, CTRAGAMMA1, 1.0e-07f) \
  QEL_FLOAT(CondTrustRegion, CTRAGAMMA2, 0.5f) \
  QEL_FLOAT(CondTrustRegion, CTRAEPSILONC, 0.0f) \
  QEL_FLOAT(CondTrustRegion, CTRAALPHA, 0.9f) \
  QEL_LONG(CondTrustRegion, CTRAMU, 100L) \
  QEL_LONG(CondTrustRegion, CTRAMAXNBRFUNCTEVAL, 1000L) \
  QEL_LONG(CondTrustRegion, CTRAMAXLENGTH, 15L) \
  QEL_LONG(CondTrustRegion, CTRAMAXDATA, 100L) \
  QEL_LONG(CondTrustRegion, CTRANBROFBESTPTS, 10L) \
  QEL_FLOAT(CondTrustRegion, CTRAPOWER, 3.0f) \
  QEL_LONG(CondTrustRegion, CTRAMAXRAD, 100L) \
  QEL_FLOAT(CondTrustRegion, CTRAMINRAD, 1.0e-05f) \
  QEL_FLOAT(CondTrustRegion, CTRAUPPERBOUND, 1.0e-07f) \
  QEL_FLOAT(CondTrustRegion, CTRALOWERBOUND, -1.0e+10f) \
  QEL_FLOAT(CondTrustRegion, CTRAGAMMA3, 0.5f) \
  QEL_FLOAT(CondTrustRegion, CTRAGAMMA4, 2.0f) \
  QEL_FLOAT(CondTrustRegion, CTRACOEFVALID, 2.0f) \
  QEL_FLOAT(CondTrustRegion, CTRACOEFGEN, 0.99f) \
  QEL_FLOAT(CondTrustRegion, CTRAEPSERROR, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRAEPSPOINT, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRACOEFNORM, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRAMINSTEP, 0.01f) \
  QEL_FLOAT(CondTrustRegion, CTRAMINPIVOTVALUE, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRAGOODPIVOTVALUE, 0.001f) \
  QEL_FLOAT(CondTrustRegion, CTRAFINEPS, 0.0001f) \
  QEL_FLOAT(CondTrustRegion, CTRAFINEPSREL, 0.01f) \
  QEL_FLOAT(CondTrustRegion, CTRACHECKEPS, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRACHECKTESTEPS, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRACHECKTESTEPSREL, 0.01f) \
  QEL_FLOAT(CondTrustRegion, CTRAVALMINGAUSS, 1.0e-08f) \
  QEL_FLOAT(CondTrustRegion, CTRAFACTOFPOND, 1.0e-05f) \
  QEL_LONG(ConjugateGradient, Precond, 1L) \
  QEL_FLOAT(ConjugateGradient, Epsilon, 1.19209e-07f) \
  QEL_FLOAT(ConjugateGradient, CondLimit, 5792.62f) \
  QEL_FLOAT(ConjugateGradient, PrecResidu, 0.00492157f) \
  QEL_LONG(ConjugateGradient, MaxCGIter, 150L) \
  QEL_FLOAT(ConjugateGradient, TolSchnabelEskow, 0.00492157f) \
  QEL_LONG(DefaultValues, MaxIter, 30L) \
  QEL_FLOAT(DefaultValues, InitStep, 72.0f) \
  QEL_FLOAT(DefaultValues, MinStep, 1.0e+10f) \
  QEL_LONG(DefaultValues, MaxEval, 100L) \
  QEL_LONG(DefaultValues, NbrRun, 1L) \
  QEL_FLOAT(DefaultValues, MaxStep, 1.84467e+19f) \
  QEL_FLOAT(DefaultValues, AlphaProba, 0.1f) \
  QEL_FLOAT(DefaultValues, StepReduc, 2.0f) \
  QEL_FLOAT(DefaultValues, StepIncr, 2.0f) \
  QEL_FLOAT(DefaultValues, ExpectedImprovement, 10.0f) \
  QEL_LONG(DefaultValues, AllowPremUnsucc, 0L) \
  QEL_FLOAT(DefaultValues, PrematureStart, 0.1f) \
  QEL_FLOAT(DefaultValues, PrematureStep, 0.1f) \
  QEL_LONG(DefaultValues, MaxUnsuccIter, 5L) \
  QEL_FLOAT(DefaultValues, NormWeight, 1.0f) \
  QEL_STRING(Files, InputDirectory, ".") \
  QEL_STRING(Files, OutputDirectory, ".") \
  QEL_STRING(Files, TmpDirectory, "/tmp") \
  QEL_STRING(Files, FunctionEvalExec, "/usr/local/bin") \
  QEL_STRING(Files, vexSimulator, "/usr/local/bin/vexsimulator") \
  QEL_STRING(Files, CandidateFile, "candidate.dat") \
  QEL_STRING(Files, ResultFile, "result.dat") \
  QEL_STRING(Files, OutsifFile, "OUTSDIF.d") \
  QEL_STRING(Files, LogFile, "iterations.log") \
  QEL_STRING(Files, ProblemsFile, "/tmp/problems.lis") \
  QEL_STRING(Files, MITSIMorigin, "/tmp/linktime.dat") \
  QEL_STRING(Files, MITSIMinformation, "/tmp/linkaccident.dat") \
  QEL_STRING(Files, MITSIMtravelTime, "/tmp/linktime.out") \
  QEL_STRING(Files, MITSIMexec, "mitsim master.mitsim > /dev/null 2>&1") \
  QEL_FLOAT(Formule1, AugmentationStep, 2.0f) \
  QEL_FLOAT(Formule1, ReductionStep, 0.75f) \
  QEL_LONG(Formule1, SubSpaceMaxIter, 10L) \
  QEL_LONG(Formule1, SubSpaceConsecutiveFailure, 3L) \
  QEL_LONG(Formule1, WarmUpnbre, 3L) \
  QEL_STRING(GEV, gevInputDirectory, ".") \
  QEL_STRING(GEV, gevOutputDirectory, ".") \
  QEL_STRING(GEV, gevWorkingDirectory, ".") \
  QEL_LONG(GEV, gevSignificantDigitsParameters, 3L) \
  QEL_LONG(GEV, gevDecimalDigitsTTest, 2L) \
  QEL_LONG(GEV, gevDecimalDigitsStats, 3L) \
  QEL_LONG(GEV, gevForceScientificNotation, 0L) \
  QEL_FLOAT(GEV, gevSingularValueThreshold, 0.0001f) \
  QEL_LONG(GEV, gevPrintVarCovarAsList, 1L) \
  QEL_LONG(GEV, gevPrintVarCovarAsMatrix, 0L) \
  QEL_LONG(GEV, gevPrintPValue, 1L) \
  QEL_LONG(GEV, gevNumberOfThreads, 2L) \
  QEL_LONG(GEV, gevSaveIntermediateResults, 0L) \
  QEL_LONG(GEV, gevVarCovarFromBHHH, 0L) \
  QEL_LONG(GEV, gevDebugDataFirstRow, 0L) \
  QEL_LONG(GEV, gevDebugDataLastRow, 0L) \
  QEL_LONG(GEV, gevStoreDataOnFile, 0L) \
  QEL_STRING(GEV, gevBinaryDataFile, "__KestrumData.bin") \
  QEL_LONG(GEV, gevDumpDrawsOnFile, 0L) \
  QEL_LONG(GEV, gevReadDrawsFromFile, 0L) \
  QEL_LONG(GEV, gevGenerateActualSample, 0L) \
  QEL_STRING(GEV, gevOutputActualSample, "__actualSample.dat") \
  QEL_STRING(GEV, gevNormalDrawsFile, "normalDraws.dat") \
  QEL_STRING(GEV, gevRectangularDrawsFile, "rectangularDraws.dat") \
  QEL_STRING(GEV, gevRandomDistrib, "PSEUDO") \
  QEL_LONG(GEV, gevMaxPrimeNumber, 1000L) \
  QEL_STRING(GEV, gevWarningSign, "*") \
  QEL_LONG(GEV, gevWarningLowDraws, 1000L) \
  QEL_FLOAT(GEV, gevMissingValue, 99999.0f) \
  QEL_LONG(GEV, gevGenerateFilesForVarek, 0L) \
  QEL_LONG(GEV, gevGenerateGnuplotFile, 0L) \
  QEL_STRING(GEV, gevFileForVarek, "varek.out") \
  QEL_LONG(GEV, gevAutomaticScalingOfLinearUtility, 0L) \
  QEL_LONG(GEV, gevInverseIteration, 10L) \
  QEL_LONG(GEV, gevSeed, 9021967L) \
  QEL_STRING(GEV, gevOne, "one") \
  QEL_FLOAT(GEV, gevMinimumMu, 1.0e-05f) \
  QEL_STRING(GEV, gevSummaryParameters, "summary.lis") \
  QEL_STRING(GEV, gevSummaryFile, "summary.html") \
  QEL_STRING(GEV, gevStopFileName, "STOP") \
  QEL_LONG(GEV, gevCheckDerivatives, 0L) \
  QEL_LONG(GEV, gevBufferSize, 100000L) \
  QEL_LONG(GEV, gevDataFileDisplayStep, 500L) \
  QEL_FLOAT(GEV, gevTtestThreshold, 1.96f) \
  QEL_LONG(GEV, gevGlobal, 1L) \
  QEL_LONG(GEV, gevAnalGrad, 1L) \
  QEL_LONG(GEV, gevAnalHess, 0L) \
  QEL_LONG(GEV, gevCheapF, 0L) \
  QEL_LONG(GEV, gevFactSec, 1L) \
  QEL_LONG(GEV, gevTermCode, 0L) \
  QEL_LONG(GEV, gevTypx, 1L) \
  QEL_FLOAT(GEV, gevTypF, 1.0f) \
  QEL_LONG(GEV, gevFDigits, -1L) \
  QEL_FLOAT(GEV, gevGradTol, 1.0f) \
  QEL_FLOAT(GEV, gevMaxStep, 5.0f) \
  QEL_LONG(GEV, gevItnLimit, 1000L) \
  QEL_FLOAT(GEV, gevDelta, -1.0f) \
  QEL_STRING(GEV, gevAlgo, "KES") \
  QEL_LONG(GEV, gevScreenPrintLevel, 1L) \
  QEL_LONG(GEV, gevLogFilePrintLevel, 2L) \
  QEL_LONG(GEV, gevGeneratedGroups, 3L) \
  QEL_LONG(GEV, gevGeneratedData, 1000L) \
  QEL_LONG(GEV, gevGeneratedAttr, 2L) \
  QEL_LONG(GEV, gevGeneratedAlt, 4L) \
  QEL_LONG(GEV, gevSubSampleLevel, 0L) \
  QEL_LONG(GEV, gevSubSampleBasis, 2L) \
  QEL_LONG(GEV, gevComputeLastHessian, 1L) \
  QEL_FLOAT(GEV, gevEigenvalueThreshold, 1.0e-06f) \
  QEL_LONG(GEV, gevNonParamPlotRes, 100L) \
  QEL_FLOAT(GEV, gevNonParamPlotMaxY, 1000.0f) \
  QEL_LONG(GEV, gevNonParamPlotXSizeCm, 15L) \
  QEL_LONG(GEV, gevNonParamPlotYSizeCm, 10L) \
  QEL_FLOAT(GEV, gevNonParamPlotMinXSizeCm, 1.0e-05f) \
  QEL_FLOAT(GEV, gevNonParamPlotMinYSizeCm, 1.0e-05f) \
  QEL_LONG(GEV, svdMaxIter, 60L) \
  QEL_LONG(Vemlox, vlxMultinomial, 1L) \
  QEL_LONG(Vemlox, vlxTruncStructUtil, 0L) \
  QEL_LONG(Vemlox, vlxUpdateHessien, 1L) \
  QEL_LONG(Vemlox, vlxDateInLog, 1L) \
  QEL_LONG(LogitKernelFortran, braskMaxAlts, 10L) \
  QEL_LONG(LogitKernelFortran, braskMaxFact, 20L) \
  QEL_LONG(LogitKernelFortran, braskMaxNVar, 80L) \
  QEL_FLOAT(NewtonLike, StepSecondIndividual, 1.0f) \
  QEL_FLOAT(NewtonLike, NLgWeight, 0.001f) \
  QEL_FLOAT(NewtonLike, NLhWeight, 1.0e-05f) \
  QEL_FLOAT(TointSteihaug, TSFractionGradientRequired, 0.1f) \
  QEL_FLOAT(TointSteihaug, TSExpTheta, 0.5f) \
  QEL_LONG(cfsqp, cfsqpMode, 100L) \
  QEL_LONG(cfsqp, cfsqpIprint, 2L) \
  QEL_LONG(cfsqp, cfsqpMaxIter, 1000L) \
  QEL_FLOAT(cfsqp, cfsqpEps, 6.05545e-06f) \
  QEL_FLOAT(cfsqp, cfsqpEpsEqn, 6.05545e-06f) \
  QEL_FLOAT(cfsqp, cfsqpUdelta, 0.0f) \
  QEL_LONG(dfo, dfoAddToLWRK, 0L) \
  QEL_LONG(dfo, dfoAddToLIWRK, 0L) \
  QEL_LONG(dfo, dfoMaxFunEval, 50L) \
  QEL_FLOAT(donlp2, donlp2Epsx, 1.0e-05f) \
  QEL_FLOAT(donlp2, donlp2Delmin, 1.0e-06f) \
  QEL_FLOAT(donlp2, donlp2Smallw, 3.66685e-11f) \
  QEL_FLOAT(donlp2, donlp2Epsdif, 0.0f) \
  QEL_LONG(donlp2, donlp2NReset, 9L) \
  QEL_LONG(solvopt, solvoptMaxIter, 1000L) \
  QEL_LONG(solvopt, solvoptDisplay, 1L) \
  QEL_FLOAT(solvopt, solvoptErrorArgument, 0.0001f) \
  QEL_FLOAT(solvopt, solvoptErrorFunction, 1.0e-06f)

class qelParameterDescriptor;

// The settings of a run (singleton). Every setting has a getter, whose first
// call in the process (or since the last reset) appends "key = value" to
// "parameters.out", a setter, which only assigns, and a peek, which reads
// the value without that record, for a check that does not use the setting
// (so that "parameters.out" keeps the order of the uses).
class qelParameters {
public:
  static qelParameters* the();

#define QEL_PARAMETER_ACCESS_(key, type, argType)  \
  type get##key() {                                \
    if (first_##key) {                             \
      logFirstRead(#key, key);                     \
      first_##key = qelFALSE;                      \
    }                                              \
    return key;                                    \
  }                                                \
  const type& peek##key() const { return key; }    \
  void set##key(argType value) { key = value; }
#define QEL_PARAMETER_LONG_ACCESS_(section, key, def) \
  QEL_PARAMETER_ACCESS_(key, long, const long&)
#define QEL_PARAMETER_FLOAT_ACCESS_(section, key, def) \
  QEL_PARAMETER_ACCESS_(key, float, const float&)
#define QEL_PARAMETER_STRING_ACCESS_(section, key, def) \
  QEL_PARAMETER_ACCESS_(key, qelString, const qelString&)
  QEL_PARAMETER_CATALOGUE(QEL_PARAMETER_LONG_ACCESS_,
                          QEL_PARAMETER_FLOAT_ACCESS_,
                          QEL_PARAMETER_STRING_ACCESS_)
#undef QEL_PARAMETER_LONG_ACCESS_
#undef QEL_PARAMETER_FLOAT_ACCESS_
#undef QEL_PARAMETER_STRING_ACCESS_
#undef QEL_PARAMETER_ACCESS_

  // Parses a parameters file into the settings. A file that cannot be read
  // and every syntax error end the process (status 1) after a message naming
  // the file, the line and the offending token.
  void readParameterFile(const qelString& fileName);
  // Writes the 28-line minimal parameters file with the current values of
  // fourteen settings, read through their getters. An existing entry of
  // that name is never replaced: a warning, and nothing is written. The
  // file is written under a temporary name in the same folder and takes its
  // own name once complete; a failed write leaves no file and warns.
  void generateMinimumParameterFile(const qelString& fileName);
  // dir, the directory separator when dir does not already end with it, and
  // file.
  qelString appendDirFile(const qelString& dir, const qelString& file);

  // Every setting back to its default and every first-read flag raised;
  // "parameters.out" is emptied, so that it again lists the settings in the
  // order of their first reads from now on; it stays in the directory where
  // it was first created.
  void resetProcessState();

  // Where "parameters.out" is written: the path fixed when the settings
  // object was created. The file itself is opened at its first line.
  const qelString& getFirstReadLogPath() const { return firstReadLogPath; }

  // From the start of a run until its input files are known, the lines of
  // "parameters.out" are kept in memory and the file is left as it is, so
  // that writing it never destroys an input that bears its name or links
  // to it. holdFirstReadLog starts keeping them (a reset empties what is
  // kept); releaseFirstReadLog(qelTRUE) ends the hold, emptying the file
  // and writing the kept lines into it, after which every line goes to the
  // file (without a hold it changes nothing); releaseFirstReadLog(qelFALSE)
  // drops the kept lines and writes nothing more until the next reset.
  void holdFirstReadLog();
  void releaseFirstReadLog(qelBoolean write);

  // The number that the parameters file wrote for the real setting `key`
  // (its text read as a double), kept by the reader beside the setting,
  // which holds it rounded to single precision: what the user wrote, for
  // the texts that print it (16777217 where the setting holds 16777216).
  void noteWrittenReal(const char* key, double written);
  // That number in *written while the setting still holds it (`value` is
  // the setting's value); false where the file wrote none, or the setting
  // took another value since (a default, or a setter's value).
  bool writtenReal(const char* key, float value, double* written) const;

  // The table of keys, one entry per setting in declaration order, used by
  // the parameters-file reader.
  static const qelParameterDescriptor* catalogue();
  static unsigned long catalogueSize();

private:
  qelParameters();
  qelParameters(const qelParameters&) = delete;
  qelParameters& operator=(const qelParameters&) = delete;

  void setDefaults();
  // Empties "parameters.out" when it is open, or what is kept of it.
  void openFirstReadLog();
  // Opens the file (emptying it) at the first line, then writes the line.
  void writeFirstReadLine(const qelString& line);
  // The file could not be opened or written (a full disk): nothing more is
  // written before the next reset, and a warning says so, once.
  void firstReadLogFailed();
  // Gives that warning once the message channel exists (it may be under
  // construction when the failure happens).
  void sayFirstReadLogFailure();
  // The 28 lines of the minimal parameters file.
  void writeMinimumParameters(std::ostream& out);
  void logFirstRead(const char* key, long value);
  void logFirstRead(const char* key, float value);
  void logFirstRead(const char* key, const qelString& value);

  char directorySeparator;

#define QEL_PARAMETER_MEMBER_(type, key) \
  type key;                              \
  qelBoolean first_##key;
#define QEL_PARAMETER_LONG_MEMBER_(section, key, def) \
  QEL_PARAMETER_MEMBER_(long, key)
#define QEL_PARAMETER_FLOAT_MEMBER_(section, key, def) \
  QEL_PARAMETER_MEMBER_(float, key)
#define QEL_PARAMETER_STRING_MEMBER_(section, key, def) \
  QEL_PARAMETER_MEMBER_(qelString, key)
  QEL_PARAMETER_CATALOGUE(QEL_PARAMETER_LONG_MEMBER_,
                          QEL_PARAMETER_FLOAT_MEMBER_,
                          QEL_PARAMETER_STRING_MEMBER_)
#undef QEL_PARAMETER_LONG_MEMBER_
#undef QEL_PARAMETER_FLOAT_MEMBER_
#undef QEL_PARAMETER_STRING_MEMBER_
#undef QEL_PARAMETER_MEMBER_

  // By key, the numbers that the parameters file wrote for real settings.
  std::map<qelString, double> writtenReals;

  std::ofstream firstReadLog;
  // Absolute name of "parameters.out", fixed when the object is created.
  qelString firstReadLogPath;
  // The lines kept while the file is held.
  qelString heldLines;
  bool firstReadLogHeld;
  // A failure of the file not said yet.
  bool firstReadLogFailureUnsaid = false;
  // Set when nothing is written before the next reset: the file is an
  // input of the run, or it cannot be opened.
  bool firstReadLogRefused;
};

// The default of every setting, as a constant named after its key
// (qelParameterDefault::cfsqpEps), for the texts that compare a setting
// with its default.
namespace qelParameterDefault {
#define QEL_PARAMETER_DEFAULT_LONG_(section, key, def) constexpr long key = def;
#define QEL_PARAMETER_DEFAULT_FLOAT_(section, key, def) \
  constexpr float key = def;
#define QEL_PARAMETER_DEFAULT_STRING_(section, key, def) \
  constexpr const char* key = def;
QEL_PARAMETER_CATALOGUE(QEL_PARAMETER_DEFAULT_LONG_,
                        QEL_PARAMETER_DEFAULT_FLOAT_,
                        QEL_PARAMETER_DEFAULT_STRING_)
#undef QEL_PARAMETER_DEFAULT_LONG_
#undef QEL_PARAMETER_DEFAULT_FLOAT_
#undef QEL_PARAMETER_DEFAULT_STRING_
}  // namespace qelParameterDefault

#endif
