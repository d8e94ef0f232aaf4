#pragma once

// The factory templates through which the shell and the GUI plug-ins register
// their views, actions and video layers, and the factories that stand for
// whole families of parametrised actions. Each view and action factory holds
// the shell (every created object's first constructor argument) and its flag
// bits. A parametrised action's full name is the type name, a dot and the
// parameter; the factories publish one item per family member in listings.
//
// GUI thread only.

#include "client/shell/actionmanager.h"
#include "client/shell/consoleservices.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/inputcontext.h"

#include <QAction>
#include <QDomDocument>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <type_traits>
#include <utility>

class KivInterface;

namespace QShellFactories {
// Appends an "item" with "object", "text" and "icon" to the element.
void appendItem(
    QDomElement &parent, const QString &object, const QString &text, const QString &icon);
// The option value as an int (default when absent or not a number).
int intOption(KivInterface &shell, const QString &name, int defaultValue);
// The device manager's channel items of the kind (flags 3) below the parent.
void appendChannelItems(KivInterface &shell, const QString &kind, QDomElement &parent);
void appendQuickAccessItems(KivInterface &shell, QDomElement &category);
// One item per listed window the window manager knows; with current the
// "current." object and the activate text, else the window name and the
// show text.
void appendWindowItems(KivInterface &shell, QDomElement &category, bool current);
void appendInputContextItems(KivInterface &shell, QDomElement &category);
void appendLayoutItems(KivInterface &shell, QDomElement &category);
QString translate(const char *text);

// A new Made: given the console services first when its constructor takes
// them (then null over a shell that lacks one; the source logs it), else
// given the shell (as a reference when it takes one: a factory is always
// made over a shell).
template <class Made, class... Args>
Made *make(KivInterface *shell, QConsoleServicesSource &source, const QString &name, Args &&...args)
{
    if constexpr (std::is_constructible_v<Made, const QConsoleServices &, Args...>) {
        const QConsoleServices *services = source.services(name);
        return services ? new Made(*services, std::forward<Args>(args)...) : nullptr;
    } else if constexpr (std::is_constructible_v<Made, KivInterface &, Args...>) {
        return new Made(*shell, std::forward<Args>(args)...);
    } else {
        return new Made(shell, std::forward<Args>(args)...);
    }
}
} // namespace QShellFactories

// Views.

template <class View> class QViewFactory : public ViewFactoryInterface
{
public:
    QViewFactory(KivInterface *shell, int flags)
        : m_shell(shell)
        , m_flags(flags)
        , m_services(shell)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context) override
    {
        return QShellFactories::make<View>(
            m_shell, m_services, name, name, localSettings, globalSettings, context, parent);
    }

protected:
    KivInterface *const m_shell;
    const int m_flags;
    QConsoleServicesSource m_services;
};

template <class View> class QGenericViewFactory : public QViewFactory<View>
{
public:
    using QViewFactory<View>::QViewFactory;
};

template <class View, class Arg> class QGenericViewFactory1 : public ViewFactoryInterface
{
public:
    QGenericViewFactory1(Arg argument, KivInterface *shell, int flags)
        : m_argument(argument)
        , m_shell(shell)
        , m_flags(flags)
        , m_services(shell)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context) override
    {
        if constexpr (std::is_constructible_v<View, Arg, const QConsoleServices &, const QString &,
                          LocalSettingsInterface *, GlobalSettingsInterface *,
                          const QHash<QString, QVariant> &, QWidget *>) {
            const QConsoleServices *services = m_services.services(name);
            return services ? new View(
                       m_argument, *services, name, localSettings, globalSettings, context, parent)
                            : nullptr;
        } else {
            return new View(
                m_argument, m_shell, name, localSettings, globalSettings, context, parent);
        }
    }

private:
    Arg m_argument;
    KivInterface *const m_shell;
    const int m_flags;
    QConsoleServicesSource m_services;
};

// Actions.

