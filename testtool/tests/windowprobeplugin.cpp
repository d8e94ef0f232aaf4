// A Qt generic plug-in for the program test: loaded into Brantry through
// QT_QPA_GENERIC_PLUGINS="windowprobe:<report file>", it waits for the
// shown window "QTestCoreHttp", writes what the window shows to the report
// file and closes the window as a user would.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

namespace {

// A repeating timer drives the probe: look() does nothing until it finds the window, then reports
// and closes it once.
class WindowProbe : public QObject
{
public:
    explicit WindowProbe(const QString &reportPath)
        : m_reportPath(reportPath)
    {
        connect(&m_timer, &QTimer::timeout, this, &WindowProbe::look);
        // The window may not exist yet when the plug-in is created, so it is looked for every 20
        // ms.
        m_timer.start(20);
    }

private:
    void look()
    {
        QWidget *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("QTestCoreHttp") && widget->isVisible())
                window = widget;
        if (!window)
            return;
        // Stopped before the report and the close, so that no later timeout can run them a second
        // time.
        m_timer.stop();
        QFile report(m_reportPath);
        if (report.open(QIODevice::WriteOnly)) {
            // One fact a line, keyword first: a window 800 wide and 600 high gives "size 800x600".
            QStringList lines {QStringLiteral("application ") + QCoreApplication::applicationName(),
                QStringLiteral("organization ") + QCoreApplication::organizationName(),
                QStringLiteral("title ") + window->windowTitle(),
                QStringLiteral("size %1x%2").arg(window->width()).arg(window->height())};
            // Without this combo box, or with an empty one, the report has no "name" lines.
            if (auto *commands = window->findChild<QComboBox *>(QStringLiteral("cmdComboBox")))
                for (int i = 0; i < commands->count(); ++i)
                    lines << QStringLiteral("name ") + commands->itemText(i);
            report.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
        // Outside the open() check: a report path that cannot be written must not leave the window
        // standing.
        window->close();
    }

    QString m_reportPath;
    QTimer m_timer;
};

} // namespace

class WindowProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobeplugin.json")

public:
    QObject *create(const QString &key, const QString &specification) override
    {
        // The key matches in any letter case; any other key gets null.
        if (key.compare(QLatin1String("windowprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new WindowProbe(specification);
    }
};

#include "windowprobeplugin.moc"
