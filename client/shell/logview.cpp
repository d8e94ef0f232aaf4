#include "client/shell/logview.h"

#include "client/shell/callback.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>

QLogView::QLogView(KivInterface &shell, const QString &, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_settings(localSettings)
{
    delete globalSettings;
    setObjectName(QStringLiteral("LogView"));
    if (CmdLineInterface *options = shell.cmdLine())
        m_maxLines = options->value(QStringLiteral("logMaxLines"), 500).toInt();
    document()->setMaximumBlockCount(m_maxLines);

    if (m_settings) {
        m_settings->setParent(this);
        if (!restoreGeometry(m_settings->value(QStringLiteral("geometry")).toByteArray()))
            resize(680, 300);
    }

    setReadOnly(true);
    QFont font(QStringLiteral("Lucida Console"), 9);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);

    IfApp *app = shell.app();
    m_coreLog = app ? app->log() : nullptr;
    if (m_coreLog) {
        m_callback
            = new QCallback(this, SLOT(onCallback()), m_coreLog->notifier(), shell.appLog(), 1000);
        readNewLines();
    }
}

QLogView::~QLogView()
{
    // Unsubscribe before the widget goes: the log may notify from any thread.
    delete m_callback;
    if (m_settings)
        m_settings->setValue(QStringLiteral("geometry"), saveGeometry());
}

void QLogView::onCallback()
{
    // Every line written notifies; what came meanwhile is read together.
    if (!m_readTimer.isActive())
        m_readTimer.start(kReadDelayMs, this);
}

void QLogView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_readTimer.timerId()) {
        readNewLines();
        return;
    }
    QPlainTextEdit::timerEvent(event);
}

void QLogView::readNewLines()
{
    m_readTimer.stop();
    if (!m_coreLog)
        return;
    QStringList lines;
    m_readPosition = m_coreLog->lastEntries(&lines, m_readPosition);
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    // The lines kept, newest last, added in one edit: a burst of thousands
    // (a site's recorders failing to connect at once) would otherwise lay
    // out the view once for each, and all but the last maximum would go
    // again at once.
    QStringList shown;
    for (int i = lines.size() - 1; i >= 0; --i) {
        QString &line = lines[i];
        if (!m_filter.isEmpty() && !line.contains(m_filter, Qt::CaseInsensitive))
            continue;
        line.remove(lineBreaks);
        shown.append(line);
        if (m_maxLines > 0 && shown.size() >= m_maxLines)
            break;
    }
    std::reverse(shown.begin(), shown.end());
    if (!shown.isEmpty())
        appendPlainText(shown.join(QLatin1Char('\n')));
    // Lines are long and do not wrap: their start (time stamp, source and
    // category) stays in sight instead of the end of the last one.
    horizontalScrollBar()->setValue(0);
}

void QLogView::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    horizontalScrollBar()->setValue(0);
}

void QLogView::refresh()
{
    m_readPosition = qMax(0, m_readPosition - m_maxLines);
    m_filter.clear();
    clear();
    readNewLines();
}

void QLogView::setFilter()
{
    bool ok = false;
    const QString text = QPrompt::getText(
        this, tr("Filter with text"), tr("Filter:"), QLineEdit::Normal, m_filter, &ok);
    if (ok)
        m_filter = text;
}

QMenu *QLogView::buildContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    menu->setParent(nullptr, Qt::Popup);
    menu->addAction(tr("Filter text"), this, &QLogView::setFilter);
    menu->addAction(tr("Refresh log"), this, &QLogView::refresh);
    return menu;
}

void QLogView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(buildContextMenu());
    QPrompt::enterLoop();
    menu->exec(event->globalPos());
    QPrompt::leaveLoop();
    event->accept();
}

QLogViewAction::QLogViewAction(QWidget *logView, QObject *parent)
    : QAction(tr("Application logs"), parent)
    , m_logView(logView)
{
    setEnabled(true);
    if (m_logView && m_logView->isWindow())
        connect(this, &QAction::triggered, this, &QLogViewAction::showLogView);
}

void QLogViewAction::showLogView()
{
    m_logView->showNormal();
    m_logView->activateWindow();
}
