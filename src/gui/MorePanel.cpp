// The window's lower part: page options, result table, report and the
// before and after view.
#include "gui/MorePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "app/Console.h"
#include "app/Failure.h"
#include "gui/Desktop.h"
#include "gui/PagePreview.h"
#include "gui/Scale.h"

namespace gui {

namespace {

// Rows of the page options: ten of them fill the box.
constexpr int OptionPitch = 22;

// Writes v into value and returns on, so a Read function can report both whether the option is on
// and its number in one expression. The value is written even when the option is off; SetFrom uses
// it only when on is true.
bool Ticked(double& value, bool on, double v) {
  value = v;
  return on;
}

}  // namespace

// clang-format off
const std::vector<TPageOption> PageOptions = {
  {"unsurecb", "Leave unsure pages alone, confidence below", true, 0, 1, 0.15, 2,
   [](app::TBatchJob& j, double v) { j.Params.MinConfidence = v; },
   [](const app::TBatchJob& j, double& v) { return Ticked(v, j.Params.MinConfidence > 0, j.Params.MinConfidence); },
   TOptionRole::Detection},
  {"minanglecb", "Leave pages alone, angle below (degrees)", true, 0, 89, 0.5, 2,
   [](app::TBatchJob& j, double v) { j.Params.MinAngle = v; },
   [](const app::TBatchJob& j, double& v) { return Ticked(v, j.Params.MinAngle > 0, j.Params.MinAngle); },
   TOptionRole::Detection},
  {"fixedanglecb", "Fixed angle, no detection (degrees)", true, -89, 89, 0, 2,
   [](app::TBatchJob& j, double v) { j.Params.FixedAngle = v; },
   [](const app::TBatchJob& j, double& v) { return Ticked(v, j.Params.FixedAngle.has_value(), j.Params.FixedAngle.value_or(0)); },
   TOptionRole::FixedAngle},
  {"keepsizecb", "Keep page size", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.Params.KeepSize = true; },
   [](const app::TBatchJob& j, double&) { return j.Params.KeepSize; }},
  {"keepdpicb", "Keep resolution", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.KeepResolution = true; },
   [](const app::TBatchJob& j, double&) { return j.KeepResolution; }},
  {"smoothcb", "Smooth rotation", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.Params.Smooth = true; },
   [](const app::TBatchJob& j, double&) { return j.Params.Smooth; }},
  {"papercolourcb", "Corners in the paper's colour", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.Params.PaperBackground = true; },
   [](const app::TBatchJob& j, double&) { return j.Params.PaperBackground; }},
  {"orientcb", "Turn pages upright (90, 180, 270 degrees)", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.Params.Orient = true; },
   [](const app::TBatchJob& j, double&) { return j.Params.Orient; }},
  {"precisecb", "Precise angle (to 0.01 degree)", false, 0, 0, 0, 0,
   [](app::TBatchJob& j, double) { j.Params.Precise = true; },
   [](const app::TBatchJob& j, double&) { return j.Params.Precise; },
   TOptionRole::Detection},
  {"jpegqualitycb", "JPEG quality", true, 1, 100, 90, 0,
   [](app::TBatchJob& j, double v) { j.JpegQuality = static_cast<int32_t>(v); },
   [](const app::TBatchJob& j, double& v) { return Ticked(v, j.JpegQuality != app::TBatchJob().JpegQuality, j.JpegQuality); },
   TOptionRole::JpegOnly},
};
// clang-format on

