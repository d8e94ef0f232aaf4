#pragma once

#include "client/shell/consoleservices.h"

// The local archive's storage view ("ArchiveStorageView"): opens or closes
// the archive of an index directory, manages its data paths and their sizes,
// lists the recorded channels (and disables one), shows the engine's state
// and cancels a running storage operation.
//
// The view is busy from its construction, and again from every storage
// operation it sends, until a status poll (once a second while visible)
// reports that none runs; that poll reloads the configuration and the
// channels. Without the engine it stays busy with its data controls off.
//
// The objects are those of the connection named after the view name's first
// "." (an object path; none with a bare name). GUI thread only.

#include "core/corecallback.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QXmlTreeWidget;

class QArchiveStorageView : public QWidget
{
    Q_OBJECT

public:
    QArchiveStorageView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QArchiveStorageView() override;

    bool isBusy() const { return m_busy; }
    QString storagePath() const { return m_storagePath; }
    QString statusPath() const { return m_statusPath; }
    // The size of the row, or -1 for a row that is not in the table.
    qint64 sizeAt(int row) const;
    // One status poll, as the timer runs it.
    void pollStatus();

    QToolButton *deleteButton() const { return m_delete; }

public slots:
    void open();
    void cancelOperation();
    void addPath();
    void delPath();
    void changeSize();
    void channelRightClicked(const QString &object);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void setBusy(bool busy);
    void updateControls();
    void reloadConfiguration();
    void fillPaths(const QStringList &paths, const QList<qint64> &sizes);
    void reloadChannels();
    void checkArchive(const QString &directory);
    void openArchive(const QString &path);
    // Sends a storage operation without waiting; the view is busy until a
    // poll says it ended.
    void sendOperation(IfCmd *command);
    void onStorageMessage(IfUnknownObject *source, int);

    const QConsoleServices m_services;
    QString m_storagePath;
    QString m_statusPath;
    QIfHolder<IfObjectProxy> m_storage;
    QIfHolder<IfObjectProxy> m_statusObject;
    bool m_busy = false;
    int m_waits = 0; // command waits running now
    int m_timerId = 0;

    QLineEdit *m_indexEdit;
    QPushButton *m_operation;
    QPlainTextEdit *m_status;
    QPushButton *m_cancel;
    QTableWidget *m_table;
    QToolButton *m_add;
    QToolButton *m_delete;
    QToolButton *m_size;
    QXmlTreeWidget *m_tree;

    QCoreCallback m_callbacks; // last: cleared before the form goes
};
