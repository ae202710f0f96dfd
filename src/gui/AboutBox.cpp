// The About box: fixed layout, link labels and the Help button.
#include "gui/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/Desktop.h"
#include "gui/HelpFile.h"
#include "gui/Scale.h"
#include "gui/URLLabel.h"

#ifndef VARN_WEB_PAGE
#define VARN_WEB_PAGE "https://example.org/varndeskew/"
#endif
#ifndef VARN_EMAIL
#define VARN_EMAIL "varndeskew@example.org"
#endif
#ifndef VARN_COPYRIGHT
#define VARN_COPYRIGHT "Copyright \u00A9 2026 the Varnel's Deskew developers"
#endif

namespace gui {

// The build-time text is returned as a new QString on each call, so the caption and the link
// target below come from the same text.
QString MakerWebPage() {
  return QStringLiteral(VARN_WEB_PAGE);
}
QString MakerEmail() {
  return QStringLiteral(VARN_EMAIL);
}
QString MakerCopyright() {
  return QString::fromUtf8(VARN_COPYRIGHT);
}

namespace {

// Builds a label owned by parent, so Qt deletes it with the dialog. Alignment is centred across
// and top-aligned, so the caption sits at the top of a box taller than its text.
QLabel* CenteredLabel(QWidget* parent, const QString& name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// Both links share this setup: a Tahoma 16 design font, a fixed font colour, and colour change
// switched on with clRed as the highlight. The caller supplies the text and the target.
TURLLabel* LinkLabel(QWidget* parent, const QString& name) {
  auto* label = new TURLLabel(parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(DesignFont({QStringLiteral("Tahoma")}, 16));
  label->SetFontColor(0x00BE7938);
  label->SetColorChange(true);
  label->SetHighlightFontColor(clRed);
  return label;
}

}  // namespace

// Every child hangs off this dialog or Panel1. Their positions are design coordinates given to
// Place, all inside the fixed size set below.
TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("TAboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFont(DesignFont({QStringLiteral("MS Sans Serif")}, 14));
  setFixedSize(372, 355);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Place(Panel1, 10, 10, 351, 271);

  ProductName =
      CenteredLabel(Panel1, QStringLiteral("ProductName"), QStringLiteral("Product Name"));
  ProductName->setFont(DesignFont({QStringLiteral("Arial")}, 23));
  Place(ProductName, 30, 20, 301, 30);
  Version = CenteredLabel(Panel1, QStringLiteral("Version"), QStringLiteral("Version"));
  Place(Version, 10, 50, 331, 16);
  Copyright = CenteredLabel(Panel1, QStringLiteral("Copyright"), QStringLiteral("Copyright"));
  Place(Copyright, 10, 74, 331, 16);

  pagelabel = LinkLabel(Panel1, QStringLiteral("pagelabel"));
  // The caption and the target come from the same function, so the address shown is the address
  // opened.
  pagelabel->setText(MakerWebPage());
  pagelabel->SetURL(MakerWebPage());
  Place(pagelabel, 10, 125, 331, 20);  // wider than drawn: longer addresses fit

  emaillabel = LinkLabel(Panel1, QStringLiteral("emaillabel"));
  emaillabel->setText(MakerEmail());
  // The e-mail link shows the same address it is given, and carries a fixed subject line.
  emaillabel->SetEmailAddress(MakerEmail());
  emaillabel->SetEmailSubject(QStringLiteral("Varnel's Deskew"));
  Place(emaillabel, 30, 161, 291, 20);

  Label1 = CenteredLabel(Panel1, QStringLiteral("Label1"),
                         QStringLiteral("varndeskew imaging by the Varnel's Deskew team"));
  Label1->setFont(DesignFont({QStringLiteral("Tahoma")}, 14));
  Place(Label1, 10, 230, 331, 16);

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  Place(OKButton, 258, 305, 93, 31);
  // Only OK closes the dialog. Help leaves it open, whether or not the page is found.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  Button1 = new QPushButton(QStringLiteral("&Help"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Place(Button1, 20, 305, 94, 31);
  connect(Button1, &QPushButton::clicked, this, &TAboutBox::Button1Click);

  // Tab goes from OK to Help. OK is also the default button, so Enter accepts.
  setTabOrder(OKButton, Button1);
  // The folder list is built once, here, using the working folder at construction time. The field
  // is public and may be replaced before Help is clicked.
  HelpFolders = DefaultHelpFolders();
}

// The first folder in HelpFolders that holds the page wins. An empty list or no match shows the
// file name with "not found." Otherwise the absolute native path goes to OpenExternal. Both calls
// go through the desktop hooks, so tests can intercept them.
void TAboutBox::Button1Click() {
  const QString page = FindHelpFile(HelpFolders);
  if (page.isEmpty()) {
    ShowMessageBox(this, QString::fromUtf8(HelpFileName) + QStringLiteral(" not found."));
    return;
  }
  OpenExternal(page);
}

}  // namespace gui
