#pragma once

// Every icon of the console is asked for by name. Pictures come from the
// cache, the user's icon folder (the executable's "icons/", which overrides
// built-in pictures) or the search path "icons:" (the compiled-in ":/icons"
// first). Active, inactive and unchecked variants are dedicated "on_",
// "off_" and "unc_" pictures or are derived from the plain one. The user may
// choose another icon for any object; the choices are kept in the local
// settings group "iconManager", key "iconMap".
//
// GUI thread only (pixmaps).

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QVariant>

class LocalSettingsInterface;
class QCheckBox;
class QComboBox;
class SettingsManagerInterface;

enum IconMode { IconNormal = 0, IconActive = 1, IconInactive = 2, IconUnchecked = 3 };

class IconManagerInterface
{
public:
    /** Slot 0. */
    virtual ~IconManagerInterface() = default;
    /** Slot 1: the names the chooser offers, without the reserved ones. */
    virtual QStringList iconNames() = 0;
    /** Slot 2: puts a picture into the cache under the name. */
    virtual void setIcon(const QString &name, const QImage &image) = 0;
    /** Slot 3. */
    virtual void setObjectIcon(const QString &object, const QString &icon) = 0;
    /** Slot 4. */
    virtual void resetObjectIcon(const QString &object) = 0;
    /** Slot 5. */
    virtual QIcon icon(const QString &name, int mode = IconNormal) = 0;
};

Q_DECLARE_INTERFACE(IconManagerInterface, "com.varnholt.Kiv.IconManagerInterface/1.0")

class QIconManager : public QObject, public IconManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(IconManagerInterface)

public:
    // applicationFolder: where the user folder "icons/" lies.
    explicit QIconManager(const QString &applicationFolder = QString());
    ~QIconManager() override;

    // Opens the group "iconManager" of the settings and reads the object
    // choices.
    void init(SettingsManagerInterface &settings);
    // Deletes the settings group (which writes the local settings file).
    void shutdown();

    QStringList iconNames() override;
    void setIcon(const QString &name, const QImage &image) override;
    void setObjectIcon(const QString &object, const QString &icon) override;
    void resetObjectIcon(const QString &object) override;
    QIcon icon(const QString &name, int mode = IconNormal) override;

    // The picture for the name: the longest dotted prefix in the cache, else
    // the file of the first part (user folder, then "icons:"); empty for none.
    QPixmap findPixmap(const QString &name);

    static bool isReserved(const QString &name);

signals:
    void iconChanged(const QString &object);

private:
    void writeMap();
    // found: the name whose picture was found (a dotted prefix of the name).
    QPixmap findPixmap(const QString &name, QString *found);

    QString m_userFolder;
    QHash<QString, QVariant> m_map;
    QHash<QString, QPixmap> m_cache;
    // Names without a picture in either folder: looked for once (a view of
    // thousands of recorders asks for the same missing variant of each).
    QSet<QString> m_missing;
    // Derived variants by variant prefix and the name of the picture they
    // were derived from.
    QHash<QString, QPixmap> m_derived;
    LocalSettingsInterface *m_settings = nullptr;
};

// Lets the user choose an icon for an object; the list starts with the names
// of the object's kind (its name's first dotted part) until "Show all
// available icons" is ticked. After an accepted dialog chosenIcon is the name,
// empty after "Restore default".
class QGetIconDialog : public QDialog
{
    Q_OBJECT

public:
    QGetIconDialog(IconManagerInterface *icons, QWidget *parent, const QString &objectName);

    QString chosenIcon() const { return m_chosen; }

private slots:
    void updateIconList();
    void okPressed();
    void restoreDefaultPressed();

private:
    QString m_chosen;
    QString m_prefix;
    QComboBox *m_box = nullptr;
    QCheckBox *m_showAll = nullptr;
    IconManagerInterface *m_icons;
};
