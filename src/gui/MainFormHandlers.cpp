// The main window's start-up, event handlers and its side of the batch
// surface.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <thread>

#include "app/ColorText.h"
#include "app/CommandLine.h"
#include "app/Paths.h"
#include "app/Text.h"
#include "gui/AboutBox.h"
#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "gui/MorePanel.h"
#include "gui/URLLabel.h"

namespace gui {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
std::string S(const QString& text) {
  return text.toStdString();
}

// A spin edit's value is its text read as an integer, or its minimum when
// the text is not a number. The value is then held in the control's range:
// the skew detector is defined only for angles of 1 to 89 degrees.
int32_t SpinValue(const QSpinBox* spin) {
  bool ok = false;
  const int value = spin->cleanText().trimmed().toInt(&ok);
  if (!ok) return spin->minimum();
  return std::clamp(value, spin->minimum(), spin->maximum());
}

// The colour text as a colour value, or nothing when it is not six
// hexadecimal digits (IsValidHexColor also admits texts HexToColor refuses).
std::optional<uint32_t> ColorFromText(const std::string& text) {
  if (!app::IsValidHexColor(text)) return std::nullopt;
  const std::string digits = app::TrimText(text);
  if (digits.size() != 6) return std::nullopt;
  try {
    return app::HexToColor(digits);
  } catch (const imaging::EException&) {
    return std::nullopt;
  }
}

}  // namespace

void TForm2::FormCreate(const std::vector<std::string>& args) {
  FAutoRun = false;
  QCoreApplication::setApplicationName(QStringLiteral("Varnel's Deskew"));
  QString caption = QStringLiteral("Varnel's Deskew");
  if (sizeof(void*) == 8) caption += QStringLiteral(" (64 bit)");
  setWindowTitle(caption);
  DropFileTarget1->Register(this);

  // The command line's values go straight into the controls; the window
  // keeps no other copy of them.
  inputed->clear();
  const app::TCommandLine line = app::ParseCommandLine(args, app::TGrammar::Window);
  const app::TBatchJob& job = line.Job;
  const std::string input = job.Patterns.empty() ? std::string() : job.Patterns.front();
  FSilentMode = line.Silent;
  if (!input.empty()) {
    inputed->setText(Q(input));
    FAutoRun = true;
  }
  outputed->setText(Q(job.OutputFolder));

  skewanglespin->setValue(job.Params.MaxAngle);
  thresholdspin->setValue(job.Params.Threshold);
  autothresholdcb->setChecked(job.Params.AutoThreshold);
  thresholdspin->setEnabled(!autothresholdcb->isChecked());
  pb->hide();

  // An invalid colour text falls back to black.
  const uint32_t color = ColorFromText(line.ColorText).value_or(0);
  colorpanel->SetColor(color);
  coledit->setText(Q(app::ColorToHex(color)));

  const int format = outputformatcb->findText(Q(job.OutputFormat), Qt::MatchFixedString);
  if (format >= 0) outputformatcb->setCurrentIndex(format);

  // Page options from the command line show the lower part with them.
  morepanel->SetOutputFormat(outputformatcb->currentText());
  if (morepanel->SetFrom(job)) SetMoreOpen(true);
  DetectionChanged();
}

void TForm2::FormShow() {
  if (!FAutoRun) return;
  deskewbuttonClick();
  if (FSilentMode) Desktop().Terminate();
}

void TForm2::FormDestroy() {
  DropFileTarget1->Unregister();
}

TClickResult TForm2::deskewbuttonClick() {
  return StartRun(false);
}

TClickResult TForm2::StartRun(bool measureOnly) {
  // Measure only cannot start a second run while one goes on; Deskew
  // (reading Stop then) stops either.
  const bool starts = !FRun.Running();
  if (starts) morepanel->measurebutton->setEnabled(false);
  const TClickResult result = FRun.Click(Workers, measureOnly);
  if (starts) morepanel->measurebutton->setEnabled(true);
  return result;
}

void TForm2::autothresholdcbClick() {
  thresholdspin->setEnabled(!autothresholdcb->isChecked());
}

