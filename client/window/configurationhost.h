#pragma once

// What the two hosts of configuration pages share (the configuration view
// and the simple host of one page): the page in a scroll area
// "configurationWidget" and the apply bar "configApplyWidget" below it, whose
// button " Apply" sends apply(). A page that wants the bar sets the property
// "applyButton" of its parent (the host) and connects the parent's apply().
// The host keeps no settings of its own.
//
// GUI thread only.

#include "client/shell/viewwidget.h"

class QPushButton;
class QScrollArea;

class QConfigurationHost : public QViewWidget
{
    Q_OBJECT
    Q_PROPERTY(bool applyButton READ isApplyButtonVisible WRITE setApplyButtonVisible)

public:
    void save(GlobalSettingsInterface *) override { }
    void load(GlobalSettingsInterface *) override { }

    bool isApplyButtonVisible() const;
    void setApplyButtonVisible(bool visible);
    // The page shown now.
    QWidget *page() const;

signals:
    void apply();

protected:
    using QViewWidget::QViewWidget;

    // Makes the scroll area, with an empty page of the given size, and the
    // apply bar, where the host's form places them.
    void buildPageArea(const QSize &emptyPage);

    QScrollArea *m_scroll = nullptr;
    QWidget *m_applyBar = nullptr;
};
