#include "client/window/configurationsimpleview.h"

#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/configurationview.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

QConfigurationSimpleView::QConfigurationSimpleView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(shell, name, localSettings, globalSettings, context, parent)
    , m_pageType(name.section(QLatin1Char('.'), 1))
{
    setObjectName(QStringLiteral("QConfigurationSimpleViewClass"));
    resize(1062, 642);
    setWindowTitle(tr("Configuration view"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(6);
    outer->setContentsMargins(11, 11, 11, 11);
    auto *inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout_2"));
    inner->setSpacing(0);
    inner->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 5, 5, 5);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("configurationWidget"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->resize(1038, 544);
    m_scroll->setWidget(contents);
    auto *spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("widget"));
    m_applyBar = QConfigurationView::createApplyBar(this, &m_applyButton);
    inner->addWidget(m_scroll);
    inner->addWidget(spacer);
    inner->addWidget(m_applyBar);
    outer->addLayout(inner);

    connect(m_applyButton, &QPushButton::clicked, this, &QConfigurationSimpleView::apply);
    delete m_scroll->takeWidget();
    m_applyBar->hide();
    ViewManagerInterface *views = shell ? shell->viewManager() : nullptr;
    QWidget *page = views
        ? views->createView(this, m_pageType, nullptr, nullptr, this->context().toHash())
        : nullptr;
    m_scroll->setWidget(page ? page : new QWidget(this));
}

bool QConfigurationSimpleView::isApplyButtonVisible() const
{
    return m_applyBar->isVisibleTo(const_cast<QConfigurationSimpleView *>(this));
}

void QConfigurationSimpleView::setApplyButtonVisible(bool visible)
{
    m_applyBar->setVisible(visible);
}

QWidget *QConfigurationSimpleView::page() const
{
    return m_scroll->widget();
}