void TForm2::browsebuttonClick() {
  OpenDialog->setWindowTitle(QStringLiteral("Select file"));
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFiltersFromList(OpenDialogFilter());
  OpenDialog->setNameFilters(filters);
  // "Any file" stays preselected, as it always was.
  OpenDialog->selectNameFilter(filters.value(filters.size() - 1));
  if (ExecDialog(*OpenDialog) != QDialog::Accepted) return;
  const QString chosen = OpenDialog->selectedFiles().value(0);
  const QFileInfo file(chosen);
  if (!chosen.isEmpty() && file.exists()) {
    // As the system writes paths: backslashes on Windows.
    inputed->setText(QDir::toNativeSeparators(file.absoluteFilePath()));
  } else {
    gui::ShowMessageBox(this, QStringLiteral("File does not exist"));
  }
}

void TForm2::browseoutbuttonClick() {
  QString initial = Q(app::GetDocumentsFolder());
  const QString typed = outputed->text().trimmed();
  if (!typed.isEmpty() && QDir(typed).exists()) initial = typed;
  QString chosen = BrowseForFolder(initial, QStringLiteral("Select output folder:"), true);
  if (chosen.isEmpty()) return;
  // A trailing delimiter goes, except on the root folder.
  if (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/'))) chosen.chop(1);
  outputed->setText(chosen);
}

void TForm2::aboutbuttonClick() {
  TAboutBox box(this);
  box.ProductName->setText(QStringLiteral("Varnel's Deskew"));
  box.Version->setText(QStringLiteral("v" VARN_VERSION));
  box.Copyright->setText(MakerCopyright());
  ExecDialog(box);
}

void TForm2::DropFileTarget1Drop(const QStringList& files) {
  if (!files.isEmpty()) inputed->setText(files.first());
}

void TForm2::addlabelClick() {}

void TForm2::colorbuttonClick() {
  if (ExecDialog(*ColorDialog1) != QDialog::Accepted) return;
  colorpanel->SetColor(FromQColor(ColorDialog1->currentColor()));
  coledit->setText(Q(app::ColorToHex(colorpanel->Color())));
  colorpanel->update();
}

void TForm2::coleditExit() {
  if (app::IsValidHexColor(S(coledit->text()))) return;
  gui::ShowMessageBox(
      this,
      QStringLiteral("The background color is not a valid hexadecimal representation of a color"));
  coledit->setFocus();
}

void TForm2::moretoggleClick() {
  SetMoreOpen(!MoreOpen());
}

TClickResult TForm2::measurebuttonClick() {
  return StartRun(true);
}

bool TForm2::MoreOpen() const {
  return !morepanel->isHidden();
}

void TForm2::SetMoreOpen(bool open) {
  const int height = FormHeight + (open ? TMorePanel::PanelHeight : 0);
  morepanel->setVisible(open);
  setFixedSize(FormWidth, height);
  StatusBar1->setGeometry(0, height - StatusBarHeight, FormWidth, StatusBarHeight);
  moretoggle->setText(MoreCaption(open));
  // A window grown past the bottom of its screen moves up.
  if (FShown && screen()) {
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > area.bottom())
      move(x(), std::max(area.top(), y() - (frame.bottom() - area.bottom())));
  }
  if (open) PreviewInput();
}

void TForm2::PreviewInput() {
  if (!MoreOpen() || morepanel->resulttable->rowCount() > 0 || FRun.Running()) return;
  const std::string pattern = app::TrimText(S(inputed->text()));
  if (pattern.empty()) return;
  for (const app::TMatchEntry& entry : app::ListMatchingEntries(pattern)) {
    if (entry.IsFolder) continue;
    const std::string path = app::JoinPath(app::ExtractFolderPart(pattern), entry.Name);
    morepanel->Preview(path, 0, JobFromControls(*this).Params);
    return;
  }
}

void TForm2::DetectionChanged() {
  // A fixed angle is not detected: the detection's settings do not apply.
  const bool fixed = morepanel->FixedAngleOn();
  skewanglespin->setEnabled(!fixed);
  autothresholdcb->setEnabled(!fixed);
  thresholdspin->setEnabled(!fixed && !autothresholdcb->isChecked());
}

void TForm2::StatusBar1Click() {
  QGuiApplication::clipboard()->setText(StatusBar1->Panel(1)->text());
}

