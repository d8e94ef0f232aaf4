/*
 * Lays out a text block, a logo and an OK button in a column, then has the dealer data fill in the
 * tags of the text.
 */
#include "client/window/aboutdialog.h"

#include "client/shell/dealerdatainterface.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QAboutDialog::QAboutDialog(DealerDataInterface &dealer, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QAboutDialogClass"));
    resize(286, 325);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWindowTitle(tr("About..."));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setTextFormat(Qt::RichText);
    const QString paragraph
        = QStringLiteral("<p align=\"center\"><span style=\"font-size:12pt;\">%1</span></p>");
    // The tags pass through tr() before they are replaced, so a translation has to keep them for
    // the branding to appear.
    m_infoLabel->setText(QStringLiteral("<html><body style=\"font-size:14pt;\">")
        + paragraph.arg(tr("{longName}")) + paragraph.arg(tr("{about}"))
        + paragraph.arg(tr("{url}")) + QStringLiteral("</body></html>"));
    layout->addWidget(m_infoLabel);

    m_pixmapLabel = new QLabel(this);
    m_pixmapLabel->setObjectName(QStringLiteral("pixmapLabel"));
    m_pixmapLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_pixmapLabel->setAlignment(Qt::AlignCenter);
    m_pixmapLabel->setPixmap(dealer.logo());
    layout->addWidget(m_pixmapLabel);

    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okPushButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);

    // This call replaces the whole set of flags, so Qt::Dialog has to be named again. The hint
    // gives the dialog a thin border on Windows that cannot be dragged to another size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Runs on the complete markup, and its result is again read as rich text.
    m_infoLabel->setText(dealer.replaceTaggedStrings(m_infoLabel->text()));
}

QAboutDialog::~QAboutDialog() = default;
