/*
 * Polls the management server's console object for log entries, appends them to the pane, and
 * saves the server's compressed log files to disk. The constructor subscribes to attachment
 * changes and tries a first poll; getLastEntries sends a request, onCompleted takes the answer and
 * arms the single-shot timer, and the timer calls getLastEntries again. m_currentLine carries the
 * position from one answer to the next request, with 0 meaning a start from the beginning. The
 * download runs apart from this loop, from the context menu through saveFiles to writeLogFile.
 */
#include "client/plugins/tolmarc/tolmarcconsoleview.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iftask.h"
#include "core/iomanager.h"
#include "core/notify.h"
#include "framework/cmd.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QUrl>

#include <zlib.h>

namespace {

const QString kConsole = QStringLiteral("object.console..tolmarc");

} // namespace

// Takes ownership of both settings objects and deletes them at once, so the caller must not use
// them after the call; null is fine for either.
QTolmarcConsoleView::QTolmarcConsoleView(const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_services(services)
{
    IfTaskQueue *gui = &services.taskScheduler();
    // Two separate callbacks, so that clearing m_completion for a new poll leaves the attachment
    // subscription in place.
    m_completion = std::make_unique<QCoreCallback>(gui);
    m_state = std::make_unique<QCoreCallback>(gui);
    // The view keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    setObjectName(QStringLiteral("TmeConsoleView"));
    CmdLineInterface *options = &services.cmdLine();
    bool ok = false;
    const int lines = options->value(QStringLiteral("logMaxLines"), 500).toInt(&ok);
    if (ok)
        m_maxLines = lines;
    // Each entry becomes one block, so this limit counts entries; Qt drops the oldest ones beyond
    // it.
    document()->setMaximumBlockCount(m_maxLines);
    setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::black);
        colours.setColor(group, QPalette::Text, Qt::white);
    }
    setPalette(colours);
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &QTolmarcConsoleView::getLastEntries);

    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects)
        m_proxy = objects->object<IfObjectProxy>(kConsole);
    // Subscribed before the first poll: while the object is not attached, getLastEntries returns
    // without arming the timer, and the attachment change is what starts the polling.
    if (m_proxy)
        m_state->connect(static_cast<IfNotify *>(m_proxy->connectionNotify()), this,
            &QTolmarcConsoleView::onStateChanged);
    getLastEntries();
}

QTolmarcConsoleView::~QTolmarcConsoleView()
{
    // Timer and callbacks are silenced first, so nothing calls into the view while its members are
    // being destroyed.
    m_timer.stop();
    m_completion->clear();
    m_state->clear();
}

void QTolmarcConsoleView::getLastEntries()
{
    if (!m_proxy || !m_proxy->isAttached())
        return;
    // A poll still on its way is ignored from now on.
    m_completion->clear();
    m_pending = nullptr;
    IfApp *app = &m_services.app();
    QIfHolder<IfMsgBase> created;
    IfIoManager *registry = app->ioManager();
    if (!registry || !registry->createById(IfTmeConsoleGetLastEntries::kId, created.slot()))
        return;
    m_pending = created.query<IfTmeConsoleGetLastEntries>();
    if (!m_pending)
        return;
    qCmdRequest<QTmeConsoleGetLastEntries>(m_pending.get())->startLine = m_currentLine;
    // Connected before the request goes out, so that even an immediate completion is noticed.
    m_completion->connect(m_pending->notify(), this, &QTolmarcConsoleView::onCompleted);
    m_proxy->request(m_pending.get());
}

// A failed answer leaves the text and m_currentLine alone but still arms the timer, so the next
// poll asks for the same lines again.
void QTolmarcConsoleView::onCompleted(IfUnknownObject *, int)
{
    m_completion->clear();
    QIfHolder<IfTmeConsoleGetLastEntries> command = std::move(m_pending);
    if (command && command->isSucceeded()) {
        const QTmeLastEntriesRes &response
            = *qCmdResponse<QTmeConsoleGetLastEntries>(command.get());
        // Clearing waits for the first successful answer, so the old text stays readable while the
        // server is away.
        if (m_currentLine == 0)
            clear();
        m_currentLine = response.currentLine;
        if (!response.entries.isEmpty()) {
            // One block per entry, its line breaks removed; appended at once.
            QString text;
            // Entries "a\r\nb" and "c" give "ab\nc", which is two blocks.
            for (int i = 0; i < response.entries.size(); ++i) {
                if (i > 0)
                    text += QLatin1Char('\n');
                QString entry = response.entries.at(i);
                entry.remove(QLatin1Char('\r'));
                entry.remove(QLatin1Char('\n'));
                text += entry;
            }
            appendPlainText(text);
        }
    }
    m_timer.start();
}

