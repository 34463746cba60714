// The main window of `winkestrum`: its construction, the message area that
// the message channel writes into, the states of its buttons, and the two
// commands "Estimate" and "Simulate", which carry one run of the driver
// inside their button callbacks.

#include "qelWinKestrum.h"

#include <FL/Fl.H>
#include <FL/Enumerations.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelParameters.h"
#include "qelVersion.h"

namespace {

// The window's own callback, run by its close box and by Escape: it hides
// the window as the toolkit's default does, but not while a command runs,
// whose messages still go to the window.
void closeWindow(Fl_Widget* w, void*) {
  qelWinKestrum* win = static_cast<qelWinKestrum*>(w);
  if (win->runInProgress) {
    return;
  }
  win->hide();
}

// The room that a label drawn to the left of its field keeps between the
// window's edge, the text and the field.
const int labelMargin = 6;

// A field's label is drawn in the space left of the field. With the
// toolkit's default font and size, the longest label ("Working
// directory:") is wider than the fields' left edge and loses its first
// letter: the label's size goes down until it fits, and the fields keep
// their places.
void fitLabelLeftOfField(Fl_Widget& field) {
  const char* text = field.label();
  if (text == NULL) {
    return;
  }
  int size = field.labelsize();
  const int room = field.x() - labelMargin;
  fl_font(field.labelfont(), size);
  while (size > 8 && fl_width(text) > room) {
    --size;
    fl_font(field.labelfont(), size);
  }
  field.labelsize(size);
}

}  // namespace

qelWinKestrum::qelWinKestrum()
    : Fl_Window(800, 600),
      messageDisplay(NULL),
      messageBuffer(NULL),
      selectModelButton(680, 20, 100, 30, "Select file"),
      modelFileOutput(120, 20, 540, 30, "Model spec. file:"),
      selectDataButton(680, 60, 100, 30, "Select file"),
      dataFileOutput(120, 60, 540, 30, "Data file:"),
      workingDirectoryOutput(120, 100, 540, 30, "Working directory:"),
      displayFileButton(680, 560, 100, 30, "Display file"),
      reportFileOutput(120, 560, 540, 30, "Report file:"),
      estimateButton(120, 140, 250, 30, "Estimate"),
      simulateButton(410, 140, 250, 30, "Simulate"),
      currentDirectory("."),
      modelName(),
      dataFileName(),
      reportFileName(),
      runInProgress(qelFALSE) {
  messageDisplay = new Fl_Text_Display(20, 190, 760, 360);
  messageBuffer = new Fl_Text_Buffer();
  messageDisplay->textfont(FL_COURIER);
  // The logs of the settings and of the messages are named here, in the
  // start directory, and written once a run has named its files:
  // "parameters.out" waits for the first run, the log of the model
  // "default" for the first message.
  qelParameters::the()->holdFirstReadLog();
  qelDisplay::the()->setUserPointer(this);

  selectModelButton.callback(selectModelFileName, this);
  selectDataButton.callback(selectDataFileName, this);
  estimateButton.callback(estimateKestrum, this);
  simulateButton.callback(simulateKestrum, this);
  displayFileButton.callback(displayReportFile, &reportFileName);
  displayFileButton.deactivate();

  Fl_Button* buttons[] = {&selectModelButton, &selectDataButton,
                          &estimateButton, &simulateButton,
                          &displayFileButton};
  for (Fl_Button* b : buttons) {
    b->box(FL_PLASTIC_DOWN_BOX);
  }
  color(26);
  // Measuring a text needs the display's fonts.
  fl_open_display();
  Fl_Widget* fields[] = {&modelFileOutput, &dataFileOutput,
                         &workingDirectoryOutput, &reportFileOutput};
  for (Fl_Widget* f : fields) {
    fitLabelLeftOfField(*f);
  }
  messageDisplay->buffer(messageBuffer);
  copy_label(qelVersion::the()->getVersionInfoDate().c_str());
  resizable(messageDisplay);
  callback(closeWindow);
  end();
  show();
}

qelWinKestrum::~qelWinKestrum() {
  qelDisplay::the()->setUserPointer(NULL);
  // The display unregisters itself from its buffer when it is destroyed:
  // detach it first, so that the buffer can go now and the display later
  // with the window's other children.
  messageDisplay->buffer(NULL);
  delete messageBuffer;
  messageBuffer = NULL;
}