template <class Action> class QActionFactory : public ActionFactoryInterface
{
public:
    QActionFactory(KivInterface *shell, int flags)
        : m_shell(shell)
        , m_flags(flags)
        , m_services(shell)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override
    {
        return makeAction(name, name, context, parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

protected:
    // A new Action(services or shell, parameter, context, parent).
    QAction *makeAction(const QString &name, const QString &parameter,
        const QHash<QString, QVariant> &context, QObject *parent)
    {
        return QShellFactories::make<Action>(m_shell, m_services, name, parameter, context, parent);
    }

    KivInterface *const m_shell;
    const int m_flags;
    QConsoleServicesSource m_services;
};

template <class Action> class QGenericActionFactory : public QActionFactory<Action>
{
public:
    using QActionFactory<Action>::QActionFactory;
};

// A family with a fixed list of parameters: the action gets the last dotted
// section (the last `sections` sections) of the name; an id outside the list
// reaches the action, which decides.
template <class Action> class QFixedListActionFactory : public QActionFactory<Action>
{
public:
    QFixedListActionFactory(KivInterface *shell, int flags, const QString &typeName,
        const QStringList &ids, const QStringList &texts, const QString &iconPrefix = QString())
        : QActionFactory<Action>(shell, flags)
        , m_typeName(typeName)
        , m_ids(ids)
        , m_iconPrefix(iconPrefix)
    {
        for (const QString &text : texts)
            m_texts.append(QShellFactories::translate(text.toUtf8().constData()));
    }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override
    {
        return this->makeAction(name, name.section(QLatin1Char('.'), -1, -1), context, parent);
    }
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override
    {
        for (int i = 0; i < m_ids.size(); ++i)
            QShellFactories::appendItem(category, m_typeName + QLatin1Char('.') + m_ids.at(i),
                m_texts.value(i), m_iconPrefix + m_ids.at(i));
    }
    QStringList ids() const { return m_ids; }

private:
    const QString m_typeName;
    const QStringList m_ids;
    QStringList m_texts;
    const QString m_iconPrefix;
};

template <class Action> class QPtzMoveActionFactory : public QFixedListActionFactory<Action>
{
public:
    QPtzMoveActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("PtzMove"),
            {"left", "right", "up", "down", "up_left", "up_right", "down_left", "down_right"},
            {"Left", "Right", "Up", "Down", "Up Left", "Up Right", "Down Left", "Down Right"})
    { }
};

template <class Action> class QPtzZoomActionFactory : public QFixedListActionFactory<Action>
{
public:
    QPtzZoomActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("PtzZoom"),
            {"zoom_in", "zoom_out"}, {"Zoom in", "Zoom out"})
    { }
};

template <class Action> class QPtzFocusActionFactory : public QFixedListActionFactory<Action>
{
public:
    QPtzFocusActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("PtzFocus"),
            {"focus_near", "focus_far"}, {"Focus near", "Focus far"})
    { }
};

template <class Action> class QPtzIrisActionFactory : public QFixedListActionFactory<Action>
{
public:
    QPtzIrisActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("PtzIris"),
            {"iris_open", "iris_close"}, {"Open iris", "Close iris"})
    { }
};

template <class Action> class QPtzSpeedActionFactory : public QFixedListActionFactory<Action>
{
public:
    QPtzSpeedActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("PtzSpeed"),
            {"slow", "normal", "fast"}, {"Slow", "Normal", "Fast"}, QStringLiteral("speed_"))
    { }
};

template <class Action> class QArchiveActionFactory : public QFixedListActionFactory<Action>
{
public:
    QArchiveActionFactory(KivInterface *shell, int flags)
        : QFixedListActionFactory<Action>(shell, flags, QStringLiteral("ArchiveAction"),
            {"stop", "play_back", "play_forw", "step_back", "step_forward"},
            {"Stop", "Play Back", "Play Forward", "Step Back", "Step Forward"})
    { }
};

// "PtzPreset.<operation>.<n>": the action gets "<operation>.<n>"; the
// listing has each operation for the presets 0 to count - 1 (the option
// "presets", default 10, read once here).
template <class Action> class QPtzPresetActionsFactory : public QActionFactory<Action>
{
public:
    QPtzPresetActionsFactory(KivInterface *shell, int flags)
        : QActionFactory<Action>(shell, flags)
        , m_count(QShellFactories::intOption(*shell, QStringLiteral("presets"), 10))
        , m_texts {QShellFactories::translate("Recall preset "),
              QShellFactories::translate("Save preset ")}
    { }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override
    {
        return this->makeAction(name, name.section(QLatin1Char('.'), -2, -1), context, parent);
    }
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override
    {
        for (int op = 0; op < m_ids.size(); ++op) {
            for (int n = 0; n < m_count; ++n) {
                const QString number = QString::number(n);
                QShellFactories::appendItem(category,
                    QStringLiteral("PtzPreset.") + m_ids.at(op) + QLatin1Char('.') + number,
                    m_texts.at(op) + number,
                    QStringLiteral("preset_") + m_ids.at(op) + QLatin1Char('.') + number);
            }
        }
    }
    int count() const { return m_count; }

private:
    const int m_count;
    const QStringList m_ids {QStringLiteral("recall"), QStringLiteral("save")};
    const QStringList m_texts;
};