void QTolmarcConsoleView::onStateChanged(IfUnknownObject *, int)
{
    if (!m_proxy)
        return;
    // Attaching polls at once instead of waiting for the timer. Detaching only resets the
    // position, which makes the next successful answer replace the pane's text.
    if (m_proxy->isAttached())
        getLastEntries();
    else
        m_currentLine = 0;
}

QMenu *QTolmarcConsoleView::createContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    // The standard menu is a child of the view; detaching it makes the caller its only owner.
    // setParent resets the window flags, so Popup has to be given again.
    menu->setParent(nullptr, Qt::Popup);
    menu->addSeparator();
    QAction *download = menu->addAction(tr("Download server logs"));
    download->setObjectName(QStringLiteral("downloadLogsAction"));
    connect(download, &QAction::triggered, this, &QTolmarcConsoleView::saveFiles);
    return menu;
}

void QTolmarcConsoleView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createContextMenu());
    QPopupRunner::execMenu(menu.get(), event->globalPos());
    event->accept();
}

bool QTolmarcConsoleView::writeLogFile(const QByteArray &compressed, const QString &path)
{
    if (compressed.size() < 4)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(compressed.constData());
    // The bytes are widened before shifting, so a high first byte cannot overflow an int. For
    // example, 00 00 01 02 gives 258.
    const quint64 claimed = (quint64(bytes[0]) << 24) | (quint64(bytes[1]) << 16)
        | (quint64(bytes[2]) << 8) | bytes[3];
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = true;
    quint64 written = 0;
    // With nothing after the prefix, only a claimed length of 0 passes the final check, and the
    // result is an empty file.
    if (compressed.size() > 4) {
        z_stream stream {};
        if (inflateInit(&stream) != Z_OK)
            ok = false;
        stream.next_in = const_cast<Bytef *>(bytes + 4);
        stream.avail_in = uInt(compressed.size() - 4);
        char buffer[65536];
        int status = Z_OK;
        // Each round inflates at most 64 KiB, so memory use does not grow with the size of the
        // log.
        while (ok && status != Z_STREAM_END) {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                ok = false;
                break;
            }
            const quint64 produced = sizeof buffer - stream.avail_out;
            // More than claimed is a damaged entry: stop before writing it.
            if (written + produced > claimed
                || file.write(buffer, qint64(produced)) != qint64(produced)) {
                ok = false;
                break;
            }
            written += produced;
            if (status == Z_OK && produced == 0 && stream.avail_in == 0) {
                ok = false; // the stream ends early
                break;
            }
        }
        inflateEnd(&stream);
    }
    // Too short is a failure as well as too long, and flush brings out write errors still hidden
    // in the file's buffer.
    ok = ok && written == claimed && file.flush();
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

void QTolmarcConsoleView::saveFiles()
{
    const QString folder
        = QPrompt::getExistingDirectory(this, tr("Choose Directory"), QDir::homePath());
    // An empty folder means that the choice was cancelled.
    if (folder.isEmpty() || !m_proxy)
        return;
    IfApp *app = &m_services.app();
    QIfHolder<IfMsgBase> created;
    IfIoManager *registry = app->ioManager();
    if (!registry || !registry->createById(IfTmeGetLogs::kId, created.slot()))
        return;
    QIfHolder<IfTmeGetLogs> command = created.query<IfTmeGetLogs>();
    if (!command)
        return;
    m_proxy->request(command.get());
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Unable to get tolmarc log files!")))
        return;
    // The list lives inside the command's response, so command must stay held until the loop is
    // done.
    const QList<QByteArray> &logs = qCmdResponse<QTmeGetLogs>(command.get())->logs;
    QStringList failed;
    int written = 0;
    for (int i = 0; i < logs.size(); ++i) {
        // Numbering follows the position in the answer, so a failed log2.txt leaves a gap and
        // log3.txt keeps its name.
        const QString name = QStringLiteral("log%1.txt").arg(i + 1);
        if (writeLogFile(logs.at(i), folder + QLatin1Char('/') + name))
            ++written;
        else
            failed << name;
    }
    if (!failed.isEmpty())
        QPrompt::warning(this, tr("Download server logs"),
            tr("These log files could not be written to %1: %2")
                .arg(QDir::toNativeSeparators(folder), failed.join(QStringLiteral(", "))));
    if (written > 0)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
