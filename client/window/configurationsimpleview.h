#pragma once

// One configuration page with the apply bar, without tree, title or locking.
// The view's name is "ConfigViewSimple" + "." + the page's view type; the
// page is created once and lives as long as the host. It follows the same
// contract as the configuration view: a page that wants the apply bar sets
// the property "applyButton" of its parent and connects the parent's apply().
//
// GUI thread only.

#include "client/shell/viewwidget.h"

class QPushButton;
class QScrollArea;

class QConfigurationSimpleView : public QViewWidget
{
    Q_OBJECT
    Q_PROPERTY(bool applyButton READ isApplyButtonVisible WRITE setApplyButtonVisible)

public:
    QConfigurationSimpleView(KivInterface *shell, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

    void save(GlobalSettingsInterface *) override { }
    void load(GlobalSettingsInterface *) override { }

    bool isApplyButtonVisible() const;
    void setApplyButtonVisible(bool visible);
    QString pageType() const { return m_pageType; }
    QWidget *page() const;

signals:
    void apply();

private:
    QString m_pageType;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_applyBar = nullptr;
    QPushButton *m_applyButton = nullptr;
};