// "VirtualKey.<key>": the digits, "Esc", "Del" and "Enter"; null for any
// other key name. Action(shell, context, parent, key name, key code, text).
template <class Action> class QKeyActionFactory : public ActionFactoryInterface
{
public:
    struct Key
    {
        int code;
        QString text;
    };

    QKeyActionFactory(KivInterface *shell, int flags)
        : m_shell(shell)
        , m_flags(flags)
        , m_services(shell)
    {
        for (int digit = 0; digit <= 9; ++digit)
            m_keys.insert(QString::number(digit), {Qt::Key_0 + digit, QString::number(digit)});
        m_keys.insert(QStringLiteral("Esc"), {Qt::Key_Escape, QString()});
        m_keys.insert(QStringLiteral("Del"), {Qt::Key_Delete, QString()});
        m_keys.insert(QStringLiteral("Enter"), {Qt::Key_Enter, QString()});
    }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override
    {
        const QString keyName = name.section(QLatin1Char('.'), -1, -1);
        const auto it = m_keys.constFind(keyName);
        if (it == m_keys.constEnd())
            return nullptr;
        return QShellFactories::make<Action>(
            m_shell, m_services, name, context, parent, keyName, it->code, it->text);
    }
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override
    {
        for (auto it = m_keys.constBegin(); it != m_keys.constEnd(); ++it)
            QShellFactories::appendItem(category, QStringLiteral("VirtualKey.") + it.key(),
                it.key(), QStringLiteral("keyboard"));
    }

private:
    KivInterface *const m_shell;
    const int m_flags;
    QConsoleServicesSource m_services;
    QMap<QString, Key> m_keys;
};

// The families whose action reads its parameter from the full name itself;
// their items are computed at every listing.
template <class Action> class QFullNameActionFactory : public QActionFactory<Action>
{
public:
    using QActionFactory<Action>::QActionFactory;
    bool hasItems() override { return true; }
};

template <class Action> class QQuickAccessActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendQuickAccessItems(*this->m_shell, category);
    }
};

template <class Action> class QWindowCurrActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendWindowItems(*this->m_shell, category, true);
    }
};

template <class Action> class QWindowShowActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendWindowItems(*this->m_shell, category, false);
    }
};

template <class Action> class QAudioGroupActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QDomElement folder = category.ownerDocument().createElement(QStringLiteral("item"));
        folder.setAttribute(QStringLiteral("object"), QStringLiteral("audioGroup"));
        folder.setAttribute(QStringLiteral("text"), QShellFactories::translate("Audio channels"));
        folder.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
        QShellFactories::appendChannelItems(*this->m_shell, QStringLiteral("audio"), folder);
        category.appendChild(folder);
    }
};

template <class Action> class QInputActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendChannelItems(*this->m_shell, QStringLiteral("input"), category);
    }
};

template <class Action> class QOutputActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendChannelItems(*this->m_shell, QStringLiteral("output"), category);
    }
};

template <class Action> class QGridLayoutGroupActionFactory : public QFullNameActionFactory<Action>
{
public:
    using QFullNameActionFactory<Action>::QFullNameActionFactory;
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendLayoutItems(*this->m_shell, category);
    }
};

// The input contexts 1 to 3 ("ptz", "view", "zoom").
class QInputDeviceContextChangeActionFactory : public ActionFactoryInterface
{
public:
    QInputDeviceContextChangeActionFactory(KivInterface *shell, int flags)
        : m_shell(shell)
        , m_flags(flags)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override;
    bool hasItems() override { return true; }
    void appendItems(QDomElement category) override
    {
        QShellFactories::appendInputContextItems(*m_shell, category);
    }

private:
    KivInterface *const m_shell;
    const int m_flags;
};

// Video layers: a new Layer(services or shell, source, display) when the
// source is not null.
template <class Layer> class QVideoLayerFactoryDefault : public VideoLayerFactoryInterface
{
public:
    VideoLayerInterface *create(
        KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display) override
    {
        if (!source)
            return nullptr;
        QConsoleServicesSource services(shell);
        return QShellFactories::make<Layer>(
            shell, services, QStringLiteral("video layer"), source, display);
    }
};
