// The main window's controls: layout, captions, hints and tab order.
#include "gui/MainForm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "gui/AboutBox.h"
#include "gui/Controls.h"
#include "gui/MorePanel.h"
#include "gui/Scale.h"
#include "gui/Theme.h"
#include "gui/URLLabel.h"
#include "imaging/files/Registry.h"

namespace gui {

namespace {

// Names the widget and returns it with its own type, so creating and naming fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Labels size themselves to their caption, as the window's labels do.
QLabel* AutoLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* label = Named(new QLabel(caption, parent), name);
  label->move(left, top);
  // Sizing uses the label's font at this moment, so the window font must be set before any
  // AutoLabel call, as it is in BuildControls.
  label->adjustSize();
  return label;
}

}  // namespace

QString MoreCaption(bool open) {
  return open ? QStringLiteral("Less \u25B4") : QStringLiteral("More \u25BE");
}

QString OpenDialogFilter() {
  QStringList all, entries;
  for (const auto& format : imaging::FileFormatList()) {
    // A format is skipped when it cannot load or has no masks.
    if (!format->CanLoad() || format->Masks().empty()) continue;
    QStringList shown, masks;
    // For a format named Tiff with masks *.TIF and *.tiff, the entry is "Tiff (*.tif, *.tiff)"
    // followed by "*.tif;*.TIF;*.tiff;*.TIFF".
    for (const std::string& mask : format->Masks()) {
      const QString lower = QString::fromStdString(mask).toLower();
      shown << lower;
      masks << lower << lower.toUpper();
    }
    all << masks;
    entries << QString::fromStdString(format->Name()) + QStringLiteral(" (") +
                   shown.join(QStringLiteral(", ")) + QLatin1Char(')')
            << masks.join(QLatin1Char(';'));
  }
  // A mask claimed by two formats appears once under All images, but stays in each format's own
  // entry.
  all.removeDuplicates();
  return (QStringList{QStringLiteral("All images"), all.join(QLatin1Char(';'))} + entries +
          QStringList{QStringLiteral("Any file (*.*)"), QStringLiteral("*.*")})
      .join(QLatin1Char('|'));
}

