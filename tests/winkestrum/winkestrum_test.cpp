// The window of `winkestrum` on a display (each test process starts a
// virtual display of its own, see privateDisplay.cpp; without a display
// the tests are skipped): file choice, "Estimate" and "Simulate" with the
// states of the buttons during and after a run, the message area and the
// report viewer. Screenshots of the window and of the viewer are written
// into the build's artefacts folder, and must show their window.

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/textHelpers.h"
#include "qelWinKestrum.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

bool displayAvailable() {
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    return false;
  }
  XCloseDisplay(d);
  return true;
}

// The header and the rows first..last (counted from 1) of the example
// logit sample.
std::string logitRows(int first, int last) {
  std::istringstream in(kestrumtest::readFile(
      std::string(KESTRUM_SOURCE_DIR) + "/examples/logit.dat"));
  std::string line;
  std::getline(in, line);
  std::string out = line + "\n";
  for (int row = 1; std::getline(in, line) && row <= last; ++row) {
    if (row >= first) out += line + "\n";
  }
  return out;
}

int windowCount() {
  int n = 0;
  for (Fl_Window* w = Fl::first_window(); w != NULL; w = Fl::next_window(w)) {
    ++n;
  }
  return n;
}

// Lets the toolkit map and draw what is shown.
void settle() {
  for (int i = 0; i < 20; ++i) {
    Fl::check();
  }
  Fl::flush();
  XSync(fl_display, False);
  Fl::check();
}

// An RGB picture, row by row from the top left corner.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<uchar> rgb;

  const uchar* at(int x, int y) const {
    return rgb.data() + 3L * (static_cast<long>(y) * w + x);
  }
  bool is(int x, int y, Fl_Color c) const {
    uchar r, g, b;
    Fl::get_color(c, r, g, b);
    const uchar* p = at(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  // Clearly another colour than `c`: text on that background, not the
  // faint edge of a glyph.
  bool inkOn(int x, int y, Fl_Color c) const {
    uchar rgbOf[3];
    Fl::get_color(c, rgbOf[0], rgbOf[1], rgbOf[2]);
    const uchar* p = at(x, y);
    for (int k = 0; k < 3; ++k) {
      if (std::abs(p[k] - rgbOf[k]) > 96) return true;
    }
    return false;
  }
};

// What the display shows of the window, once it is drawn.
Picture shownPixels(Fl_Window* w) {
  settle();
  Picture picture;
  w->make_current();
  uchar* pixels = fl_read_image(NULL, 0, 0, w->w(), w->h());
  if (pixels == NULL) {
    return picture;
  }
  picture.w = w->w();
  picture.h = w->h();
  picture.rgb.assign(pixels, pixels + 3L * w->w() * w->h());
  delete[] pixels;
  return picture;
}

// The window drawn into an image of its own, all of it as it is now; no
// other window on the display can cover it.
Picture drawnPixels(Fl_Window* w) {
  Picture picture;
  Fl_Image_Surface surface(w->w(), w->h());
  surface.set_current();
  surface.draw(w);
  Fl_RGB_Image* image = surface.image();
  Fl_Display_Device::display_device()->set_current();
  if (image == NULL) {
    return picture;
  }
  const int depth = image->d();
  const int line = image->ld() != 0 ? image->ld() : image->w() * depth;
  if (depth >= 3 && image->count() > 0) {
    picture.w = image->w();
    picture.h = image->h();
    const uchar* data = reinterpret_cast<const uchar*>(image->data()[0]);
    for (int y = 0; y < picture.h; ++y) {
      for (int x = 0; x < picture.w; ++x) {
        const uchar* p = data + static_cast<long>(y) * line + x * depth;
        picture.rgb.insert(picture.rgb.end(), p, p + 3);
      }
    }
  }
  delete image;
  return picture;
}

// The picture as a binary PPM file in the artefacts folder.
void savePicture(const Picture& picture, const std::string& name) {
  fs::create_directories(KESTRUM_ARTEFACT_DIR);
  std::ofstream out(std::string(KESTRUM_ARTEFACT_DIR) + "/" + name,
                    std::ios::binary | std::ios::trunc);
  out << "P6\n" << picture.w << " " << picture.h << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.rgb.data()),
            static_cast<std::streamsize>(picture.rgb.size()));
  EXPECT_TRUE(out.good()) << name;
}