namespace {

// The quarter turn's column shows only in runs that turn pages upright.
enum TColumn { colFile, colAngle, colConfidence, colTurn, colAction, colOutput, ColumnCount };

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// What the table says was done with a page.
QString ActionText(const TResultRow& row) {
  // Checked in this order: a failure first, then a page that is not scanned, and only then the
  // detection's action. A Rotate row reads "to rotate" for a measuring run, because that run
  // writes nothing.
  if (row.Failed) return QStringLiteral("failed: ") + Q(app::FailureText(row.Failure));
  if (row.Report.NotScanned) return QStringLiteral("not a scanned page");
  switch (row.Report.Action) {
    case deskew::TPageAction::Rotate:
      return row.Measured ? QStringLiteral("to rotate") : QStringLiteral("rotated");
    case deskew::TPageAction::Unsure:
      return QStringLiteral("unsure, left alone");
    case deskew::TPageAction::BelowMinAngle:
      return QStringLiteral("below minimum angle");
    case deskew::TPageAction::FixedAngle:
      return QStringLiteral("fixed angle");
    case deskew::TPageAction::UnsureLargeCanvas:
      return QStringLiteral("unsure, left alone: the turned page would be too large");
  }
  // Reached only for an action value the switch does not name, which gives an empty cell.
  return {};
}

// "90 (0.87)", or "0 (0.07; 90 unsure)" when the turn found was not sure
// enough to apply, as the console writes it.
QString TurnText(const TResultRow& row) {
  // Failed and not-scanned rows have no turn to show, so their cell stays empty.
  if (row.Failed || row.Report.NotScanned) return {};
  const QString found = QString::number(row.Report.QuarterTurns * 90);
  // The confidence text is cut to four characters, so "0.8734" shows as "0.87".
  const QString sure = Q(app::ReportConfidence(row.Report.OrientationConfidence)).left(4);
  // The turn found counts as applied when it was applied or when it is no turn at all. Otherwise
  // the cell says no turn was made and names the unsure one: one quarter turn, not applied,
  // confidence 0.07 gives "0 (0.07; 90 unsure)".
  if (row.Report.Oriented || row.Report.QuarterTurns == 0)
    return found + QStringLiteral(" (") + sure + QStringLiteral(")");
  return QStringLiteral("0 (") + sure + QStringLiteral("; ") + found + QStringLiteral(" unsure)");
}

QString PageName(const TResultRow& row) {
  QString name = Q(row.File.Name);
  // Only files with more than one page get a page number, and it counts from one: page index 2 of
  // a five-page file shows as "scan.tif #3". Failed rows get no number.
  if (!row.Failed && row.Report.Page.Count > 1)
    name += QStringLiteral(" #") + QString::number(row.Report.Page.Index + 1);
  return name;
}

// Rows of a file stay together in listing order, pages in page order, a
// failure after its file's pages.
bool RowBefore(const TResultRow& a, const TResultRow& b) {
  // This is a strict ordering for upper_bound. Rows compare first by file listing index. Within
  // one file, a row that did not fail goes before a failed one (the result is b.Failed), and
  // otherwise rows compare by page index.
  if (a.File.Index != b.File.Index) return a.File.Index < b.File.Index;
  if (a.Failed != b.Failed) return b.Failed;
  return a.Report.Page.Index < b.Report.Page.Index;
}

}  // namespace

