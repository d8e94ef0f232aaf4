// The copy of a shell's layout texts that the show-layout actions read on
// the scheduler's thread (schedulerguiactions.h).

#include "client/scheduler/schedulerguiactions.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/window/kiv.h"

#include <QDomElement>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace {

// Lives on the GUI thread of its shell.
class QLayoutTextCopy : public QObject
{
    Q_OBJECT
public:
    explicit QLayoutTextCopy(QKiv *shell)
        : m_shell(shell)
    { }

    QString text(const QString &layout) const
    {
        QMutexLocker locker(&m_mutex);
        return m_texts.value(layout);
    }

public slots:
    // Follows the manager the shell has now and copies its texts.
    void refresh()
    {
        QObject *manager = m_shell->property("layouts").value<QObject *>();
        if (manager != m_manager) {
            if (m_manager)
                disconnect(m_manager, nullptr, this, nullptr);
            m_manager = manager;
            if (manager)
                connect(manager, SIGNAL(layoutChanged(QString, int)), this, SLOT(refresh()));
        }
        QHash<QString, QString> texts;
        if (GridLayoutManagerInterface *layouts = m_shell->gridLayoutManager())
            collect(layouts->layouts(), texts);
        QMutexLocker locker(&m_mutex);
        m_texts.swap(texts);
    }

private:
    static void collect(const QDomElement &element, QHash<QString, QString> &texts)
    {
        if (element.isNull())
            return;
        const QString object = element.attribute(QStringLiteral("object"));
        if (!object.isEmpty() && !texts.contains(object))
            texts.insert(object, element.attribute(QStringLiteral("text")));
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            collect(child, texts);
    }

    QKiv *const m_shell;
    QPointer<QObject> m_manager;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_texts;
};

// The copies by shell; an entry leaves it before its copy is deleted, so a
// copy found under the lock is alive while the lock is held.
QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

QHash<QKiv *, QLayoutTextCopy *> &registry()
{
    static QHash<QKiv *, QLayoutTextCopy *> copies;
    return copies;
}

} // namespace

namespace QSchedulerLayoutTexts {

void start(QKiv &shell)
{
    auto *copy = new QLayoutTextCopy(&shell);
    copy->refresh();
    QLayoutTextCopy *old = nullptr;
    {
        QMutexLocker locker(&registryLock());
        old = registry().value(&shell);
        registry().insert(&shell, copy);
    }
    delete old;
}

void stop(QKiv &shell)
{
    QLayoutTextCopy *copy = nullptr;
    {
        QMutexLocker locker(&registryLock());
        copy = registry().take(&shell);
    }
    delete copy;
}

QString text(QKiv *shell, const QString &layout)
{
    QMutexLocker locker(&registryLock());
    QLayoutTextCopy *copy = registry().value(shell);
    return copy ? copy->text(layout) : QString();
}

void refreshLater(QKiv *shell)
{
    QMutexLocker locker(&registryLock());
    if (QLayoutTextCopy *copy = registry().value(shell))
        QMetaObject::invokeMethod(copy, "refresh", Qt::QueuedConnection);
}

} // namespace QSchedulerLayoutTexts

#include "schedulerlayouttexts.moc"
