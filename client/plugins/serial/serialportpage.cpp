/*
 * Provides the steps a serial port page goes through in its constructor: buildForm lays out the
 * frame, the page adds its rows, finishForm closes the form, and attach ties the page to its port
 * object. The widgets travel between the steps in a Form, while the path and the proxy are written
 * to variables of the caller. showTerminal later uses that path to open the terminal dialog.
 */
#include "client/plugins/serial/serialportpage.h"

#include "client/plugins/serial/serialportterminal.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

#include <memory>

namespace serialpage {

Form buildForm(QWidget *page, const QString &objectName, int width, int height,
    const QString &title, const QString &bannerText)
{
    Form form;
    page->setObjectName(objectName);
    page->resize(width, height);
    page->setWindowTitle(title);
    auto *grid = new QGridLayout(page);
    grid->setObjectName(QStringLiteral("gridLayout"));
    form.banner = new QLabel(bannerText, page);
    form.banner->setObjectName(QStringLiteral("configLabel_1"));
    applySectionHeadingStyle(form.banner);
    form.banner->setMinimumHeight(40);
    form.banner->setFrameShape(QFrame::NoFrame);
    form.banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form.banner->setToolTip(QString());
    grid->addWidget(form.banner, 0, 0, 1, 2);
    form.rows = new QFormLayout();
    form.rows->setObjectName(QStringLiteral("formLayout"));
    form.rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    grid->addLayout(form.rows, 1, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    grid->setRowStretch(1, 1);
    return form;
}

void finishForm(QWidget *page, Form &form)
{
    // The expanding spacer pushes the button to the bottom; rows added after this call would land
    // below the button.
    form.rows->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The translation context is the page's class name, so "Show terminal" needs a translation
    // entry for each page class.
    form.terminalButton = new QPushButton(QIcon(QStringLiteral(":/icons/monitor.png")),
        QCoreApplication::translate(page->metaObject()->className(), "Show terminal"), page);
    form.terminalButton->setObjectName(QStringLiteral("terminalButton"));
    form.rows->addRow(form.terminalButton);
}

void attach(QWidget *page, const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings, QWidget *host,
    QString &path, QIfHolder<IfObjectProxy> &proxy)
{
    // Ownership ends here, so a caller must not use either pointer after attach. Deleting a null
    // pointer does nothing.
    delete localSettings;
    delete globalSettings;
    // The path has to be set before the next line, which looks the proxy up by it.
    path = qViewObjectPath(name);
    proxy = qObjectProxy(services.app(), path);
    qJoinHostApply(page, host);
}

bool addModeOf(const QHash<QString, QVariant> &parameters)
{
    // Text values count too: "false", "0" and an empty string give false, other text gives true.
    return parameters.value(QStringLiteral("add")).toBool();
}

void showTerminal(const QConsoleServices &services, const QString &path, QWidget *page)
{
    // The page is the dialog's parent, but the unique_ptr deletes the dialog when this function
    // returns. A QObject leaves its parent when destroyed, so it is not deleted twice.
    auto terminal = std::make_unique<QSerialPortTerminal>(services, path, page);
    QPopupRunner::execDialog(terminal.get());
}

} // namespace serialpage