// Every control gets a fixed pixel place through Place. The preview worker is parented to the
// panel.
TMorePanel::TMorePanel(QWidget* parent) : QWidget(parent), FWorker(new TPreviewWorker(this)) {
  setObjectName(QStringLiteral("morepanel"));
  optionsbox = new QGroupBox(QStringLiteral(" Page options "), this);
  optionsbox->setObjectName(QStringLiteral("optionsbox"));
  Place(optionsbox, 28, 6, 480, 254);
  int top = 26;
  // One check box per option, plus a spin box only when the option takes a number. OptionChecks
  // and OptionSpins grow together, so index i in either matches PageOptions[i].
  for (const TPageOption& option : PageOptions) {
    auto* check = new QCheckBox(QString::fromUtf8(option.Caption), optionsbox);
    check->setObjectName(QString::fromLatin1(option.Name));
    Place(check, 14, top, 310, OptionPitch);
    QDoubleSpinBox* spin = nullptr;
    if (option.HasValue) {
      spin = new QDoubleSpinBox(optionsbox);
      spin->setObjectName(QString::fromLatin1(option.Name) + QStringLiteral("spin"));
      spin->setDecimals(option.Decimals);
      spin->setRange(option.Low, option.High);
      // Options with decimals step by 0.05, while whole-number options such as the JPEG quality
      // step by 1.
      spin->setSingleStep(option.Decimals > 0 ? 0.05 : 1);
      spin->setValue(option.Initial);
      Place(spin, 340, top, 110, OptionPitch);
    }
    OptionChecks.push_back(check);
    // A null spin is pushed for options without a number, so the two vectors keep the same
    // indices.
    OptionSpins.push_back(spin);
    // The lambda holds a reference to an element of the const PageOptions vector. Each toggle
    // re-runs UpdateEnabled so the spin follows its check box. Only the fixed angle option's
    // toggle emits DetectionChanged, which the main window uses to turn its own detection controls
    // on or off.
    connect(check, &QCheckBox::toggled, this, [this, &option] {
      UpdateEnabled();
      if (option.Role == TOptionRole::FixedAngle) emit DetectionChanged();
    });
    // Rows start at 26 and go down by 22: the tenth option sits at 224 and ends at 246, inside the
    // box's height of 254.
    top += OptionPitch;
  }

  measurebutton = new QPushButton(QStringLiteral("Measure only"), this);
  measurebutton->setObjectName(QStringLiteral("measurebutton"));
  measurebutton->setToolTip(
      QStringLiteral("Measure every page and fill the table; nothing is written"));
  Place(measurebutton, 28, 268, 120, 29);
  copybutton = new QPushButton(QStringLiteral("Copy"), this);
  copybutton->setObjectName(QStringLiteral("copybutton"));
  copybutton->setToolTip(QStringLiteral("Copy the report (tab-separated) to the clipboard"));
  Place(copybutton, 300, 268, 80, 29);
  savebutton = new QPushButton(QStringLiteral("Save report..."), this);
  savebutton->setObjectName(QStringLiteral("savebutton"));
  savebutton->setToolTip(QStringLiteral("Save the report as a tab-separated file"));
  Place(savebutton, 388, 268, 120, 29);

  resulttable = new QTableWidget(0, ColumnCount, this);
  resulttable->setObjectName(QStringLiteral("resulttable"));
  resulttable->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Angle"),
                                          QStringLiteral("Confidence"), QStringLiteral("Turn"),
                                          QStringLiteral("Action"), QStringLiteral("Output")});
  resulttable->setSelectionBehavior(QAbstractItemView::SelectRows);
  resulttable->setSelectionMode(QAbstractItemView::SingleSelection);
  resulttable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  resulttable->verticalHeader()->hide();
  resulttable->verticalHeader()->setDefaultSectionSize(22);
  resulttable->horizontalHeader()->setStretchLastSection(true);
  // Widths cover the five columns before colOutput. The Output column takes the rest as the
  // stretched last section.
  const int widths[] = {120, 60, 80, 90, 110};
  for (int c = 0; c < colOutput; ++c) resulttable->setColumnWidth(c, widths[c]);
  // The Turn column stays hidden until BeginRun sees a run that turns pages upright.
  resulttable->setColumnHidden(colTurn, true);
  Place(resulttable, 28, 304, 480, 176);

  beforeview = new TPageView(this);
  beforeview->setObjectName(QStringLiteral("beforeview"));
  beforeview->setToolTip(QStringLiteral("The page as loaded (click: 100 %)"));
  Place(beforeview, 524, 6, 254, 438);
  afterview = new TPageView(this);
  afterview->setObjectName(QStringLiteral("afterview"));
  afterview->setToolTip(QStringLiteral("The page as it is written (click: 100 %)"));
  Place(afterview, 786, 6, 254, 438);
  previewlabel = new QLabel(this);
  previewlabel->setObjectName(QStringLiteral("previewlabel"));
  previewlabel->setWordWrap(true);
  Place(previewlabel, 524, 448, 516, 32);

  connect(measurebutton, &QPushButton::clicked, this, &TMorePanel::MeasureClicked);
  connect(copybutton, &QPushButton::clicked, this, &TMorePanel::CopyReport);
  connect(savebutton, &QPushButton::clicked, this, &TMorePanel::SaveReportAs);
  connect(resulttable, &QTableWidget::itemSelectionChanged, this, &TMorePanel::RowSelected);
  // Previews are worked out by the worker, and its Ready signal hands the result to ShowPreview.
  connect(FWorker, &TPreviewWorker::Ready, this, &TMorePanel::ShowPreview);
  // With the initial format "PNG", this first pass disables the JPEG quality option.
  UpdateEnabled();
}