// The screenshot of the window, written as `name` into the artefacts
// folder. It must be the window: its size, and pixel for pixel what the
// window draws into an image of its own. The picture of a covered window
// (which reads back black), of a window not drawn yet or of another window
// fails; the window's own drawing is then written next to it as
// "drawn-<name>".
Picture saveScreenshot(Fl_Window* w, const std::string& name) {
  const Picture shown = shownPixels(w);
  savePicture(shown, name);
  EXPECT_EQ(w->w(), shown.w) << name;
  EXPECT_EQ(w->h(), shown.h) << name;
  const Picture drawn = drawnPixels(w);
  EXPECT_EQ(w->w(), drawn.w) << name;
  EXPECT_EQ(w->h(), drawn.h) << name;
  if (shown.rgb.size() == drawn.rgb.size()) {
    long differing = 0;
    for (size_t i = 0; i < shown.rgb.size(); i += 3) {
      if (shown.rgb[i] != drawn.rgb[i] ||
          shown.rgb[i + 1] != drawn.rgb[i + 1] ||
          shown.rgb[i + 2] != drawn.rgb[i + 2]) {
        ++differing;
      }
    }
    EXPECT_EQ(0, differing) << name << ": pixels that are not the window's";
    if (differing != 0) {
      savePicture(drawn, "drawn-" + name);
    } else {
      std::error_code ec;
      fs::remove(fs::path(KESTRUM_ARTEFACT_DIR) / ("drawn-" + name), ec);
    }
  }
  return shown;
}

// The lines of text that the picture shows in the text area of the
// display: bands of rows that differ from the display's background, with
// ink in them, each no higher than two lines of text, between rows of
// background only. A blank or black area has none.
int textLinesShown(const Picture& picture, const Fl_Text_Display& d) {
  const int frame = Fl::box_dx(d.box());
  const int x0 = d.x() + frame + 1;
  const int x1 = d.x() + d.w() - frame - d.scrollbar_width() - 1;
  const int y0 = d.y() + frame + 1;
  const int y1 = d.y() + d.h() - frame - d.scrollbar_width() - 1;
  if (picture.w < x1 || picture.h < y1) {
    return 0;
  }
  int lines = 0;
  int rows = 0;
  bool ink = false;
  auto endBand = [&]() {
    if (ink && rows <= 2 * d.textsize()) ++lines;
    rows = 0;
    ink = false;
  };
  for (int y = y0; y < y1; ++y) {
    bool background = true;
    for (int x = x0; x < x1; ++x) {
      background = background && picture.is(x, y, d.color());
      ink = ink || picture.inkOn(x, y, d.color());
    }
    if (background) {
      endBand();
    } else {
      ++rows;
    }
  }
  endBand();
  return lines;
}

// A window that records, at each message of a running command, whether any
// button that chooses files or starts a run is active, and tries once to
// close the window and to start another command from inside the run.
class ProbeWindow : public qelWinKestrum {
 public:
  void addLogMessage(qelString text) override {
    qelWinKestrum::addLogMessage(text);
    if (!runInProgress) return;
    ++messagesDuringRun;
    if (selectModelButton.active() || selectDataButton.active() ||
        estimateButton.active() || simulateButton.active()) {
      ++messagesWithActiveButton;
    }
    if (!reentryTried) {
      reentryTried = true;
      do_callback();  // what the close box and Escape run
      closeRefused = shown() != 0;
      estimateButton.do_callback();
      selectModelButton.do_callback();  // would open a chooser
    }
  }
  std::string messages() {
    char* t = messageBuffer->text();
    std::string s(t);
    free(t);
    return s;
  }
  int messagesDuringRun = 0;
  int messagesWithActiveButton = 0;
  bool reentryTried = false;
  bool closeRefused = false;
};

