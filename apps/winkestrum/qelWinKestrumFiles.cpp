// The files of the main window: the two "Select file" choosers, which make
// the chosen file's directory the working directory of the process (the
// run reads and writes every file there, under bare names), and the viewer
// of the file that the last run produced.

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelWinKestrum.h"

qelString qelWinKestrum::getFileNameFromFullPath(qelString path,
                                                 qelBoolean withExtension) {
  const qelString::size_type slash = path.rfind('/');
  qelString name = (slash == qelString::npos) ? path : path.substr(slash + 1);
  if (!withExtension) {
    // Only a "." inside the file name starts an extension, never one in a
    // directory name.
    const qelString::size_type dot = name.rfind('.');
    if (dot != qelString::npos) {
      name.erase(dot);
    }
  }
  return name;
}

namespace {

// The directory part of a full path: everything before its last "/" ("/"
// itself for a file of the root); empty when the path holds no "/".
qelString directoryOf(const qelString& path) {
  const qelString::size_type slash = path.rfind('/');
  if (slash == qelString::npos) {
    return qelString();
  }
  return slash == 0 ? qelString("/") : path.substr(0, slash);
}

}  // namespace

qelBoolean qelWinKestrum::takeChosenFile(const qelString& fullPath,
                                         qelBoolean isModelFile) {
  if (runInProgress) {
    return qelFALSE;
  }
  // The chosen file's own directory, which is the chooser's when the file
  // was picked from its list, and still right when a relative path was
  // typed into it.
  qelString directory = directoryOf(fullPath);
  if (directory.empty()) {
    directory = currentDirectory;
  }
  if (chdir(directory.c_str()) != 0) {
    const int cause = errno;
    qelError* err = new qelErrMiscError(
        "Cannot make " + directory + " the working directory (" +
        std::strerror(cause) + "): the choice of " + fullPath +
        " is ignored");
    WARNING(err->describe());
    delete err;
    return qelFALSE;
  }
  const qelString name = getFileNameFromFullPath(fullPath, !isModelFile);
  currentDirectory = directory;
  workingDirectoryOutput.value(directory.c_str());
  if (isModelFile) {
    modelName = name;
    modelFileOutput.value(name.c_str());
  } else {
    dataFileName = name;
    dataFileOutput.value(name.c_str());
  }
  return qelTRUE;
}

namespace {

// Runs one file chooser in a nested loop until it closes and hands a
// confirmed choice to the window.
void chooseFile(void* data, const char* pattern, const char* title,
                qelBoolean isModelFile) {
  qelWinKestrum* win = static_cast<qelWinKestrum*>(data);
  if (win == NULL || win->runInProgress) {
    return;
  }
  Fl_File_Chooser chooser(win->currentDirectory.c_str(), pattern,
                          Fl_File_Chooser::SINGLE, title);
  chooser.show();
  while (chooser.shown()) {
    Fl::wait();
  }
  const char* chosen = chooser.value(1);
  if (chosen == NULL) {
    return;
  }
  win->takeChosenFile(chosen, isModelFile);
}

}  // namespace

void selectModelFileName(Fl_Widget*, void* data) {
  chooseFile(data, "*.mod", "Model specification file", qelTRUE);
}

void selectDataFileName(Fl_Widget*, void* data) {
  chooseFile(data, "*.dat", "Data file", qelFALSE);
}

void displayReportFile(Fl_Widget*, void* data) {
  if (data == NULL) {
    return;
  }
  const qelString name = *static_cast<qelString*>(data);
  Fl_Text_Buffer* text = new Fl_Text_Buffer(0);
  if (name.empty() || text->insertfile(name.c_str(), 0, 131072) != 0) {
    delete text;
    qelError* err = new qelErrMiscError("Cannot read the file \"" + name +
                                        "\" to display it");
    WARNING(err->describe());
    delete err;
    return;
  }
  Fl_Window* viewer = new Fl_Window(800, 600);
  viewer->copy_label(name.c_str());
  viewer->begin();
  Fl_Text_Display* display = new Fl_Text_Display(0, 0, 800, 600);
  display->buffer(text);
  display->textfont(FL_COURIER);
  viewer->resizable(display);
  viewer->end();
  viewer->show();
  while (viewer->shown()) {
    Fl::wait();
  }
  // The display goes with its window and unregisters from the buffer, which
  // can go after it.
  delete viewer;
  delete text;
}
