/*
 * Builds the settings page of a virtual file port, which has a data file name and a sending
 * interval, and moves these two values between the widgets and the port object. The constructor
 * lays out the form, attaches the page to its object and, for an existing port, reads the stored
 * values. applyChanges sends them back as an add or a change, depending on the mode fixed at
 * construction. The spin box works in seconds and the messages in milliseconds, so both directions
 * convert.
 */
#include "client/plugins/serial/virtualfileserialportconfigview.h"

#include "client/plugins/serial/serialportpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "messages/serial_messages/serialmessages.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

QVirtualFileSerialPortConfigView::QVirtualFileSerialPortConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &parameters,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    serialpage::Form form
        = serialpage::buildForm(this, QStringLiteral("QVirtualFileSerialPortConfigView"), 790, 253,
            tr("Configure Virtual File"), tr("Virtual File settings"));
    auto *container = new QWidget(this);
    container->setObjectName(QStringLiteral("widget"));
    container->setMaximumWidth(1000);
    auto *inner = new QFormLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_fileNameLineEdit = new QLineEdit(container);
    m_fileNameLineEdit->setObjectName(QStringLiteral("fileNameLineEdit"));
    auto *fileButton = new QToolButton(container);
    fileButton->setObjectName(QStringLiteral("filePathButton"));
    fileButton->setText(tr("File name"));
    fileButton->setToolTip(tr("File name"));
    fileButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    auto *fileRow = new QHBoxLayout();
    fileRow->addWidget(m_fileNameLineEdit);
    fileRow->addWidget(fileButton);
    auto *fileLabel = new QLabel(tr("File name:"), container);
    fileLabel->setObjectName(QStringLiteral("fileNameLabel"));
    inner->addRow(fileLabel, fileRow);
    m_intervalSpinBox = new QDoubleSpinBox(container);
    m_intervalSpinBox->setObjectName(QStringLiteral("intervalSpinBox"));
    // One decimal makes 0.1 s the finest value. setValue rounds and clamps to the box's limits, so
    // a stored 1240 ms shows as 1.2 s and 200 ms as 0.5 s.
    m_intervalSpinBox->setDecimals(1);
    m_intervalSpinBox->setMinimum(0.5);
    m_intervalSpinBox->setSingleStep(0.5);
    m_intervalSpinBox->setValue(1);
    m_intervalSpinBox->setSuffix(QStringLiteral(" s"));
    auto *intervalLabel = new QLabel(tr("Data sending interval:"), container);
    intervalLabel->setObjectName(QStringLiteral("intervalLabel"));
    inner->addRow(intervalLabel, m_intervalSpinBox);
    form.rows->addRow(container);
    serialpage::finishForm(this, form);
    m_terminalButton = form.terminalButton;
    connect(m_terminalButton, &QPushButton::clicked, this,
        &QVirtualFileSerialPortConfigView::showTerminal);
    connect(
        fileButton, &QToolButton::clicked, this, &QVirtualFileSerialPortConfigView::getFilePath);

    m_add = serialpage::addModeOf(parameters);
    // Fills m_path and m_proxy. It must come before the first request, which goes through the
    // proxy, and showTerminal needs the path.
    serialpage::attach(
        this, services, name, localSettings, globalSettings, parent, m_path, m_proxy);
    // In add mode there is no port yet, so there are no settings to read and no terminal to open.
    // The fields keep their defaults, an empty name and 1 s.
    if (m_add) {
        m_terminalButton->hide();
        return;
    }
    // The request needs no fields, so its filler is empty. Only the response handler touches the
    // widgets.
    serialpage::run<QSerialVirtualFileGetConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage, [](auto &) {},
        [this](const QSerialVirtualFileGetConfigRes &response) {
            m_fileNameLineEdit->setText(response.fileName);
            // Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5 s, where integer division
            // would give 1.
            m_intervalSpinBox->setValue(response.interval / 1000.0);
        });
}

QVirtualFileSerialPortConfigView::~QVirtualFileSerialPortConfigView() = default;

qint64 QVirtualFileSerialPortConfigView::intervalMs() const
{
    // Rounds because a decimal fraction may be stored slightly too low in binary, and plain
    // truncation would then lose a millisecond. 1.5 s gives 1500.
    return std::llround(m_intervalSpinBox->value() * 1000.0);
}

void QVirtualFileSerialPortConfigView::applyChanges()
{
    if (m_add) {
        // After a successful add, further applies send nothing, so one page cannot create the port
        // twice.
        if (m_added)
            return;
        // m_added takes the outcome of the request, so a failed add leaves it false and the next
        // apply tries again.
        m_added = serialpage::run<QSerialVirtualFileAddPort>(
            m_services, m_proxy.get(), this, tr("Unable to add port!"),
            [this](QSerialVirtualFileAddPortReq &request) {
                request.fileName = m_fileNameLineEdit->text();
                request.interval = intervalMs();
            },
            [](auto &) {});
        return;
    }
    // A change is sent on every apply. The answer is not used, so the fields stay as typed.
    serialpage::run<QSerialVirtualFileSetConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage,
        [this](QSerialVirtualFileSetConfigReq &request) {
            request.fileName = m_fileNameLineEdit->text();
            request.interval = intervalMs();
        },
        [](auto &) {});
}

void QVirtualFileSerialPortConfigView::getFilePath()
{
    // The dialog starts in the folder of the current file: for /data/log.dat that is /data.
    const QString chosen = QPrompt::getOpenFileName(this, tr("Data file"),
        QFileInfo(m_fileNameLineEdit->text()).absolutePath(),
        tr("Data files (*.dat);;Text files (*.txt);;Any file (*.*)"));
    // An empty result means the choice was cancelled, and the name already entered is kept.
    if (!chosen.isEmpty())
        m_fileNameLineEdit->setText(chosen);
}

void QVirtualFileSerialPortConfigView::showTerminal()
{
    // Opens the terminal by the port's path, so unsaved edits in the fields play no part.
    serialpage::showTerminal(m_services, m_path, this);
}
