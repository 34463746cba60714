#ifndef qelWinKestrum_h
#define qelWinKestrum_h

// The main window of the windowed program `winkestrum`: the choice of the
// model specification file and of a data file, the "Estimate" and
// "Simulate" commands, the report viewer and the message area in which
// every message of the channel is shown (the window is the channel's
// screen). The button callbacks are free functions that receive the window
// (or, for "Display file", the address of `reportFileName`) as user data.
//
// A command runs synchronously inside its button callback; the window is
// serviced only when a message reaches addLogMessage, which lets the
// toolkit process pending events once. While a command runs, the two
// "Select file" buttons, "Estimate", "Simulate" and the closing of the
// window are inactive, so no callback can start inside a running command.

#include <FL/Fl_Button.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include "qelScreen.h"
#include "qelTypes.h"

class qelWinKestrum : public Fl_Window, public qelScreen {
 public:
  /// Builds the window, connects it to the message channel (which opens
  /// the log file in the start directory) and shows it.
  qelWinKestrum();
  /// Disconnects the window from the message channel and frees the
  /// message buffer after the display that shows it.
  virtual ~qelWinKestrum();

  /// Appends the text and a line break to the message area, scrolls so
  /// that the newest one-line message stays in view and lets the toolkit
  /// process pending events once.
  void addLogMessage(qelString text) override;
  /// Deactivates both "Select file" buttons, "Estimate" and "Simulate";
  /// "Display file" keeps its state.
  void deactivateButtons();
  /// Reactivates the four buttons that deactivateButtons deactivates.
  void activateButtons();
  /// Text colour of the whole message area, shown at its next redraw.
  void setOutputColor(Fl_Color c);

  /// The file name of a path: what follows its last "/" (backslash and
  /// ":" are ordinary characters). Without `withExtension` the last
  /// extension of that name is cut; a name without "." is kept whole.
  static qelString getFileNameFromFullPath(qelString path,
                                           qelBoolean withExtension);

  /// Takes a file chosen by a chooser (the full path): the file's
  /// directory becomes the working directory and the choosers' start
  /// directory, and the name is stored and shown, as the model name
  /// (without extension) when `isModelFile`, else as the data file name.
  /// A directory that cannot be entered is reported and changes nothing.
  /// Both choosers' callbacks end here.
  qelBoolean takeChosenFile(const qelString& fullPath, qelBoolean isModelFile);

  Fl_Text_Display* messageDisplay;
  Fl_Text_Buffer* messageBuffer;
  Fl_Button selectModelButton;
  Fl_Output modelFileOutput;
  Fl_Button selectDataButton;
  Fl_Output dataFileOutput;
  Fl_Output workingDirectoryOutput;
  Fl_Button displayFileButton;
  Fl_Output reportFileOutput;
  Fl_Button estimateButton;
  Fl_Button simulateButton;
  qelString currentDirectory;
  qelString modelName;
  qelString dataFileName;
  /// The file that "Display file" shows; its address is that button's
  /// user data.
  qelString reportFileName;
  /// qelTRUE while "Estimate" or "Simulate" runs.
  qelBoolean runInProgress;
};

// Button callbacks (user data: the window, except displayReportFile, which
// receives the address of the window's `reportFileName`).
void selectModelFileName(Fl_Widget*, void* data);
void selectDataFileName(Fl_Widget*, void* data);
void estimateKestrum(Fl_Widget*, void* data);
void simulateKestrum(Fl_Widget*, void* data);
void displayReportFile(Fl_Widget*, void* data);

#endif
