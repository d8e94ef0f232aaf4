#pragma once

// Helpers for the tests of the operator screens: administrator mode on and
// off, views that note their name, context and one key, and actions of any
// name.

#include "client/shell/viewwidget.h"

#include <QObject>
#include <QStringList>

class KivInterface;

namespace tolmarc::test {

// Enters and leaves the shell's administrator mode; leaves it when it goes.
class AdminSwitch
{
public:
    explicit AdminSwitch(KivInterface *shell)
        : m_shell(shell)
    { }
    ~AdminSwitch() { logOut(); }
    AdminSwitch(const AdminSwitch &) = delete;
    AdminSwitch &operator=(const AdminSwitch &) = delete;

    void logIn();
    void logOut();

private:
    KivInterface *m_shell;
};

// A view of a test type: its name, its merged context and the keys of its
// global group at construction ("note" is written on save when set).
class TestView : public QViewWidget
{
    Q_OBJECT

public:
    TestView(KivInterface *shell, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
    ~TestView() override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

    // Takes the group's lock and schedules the save of "note".
    void setNote(const QString &text);
    QString note;
    // Every test view alive, oldest first.
    static QList<TestView *> &alive();
};

// Registers a TestView factory for the type in the category (empty: no
// catalogue entry) with the text and flags; false when the type is taken.
bool registerTestView(KivInterface *shell, const QString &type, const QString &category,
    const QString &text, int flags);
// Registers a factory under the type whose actions are plain QActions with
// the full name as text and object name.
bool registerTestAction(KivInterface *shell, const QString &type, const QString &category);

} // namespace tolmarc::test