// For example, "Tiff (*.tif, *.tiff)|*.tif;*.TIF" becomes "Tiff (*.tif *.TIF)". With an odd number
// of parts, a final caption that has no masks is dropped.
QStringList NameFiltersFromList(const QString& filter) {
  // "Caption (*.a, *.b)|*.A;*.B" pairs become "Caption (*.A *.B)".
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString caption = parts[i];
    // Only the last " (" is cut, so a caption with an earlier parenthesis keeps it; a caption
    // without one is kept whole.
    const int paren = caption.lastIndexOf(QLatin1String(" ("));
    if (paren >= 0) caption.truncate(paren);
    // Skipping empty parts means a doubled or trailing ';' leaves no extra spaces in the joined
    // masks.
    QStringList masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    filters << caption + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

// The order matters: the tab chain needs morepanel's controls, and FormCreate works on the
// finished controls.
TForm2::TForm2(const std::vector<std::string>& args, QWidget* parent) : QWidget(parent) {
  BuildControls();
  SetTabOrder();
  FormCreate(args);
}

TForm2::~TForm2() {
  // This runs before the QWidget base destructor deletes the children, so every control still
  // exists here.
  FormDestroy();
}

void TForm2::BuildControls() {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("Varnel's Deskew"));
  setWindowIcon(AppIcon());
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  const int statusHeight = StatusBarHeight;
  // The window cannot be resized. The status bar and the lower part are placed from height(), so
  // this must precede them.
  setFixedSize(FormWidth, FormHeight);

  Label1 = AutoLabel(this, "Label1",
                     QStringLiteral("Image file name or search pattern (e.g., *.jpg):"), 28, 26);
  inputed = Named(new QLineEdit(this), "inputed");
  Place(inputed, 28, 46, 825, 28);
  browsebutton = Named(new QPushButton(QStringLiteral("Browse"), this), "browsebutton");
  browsebutton->setToolTip(QStringLiteral("Browse for image file"));
  Place(browsebutton, 856, 45, 63, 29);
  deskewbutton = Named(new QPushButton(QString::fromLatin1(CaptionDeskew), this), "deskewbutton");
  deskewbutton->setDefault(true);
  Place(deskewbutton, 941, 29, 99, 57);

  Label2 = AutoLabel(
      this, "Label2",
      QStringLiteral("Output folder (if left blank, output will go into a folder called \"out\")"),
      28, 91);
  outputed = Named(new QLineEdit(this), "outputed");
  Place(outputed, 28, 111, 531, 28);
  browseoutbutton = Named(new QPushButton(QStringLiteral("Browse"), this), "browseoutbutton");
  browseoutbutton->setToolTip(QStringLiteral("Browse for output folder"));
  Place(browseoutbutton, 561, 110, 63, 29);

  Label6 = AutoLabel(this, "Label6", QStringLiteral("Output format:"), 28, 160);
  outputformatcb = Named(new QComboBox(this), "outputformatcb");
  for (const char* format : OutputFormats) outputformatcb->addItem(QString::fromLatin1(format));
  outputformatcb->setEditable(false);
  outputformatcb->setCurrentIndex(0);
  Place(outputformatcb, 141, 156, 168, 28);

  pb = Named(new QProgressBar(this), "pb");
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setTextVisible(false);
  Place(pb, 28, 205, 611, 23);
  // The progress bar stays hidden until the run calls SetProgressVisible.
  pb->hide();

  GroupBox1 = Named(new QGroupBox(QStringLiteral(" Settings "), this), "GroupBox1");
  Place(GroupBox1, 645, 93, 395, 135);
  Label3 = AutoLabel(GroupBox1, "Label3", QStringLiteral("Maximal skew angle:"), 19, 28);
  skewanglespin = Named(new QSpinBox(GroupBox1), "skewanglespin");
  skewanglespin->setRange(1, 89);
  Place(skewanglespin, 214, 26, 47, 31);
  Label4 = AutoLabel(GroupBox1, "Label4", QStringLiteral("Threshold value:"), 19, 65);
  autothresholdcb = Named(new QCheckBox(QStringLiteral("Auto"), GroupBox1), "autothresholdcb");
  Place(autothresholdcb, 139, 64, 114, 20);
  // Placed at 139 with design width 114, the check box would reach 253, past the spin box's left
  // edge at 214; using the size-hint width keeps it to its caption.
  autothresholdcb->resize(autothresholdcb->sizeHint().width(), autothresholdcb->height());
  thresholdspin = Named(new QSpinBox(GroupBox1), "thresholdspin");
  thresholdspin->setRange(0, 255);
  Place(thresholdspin, 214, 60, 66, 31);
  Label5 = AutoLabel(GroupBox1, "Label5", QStringLiteral("Background colour (Hex):"), 19, 103);
  coledit = Named(new QLineEdit(GroupBox1), "coledit");
  coledit->setMaxLength(8);
  Place(coledit, 196, 98, 98, 28);
  colorpanel = Named(new TColorPanel(GroupBox1), "colorpanel");
  colorpanel->setToolTip(QStringLiteral("Click to change background color of rotated image"));
  Place(colorpanel, 301, 95, 54, 31);

  addlabel = Named(new TURLLabel(this), "addlabel");
  QFont advert =
      DesignFont({QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif")}, 13);
  advert.setUnderline(true);
  addlabel->setFont(advert);
  addlabel->SetFontColor(clNavy);
  addlabel->SetColorChange(true);
  addlabel->SetHighlightFontColor(clRed);
  addlabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  addlabel->setText(QStringLiteral("Varnel's Deskew on the web"));
  addlabel->SetURL(MakerWebPage());
  Place(addlabel, 396, 241, 308, 20);

  aboutbutton = Named(new QPushButton(QStringLiteral("?"), this), "aboutbutton");
  Place(aboutbutton, 1013, 235, 27, 29);

  StatusBar1 = Named(new TStatusBar(this, 750, 400), "StatusBar1");
  StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);

  moretoggle = Named(new QPushButton(MoreCaption(false), this), "moretoggle");
  moretoggle->setToolTip(QStringLiteral("Page options, results and a before and after view"));
  Place(moretoggle, 936, 235, 70, 29);
  morepanel = new TMorePanel(this);
  // The lower part starts at the status bar's top edge and begins hidden.
  morepanel->setGeometry(0, height() - statusHeight, width(), TMorePanel::PanelHeight);
  morepanel->hide();

  OpenDialog = Named(new QFileDialog(this), "OpenDialog");
  ColorDialog1 = Named(new QColorDialog(QColor(Qt::black), this), "ColorDialog1");
  DropFileTarget1 = Named(new TDropFileTarget(this), "DropFileTarget1");

  // Buttons answer Enter themselves; Enter anywhere else clicks Deskew.
  for (QPushButton* b : {browsebutton, deskewbutton, browseoutbutton, aboutbutton, moretoggle,
                         morepanel->measurebutton, morepanel->copybutton, morepanel->savebutton}) {
    // The lower part's buttons are in this loop, so morepanel must be built before it.
    b->setAutoDefault(true);
  }
  // Only the edits and buttons take the focus from the keyboard.
  pb->setFocusPolicy(Qt::NoFocus);
  colorpanel->setFocusPolicy(Qt::NoFocus);
  addlabel->setFocusPolicy(Qt::NoFocus);

  // The lambda drops the TClickResult that the handler returns.
  connect(deskewbutton, &QPushButton::clicked, this, [this] { deskewbuttonClick(); });
  connect(browsebutton, &QPushButton::clicked, this, &TForm2::browsebuttonClick);
  connect(browseoutbutton, &QPushButton::clicked, this, &TForm2::browseoutbuttonClick);
  connect(aboutbutton, &QPushButton::clicked, this, &TForm2::aboutbuttonClick);
  connect(autothresholdcb, &QCheckBox::clicked, this, &TForm2::autothresholdcbClick);
  connect(colorpanel, &TColorPanel::Click, this, &TForm2::colorbuttonClick);
  connect(StatusBar1, &TStatusBar::Click, this, &TForm2::StatusBar1Click);
  connect(DropFileTarget1, &TDropFileTarget::Drop, this, &TForm2::DropFileTarget1Drop);
  connect(addlabel, &TURLLabel::OnClick, this, &TForm2::addlabelClick);
  connect(moretoggle, &QPushButton::clicked, this, &TForm2::moretoggleClick);
  connect(morepanel, &TMorePanel::MeasureClicked, this, [this] { measurebuttonClick(); });
  connect(morepanel, &TMorePanel::DetectionChanged, this, &TForm2::DetectionChanged);
  connect(morepanel, &TMorePanel::RowStatus, this, &TForm2::ShowStatusMessage);
  // The combo box was set to index 0 before this connection, so that first value is not passed to
  // morepanel here.
  connect(outputformatcb, &QComboBox::currentTextChanged, morepanel, &TMorePanel::SetOutputFormat);
  // The input's first file is previewed once the typing pauses.
  auto* previewTimer = new QTimer(this);
  previewTimer->setSingleShot(true);
  previewTimer->setInterval(400);
  connect(previewTimer, &QTimer::timeout, this, &TForm2::PreviewInput);
  // Each edit restarts the single-shot timer. Five keystrokes 100 ms apart give one preview, 400
  // ms after the fifth.
  connect(inputed, &QLineEdit::textChanged, previewTimer, qOverload<>(&QTimer::start));
  // Events of the colour edit also reach TForm2::eventFilter.
  coledit->installEventFilter(this);
}

void TForm2::SetTabOrder() {
  // inputed 0, browsebutton 1, outputed 2, browseoutbutton 3, deskewbutton 4,
  // GroupBox1 5 (its children in their own order), aboutbutton 8, outputformatcb 9.
  // The toggle and the lower part follow.
  QWidgetList chain{inputed,      browsebutton,  outputed,        browseoutbutton,
                    deskewbutton, skewanglespin, autothresholdcb, thresholdspin,
                    coledit,      aboutbutton,   outputformatcb,  moretoggle};
  // OptionSpins is indexed by the same i, so it must be at least as long as OptionChecks. A null
  // spin is left out of the chain.
  for (size_t i = 0; i < morepanel->OptionChecks.size(); ++i) {
    chain << morepanel->OptionChecks[i];
    if (morepanel->OptionSpins[i]) chain << morepanel->OptionSpins[i];
  }
  chain << morepanel->measurebutton << morepanel->copybutton << morepanel->savebutton
        << morepanel->resulttable;
  // A chain of n widgets needs n − 1 calls, each linking a widget to the next.
  for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
}

}  // namespace gui
