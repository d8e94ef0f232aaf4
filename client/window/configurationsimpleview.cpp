/*
 * Hosts a single configuration page chosen by the view's name. The constructor does all the work:
 * it lays out the page area and the apply bar, then swaps the placeholder for the created page.
 */
#include "client/window/configurationsimpleview.h"

#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/configurationview.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

// The page type is everything after the first dot: "ConfigViewSimple.CmdClientConfigView.obj"
// gives "CmdClientConfigView.obj", which still carries the object for the page.
QConfigurationSimpleView::QConfigurationSimpleView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QConfigurationHost(name, localSettings, globalSettings, context, parent)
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
    buildPageArea(QSize(1038, 544));
    auto *spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("widget"));
    inner->addWidget(m_scroll);
    inner->addWidget(spacer);
    inner->addWidget(m_applyBar);
    outer->addLayout(inner);

    // takeWidget hands ownership back, so the placeholder has to be deleted here.
    delete m_scroll->takeWidget();
    // Hidden before the page is created, because the page may ask for the bar in its constructor.
    m_applyBar->hide();
    QWidget *page = services.viewManager().createView(
        this, m_pageType, nullptr, nullptr, this->context().toHash());
    // An empty widget stands in when no view could be created, so page() does not return null.
    m_scroll->setWidget(page ? page : new QWidget(this));
}