class WinKestrum : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!displayAvailable()) {
      GTEST_SKIP() << "no display";
    }
    start = fs::current_path();
    models = start / "models";
    fs::create_directories(models);
    kestrumtest::writeFile(
        (models / "logit.mod").string(),
        kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                              "/examples/logit.mod"));
    kestrumtest::writeFile((models / "small.dat").string(),
                           logitRows(1, 400));
    kestrumtest::writeFile((models / "other.dat").string(),
                           logitRows(401, 700));
  }
  std::string inModels(const std::string& name) {
    return (models / name).string();
  }
  void expectRunButtons(bool active, const qelWinKestrum& w) {
    EXPECT_EQ(active, w.selectModelButton.active() != 0);
    EXPECT_EQ(active, w.selectDataButton.active() != 0);
    EXPECT_EQ(active, w.estimateButton.active() != 0);
    EXPECT_EQ(active, w.simulateButton.active() != 0);
  }
  fs::path start;
  fs::path models;
};

// Shows the viewer's window once it is up: its title and text, a
// screenshot, then closes it, which ends the viewer's loop.
struct ViewerProbe {
  Fl_Window* main = nullptr;
  std::string title;
  std::string text;
  int textLines = 0;
  int viewers = 0;
  int polls = 0;
};

void pollViewer(void* data) {
  ViewerProbe* p = static_cast<ViewerProbe*>(data);
  ++p->polls;
  for (Fl_Window* w = Fl::first_window(); w != NULL; w = Fl::next_window(w)) {
    if (w == p->main || !w->shown()) continue;
    ++p->viewers;
    p->title = w->label() ? w->label() : "";
    Fl_Text_Display* d = dynamic_cast<Fl_Text_Display*>(w->child(0));
    if (d != nullptr && d->buffer() != nullptr) {
      char* t = d->buffer()->text();
      p->text = t;
      free(t);
    }
    const Picture shot = saveScreenshot(w, "winkestrum-report-viewer.ppm");
    if (d != nullptr) p->textLines = textLinesShown(shot, *d);
    w->hide();
    return;
  }
  if (p->polls < 400) {
    Fl::repeat_timeout(0.05, pollViewer, data);
  }
}

TEST(WinKestrumNames, FileNameFromFullPath) {
  struct Case {
    const char* path;
    const char* withExtension;
    const char* withoutExtension;
  } cases[] = {
      {"C:/data/survey.dat", "survey.dat", "survey"},
      {"C:/models/choice.final.mod", "choice.final.mod", "choice.final"},
      {"choice.mod", "choice.mod", "choice"},
      {"C:/models/.mod", ".mod", ""},
      {"C:/models/", "", ""},
      {"C:/old.models/choice", "choice", "choice"},
      {"C:\\models\\choice.mod", "C:\\models\\choice.mod", "C:\\models\\choice"},
      {"survey", "survey", "survey"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.withExtension,
              qelWinKestrum::getFileNameFromFullPath(c.path, qelTRUE))
        << c.path;
    EXPECT_EQ(c.withoutExtension,
              qelWinKestrum::getFileNameFromFullPath(c.path, qelFALSE))
        << c.path;
  }
}

// Every field's label is drawn whole in the space left of its field: in
// each field's rows the window's left edge shows only the background, and
// the label's text lies between that edge and the field.
TEST_F(WinKestrum, FieldLabelsAreWhole) {
  ProbeWindow w;
  settle();
  const Picture drawn = drawnPixels(&w);
  ASSERT_EQ(w.w(), drawn.w);
  ASSERT_EQ(w.h(), drawn.h);
  auto isBackground = [&](int x, int y) { return drawn.is(x, y, w.color()); };
  const Fl_Output* fields[] = {&w.modelFileOutput, &w.dataFileOutput,
                               &w.workingDirectoryOutput, &w.reportFileOutput};
  for (const Fl_Output* f : fields) {
    int edgeText = 0;
    int labelText = 0;
    for (int y = f->y(); y < f->y() + f->h(); ++y) {
      for (int x = 0; x < 2; ++x) edgeText += isBackground(x, y) ? 0 : 1;
      for (int x = 2; x < f->x(); ++x) labelText += isBackground(x, y) ? 0 : 1;
    }
    EXPECT_EQ(0, edgeText) << f->label();
    EXPECT_GT(labelText, 20) << f->label();
  }
}