TMorePanel::~TMorePanel() = default;

// The fixed angle option is found by its role, not by its place in the list.
bool TMorePanel::FixedAngleOn() const {
  for (size_t i = 0; i < PageOptions.size(); ++i)
    if (PageOptions[i].Role == TOptionRole::FixedAngle && OptionChecks[i]->isChecked()) return true;
  return false;
}

void TMorePanel::UpdateEnabled() {
  const bool fixed = FixedAngleOn();
  const bool jpeg = FFormat.compare(QStringLiteral("JPG"), Qt::CaseInsensitive) == 0;
  for (size_t i = 0; i < PageOptions.size(); ++i) {
    const TOptionRole role = PageOptions[i].Role;
    // Detection options go off while a fixed angle is ticked, and the JPEG-only option goes off
    // unless the format is JPG in any case. A disabled check box keeps its tick, and a spin is
    // enabled only when its check box applies and is ticked.
    const bool applies =
        !(role == TOptionRole::Detection && fixed) && !(role == TOptionRole::JpegOnly && !jpeg);
    OptionChecks[i]->setEnabled(applies);
    if (OptionSpins[i]) OptionSpins[i]->setEnabled(applies && OptionChecks[i]->isChecked());
  }
}

void TMorePanel::ApplyTo(app::TBatchJob& job) const {
  for (size_t i = 0; i < PageOptions.size(); ++i) {
    // Disabled options are skipped even when ticked, so a detection setting under a fixed angle
    // never reaches the job. Options without a number get 0.
    if (!OptionChecks[i]->isEnabled() || !OptionChecks[i]->isChecked()) continue;
    PageOptions[i].Apply(job, OptionSpins[i] ? OptionSpins[i]->value() : 0);
  }
}

// Every check box is set from the job, so options that are off in the job are unticked. A spin
// takes the job's value only when its option is on; otherwise it keeps its current number.
bool TMorePanel::SetFrom(const app::TBatchJob& job) {
  bool any = false;
  for (size_t i = 0; i < PageOptions.size(); ++i) {
    double value = 0;
    const bool on = PageOptions[i].Read(job, value);
    OptionChecks[i]->setChecked(on);
    if (on && OptionSpins[i]) OptionSpins[i]->setValue(value);
    any = any || on;
  }
  UpdateEnabled();
  return any;
}

void TMorePanel::SetOutputFormat(const QString& format) {
  FFormat = format;
  UpdateEnabled();
}

// The run's parameters are kept so that selecting a row previews it as the run did it, not with
// the current controls. FRows and the table empty together so their row indices stay equal.
void TMorePanel::BeginRun(const app::TBatchJob& job) {
  FRunParams = job.Params;
  FRows.clear();
  resulttable->setRowCount(0);
  resulttable->setColumnHidden(colTurn, !job.Params.Orient);
}

void TMorePanel::AddRows(const std::vector<TResultRow>& rows) {
  for (const TResultRow& row : rows) {
    // upper_bound puts the new row after any rows that compare equal. The same index is used in
    // FRows and in the table, so both stay sorted by RowBefore and aligned row for row.
    const auto at = std::upper_bound(FRows.begin(), FRows.end(), row, RowBefore);
    const int index = static_cast<int>(at - FRows.begin());
    FRows.insert(at, row);
    resulttable->insertRow(index);
    // Failed rows leave Angle and Confidence empty. The angle is shown with three decimals, e.g.
    // 2.5 as "2.500".
    const QString cells[ColumnCount] = {
        PageName(row),
        row.Failed ? QString() : QString::number(row.Report.Angle, 'f', 3),
        row.Failed ? QString() : Q(app::ReportConfidence(row.Report.Confidence)),
        TurnText(row),
        ActionText(row),
        Q(row.Output),
    };
    for (int c = 0; c < ColumnCount; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == colAngle || c == colConfidence || c == colTurn)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The File cell's tooltip gives the full path; every other cell's tooltip repeats its text.
      item->setToolTip(c == colFile ? Q(row.File.Path) : cells[c]);
      resulttable->setItem(index, c, item);
    }
  }
}

