// TForm2: the main window. The user names the input and output, sets the
// detection settings and starts or stops the batch run, which reaches the
// window through the batch surface this class implements.
#pragma once

#include <QWidget>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gui/Desktop.h"
#include "gui/WindowRun.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace gui {

class TColorPanel;
class TDropFileTarget;
class TMorePanel;
class TStatusBar;
class TURLLabel;

// The open dialog's filter in its list form, pairs of caption and masks,
// made from the formats the registry reads: "All images" first, a line per
// format, "Any file (*.*)" last. Masks come in lower and upper case, as
// file names on disk do.
QString OpenDialogFilter();

// The window's client size with the lower part closed, and the status
// bar's height.
inline constexpr int FormWidth = 1070;
inline constexpr int FormHeight = 293;
inline constexpr int StatusBarHeight = 24;

// The toggle's caption: "More" with a down arrow while the lower part is
// closed, "Less" with an up arrow while it is open.
QString MoreCaption(bool open);

// The filter list as Qt name filters ("Caption (mask mask)"), one per pair.
QStringList NameFiltersFromList(const QString& filter);

class TForm2 : public QWidget, public TBatchSurface {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate with the program's arguments
  // (without the program name).
  explicit TForm2(const std::vector<std::string>& args = {}, QWidget* parent = nullptr);
  ~TForm2() override;

  // Controls, under the names the window's code uses.
  QLineEdit* inputed;
  QPushButton* deskewbutton;
  TStatusBar* StatusBar1;
  QLineEdit* outputed;
  QLabel* Label1;
  QLabel* Label2;
  QProgressBar* pb;
  QGroupBox* GroupBox1;
  QSpinBox* skewanglespin;
  QLabel* Label3;
  QLabel* Label4;
  QCheckBox* autothresholdcb;
  QSpinBox* thresholdspin;
  QFileDialog* OpenDialog;
  QPushButton* browsebutton;
  QPushButton* aboutbutton;
  QPushButton* browseoutbutton;
  TDropFileTarget* DropFileTarget1;
  TURLLabel* addlabel;
  QColorDialog* ColorDialog1;
  TColorPanel* colorpanel;
  QLineEdit* coledit;
  QLabel* Label5;
  QLabel* Label6;
  QComboBox* outputformatcb;
  // The toggle beside "?" and the lower part it opens.
  QPushButton* moretoggle;
  TMorePanel* morepanel;

  // Event handlers.
  void FormCreate(const std::vector<std::string>& args);
  TClickResult deskewbuttonClick();
  void autothresholdcbClick();
  void browsebuttonClick();
  void aboutbuttonClick();
  void FormShow();
  void browseoutbuttonClick();
  void DropFileTarget1Drop(const QStringList& files);
  void FormDestroy();
  void addlabelClick();
  void colorbuttonClick();
  void coleditExit();
  void StatusBar1Click();
  void moretoggleClick();
  TClickResult measurebuttonClick();

  // Opens or closes the lower part; the window grows to hold it.
  void SetMoreOpen(bool open);
  bool MoreOpen() const;
  // The before and after view of the first file the input names, while
  // the lower part is open and no run has filled its table.
  void PreviewInput();

  // The status methods of the run.
  void ShowStatusMessage(const std::string& text);
  void ClearStatus();
  void DeskewProgress(const std::string& text);

  // Files the run processes at once: every processor by default.
  int32_t Workers = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));

  // The command line named an input: the run starts when the window is shown.
  bool AutoRun() const { return FAutoRun; }
  // The command line asked to close the window after that run (-s).
  bool SilentMode() const { return FSilentMode; }
  // The window's run: its stop request and the last output written.
  TWindowRun& Run() { return FRun; }
  // The status bar's hint as the run set it (carriage return included).
  const QString& StatusHint() const { return FStatusHint; }

  // The batch surface.
  std::string InputText() override;
  std::string OutputFolderText() override;
  void SetOutputFolderText(const std::string& text) override;
  std::string ColorText() override;
  void FocusColorEdit() override;
  uint32_t BackgroundColor() override;
  std::string OutputFormatText() override;
  int32_t MaxAngleValue() override;
  int32_t ThresholdValue() override;
  bool AutoThresholdChecked() override;
  void SetButtonCaption(const std::string& caption) override;
  void SetStatusPanel(int32_t panel, const std::string& text) override;
  void SetStatusHint(const std::string& hint) override;
  void SetProgress(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  TCursorId ScreenCursor() override;
  void SetScreenCursor(TCursorId cursor) override;
  void ShowMessageBox(const std::string& text) override;
  void ProcessMessages() override;
  void PageOptions(app::TBatchJob& job) override;
  void RunBegins(const app::TBatchJob& job) override;
  void ResultRows(const std::vector<TResultRow>& rows) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void SetTabOrder();

  void EndStalePress();
  void CenterOnScreen();
  void DetectionChanged();
  TClickResult StartRun(bool measureOnly);

  // A mouse press whose focus change was refused, still to be swallowed.
  enum class TStalePress { None, Press, Release };
  TStalePress FStalePress = TStalePress::None;
  bool FAutoRun = false;
  bool FSilentMode = false;
  bool FShown = false;
  TWindowRun FRun{*this};
  QString FStatusHint;
};

}  // namespace gui
