/*
 * Gives tests an administrator switch, a view that stores one text, and factories that make such
 * views and plain actions. A registered factory is called with the settings and context for each
 * view, which lists itself in alive() and loads its note when built, then saves and leaves the
 * list when destroyed.
 */
#include "tests/support/client/window/operatorstandins.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"

#include <QAction>

namespace tolmarc::test {

void AdminSwitch::logIn()
{
    if (QAdminManager *admin = m_shell->admin())
        admin->enterAdministratorMode();
}

void AdminSwitch::logOut()
{
    if (QAdminManager *admin = m_shell->admin())
        admin->logOut();
}

TestView::TestView(KivInterface *, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
{
    // Runs in this constructor's body, where virtual calls already reach TestView's load; in the
    // base constructor they would not.
    alive().append(this);
    loadSettings();
}

TestView::~TestView()
{
    // Must happen here, while virtual calls still reach TestView's save and the note exists.
    saveSettings();
    alive().removeAll(this);
}

QList<TestView *> &TestView::alive()
{
    static QList<TestView *> views;
    return views;
}

void TestView::setNote(const QString &text)
{
    note = text;
    setModified();
}

void TestView::save(GlobalSettingsInterface *settings)
{
    // An empty note returns before the lock is tried, so it does not clear a stored one: after "a"
    // was saved, setNote with an empty text leaves "a" in the settings.
    if (note.isEmpty() || !settings->lock())
        return;
    settings->setValue(QStringLiteral("note"), note);
    settings->commit();
}

void TestView::load(GlobalSettingsInterface *settings)
{
    note = settings->value(QStringLiteral("note")).toString();
    settings->validate();
}

namespace {

class TestViewFactory : public ViewFactoryInterface
{
public:
    TestViewFactory(KivInterface *shell, int flags)
        : m_shell(shell)
        , m_flags(flags)
    { }
    // True only when every flag asked for is set: with m_flags 5, asking for 4 succeeds, asking
    // for 6 fails, and asking for 0 succeeds.
    bool hasFlags(int flags) override { return (m_flags & flags) == flags; }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context) override
    {
        return new TestView(m_shell, name, localSettings, globalSettings, context, parent);
    }

private:
    KivInterface *m_shell;
    int m_flags;
};

class TestActionFactory : public ActionFactoryInterface
{
public:
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(name, parent);
        action->setObjectName(name);
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
};

} // namespace

bool registerTestView(KivInterface *shell, const QString &type, const QString &category,
    const QString &text, int flags)
{
    auto *factory = new TestViewFactory(shell, flags);
    // On success the factory is left to the view manager; when refused, it is still owned here and
    // is deleted.
    if (shell->viewManager()->registerView(type, category, text, QString(), factory))
        return true;
    delete factory;
    return false;
}

bool registerTestAction(KivInterface *shell, const QString &type, const QString &category)
{
    auto *factory = new TestActionFactory;
    // The type is passed twice, the second time as the text shown.
    if (shell->actionManager()->registerAction(type, category, type, QString(), factory))
        return true;
    delete factory;
    return false;
}

} // namespace tolmarc::test
