/*
 * Edits a private copy of one person record. The constructor builds the form and fills it from
 * m_person, and accept() writes the fields back into m_person before it closes the dialog, so a
 * cancelled dialog leaves the copy as it was given. The picture has two forms: m_picture is the
 * decoded pixmap on show, m_person.image the bytes to be stored. m_pictureChosen links them, since
 * only after a choice does accept() encode the pixmap into new bytes.
 */
#include "client/plugins/persons/personeditdialog.h"

#include "client/shell/prompt.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a section heading, which the grid stretches over its three columns.
QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setMargin(10);
    return label;
}

// The indent sets a field's name in from the heading above it.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setIndent(15);
    return label;
}

} // namespace

QPersonEditDialog::QPersonEditDialog(const QPersonInfo &person, QWidget *parent)
    : QDialog(parent)
    , m_person(person)
{
    setWindowTitle(tr("Edit person data"));
    resize(779, 542);
    auto *outer = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    outer->addLayout(row);

    auto *pictureWidget = new QWidget(this);
    pictureWidget->setObjectName(QStringLiteral("pictureWidget"));
    auto *pictureLayout = new QVBoxLayout(pictureWidget);
    pictureLayout->setContentsMargins(1, 1, 1, 1);
    m_imageLabel = new QLabel(pictureWidget);
    m_imageLabel->setObjectName(QStringLiteral("imageLabel"));
    // showPicture() scales to the label's size and already runs in the constructor, before any
    // layout; the fixed size makes that 320 by 400 from the start and keeps a picture from
    // resizing the form.
    m_imageLabel->setFixedSize(320, 400);
    m_imageLabel->setFrameShape(QFrame::StyledPanel);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    pictureLayout->addWidget(m_imageLabel);
    auto *buttonRow = new QHBoxLayout;
    m_imageButton = new QToolButton(pictureWidget);
    m_imageButton->setObjectName(QStringLiteral("imageButton"));
    m_imageButton->setText(tr("Choose picture ..."));
    m_imageButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    m_imageButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttonRow->addWidget(m_imageButton);
    buttonRow->addStretch();
    pictureLayout->addLayout(buttonRow);
    pictureLayout->addStretch();
    row->addWidget(pictureWidget);

    auto *dataWidget = new QWidget(this);
    dataWidget->setObjectName(QStringLiteral("dataWidget"));
    auto *dataLayout = new QVBoxLayout(dataWidget);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(dataWidget);
    frame->setFrameShape(QFrame::NoFrame);
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    dataLayout->addWidget(frame);
    // The stretch of 1 gives extra window width to the fields, not to the picture.
    row->addWidget(dataWidget, 1);

    m_firstName = new QLineEdit(frame);
    m_firstName->setObjectName(QStringLiteral("firstNameLineEdit"));
    m_lastName = new QLineEdit(frame);
    m_lastName->setObjectName(QStringLiteral("lastNameLineEdit"));
    m_description = new QPlainTextEdit(frame);
    m_description->setObjectName(QStringLiteral("descriptionTextEdit"));
    m_description->setMaximumHeight(100);
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cardId = new QLineEdit(frame);
    m_cardId->setObjectName(QStringLiteral("idLineEdit"));
    m_plate = new QLineEdit(frame);
    m_plate->setObjectName(QStringLiteral("lprPlateLineEdit"));
    m_status = new QComboBox(frame);
    m_status->setObjectName(QStringLiteral("lprStatusComboBox"));
    // The position of an entry is the stored status: 0 ignored, 1 authorized, 2 not authorized.
    // accept() saves the index as it is, so a new order here would change the meaning of stored
    // records.
    m_status->addItems({tr("Ignored : no action "), tr("Authorized : open gate "),
        tr("Not authorized : raise alarm ")});

    // Names take grid columns 0 and 1, input fields column 2; the spacers at rows 4 and 7 part the
    // three sections.
    grid->addWidget(title(tr("User data"), frame), 0, 0, 1, 3);
    grid->addWidget(fieldLabel(tr("First Name:"), frame), 1, 0, 1, 2);
    grid->addWidget(m_firstName, 1, 2);
    grid->addWidget(fieldLabel(tr("Last Name:"), frame), 2, 0, 1, 2);
    grid->addWidget(m_lastName, 2, 2);
    grid->addWidget(fieldLabel(tr("Description:"), frame), 3, 0, 1, 2);
    grid->addWidget(m_description, 3, 2);
    grid->addItem(new QSpacerItem(15, 15, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    grid->addWidget(title(tr("Access Control"), frame), 5, 0, 1, 3);
    grid->addWidget(fieldLabel(tr("Card ID:"), frame), 6, 0, 1, 2);
    grid->addWidget(m_cardId, 6, 2);
    grid->addItem(new QSpacerItem(15, 15, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0);
    grid->addWidget(title(tr("Licence plate recognition"), frame), 8, 0, 1, 3);
    grid->addWidget(fieldLabel(tr("Licence plate number :"), frame), 9, 0, 1, 2);
    grid->addWidget(m_plate, 9, 2);
    grid->addWidget(fieldLabel(tr("Car status :"), frame), 10, 0, 1, 2);
    grid->addWidget(m_status, 10, 2);
    // The last row takes the spare height, which keeps the fields together at the top.
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 11, 2);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(m_buttons);

    // The tab key goes from the picture button down the fields in the order they are shown.
    setTabOrder(m_imageButton, m_firstName);
    setTabOrder(m_firstName, m_lastName);
    setTabOrder(m_lastName, m_description);
    setTabOrder(m_description, m_cardId);
    setTabOrder(m_cardId, m_plate);
    setTabOrder(m_plate, m_status);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QPersonEditDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QPersonEditDialog::reject);
    connect(m_imageButton, &QToolButton::clicked, this, &QPersonEditDialog::imgButtonClicked);

    // The card id is only shown: accept() does not read this field back.
    m_cardId->setText(m_person.cardId);
    m_cardId->setReadOnly(true);
    m_firstName->setText(m_person.firstName);
    m_lastName->setText(m_person.lastName);
    m_description->setPlainText(m_person.description);
    m_plate->setText(m_person.lprPlate);
    // A status outside the list selects nothing. With three entries, 1 selects the second, while 7
    // gives index -1, on which accept() leaves the 7 in the record.
    m_status->setCurrentIndex(m_person.lprStatus >= 0 && m_person.lprStatus < m_status->count()
            ? m_person.lprStatus
            : -1);

    // Bytes that do not decode as PNG leave m_picture null and the label empty, but m_person.image
    // still holds them.
    if (!m_person.image.isEmpty() && m_picture.loadFromData(m_person.image, "PNG"))
        showPicture();
}

QPersonEditDialog::~QPersonEditDialog() = default;

void QPersonEditDialog::showPicture()
{
    // Only the shown copy is scaled, up as well as down: 640 by 480 becomes 320 by 240, and 100 by
    // 100 becomes 320 by 320. m_picture keeps its full size for accept().
    m_imageLabel->setPixmap(
        m_picture.scaled(m_imageLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void QPersonEditDialog::imgButtonClicked()
{
    // An empty name means the operator cancelled; the picture and the chosen flag then stay as
    // they were.
    const QString file = QPrompt::getOpenFileName(
        this, tr("Open Image"), QDir::homePath(), tr("Image Files (*.png *.jpg *.bmp)"));
    if (file.isEmpty())
        return;
    // A file that is no picture leaves a null picture, which stores none.
    m_picture = QPixmap(file);
    // Set for an unreadable file too, so that accept() replaces the stored picture with none,
    // matching the cleared label.
    m_pictureChosen = true;
    if (m_picture.isNull())
        m_imageLabel->clear();
    else
        showPicture();
}

void QPersonEditDialog::accept()
{
    m_person.firstName = m_firstName->text();
    m_person.lastName = m_lastName->text();
    m_person.lprPlate = m_plate->text();
    m_person.description = m_description->toPlainText();
    // A stored status the list does not hold stays until one is chosen.
    if (m_status->currentIndex() >= 0)
        m_person.lprStatus = m_status->currentIndex();
    // The stored bytes stay unless another picture was chosen: bytes the
    // dialog could not decode would otherwise be lost.
    if (m_pictureChosen) {
        // Stays empty when the chosen file was no picture, and an empty array is what then gets
        // stored. Otherwise a 4000 by 3000 photo is encoded at 200 by 150, and one of 150 by 100
        // at its own size.
        QByteArray png;
        if (!m_picture.isNull()) {
            // The server keeps a person's picture at most 200 by 200 pixels:
            // a larger one only makes the command larger (an ordinary photo
            // of a few megabytes would not fit one frame and fail to save).
            const QPixmap sent
                = m_picture.width() > kSentPictureSide || m_picture.height() > kSentPictureSide
                ? m_picture.scaled(kSentPictureSide, kSentPictureSide, Qt::KeepAspectRatio,
                    Qt::SmoothTransformation)
                : m_picture;
            QBuffer buffer(&png);
            // A failed encoding may leave part of a file in the array; clearing it stores no
            // picture rather than a broken one.
            if (!buffer.open(QIODevice::WriteOnly) || !sent.save(&buffer, "PNG"))
                png.clear();
        }
        m_person.image = png;
    }
    // Comes last because it ends the dialog with Accepted, after which the caller reads person().
    QDialog::accept();
}
