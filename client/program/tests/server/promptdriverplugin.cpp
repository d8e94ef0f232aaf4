// A GUI plug-in that drives a console program for a test from outside: it
// answers every modal box and input dialog from a script, closes the main
// window when the script says so, and writes what it saw to a record file.
//
// TOLMARC_TEST_DRIVER_SCRIPT: one answer a line, taken in order:
//   "box Ok" / "box Cancel"   the next message box
//   "text <password>"         the next input dialog, accepted with the text
//   "cancel"                  the next input dialog, cancelled
//   "wizard finish"/"wizard cancel"  the next wizard
//   "wizard hold"             leave the next wizard open
//   "close"                   close the main window once it is connected
//   "tile"                    click the first tile of the connect screen (the
//                             first profile of the address book) once shown
//   "shot <file>"             once connected for two seconds, save a picture of
//                             the primary screen to the file
// A box without a script line is answered with its first button, an input
// dialog is cancelled, a wizard is cancelled.
// TOLMARC_TEST_DRIVER_RECORD: the record, one line per event, written at once;
// among them "active <class>" whenever another window comes to the front.

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWizard>

#include <algorithm>

namespace {

class PromptDriver : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")
    Q_INTERFACES(KivPluginInterface)

public:
    PromptDriver() { setObjectName(QStringLiteral("PromptDriver")); }

    bool initialize(const QString &, KivInterface *shell) override
    {
        m_shell = shell;
        QFile script(qEnvironmentVariable("TOLMARC_TEST_DRIVER_SCRIPT"));
        if (script.open(QIODevice::ReadOnly))
            m_script = QString::fromUtf8(script.readAll()).split('\n', Qt::SkipEmptyParts);
        m_record.setFileName(qEnvironmentVariable("TOLMARC_TEST_DRIVER_RECORD"));
        m_record.open(QIODevice::WriteOnly | QIODevice::Append);
        connect(&m_timer, &QTimer::timeout, this, &PromptDriver::tick);
        m_timer.start(30);
        return true;
    }
    void unregister() override
    {
        m_timer.stop();
        m_shell = nullptr;
    }

private:
    void record(const QString &line)
    {
        m_record.write(line.toUtf8() + '\n');
        m_record.flush();
    }
    QString take(const QString &kind)
    {
        if (!m_script.isEmpty() && m_script.first().startsWith(kind))
            return m_script.takeFirst().mid(kind.size()).trimmed();
        return QString();
    }

    void tick()
    {
        if (!m_shell)
            return;
        watchWindow();
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_answering || modal == m_held)
            return;
        m_answering = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            record("box " + box->windowTitle() + " | " + box->text());
            const QString answer = take("box ");
            QAbstractButton *button = answer == "Cancel" ? box->button(QMessageBox::Cancel)
                : answer == "Ok"                         ? box->button(QMessageBox::Ok)
                                                         : nullptr;
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
        } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            record("input " + input->windowTitle() + " | " + input->labelText() + " | echo "
                + QString::number(input->textEchoMode()));
            if (!m_script.isEmpty() && m_script.first().startsWith("text")) {
                input->setTextValue(take("text"));
                input->accept();
            } else {
                take("cancel");
                input->reject();
            }
        } else if (auto *wizard = qobject_cast<QWizard *>(modal)) {
            record("wizard " + wizard->windowTitle());
            const QString answer = take("wizard ");
            if (answer == "finish")
                wizard->accept();
            else if (answer == "hold")
                m_held = wizard;
            else
                wizard->reject();
        }
        m_answering = nullptr;
    }

    void watchWindow()
    {
        // The window in front, by class and title.
        if (QWidget *active = QApplication::activeWindow()) {
            const QString front = QString::fromLatin1(active->metaObject()->className());
            if (front != m_active) {
                m_active = front;
                record("active " + front);
            }
        }
        ConnectionManagerInterface *connection = m_shell->connectionManager();
        const int state = connection ? connection->connectionState() : -1;
        if (state != m_state) {
            m_state = state;
            record("state " + QString::number(state));
        }
        // The configuration window; in the operator console, which has none,
        // the operator windows.
        const QWidgetList tops = QApplication::topLevelWidgets();
        const bool configuration = std::any_of(tops.cbegin(), tops.cend(), [](QWidget *top) {
            return qstrcmp(top->metaObject()->className(), "QMainConfigurationWindow") == 0;
        });
        const char *main = configuration ? "QMainConfigurationWindow" : "QMainApplicationWindow";
        for (QWidget *top : tops) {
            if (qstrcmp(top->metaObject()->className(), main) != 0 || !top->isVisible())
                continue;
            if (!m_shown) {
                m_shown = true;
                record("window " + top->windowTitle());
            }
            QString hosted;
            for (QObject *child : top->children())
                if (child->isWidgetType() && static_cast<QWidget *>(child)->isVisible())
                    hosted = child->metaObject()->className();
            if (hosted != m_hosted) {
                m_hosted = hosted;
                record("view " + hosted);
            }
            if (!m_script.isEmpty() && m_script.first() == "tile" && clickFirstTile(top)) {
                m_script.removeFirst();
                record("tile");
            }
            if (state == Connected && !m_script.isEmpty() && m_script.first().startsWith("shot ")) {
                if (!m_connected.isValid())
                    m_connected.start();
                if (m_connected.elapsed() > 2000) {
                    const QString file = take("shot ");
                    QScreen *screen = QGuiApplication::primaryScreen();
                    record(QStringLiteral("shot ")
                        + (screen && screen->grabWindow(0).save(file) ? "saved" : "failed"));
                }
            }
            if (state == Connected && !m_script.isEmpty() && m_script.first() == "close") {
                m_script.removeFirst();
                record("close");
                QTimer::singleShot(0, top, &QWidget::close);
            }
        }
    }

    static bool clickFirstTile(QWidget *window)
    {
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (qstrcmp(child->metaObject()->className(), "QConnectionListItemWidget") != 0
                || !child->isVisible())
                continue;
            const QPoint at(20, 20);
            QMouseEvent press(QEvent::MouseButtonPress, at, child->mapToGlobal(at), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(child, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, child->mapToGlobal(at),
                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(child, &release);
            return true;
        }
        return false;
    }

    KivInterface *m_shell = nullptr;
    QElapsedTimer m_connected;
    QStringList m_script;
    QFile m_record;
    QTimer m_timer;
    QWidget *m_answering = nullptr;
    QPointer<QWidget> m_held;
    int m_state = -2;
    bool m_shown = false;
    QString m_hosted;
    QString m_active;
};

} // namespace

#include "promptdriverplugin.moc"
