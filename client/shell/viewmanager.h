#pragma once

// Every view of the console is created by name through the view manager: a
// registry from view type name to factory, and a catalogue of categories with
// the views offered to the user as an XML item document. A full name's part
// before the first dot is its type name; the factory gets the full name.
//
// Refusals are false results and are not logged. The manager owns every
// factory still registered. GUI thread only.

#include "client/shell/factoryinterfaces.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QWidget;

class ViewManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ViewManagerInterface() = default;
    /** Slot 1: copies of the categories without entries; true when there was one. */
    virtual bool categories(QDomNode parent) = 0;
    /** Slot 2. */
    virtual bool addCategory(const QString &id, const QString &text, const QString &icon) = 0;
    /** Slot 3. */
    virtual bool removeCategory(const QString &id) = 0;
    /** Slot 4: the entries of the category (every one when empty) whose factory has the flags. */
    virtual bool views(QDomNode parent, const QString &category, unsigned flags) = 0;
    /** Slot 5. */
    virtual bool views(QDomNode parent, unsigned flags) = 0;
    /** Slot 6: an empty category registers the factory without a catalogue entry. */
    virtual bool registerView(const QString &name, const QString &category, const QString &text,
        const QString &icon, ViewFactoryInterface *factory)
        = 0;
    /** Slot 7: the factory goes back to the caller. */
    virtual bool unregisterView(const QString &name) = 0;
    /** Slot 8: by the type name of a full name. */
    virtual bool contains(const QString &name) = 0;
    /** Slot 9. */
    virtual bool hasFlags(const QString &name, unsigned flags) = 0;
    /** Slot 10: the new view, or null; then both settings objects are deleted here. */
    virtual QWidget *createView(QWidget *parent, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context)
        = 0;
    /** Slot 11. */
    virtual QString text(const QString &name) = 0;
    /** Slot 12. */
    virtual QString icon(const QString &name) = 0;
};

// The part of a full view or action name before its first dot.
QString qTypeName(const QString &fullName);

class QViewManager : public ViewManagerInterface
{
public:
    QViewManager();
    ~QViewManager() override;
    QViewManager(const QViewManager &) = delete;
    QViewManager &operator=(const QViewManager &) = delete;

    // The shell's seven categories.
    void init();
    QDomElement root() const { return m_root; }
    // Every registered view type, with or without a catalogue entry.
    QStringList names() const { return m_registry.keys(); }

    bool categories(QDomNode parent) override;
    bool addCategory(const QString &id, const QString &text, const QString &icon) override;
    bool removeCategory(const QString &id) override;
    bool views(QDomNode parent, const QString &category, unsigned flags) override;
    bool views(QDomNode parent, unsigned flags) override;
    bool registerView(const QString &name, const QString &category, const QString &text,
        const QString &icon, ViewFactoryInterface *factory) override;
    bool unregisterView(const QString &name) override;
    bool contains(const QString &name) override;
    bool hasFlags(const QString &name, unsigned flags) override;
    QWidget *createView(QWidget *parent, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context) override;
    QString text(const QString &name) override;
    QString icon(const QString &name) override;

private:
    QDomDocument m_document;
    QDomElement m_root;
    QHash<QString, ViewFactoryInterface *> m_registry;
};

// Helpers shared by the view and action catalogues.
namespace QItemCatalogue {
QDomElement category(const QDomElement &root, const QString &id);
bool addCategory(QDomDocument &document, QDomElement &root, const QString &id, const QString &text,
    const QString &icon);
bool removeCategory(QDomElement &root, const QString &id);
void removeFirstEntry(QDomElement &root, const QString &name);
// Depth first: the first element below root whose "object" is the name.
QDomElement findObject(const QDomElement &root, const QString &name);
} // namespace QItemCatalogue
