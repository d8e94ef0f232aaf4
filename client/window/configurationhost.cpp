/*
 * Builds the page area and apply bar for the configuration hosts and reports their state. A
 * derived host calls buildPageArea before anything else here, since the other methods use the
 * scroll area and the bar without a null check. It then places both in its own layout.
 */
#include "client/window/configurationhost.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

void QConfigurationHost::buildPageArea(const QSize &emptyPage)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("configurationWidget"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->resize(emptyPage);
    // The scroll area owns its page and deletes it when another is set, unless takeWidget released
    // it first.
    m_scroll->setWidget(contents);

    m_applyBar = new QWidget(this);
    m_applyBar->setObjectName(QStringLiteral("configApplyWidget"));
    m_applyBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_applyBar->setMinimumHeight(50);
    auto *layout = new QHBoxLayout(m_applyBar);
    layout->setObjectName(QStringLiteral("horizontalLayout_2"));
    layout->setSpacing(0);
    layout->setContentsMargins(30, 15, 30, 15);
    layout->addStretch();
    auto *button = new QPushButton(tr(" Apply"), m_applyBar);
    button->setObjectName(QStringLiteral("configApplyButton"));
    button->setMinimumSize(100, 40);
    button->setIcon(QIcon(QStringLiteral(":/icons/apply.png")));
    button->setIconSize(QSize(26, 26));
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &QConfigurationHost::apply);
}

bool QConfigurationHost::isApplyButtonVisible() const
{
    // Asked relative to the host, so the answer is right even while the host itself is not shown
    // yet.
    return m_applyBar->isVisibleTo(const_cast<QConfigurationHost *>(this));
}

void QConfigurationHost::setApplyButtonVisible(bool visible)
{
    m_applyBar->setVisible(visible);
}

QWidget *QConfigurationHost::page() const
{
    return m_scroll->widget();
}
