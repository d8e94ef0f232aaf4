#pragma once

// The view "PersonListView": the persons stored on a server in a table with
// their pictures, a find filter, a pictures switch, add, edit and remove, and
// the server's pictures folder. It talks to the persons object
// ("object.persons" of the owner named after ".." in the view name, else of
// the factory's owner) itself and reloads the table on every
// "PersonListChangedNotify"; its own changes show when that notification
// comes. The filter and the pictures switch apply again after every load.
// The list comes without pictures (all of them do not fit one answer beyond
// a few dozen persons); the rows in view, and a page below them, fetch their
// pictures with "GetPersonImages" in the background, one request at a time.
// A notification during a load runs one more load after it, never a nested
// one.
// While no persons object is bound, add, edit, remove and the folder button
// are disabled.
//
// GUI thread only: notifications are queued onto the shell's task scheduler.

#include "client/shell/consoleservices.h"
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
struct IfGetPersonImages;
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
    // The most ids one picture request names.
    static constexpr int kPicturesPerRequest = 32;

    QPersonListView(const QString &owner, const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPersonListView() override;

    static QString statusText(qint32 status);
    // The record a row stands for.
    static QPersonInfo personOf(const QTreeWidgetItem *item);
    bool isBound() const { return bool(m_persons); }
    // Whether the row's picture has come (an empty one included).
    static bool hasPicture(const QTreeWidgetItem *item);
    // Pictures asked for and not answered yet.
    bool isFetchingPictures() const { return bool(m_pictureCommand); }

    QTreeWidget *tree() const { return m_tree; }
    QPushButton *editButton() const { return m_edit; }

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
    void loadOnce();
    void onPersonsMessage(IfMsgBase *message, int code);
    // A row of the record, not yet in the tree; its picture column's size
    // hint follows the pictures switch.
    static QTreeWidgetItem *personItem(const QPersonInfo &person, bool pictures);
    static void setPicture(QTreeWidgetItem *item, const QByteArray &image);
    void fitColumns();
    // Asks for the pictures of the rows in view (from the event loop, once
    // however often it is wanted).
    void wantPictures();
    void fetchPictures();
    void onPicturesDone();
    // The row's picture, fetched now when it has not come yet.
    QByteArray pictureNow(QTreeWidgetItem *item);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void removePerson(qint64 id);
    QString imagesPath();
    void setImagesPath(const QString &path);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_persons;
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_find = nullptr;
    QPushButton *m_findButton = nullptr;
    QCheckBox *m_pictures = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_imagesDir = nullptr;
    bool m_loading = false;
    bool m_loadAgain = false;
    bool m_picturesWanted = false;
    QIfHolder<IfGetPersonImages> m_pictureCommand;
    QList<QTreeWidgetItem *> m_requested; // the rows m_pictureCommand asks for
    std::unique_ptr<QCoreCallback> m_pictureCallbacks;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