std::string TMorePanel::ReportText() const {
  std::string text;
  for (const TResultRow& row : FRows)
    if (!row.Failed) text += app::ReportLine(row.File, row.Report) + '\n';
  return text;
}

bool TMorePanel::SaveReport(const QString& fileName) const {
  QFile file(fileName);
  // Truncate replaces any older content. The result is false when the file cannot be opened, when
  // fewer bytes are written than the text holds, or when the flush fails.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const std::string text = ReportText();
  return file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size()) &&
         file.flush();
}

void TMorePanel::CopyReport() {
  QApplication::clipboard()->setText(Q(ReportText()));
}

void TMorePanel::SaveReportAs() {
  QFileDialog dialog(this, QStringLiteral("Save report"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(
      {QStringLiteral("Tab-separated report (*.tsv *.txt)"), QStringLiteral("Any file (*)")});
  // The "tsv" suffix is added when the chosen name has none.
  dialog.setDefaultSuffix(QStringLiteral("tsv"));
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  const QString chosen = dialog.selectedFiles().value(0);
  // An empty selection ends quietly; only a failed write shows a message, and that message names
  // the path.
  if (chosen.isEmpty()) return;
  if (!SaveReport(chosen))
    ShowMessageBox(this, QStringLiteral("Could not write the report:\n") + chosen);
}

void TMorePanel::RowSelected() {
  const QList<QTableWidgetItem*> selected = resulttable->selectedItems();
  if (selected.isEmpty()) return;
  // With single row selection, the first selected item's row is the selected row. The bounds check
  // guards against a table row with no entry in FRows.
  const int index = selected.first()->row();
  if (index < 0 || index >= static_cast<int>(FRows.size())) return;
  const TResultRow& row = FRows[static_cast<size_t>(index)];
  // The status bar speaks of the selected page, not of the run's last one.
  std::string status;
  // A failed row reports why it failed, a not-scanned row reports its action text, and any other
  // row reports its angle as an angle-found step.
  if (row.Failed)
    status = app::FailureText(row.Failure);
  else if (row.Report.NotScanned)
    status = ActionText(row).toStdString();
  else
    status = StepText({deskew::TDeskewStep::AngleFound, row.Report.Angle});
  emit RowStatus(status);
  // A failed row's page index is not used, so page 0 is previewed. The run's kept parameters
  // apply, not the current controls.
  Preview(row.File.Path, row.Failed ? 0 : row.Report.Page.Index, FRunParams);
}

void TMorePanel::Preview(const std::string& fileName, int32_t pageIndex,
                         const deskew::TDeskewParams& params) {
  // This text stays until ShowPreview replaces it with the result or with an error.
  previewlabel->setText(QStringLiteral("Working out ") + Q(fileName) + QStringLiteral("..."));
  // Remembered so ShowPreview calls a detect-only preview's rotation "to rotate" rather than
  // "rotated".
  FPreviewMeasured = params.DetectOnly;
  FWorker->Request(fileName, pageIndex, params, afterview->size());
}

bool TMorePanel::PreviewIdle() const {
  return FWorker->Idle();
}

void TMorePanel::ShowPreview(const TPreviewResult& result) {
  FPreviewMs = result.Milliseconds;
  // Both views take the result's images before the error check, so they are set even when the
  // preview failed.
  beforeview->SetImage(result.Before, result.BeforeFitted);
  afterview->SetImage(result.After, result.AfterFitted);
  if (!result.Error.isEmpty()) {
    previewlabel->setText(result.Error);
    return;
  }
  // A row is built only to reuse ActionText; it gets just the preview's action and whether the
  // preview was of a measuring run.
  TResultRow row;
  row.Report.Action = result.Action;
  // "Measure only" turns nothing: its pages are to rotate.
  row.Measured = FPreviewMeasured;
  previewlabel->setText(QStringLiteral("Before and after: angle %1\u00B0, confidence %2, %3")
                            .arg(QString::number(result.Angle, 'f', 3),
                                 Q(app::ReportConfidence(result.Confidence)), ActionText(row)));
}

}  // namespace gui
