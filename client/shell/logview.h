#pragma once

// The window of recent log lines: reads the core log's recent lines shortly
// after they are written (a callback on the log's notifier starts a short
// wait, and what was written by its end is read at once), keeps at most the
// option "logMaxLines" of them, filters the lines read after a filter is set,
// and re-reads on refresh. QLogViewAction shows it.

#include <QAction>
#include <QBasicTimer>
#include <QHash>
#include <QPlainTextEdit>
#include <QVariant>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCallback;
class QMenu;
struct IfAppLog;

class QLogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The argument list of the shell's views; the name and the parameters are
    // not used, a global settings object is deleted at once. The view becomes
    // the parent of the local settings object and stores its geometry there.
    QLogView(KivInterface &shell, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &parameters,
        QWidget *parent = nullptr);
    ~QLogView() override;

    int maxLines() const { return m_maxLines; }
    QString filter() const { return m_filter; }
    // The filter applies to lines read afterwards; compared without case.
    void setFilterText(const QString &filter) { m_filter = filter; }
    // The text edit's standard menu with "Filter text" and "Refresh log"
    // added at the end; the caller deletes it.
    QMenu *buildContextMenu();

public slots:
    void onCallback();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void setFilter();
    void refresh();

private:
    // Lines written are read at most this often, a burst in one edit.
    static constexpr int kReadDelayMs = 100;

    void readNewLines();

    LocalSettingsInterface *m_settings;
    IfAppLog *m_coreLog = nullptr;
    QCallback *m_callback = nullptr;
    int m_readPosition = 0;
    int m_maxLines = 500;
    QString m_filter;
    QBasicTimer m_readTimer;
};

class QLogViewAction : public QAction
{
    Q_OBJECT

public:
    // logView: the shell's log view window (not owned).
    explicit QLogViewAction(QWidget *logView, QObject *parent = nullptr);

private slots:
    void showLogView();

private:
    QWidget *const m_logView;
};
