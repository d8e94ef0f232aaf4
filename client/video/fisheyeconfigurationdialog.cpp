/*
 * Lets the user place an ellipse over a still picture with four sliders and sends the result as a
 * command. The constructor takes a reference to the channel, builds the widgets, picks a stream
 * and loads that stream's values and picture, in that order, because each step uses what the one
 * before it set. From then on the slider positions are the working state: a change redraws the
 * ellipse on a fresh copy of the preview, and accept() reads the positions into the request.
 * Without a channel the form still opens, but accepting it ends as a rejection.
 */
#include "client/video/fisheyeconfigurationdialog.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/window/frameimage.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Limit in pixels for each side of the preview; smaller pictures keep their size.
constexpr int kPreviewLimit = 640;

QSlider *makeSlider(QWidget *parent, const char *name, int value)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    // Positions are thousandths, and the range ends at 999, so a full 1000 is clamped to 999 by
    // the slider.
    slider->setRange(0, 999);
    slider->setPageStep(2);
    slider->setValue(value);
    return slider;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QFisheyeConfigurationDialog::QFisheyeConfigurationDialog(
    const QConsoleServices &services, IfVideoChannel *channel, QWidget *parent)
    : QDialog(parent)
    , m_channel(channel)
    , m_services(services)
{
    // Balanced by the release() in the destructor; both are skipped for a null channel.
    if (m_channel)
        m_channel->addRef();
    buildForm();
    chooseStream();
    // Streams count from 0 internally and from 1 in the label.
    m_streamLabel->setText(tr("Stream %1").arg(m_stream + 1));
    loadSliders();
    loadPreview();
}

QFisheyeConfigurationDialog::~QFisheyeConfigurationDialog()
{
    if (m_channel)
        m_channel->release();
}

void QFisheyeConfigurationDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QFisheyeConfigurationDialog"));
    resize(630, 443);
    setMaximumSize(1000, 1000);
    setWindowTitle(tr("Fisheye configuration"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_imageLabel = new QLabel(this);
    m_imageLabel->setObjectName(QStringLiteral("imageLabel"));
    // It shows a picture; should it ever show text, never as rich text.
    m_imageLabel->setTextFormat(Qt::PlainText);
    m_imageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_imageLabel->setScaledContents(true);
    layout->addWidget(m_imageLabel);

    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("formWidget"));
    auto *grid = new QGridLayout(form);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_streamLabel = makeLabel(form, "streamLabel", QString());
    grid->addWidget(m_streamLabel, 0, 0, 1, 4);
    grid->addWidget(makeLabel(form, "xCenterLabel", tr("Center x:")), 1, 0);
    m_xCenter = makeSlider(form, "xCenterSlider", 500);
    grid->addWidget(m_xCenter, 1, 1);
    grid->addWidget(makeLabel(form, "marginXLabel", tr("Margin x:")), 1, 2);
    m_xMargin = makeSlider(form, "xMarginSlider", 0);
    grid->addWidget(m_xMargin, 1, 3);
    grid->addWidget(makeLabel(form, "yCenterLabel", tr("Center y:")), 2, 0);
    m_yCenter = makeSlider(form, "yCenterSlider", 500);
    grid->addWidget(m_yCenter, 2, 1);
    grid->addWidget(makeLabel(form, "marginYLabel", tr("Margin y:")), 2, 2);
    m_yMargin = makeSlider(form, "yMarginSlider", 0);
    grid->addWidget(m_yMargin, 2, 3);
    m_resetButton = new QPushButton(tr("Default values"), form);
    m_resetButton->setObjectName(QStringLiteral("resetSlidersButton"));
    grid->addWidget(m_resetButton, 3, 0, 1, 4);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    layout->addWidget(form);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    layout->addWidget(m_buttonBox);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QFisheyeConfigurationDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the sliders got their initial values, so building the form triggers no
    // redraw.
    for (QSlider *slider : {m_xCenter, m_yCenter, m_xMargin, m_yMargin})
        connect(slider, &QSlider::valueChanged, this, &QFisheyeConfigurationDialog::setPixmap);
    connect(m_resetButton, &QPushButton::clicked, this, &QFisheyeConfigurationDialog::resetSliders);
}

// Picks the first stream that already has consumers. If none has, or there is no channel, stream 0
// stays selected.
void QFisheyeConfigurationDialog::chooseStream()
{
    m_stream = 0;
    if (!m_channel)
        return;
    const int count = m_channel->streamCount();
    for (int i = 0; i < count; ++i) {
        IfVideoStream *stream = m_channel->stream(i);
        if (stream && stream->hasConsumers()) {
            m_stream = i;
            return;
        }
    }
}

void QFisheyeConfigurationDialog::loadSliders()
{
    if (!m_channel)
        return;
    // The order of values must match the order of sliders below, as the loop pairs them by index.
    const QPointF centre = m_channel->fisheyeCenter(m_stream);
    const double values[] = {centre.x(), centre.y(), m_channel->fisheyeMarginX(m_stream),
        m_channel->fisheyeMarginY(m_stream)};
    QSlider *sliders[] = {m_xCenter, m_yCenter, m_xMargin, m_yMargin};
    for (int i = 0; i < 4; ++i) {
        // Signals are blocked so that four changes do not cause four redraws with half-loaded
        // values. The former blocking state is put back, not simply cleared.
        const bool blocked = sliders[i]->blockSignals(true);
        // Fractions become thousandths: 0.25 gives 250, and 1.0 gives 1000, which the slider
        // limits to 999.
        sliders[i]->setValue(qRound(values[i] * 1000));
        sliders[i]->blockSignals(blocked);
    }
}