TEST_F(WinKestrum, EstimateShowsTheReport) {
  ProbeWindow w;
  EXPECT_EQ(std::string(w.label()).rfind("KESTRUM Version 1.8 [", 0), 0u);
  EXPECT_FALSE(w.displayFileButton.active());
  // The logs are named in the start directory and written from the run on.
  EXPECT_FALSE(kestrumtest::fileExists((start / "default.log").string()));
  EXPECT_FALSE(kestrumtest::fileExists((start / "parameters.out").string()));

  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  ASSERT_TRUE(w.takeChosenFile(inModels("small.dat"), qelFALSE));
  EXPECT_STREQ("logit", w.modelFileOutput.value());
  EXPECT_STREQ("small.dat", w.dataFileOutput.value());
  EXPECT_EQ(models.string(), w.workingDirectoryOutput.value());
  EXPECT_EQ(fs::canonical(models), fs::current_path());

  w.estimateButton.do_callback();

  EXPECT_GT(w.messagesDuringRun, 10);
  EXPECT_EQ(0, w.messagesWithActiveButton);
  EXPECT_TRUE(w.closeRefused);
  EXPECT_TRUE(w.shown());
  const std::string text = w.messages();
  EXPECT_EQ(1, testtext::occurrences(text, "*** Start estimation ***"));
  EXPECT_EQ(0, testtext::occurrences(text, "Warning:"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile((start / "default.log").string())
                .find("*** Start estimation ***"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile((start / "parameters.out").string())
                .find("gevAlgo = "));
  EXPECT_FALSE(kestrumtest::fileExists((models / "default.log").string()));

  EXPECT_STREQ("logit.rep", w.reportFileOutput.value());
  EXPECT_EQ("logit.rep", w.reportFileName);
  EXPECT_TRUE(w.displayFileButton.active());
  expectRunButtons(false, w);
  const std::string report = kestrumtest::readFile((models / "logit.rep").string());
  EXPECT_NE(std::string::npos, report.find("Number of observations: 400"));

  // The message area ends with the list of the run's files.
  const size_t list = text.rfind("KESTRUM Input files");
  ASSERT_NE(std::string::npos, list);
  const std::string tail = text.substr(list);
  for (const char* line :
       {"Sample 1 :\t\t\t\tsmall.dat", "KESTRUM Output files",
        "Estimation results:\t\tlogit.rep", "KESTRUM Debug files",
        "Model informations: "}) {
    EXPECT_NE(std::string::npos, tail.find(line)) << line;
  }
  EXPECT_EQ(std::string::npos, tail.find("Run time"));

  // The screenshot shows the window after the run: its colour above the
  // first row of widgets, the chosen files' names in their fields and
  // the last messages in the message area.
  const Picture shot = saveScreenshot(&w, "winkestrum-estimate.ppm");
  ASSERT_EQ(w.w(), shot.w);
  ASSERT_EQ(w.h(), shot.h);
  int notWindowColour = 0;
  for (int y = 0; y < w.modelFileOutput.y(); ++y) {
    for (int x = 0; x < w.w(); ++x) {
      notWindowColour += shot.is(x, y, w.color()) ? 0 : 1;
    }
  }
  EXPECT_EQ(0, notWindowColour);
  for (const Fl_Output* f : {&w.modelFileOutput, &w.dataFileOutput}) {
    int ink = 0;
    for (int y = f->y() + 3; y < f->y() + f->h() - 3; ++y) {
      for (int x = f->x() + 3; x < f->x() + f->w() - 3; ++x) {
        ink += shot.inkOn(x, y, f->color()) ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 20) << f->label();
  }
  EXPECT_GE(textLinesShown(shot, *w.messageDisplay), 12);

  ViewerProbe probe;
  probe.main = &w;
  Fl::add_timeout(0.05, pollViewer, &probe);
  w.displayFileButton.do_callback();
  Fl::remove_timeout(pollViewer, &probe);
  EXPECT_EQ(1, probe.viewers);
  EXPECT_EQ("logit.rep", probe.title);
  EXPECT_EQ(report, probe.text);
  EXPECT_GE(probe.textLines, 12);

  // Closing after the run hides the window.
  w.do_callback();
  EXPECT_FALSE(w.shown());
}

// CFSQP held to 2 iterations ends short of the maximum: the window ends
// the run as a finished estimation, with its report shown and the warning
// that says so among the messages.
TEST_F(WinKestrum, EstimationShortOfTheMaximumEndsWithItsReport) {
  kestrumtest::writeFile(inModels("logit.par"),
                         "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpMaxIter = 2\n");
  ProbeWindow w;
  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  ASSERT_TRUE(w.takeChosenFile(inModels("small.dat"), qelFALSE));
  w.estimateButton.do_callback();
  const std::string text = w.messages();
  EXPECT_EQ(1, testtext::occurrences(text, "at a point that is not a maximum"));
  EXPECT_NE(std::string::npos,
            text.find("raise cfsqpMaxIter (now 2) in the section [cfsqp] of "
                      "logit.par, or start again from that point with "
                      "logit.res"))
      << text;
  EXPECT_NE(std::string::npos, text.rfind("KESTRUM Input files"));
  EXPECT_STREQ("logit.rep", w.reportFileOutput.value());
  EXPECT_TRUE(w.displayFileButton.active());
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile(inModels("logit.rep"))
                .find("The point is not a maximum: its gradient is "));
  EXPECT_TRUE(kestrumtest::fileExists(inModels("logit.res")));
}

TEST_F(WinKestrum, FailedSimulationThenEstimationOfAnotherFile) {
  ProbeWindow w;
  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  ASSERT_TRUE(w.takeChosenFile(inModels("missing.dat"), qelFALSE));
  w.simulateButton.do_callback();
  EXPECT_GT(w.messagesDuringRun, 0);
  EXPECT_EQ(0, w.messagesWithActiveButton);
  expectRunButtons(true, w);
  EXPECT_FALSE(w.displayFileButton.active());
  EXPECT_STREQ("", w.reportFileOutput.value());
  const std::string failed = w.messages();
  EXPECT_NE(std::string::npos, failed.find("missing.dat"));
  EXPECT_NE(std::string::npos, failed.find("Warning:"));

  ASSERT_TRUE(w.takeChosenFile(inModels("other.dat"), qelFALSE));
  w.estimateButton.do_callback();
  EXPECT_STREQ("logit.rep", w.reportFileOutput.value());
  expectRunButtons(false, w);
  const std::string text = w.messages().substr(failed.size());
  EXPECT_NE(std::string::npos, text.find("Sample 1 :\t\t\t\tother.dat"));
  EXPECT_EQ(std::string::npos, text.find("Sample 2 :"));
  EXPECT_EQ(std::string::npos, text.find("missing.dat"));
  const std::string report = kestrumtest::readFile((models / "logit.rep").string());
  EXPECT_NE(std::string::npos, report.find("Number of observations: 300"));
}

TEST_F(WinKestrum, SimulationShowsTheEnumerationFile) {
  ProbeWindow w;
  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  ASSERT_TRUE(w.takeChosenFile(inModels("small.dat"), qelFALSE));
  w.simulateButton.do_callback();
  EXPECT_EQ(0, w.messagesWithActiveButton);
  EXPECT_STREQ("logit.enu", w.reportFileOutput.value());
  EXPECT_TRUE(w.displayFileButton.active());
  expectRunButtons(false, w);
  EXPECT_TRUE(kestrumtest::fileExists((models / "logit.enu").string()));
}

TEST_F(WinKestrum, RefusalsLeaveTheWindowAsItWas) {
  ProbeWindow w;
  // No files chosen: no run starts and the buttons stay active.
  w.estimateButton.do_callback();
  w.simulateButton.do_callback();
  std::string text = w.messages();
  EXPECT_EQ(0, testtext::occurrences(text, "*** Start estimation ***"));
  EXPECT_EQ(2, testtext::occurrences(text, "Choose a model specification file and a data file"));
  expectRunButtons(true, w);

  // A directory that cannot be entered: the choice is ignored.
  EXPECT_FALSE(w.takeChosenFile("/no/such/directory/logit.mod", qelTRUE));
  EXPECT_EQ("", w.modelName);
  EXPECT_EQ(".", w.currentDirectory);
  EXPECT_STREQ("", w.modelFileOutput.value());
  EXPECT_STREQ("", w.workingDirectoryOutput.value());
  EXPECT_EQ(fs::canonical(start), fs::current_path());
  EXPECT_NE(std::string::npos, w.messages().find("/no/such/directory"));

  // A file that cannot be read (missing, or a directory) opens no viewer,
  // but says so.
  const int windows = windowCount();
  for (const char* name : {"gone.rep", "models"}) {
    w.reportFileName = name;
    displayReportFile(NULL, &w.reportFileName);
    EXPECT_NE(std::string::npos,
              w.messages().find(std::string("Cannot read the file \"") +
                                name + "\""));
  }
  displayReportFile(NULL, NULL);
  EXPECT_EQ(windows, windowCount());
}

// The logs of the start directory are links to the files that the run
// then reads: the window starts without writing them, and the run is
// refused before anything is written through them.
TEST_F(WinKestrum, LogsThatAreLinksToTheRunsInputsAreLeftAlone) {
  fs::create_symlink(models / "small.dat", start / "default.log");
  fs::create_hard_link(models / "logit.mod", start / "parameters.out");
  const std::string data = kestrumtest::readFile(inModels("small.dat"));
  const std::string model = kestrumtest::readFile(inModels("logit.mod"));
  ProbeWindow w;
  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  ASSERT_TRUE(w.takeChosenFile(inModels("small.dat"), qelFALSE));
  EXPECT_EQ(data, kestrumtest::readFile(inModels("small.dat")));
  EXPECT_EQ(model, kestrumtest::readFile(inModels("logit.mod")));

  w.estimateButton.do_callback();
  const std::string text = w.messages();
  EXPECT_NE(std::string::npos,
            text.find("Output and input are the same file: writing the log "
                      "file default.log would destroy the data file "
                      "small.dat"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("parameters.out is the model file logit.mod of this "
                      "run: it is left as it is"))
      << text;
  EXPECT_STREQ("", w.reportFileOutput.value());
  EXPECT_EQ(data, kestrumtest::readFile(inModels("small.dat")));
  EXPECT_EQ(model, kestrumtest::readFile(inModels("logit.mod")));
}

// The chooser's close box: a cancelled choice changes nothing.
void cancelChooser(void* polls) {
  Fl_Window* modal = Fl::modal();
  if (modal != NULL && modal->shown()) {
    modal->do_callback();
    return;
  }
  if (++*static_cast<int*>(polls) < 400) {
    Fl::repeat_timeout(0.05, cancelChooser, polls);
  }
}

TEST_F(WinKestrum, CancelledChooserChangesNothing) {
  ProbeWindow w;
  ASSERT_TRUE(w.takeChosenFile(inModels("logit.mod"), qelTRUE));
  int polls = 0;
  Fl::add_timeout(0.05, cancelChooser, &polls);
  w.selectDataButton.do_callback();
  Fl::remove_timeout(cancelChooser, &polls);
  EXPECT_EQ("logit", w.modelName);
  EXPECT_EQ("", w.dataFileName);
  EXPECT_STREQ("", w.dataFileOutput.value());
  EXPECT_EQ(models.string(), w.currentDirectory);
  EXPECT_EQ(fs::canonical(models), fs::current_path());
}

}  // namespace
