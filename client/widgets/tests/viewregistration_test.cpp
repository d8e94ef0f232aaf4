// Registering a view factory: the manager keeps what it takes, and a factory
// it refuses (a name already registered, a category it does not have) is
// deleted instead of being left to nobody.

#include "client/shell/factoryinterfaces.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Notes its own deletion in the flag it is given.
class NotingFactory : public ViewFactoryInterface
{
public:
    explicit NotingFactory(std::shared_ptr<bool> deleted)
        : m_deleted(std::move(deleted))
    { }
    ~NotingFactory() override { *m_deleted = true; }
    bool hasFlags(int) override { return true; }
    QWidget *create(QWidget *, const QString &, LocalSettingsInterface *, GlobalSettingsInterface *,
        const QHash<QString, QVariant> &) override
    {
        return nullptr;
    }

private:
    std::shared_ptr<bool> m_deleted;
};

QStringList listed(QViewManager &views, const QString &category)
{
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("items"));
    views.views(parent, category, 0);
    QStringList names;
    for (QDomElement item = parent.firstChildElement().firstChildElement(); !item.isNull();
         item = item.nextSiblingElement())
        names << item.attribute(QStringLiteral("object"));
    return names;
}

} // namespace

TEST(ViewRegistration, TheManagerKeepsWhatItTakesAndARefusedFactoryIsDeleted)
{
    QViewManager views;
    views.init(); // the shell's categories, "Door" among them
    const struct
    {
        const char *name;
        const char *category;
        bool taken;
    } cases[] = {
        {"PageView", "", true},
        {"PageView", "", false}, // the name is taken
        {"ListView", "Door", true},
        {"ListView", "Door", false}, // taken, with or without a catalogue entry
        {"OtherView", "NoSuchCategory", false},
    };
    std::vector<std::shared_ptr<bool>> deleted;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in '" + c.category + "'");
        deleted.push_back(std::make_shared<bool>(false));
        auto *factory = new NotingFactory(deleted.back());
        const bool taken = *c.category
            ? qRegisterView(views, QLatin1String(c.name), QLatin1String(c.category),
                QStringLiteral("Text"), QStringLiteral("icon"), factory)
            : qRegisterView(views, QLatin1String(c.name), factory);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(*deleted.back(), !c.taken);
    }
    EXPECT_EQ(listed(views, QStringLiteral("Door")), QStringList {"ListView"});
    EXPECT_FALSE(views.contains(QStringLiteral("OtherView")));
    // What the manager took is its own to the end.
    EXPECT_FALSE(*deleted[0]);
    EXPECT_FALSE(*deleted[2]);
}
