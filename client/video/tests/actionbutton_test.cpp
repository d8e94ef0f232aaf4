// An action button on a running display whose action opens a modal dialog:
// the display's video thread goes on refreshing while the dialog is open.

#include "client/shell/actionmanager.h"
#include "client/video/actionvideobutton.h"
#include "client/video/tests/gridsettings.h"
#include "client/video/tests/videogl.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayeractions.h"
#include "client/window/kiv.h"
#include "client/window/popuprunner.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::QTestGridSettings;
using tolmarc::test::QVideoTestWidget;
using tolmarc::test::waitFor;

namespace {

class RunFactory : public ActionFactoryInterface
{
public:
    explicit RunFactory(std::function<void()> run)
        : m_run(std::move(run))
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(name, parent);
        QObject::connect(action, &QAction::triggered, [run = m_run] { run(); });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    std::function<void()> m_run;
};

QVideoLayerActions *actionsLayer(QVideoDisplay *display)
{
    for (int i = 0; i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<QVideoLayerActions *>(display->layer(i)))
            return layer;
    return nullptr;
}

} // namespace

TEST(ActionButton, AnActionThatOpensADialogKeepsTheVideoRefreshing)
{
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture;
    QVideoTestWidget widget;
    widget.resize(600, 400);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 5000));

    // The dialog stays until the display has drawn ten more pictures, or
    // gives up after three seconds.
    QVideoDisplay *running = nullptr;
    qint64 drawnWhileOpen = -1;
    bool opened = false;
    fixture.shell().actionManager()->registerAction(
        "OpenDialog", "", "Open dialog", "", new RunFactory([&] {
            opened = true;
            QDialog dialog;
            const qint64 start = running->frameNumber();
            QElapsedTimer open;
            open.start();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (running->frameNumber() >= start + 10 || open.elapsed() > 3000)
                    dialog.accept();
            });
            poll.start(5);
            QPopupRunner::execDialog(&dialog);
            drawnWhileOpen = running->frameNumber() - start;
        }));

    QTestGridSettings settings {1, 1};
    settings.params["columns"] = QVariantList {2};
    settings.params["rows"] = QVariantList {2};
    settings.params["actions"] = QStringList {"OpenDialog"};
    settings.params["buttonStyles"] = QVariantList {0};
    std::unique_ptr<QVideoDisplay> display(dynamic_cast<QVideoDisplay *>(
        fixture.shell().video()->createDisplay(&fixture.shell(), &settings, &widget,
            {{QStringLiteral("window"), QStringLiteral("window.n1")},
                {QStringLiteral("winnum"), 0}})));
    ASSERT_TRUE(display);
    running = display.get();
    display->resize(QSize(600, 400));
    QVideoLayerActions *layer = actionsLayer(display.get());
    ASSERT_TRUE(layer);
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(display->mutex());
        QActionVideoButton *button = layer->buttons().value(QVideoLayerActions::Key(2, 2));
        return button && button->isAttached() && button->button()->isEnabled()
            && !button->button()->rect().isEmpty();
    }));
    QPoint centre;
    {
        QMutexLocker locker(display->mutex());
        centre = layer->buttons().value(QVideoLayerActions::Key(2, 2))->button()->rect().center();
    }

    QMouseEvent press(
        QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    display->event(&press);
    display->event(&release);
    ASSERT_TRUE(waitFor([&] { return drawnWhileOpen >= 0; }, 10000));
    EXPECT_TRUE(opened);
    EXPECT_GE(drawnWhileOpen, 10) << "the display stood still while the dialog was open";
    display.reset();
}
