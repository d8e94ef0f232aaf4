#pragma once

// The view "PersonListView": the persons stored on a server in a table with
// their pictures, a find filter, a pictures switch, add, edit and remove, and
// the server's pictures folder. It talks to the persons object
// ("object.persons" of the owner named after ".." in the view name, else of
// the factory's owner) itself and reloads the table on every
// "PersonListChangedNotify"; its own changes show when that notification
// comes. The filter and the pictures switch apply again after every load.
// While no persons object is bound, add, edit, remove and the folder button
// are disabled.
//
// GUI thread only: notifications are queued onto the shell's task scheduler.

#include "core/ifunknown.h"
#include "messages/person_messages/personrecords.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QCoreCallback;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct IfMsgBase;
struct IfObjectProxy;

class QPersonListView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        PictureColumn,
        FirstNameColumn,
        LastNameColumn,
        CardIdColumn,
        PlateColumn,
        StatusColumn,
        DescriptionColumn,
        ExDataColumn,
        ColumnCount
    };
    static constexpr int kPictureSize = 100;

    QPersonListView(const QString &owner, KivInterface *shell, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPersonListView() override;

    static QString statusText(qint32 status);
    // The record a row stands for.
    static QPersonInfo personOf(const QTreeWidgetItem *item);
    bool isBound() const { return bool(m_persons); }

    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *findEdit() const { return m_find; }
    QPushButton *findButton() const { return m_findButton; }
    QCheckBox *picturesCheckBox() const { return m_pictures; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *imagesDirButton() const { return m_imagesDir; }

public slots:
    void addClicked();
    void editClicked();
    void removeClicked();
    void currentDeviceChanged();
    void showPictures();
    void findText();
    void editPerson(QTreeWidgetItem *item);
    void changeImagesDirClicked();

private:
    void buildForm();
    void setOwner(const QString &owner);
    void unbind();
    void updateButtons();
    void loadPersons();
    void onPersonsMessage(IfMsgBase *message, int code);
    // A row of the record, not yet in the tree; its picture column's size
    // hint follows the pictures switch.
    static QTreeWidgetItem *personItem(const QPersonInfo &person, bool pictures);
    void fitColumns();
    void removePerson(qint64 id);
    QString imagesPath();
    void setImagesPath(const QString &path);

    KivInterface *const m_shell;
    QIfHolder<IfObjectProxy> m_persons;
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_find = nullptr;
    QPushButton *m_findButton = nullptr;
    QCheckBox *m_pictures = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_imagesDir = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
