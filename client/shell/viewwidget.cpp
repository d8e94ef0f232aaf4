#include "client/shell/viewwidget.h"

QViewWidget::QViewWidget(const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_context(context)
    , m_local(localSettings)
    , m_global(globalSettings)
{
    if (m_local)
        m_local->setParent(this);
    if (m_global) {
        m_global->setParent(this);
        m_global->setObserver(this);
    }
}

QViewWidget::~QViewWidget()
{
    // The settings objects go with the QObject children, after this body;
    // the global group must no longer call back into a view being destroyed.
    if (m_global)
        m_global->setObserver(nullptr);
}

void QViewWidget::save(GlobalSettingsInterface *) { }

void QViewWidget::load(GlobalSettingsInterface *) { }

void QViewWidget::loadSettings()
{
    if (m_global)
        m_global->loadNow();
}

void QViewWidget::saveSettings()
{
    if (m_global)
        m_global->saveNow();
}

void QViewWidget::setModified()
{
    if (m_global)
        m_global->setModified();
}
