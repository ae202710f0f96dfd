// The lower part of the main window, opened by its "More" toggle: the page
// options, the "Measure only" run, the result table with its report, and
// the before and after view of the selected page.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/BatchRun.h"
#include "gui/WindowRun.h"

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace gui {

class TPageView;
class TPreviewWorker;
struct TPreviewResult;

// The output formats of the format list: the four first ones are the
// window's own, the others write what the console writes.
inline constexpr const char* OutputFormats[] = {"PNG", "JPG", "BMP", "GIF", "TIF",
                                                "PGM", "PPM", "PAM", "PDF"};

// How an option's check box depends on the others.
enum class TOptionRole {
  Plain,
  Detection,   // a setting of the detection: off with a fixed angle
  FixedAngle,  // ticked, it turns the detection's settings off
  JpegOnly,    // only when JPG is the output format
};

// One page option of the lower part: a check box, and the number it takes
// when it has one. Off, an option leaves the job as it is.
struct TPageOption {
  const char* Name;     // object name of the check box ("<name>spin" for the number)
  const char* Caption;  // check box caption
  bool HasValue;
  double Low, High, Initial;  // the number's range and its value before any change
  int Decimals;
  // Sets the option in the job (value unused without a number).
  void (*Apply)(app::TBatchJob& job, double value);
  // Whether the job has the option on, and its value.
  bool (*Read)(const app::TBatchJob& job, double& value);
  TOptionRole Role = TOptionRole::Plain;
};

// The page options, in the order they are shown.
extern const std::vector<TPageOption> PageOptions;

class TMorePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int PanelHeight = 488;

  explicit TMorePanel(QWidget* parent);
  ~TMorePanel() override;

  // The options' controls, in the order of PageOptions (spin null without a number).
  QGroupBox* optionsbox;
  std::vector<QCheckBox*> OptionChecks;
  std::vector<QDoubleSpinBox*> OptionSpins;
  QPushButton* measurebutton;
  QTableWidget* resulttable;
  QPushButton* copybutton;
  QPushButton* savebutton;
  TPageView* beforeview;
  TPageView* afterview;
  QLabel* previewlabel;

  // The ticked options into the job.
  void ApplyTo(app::TBatchJob& job) const;
  // The controls from a job (a command line); true when any option is on.
  bool SetFrom(const app::TBatchJob& job);
  // The JPEG quality applies to JPG only.
  void SetOutputFormat(const QString& format);
  // True when the fixed angle is ticked: the detection's settings do not apply.
  bool FixedAngleOn() const;

  // A run starts: the table empties, the run's parameters are kept for the view.
  void BeginRun(const app::TBatchJob& job);
  void AddRows(const std::vector<TResultRow>& rows);
  // The report of the table's pages, as the console's -n writes it.
  std::string ReportText() const;
  bool SaveReport(const QString& fileName) const;

  // Shows page pageIndex of fileName before and after deskewing with params.
  void Preview(const std::string& fileName, int32_t pageIndex, const deskew::TDeskewParams& params);
  // True when no preview is being worked out.
  bool PreviewIdle() const;
  // The last preview shown (its images are those of the views).
  double PreviewMilliseconds() const { return FPreviewMs; }

 signals:
  void MeasureClicked();
  // The fixed angle was ticked or unticked.
  void DetectionChanged();
  // A row was selected: the status bar's text for its page (its angle, or
  // why it failed).
  void RowStatus(const std::string& text);

 private:
  void UpdateEnabled();
  void RowSelected();
  void CopyReport();
  void SaveReportAs();
  void ShowPreview(const TPreviewResult& result);

  std::vector<TResultRow> FRows;  // by table row
  deskew::TDeskewParams FRunParams;
  QString FFormat = QStringLiteral("PNG");
  TPreviewWorker* FWorker;
  double FPreviewMs = 0;
  bool FPreviewMeasured = false;  // the preview is of a measuring run's page
};

}  // namespace gui