void TForm2::ShowStatusMessage(const std::string& text) {
  gui::ShowStatusMessage(*this, text);
}
void TForm2::ClearStatus() {
  gui::ClearStatus(*this);
}
void TForm2::DeskewProgress(const std::string& text) {
  gui::DeskewProgress(*this, text);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  CenterOnScreen();
  // The automatic run starts once the window is up and the event loop runs.
  QTimer::singleShot(0, this, &TForm2::FormShow);
}

void TForm2::CenterOnScreen() {
  const QScreen* where = screen();
  if (!where) return;
  const QRect area = where->availableGeometry();
  QRect frame(QPoint(0, 0), frameGeometry().size());
  frame.moveCenter(area.center());
  // A screen smaller than the window shows its top left corner.
  move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

void TForm2::closeEvent(QCloseEvent* event) {
  // Closing the window during a run stops the run rather than leaving it
  // working on behind a window that is gone.
  if (FRun.Running()) FRun.RequestStop();
  QWidget::closeEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Deskew is the default button: Enter in an edit or spin edit clicks it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    deskewbutton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == coledit && event->type() == QEvent::FocusOut) {
    // Leaving the edit for another control of this window, not switching
    // to another window (a message box of our own included).
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      const bool complains = !app::IsValidHexColor(S(coledit->text()));
      coleditExit();
      // The mouse press that moved the focus is delivered after this
      // handler; a refused exit must not go on to click what was pressed
      // (the Deskew button would complain a second time).
      if (complains && reason == Qt::MouseFocusReason) {
        FStalePress = TStalePress::Press;
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
          if (FStalePress == TStalePress::Press) EndStalePress();
        });
      }
    }
  }
  // As an application filter this sees every widget's mouse events.
  if (FStalePress != TStalePress::None) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      if (FStalePress == TStalePress::Press) {
        FStalePress = TStalePress::Release;
        return true;
      }
      EndStalePress();  // a new click: the stale one is over
    } else if (type == QEvent::MouseButtonRelease && FStalePress == TStalePress::Release) {
      EndStalePress();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm2::EndStalePress() {
  FStalePress = TStalePress::None;
  qApp->removeEventFilter(this);
}

// --- The batch surface ---

std::string TForm2::InputText() {
  return S(inputed->text());
}
std::string TForm2::OutputFolderText() {
  return S(outputed->text());
}
void TForm2::SetOutputFolderText(const std::string& text) {
  outputed->setText(Q(text));
}
std::string TForm2::ColorText() {
  return S(coledit->text());
}
void TForm2::FocusColorEdit() {
  coledit->setFocus();
}
uint32_t TForm2::BackgroundColor() {
  return colorpanel->Color();
}
std::string TForm2::OutputFormatText() {
  return S(outputformatcb->currentText());
}
int32_t TForm2::MaxAngleValue() {
  return SpinValue(skewanglespin);
}
int32_t TForm2::ThresholdValue() {
  return SpinValue(thresholdspin);
}
bool TForm2::AutoThresholdChecked() {
  return autothresholdcb->isChecked();
}
void TForm2::SetButtonCaption(const std::string& caption) {
  deskewbutton->setText(Q(caption));
}

void TForm2::SetStatusPanel(int32_t panel, const std::string& text) {
  StatusBar1->Panel(panel)->setText(Q(text));
}

void TForm2::SetStatusHint(const std::string& hint) {
  FStatusHint = Q(hint);
  // The carriage return breaks the hint into two lines.
  QString shown = FStatusHint;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  StatusBar1->setToolTip(shown);
}

void TForm2::SetProgress(int32_t position) {
  pb->setValue(position);
}
void TForm2::SetProgressVisible(bool visible) {
  pb->setVisible(visible);
}

TCursorId TForm2::ScreenCursor() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor ? crHourGlass : crDefault;
}

void TForm2::SetScreenCursor(TCursorId cursor) {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (cursor == crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TForm2::ShowMessageBox(const std::string& text) {
  gui::ShowMessageBox(this, Q(text));
}

void TForm2::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TForm2::PageOptions(app::TBatchJob& job) {
  morepanel->ApplyTo(job);
}

void TForm2::RunBegins(const app::TBatchJob& job) {
  morepanel->BeginRun(job);
}

void TForm2::ResultRows(const std::vector<TResultRow>& rows) {
  morepanel->AddRows(rows);
}

}  // namespace gui
