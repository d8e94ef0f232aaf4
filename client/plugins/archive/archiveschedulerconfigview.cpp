/*
 * Edits one scheduler action, made of a camera and a number of seconds, in a small dialog. The
 * constructor only builds the widgets; loadItem gets the storage proxy, fills the camera list from
 * it and then reads the saved action into the fields. OK leads to configureEvent, which checks the
 * time and sends both values through the base class's command helpers. Cameras come from the
 * archive's storage object, while the action itself is read and written with scheduler commands.
 */
#include "client/plugins/archive/archiveschedulerconfigview.h"

#include "client/plugins/archive/localarchiveview.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/xmlcombobox.h"
#include "messages/localarchive_messages/localarchivemessages.h"

#include <QDialogButtonBox>
#include <QDomDocument>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// A fixed object, so the cameras offered do not depend on the name the view was created with.
const QString kChannelsObject = QStringLiteral("object.archive.storage..kiv");

// Decimal digits whose value fits an unsigned 32-bit number.
class QSecondsValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Empty input is Intermediate so that the user can clear the field before typing a new number.
    // Comparing with '0' to '9' refuses signs, spaces and digits of other scripts; the line edit
    // rejects a keystroke that makes the text Invalid.
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Intermediate;
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        bool ok = false;
        const qulonglong value = input.toULongLong(&ok);
        // 4294967295 is accepted and 4294967296 is not. A number too long even for 64 bits clears
        // ok and is refused as well.
        return ok && value <= 0xFFFFFFFFull ? Acceptable : Invalid;
    }
};

} // namespace

QArchiveSchedulerConfigView::QArchiveSchedulerConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    setObjectName(QStringLiteral("ArchiveSchedulerConfig"));
    setWindowTitle(tr("Configure action"));
    resize(368, 105);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Camera :"), this), 0, 0);
    m_camera = new QXmlComboBox(this, &services.icons());
    m_camera->setObjectName(QStringLiteral("cameraBox"));
    grid->addWidget(m_camera, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Recording time after event ends :"), this), 1, 0);
    m_time = new QLineEdit(this);
    m_time->setObjectName(QStringLiteral("timeEdit"));
    m_time->setToolTip(tr("Video wi after event ends "));
    // The line edit does not take ownership of a validator, so it is made the parent to have it
    // deleted along with the field.
    m_time->setValidator(new QSecondsValidator(m_time));
    grid->addWidget(m_time, 1, 1);
    grid->addWidget(new QLabel(tr("sec."), this), 1, 2);
    layout->addLayout(grid);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    // OK goes to configureEvent and not straight to accept, so an empty time field can keep the
    // dialog open.
    connect(
        m_buttons, &QDialogButtonBox::accepted, this, &QArchiveSchedulerConfigView::configureEvent);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setOkButton(m_buttons->button(QDialogButtonBox::Ok));
}

QArchiveSchedulerConfigView::~QArchiveSchedulerConfigView() = default;

// The order matters: the proxy is needed to fetch the cameras, and the cameras must be listed
// before the saved one can be selected. A failed camera load does not stop the action from being
// read.
void QArchiveSchedulerConfigView::loadItem()
{
    m_storage = QLocalArchiveView::objectProxy(services(), kChannelsObject);
    loadCameras();
    QIfHolder<QSchedulerGetRecordAction> command = actionCommand<QSchedulerGetRecordAction>();
    if (!command || !runGet(command.get()))
        return;
    m_time->setText(QString::number(command->responseRecord().postTime));
    m_camera->setSelectedObject(command->responseRecord().camera);
}

// The answer carries the channels as an XML document, whose root element becomes the content of
// the box. Each failure returns quietly and leaves the list as it was.
void QArchiveSchedulerConfigView::loadCameras()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_storage.get()))
        return;
    QIfHolder<QLocalArchiveGetChannels> command = makeCommand<QLocalArchiveGetChannels>(services());
    if (!command || !run(services(), m_storage.get(), command.get(), this, nullptr))
        return;
    QDomDocument document;
    document.setContent(command->responseRecord().document);
    m_camera->setContent(document.documentElement(), false);
}

void QArchiveSchedulerConfigView::configureEvent()
{
    // The validator lets an empty field stand and the OK button does not consult it, so this case
    // is caught here before any command is made.
    if (m_time->text().isEmpty()) {
        QPrompt::information(this, tr("Record action"), tr("Time field can't be empty !"));
        return;
    }
    QIfHolder<QSchedulerSetRecordAction> command = actionCommand<QSchedulerSetRecordAction>();
    if (!command)
        return;
    QSchedulerSetRecordActionReq &request = command->requestRecord();
    request.camera = m_camera->selectedObject();
    request.reserved = 0;
    bool ok = false;
    // The unsigned conversion covers the validator's full range, and widening to 64 bits keeps
    // 4294967295 from turning negative. Text that does not convert is sent as 0.
    const uint seconds = m_time->text().toUInt(&ok);
    request.postTime = ok ? qint64(seconds) : 0;
    runSet(command.get());
}