void qelWinKestrum::addLogMessage(qelString text) {
  // The number of earlier messages: while they are one line each, asking
  // for this line at the top keeps the newest line in view.
  static int row = 0;
  messageBuffer->append(text.c_str());
  messageBuffer->append("\n");
  messageDisplay->scroll(row, 0);
  ++row;
  Fl::check();
}

void qelWinKestrum::deactivateButtons() {
  selectModelButton.deactivate();
  selectDataButton.deactivate();
  estimateButton.deactivate();
  simulateButton.deactivate();
}

void qelWinKestrum::activateButtons() {
  selectModelButton.activate();
  selectDataButton.activate();
  estimateButton.activate();
  simulateButton.activate();
}

void qelWinKestrum::setOutputColor(Fl_Color c) {
  messageDisplay->textcolor(c);
  messageDisplay->redraw();
}

// ---------------------------------------------------------------------
// The commands.

namespace {

// What distinguishes the two commands.
struct qelWinCommand {
  const char* verb;
  // The run step after loading.
  void (*run)(qelKestrum& driver, qelError*& err);
  // The name of the file that the run produced and the viewer shows.
  qelString (*producedFile)(qelError*& err);
};

void runEstimation(qelKestrum& driver, qelError*& err) {
  driver.estimate(NULL, err);
}

void runSimulation(qelKestrum& driver, qelError*& err) {
  driver.sampleEnumeration(NULL, 0, 0, err);
}

qelString reportFile(qelError*& err) {
  return qelFileNames::the()->getRepFile(err);
}

qelString enumerationFile(qelError*& err) {
  return qelFileNames::the()->getEnuFile(err);
}

// Reports an error of the window once through the warning channel and
// frees it.
void reportAndDelete(qelError*& err) {
  WARNING(err->describe());
  delete err;
  err = NULL;
}

// A run needs both files: without them it would only fail later on names
// that designate nothing.
qelBoolean filesChosen(const qelWinKestrum* win, const char* verb) {
  if (!win->modelName.empty() && !win->dataFileName.empty()) {
    return qelTRUE;
  }
  qelError* err = new qelErrMiscError(
      qelString("Choose a model specification file and a data file before ") +
      verb);
  reportAndDelete(err);
  return qelFALSE;
}

// One run of the driver on the window's files: the process state is reset,
// the files are named, the model and the sample are loaded and the run
// step is carried out. On success the produced file is shown in "Report
// file:" and "Display file" is activated. Every failure is reported through
// the warning channel. The driver is gone when this returns.
qelBoolean runCommand(qelWinKestrum* win, const qelWinCommand& command) {
  qelKestrum::resetProcessState();
  qelFileNames::the()->setModelName(win->modelName);
  qelFileNames::the()->addSamFile(win->dataFileName);
  DEBUG_MESSAGE("*** Start estimation ***");
  qelKestrum driver;
  qelError* err = NULL;
  DEBUG_MESSAGE("*** Load model and sample ***");
  driver.loadModelAndSample(err);
  if (err != NULL) {
    reportAndDelete(err);
    return qelFALSE;
  }
  command.run(driver, err);
  if (err != NULL) {
    reportAndDelete(err);
    return qelFALSE;
  }
  win->reportFileName = command.producedFile(err);
  if (err != NULL) {
    reportAndDelete(err);
    return qelFALSE;
  }
  win->reportFileOutput.value(win->reportFileName.c_str());
  win->displayFileButton.activate();
  return qelTRUE;
}

// The frame of both commands: the buttons that choose files or start a run
// and the closing of the window are inactive for the time of the run. The
// four buttons stay inactive after any run except a failed simulation.
void carryCommand(Fl_Widget*, void* data, const qelWinCommand& command,
                  qelBoolean activeAfterFailure) {
  qelWinKestrum* win = static_cast<qelWinKestrum*>(data);
  if (win == NULL || win->runInProgress) {
    return;
  }
  if (!filesChosen(win, command.verb)) {
    return;
  }
  win->runInProgress = qelTRUE;
  win->deactivateButtons();
  const qelBoolean success = runCommand(win, command);
  if (!success && activeAfterFailure) {
    win->activateButtons();
  }
  win->runInProgress = qelFALSE;
}

}  // namespace

void estimateKestrum(Fl_Widget* w, void* data) {
  const qelWinCommand command = {"estimating", runEstimation, reportFile};
  carryCommand(w, data, command, qelFALSE);
}

void simulateKestrum(Fl_Widget* w, void* data) {
  const qelWinCommand command = {"simulating", runSimulation,
                                 enumerationFile};
  carryCommand(w, data, command, qelTRUE);
}
