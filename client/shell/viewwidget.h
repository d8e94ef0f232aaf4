#pragma once

// The base of every view of the console: the view's name, its context (the
// context hash given at construction as base values) and its two settings
// groups, which become the view's QObject children. The view is the global
// group's observer: load and save do nothing here; a view that keeps keys
// overrides them, calls loadSettings at the end of its constructor and
// saveSettings at the start of its destructor, and setModified after changes.
// The base needs nothing of the shell: a view takes the console services (or
// the shell) in its own constructor, from its factory.
//
// GUI thread only.

#include "client/shell/contextdata.h"
#include "client/shell/settingsinterface.h"

#include <QWidget>

class QViewWidget : public QWidget, public PersistentObjectInterface
{
    Q_OBJECT

public:
    // localSettings and globalSettings may be null; the view owns both.
    QViewWidget(const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
    ~QViewWidget() override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

    // The global group's loadNow and saveNow; nothing without a global group.
    void loadSettings();
    void saveSettings();

    QString name() const { return m_name; }
    QContextData &context() { return m_context; }
    const QContextData &context() const { return m_context; }
    LocalSettingsInterface *localSettings() const { return m_local; }
    GlobalSettingsInterface *globalSettings() const { return m_global; }

public slots:
    // The global group's deferred save; nothing without a global group.
    void setModified();

private:
    QString m_name;
    QContextData m_context;
    LocalSettingsInterface *m_local;
    GlobalSettingsInterface *m_global;
};