void QFisheyeConfigurationDialog::loadPreview()
{
    m_preview = QImage();
    IfVideoStream *stream = m_channel ? m_channel->stream(m_stream) : nullptr;
    QIfHolder<IfFrame> frame;
    // Only a frame whose format is Picture is used. A missing stream, frame or metadata leaves the
    // preview null, and the label is cleared below.
    if (stream && stream->picture(frame.slot()) && frame && frame->meta()
        && frame->meta()->format() == QMediaFormat::Picture) {
        const QImage image = imageFromFrame(frame.get());
        if (!image.isNull()) {
            // Each side is limited on its own, and the aspect ratio is kept inside that box: 1280
            // x 480 gives a box of 640 x 480 and a preview of 640 x 320.
            const QSize box(
                qMin(image.width(), kPreviewLimit), qMin(image.height(), kPreviewLimit));
            m_preview = image.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation);
            m_imageLabel->setMaximumSize(box);
        }
    }
    if (m_preview.isNull())
        m_imageLabel->clear();
    else
        setPixmap();
}

// Each radius is the distance from the centre to the nearer edge, so the ellipse never leaves the
// picture while the centre is within 0 to 1000. For 640 x 480 with the centre at 250, 500 the
// centre lies at 160, 240 and the radii are 160 and 240.
QSizeF QFisheyeConfigurationDialog::radii(const QSize &picture, int centerX, int centerY)
{
    const double a = centerX / 1000.0 * picture.width();
    const double b = centerY / 1000.0 * picture.height();
    return QSizeF(std::min(a, picture.width() - a), std::min(b, picture.height() - b));
}

void QFisheyeConfigurationDialog::setPixmap()
{
    if (m_preview.isNull())
        return;
    // Counts only real redraws; calls without a preview have returned already.
    ++m_redraws;
    // Drawing on a copy keeps m_preview clean, otherwise the markings of earlier slider positions
    // would pile up.
    QImage image = m_preview.copy();
    const double w = image.width();
    const double h = image.height();
    const double a = m_xCenter->value() / 1000.0 * w;
    const double b = m_yCenter->value() / 1000.0 * h;
    const QSizeF r = radii(image.size(), m_xCenter->value(), m_yCenter->value());
    {
        // The inner block ends the painter before the image is assigned to m_drawn and converted
        // to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::red, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // The rectangle shows the bounds before the margins. One pixel less in width and height
        // keeps the right and bottom lines inside: at 640 x 480 with a centred ellipse it runs
        // from 0, 0 with size 639 x 479.
        painter.drawRect(int(a - r.width()), int(b - r.height()), int(2 * r.width() - 1),
            int(2 * r.height() - 1));
        // A margin shortens its radius by that many thousandths: a radius of 320 with a margin of
        // 250 is drawn as 240.
        painter.drawEllipse(QPointF(a, b), r.width() * (1 - m_xMargin->value() / 1000.0),
            r.height() * (1 - m_yMargin->value() / 1000.0));
        // Two crossing strokes mark the centre, 4 pixels to each side.
        painter.drawLine(QPointF(a - 4, b - 4), QPointF(a + 4, b + 4));
        painter.drawLine(QPointF(a - 4, b + 4), QPointF(a + 4, b - 4));
    }
    m_drawn = image;
    m_imageLabel->setPixmap(QPixmap::fromImage(image));
}

void QFisheyeConfigurationDialog::resetSliders()
{
    QSlider *sliders[] = {m_xCenter, m_yCenter, m_xMargin, m_yMargin};
    const int values[] = {500, 500, 0, 0};
    // As in loadSliders(), the values are set silently; the single setPixmap() afterwards shows
    // them together.
    for (int i = 0; i < 4; ++i) {
        const bool blocked = sliders[i]->blockSignals(true);
        sliders[i]->setValue(values[i]);
        sliders[i]->blockSignals(blocked);
    }
    setPixmap();
}

void QFisheyeConfigurationDialog::accept()
{
    IfApp *app = &m_services.app();
    QIfHolder<IfMsgBase> created;
    // Without an I/O manager or a channel, or when the command cannot be created, the dialog
    // closes as rejected and nothing is sent.
    if (!app->ioManager() || !m_channel
        || !app->ioManager()->createById(IfPelkSetFisheyeConfigurationCmd::kId, created.slot())
        || !created) {
        reject();
        return;
    }
    QIfHolder<IfCmd> command = created.query<IfCmd>();
    auto *request = command ? qCmdRequest<QPelkSetFisheyeConfigurationCmd>(command.get()) : nullptr;
    if (!request) {
        reject();
        return;
    }
    // The raw slider positions are sent as thousandths. All fields must be filled before the
    // command is handed to the channel below.
    request->stream = m_stream;
    request->centerX = m_xCenter->value();
    request->centerY = m_yCenter->value();
    request->marginX = m_xMargin->value();
    request->marginY = m_yMargin->value();
    m_channel->request(command.get());
    const bool ok = QCmdDialog::runCommand(
        command.get(), this, &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"));
    // The qualified call reaches the base class; an unqualified accept() would enter this override
    // again and send another command. A failed or cancelled run closes the dialog as rejected.
    if (ok)
        QDialog::accept();
    else
        reject();
}
