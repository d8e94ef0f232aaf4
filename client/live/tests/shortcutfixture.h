#pragma once

// A shell with the video and live layers' modules and its shortcut manager
// "ShortcutsKeyboard"; test actions "Test.<name>" (plain, "Test.check.*"
// checkable, "Test.hold.*" checkable and unchecked on release) that count
// their triggers; and the answer to the key-capture dialog.

#include "client/live/actionshortcutdialog.h"
#include "client/live/actionshortcutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/pluginmanager.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

class TestActionFactory : public ActionFactoryInterface
{
public:
    explicit TestActionFactory(QHash<QString, int> *triggers)
        : m_triggers(triggers)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(QStringLiteral("Text of ") + name, parent);
        action->setObjectName(name);
        if (name.startsWith(QLatin1String("Test.check.")))
            action->setCheckable(true);
        if (name.startsWith(QLatin1String("Test.hold."))) {
            action->setCheckable(true);
            action->setProperty("uncheckAfterRelease", true);
        }
        QHash<QString, int> *triggers = m_triggers;
        QObject::connect(action, &QAction::triggered, [triggers, name] { ++(*triggers)[name]; });
        return action;
    }
    // Offered as "Test.a" and "Test.b".
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override
    {
        for (const char *name : {"Test.a", "Test.b"}) {
            QDomElement item = category.ownerDocument().createElement(QStringLiteral("item"));
            item.setAttribute(QStringLiteral("object"), QLatin1String(name));
            item.setAttribute(QStringLiteral("text"), QLatin1String(name));
            category.appendChild(item);
        }
    }

private:
    QHash<QString, int> *m_triggers;
};

// Answers the next key-capture dialog with the key (modifiers included) once
// it shows; 0 closes it without a key.
inline void answerKeyDialog(int key)
{
    // Owned by the application should the deferred delete not run before it ends.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, key] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QActionShortcutDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            timer->stop();
            timer->deleteLater();
            if (!key) {
                dialog->reject();
                return;
            }
            QKeyEvent press(QEvent::KeyPress, key & ~int(Qt::KeyboardModifierMask),
                Qt::KeyboardModifiers(key & int(Qt::KeyboardModifierMask)));
            QApplication::sendEvent(dialog, &press);
            return;
        }
    });
    timer->start();
}

class ShortcutShellTest : public ::testing::Test
{
protected:
    ShortcutShellTest()
        : m_modules({qVideoKivModule(), qLiveKivModule()})
        , fixture(std::make_unique<KivFixture>())
    {
        shell().actions()->registerAction(QStringLiteral("Test"), QStringLiteral("Ptz"),
            QStringLiteral("Test"), QString(), new TestActionFactory(&triggers));
    }
    ~ShortcutShellTest() override { fixture->deleteShell(); }

    QKiv &shell() { return fixture->shell(); }
    QActionShortcutManager *manager()
    {
        return qobject_cast<QActionShortcutManager *>(
            shell().plugins()->object(QStringLiteral("ShortcutsKeyboard")));
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> fixture;
    QHash<QString, int> triggers;
};

} // namespace tolmarc::test
