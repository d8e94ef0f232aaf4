#pragma once

#include "client/shell/consoleservices.h"

// The management server's log, live ("TmeConsoleView"): a read-only black
// pane that asks the server's console object for the lines logged since its
// last answer, one poll on its way at a time and the next one a second after
// each answer, and keeps at most "logMaxLines" of them (default 500). Line
// breaks inside an entry are removed. A server that goes away and comes back
// is read again from its first line, into a cleared pane.
//
// Its context menu downloads the server's log files into a chosen folder as
// log1.txt, log2.txt ...: each is decompressed as a stream straight into its
// file and checked against the length the server claims for it; the files
// that could not be written are named in a warning, and the folder opens
// when at least one was written.
//
// GUI thread only: completions and attachment changes arrive as tasks of the
// shell's task scheduler.

#include "core/ifunknown.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVariant>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
struct IfObjectProxy;
struct IfTmeConsoleGetLastEntries;

class QTolmarcConsoleView : public QPlainTextEdit
{
    Q_OBJECT

public:
    QTolmarcConsoleView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QTolmarcConsoleView() override;

    int currentLine() const { return m_currentLine; }
    int maxLines() const { return m_maxLines; }
    // The wait between an answer and the next poll (1000 ms).
    void setPollInterval(int ms) { m_timer.setInterval(ms); }
    int pollInterval() const { return m_timer.interval(); }
    bool isPollArmed() const { return m_timer.isActive(); }
    // The context menu as contextMenuEvent shows it; the caller owns it.
    QMenu *createContextMenu();

    // Writes one log file of the download: the 4-byte big-endian length and
    // the zlib stream after it, decompressed into the file (replaced). False
    // when the file cannot be written, the stream is damaged or its length
    // is not the claimed one; then no file is left.
    static bool writeLogFile(const QByteArray &compressed, const QString &path);

public slots:
    void getLastEntries();
    void saveFiles();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void onCompleted(IfUnknownObject *parameter, int code);
    void onStateChanged(IfUnknownObject *parameter, int code);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfTmeConsoleGetLastEntries> m_pending;
    std::unique_ptr<QCoreCallback> m_completion;
    std::unique_ptr<QCoreCallback> m_state;
    qint32 m_currentLine = 0;
    qint32 m_maxLines = 500;
    QTimer m_timer;
};
