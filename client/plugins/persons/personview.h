#pragma once

// The one-person panel "PersonView": picture, name, card id and description
// of the record its embedding view gives it. It loads nothing itself. In
// administrator mode its context menu edits the description and the picture
// in place and saves them with "SetPerson" on the persons object of its
// owner; without that object it offers no edit. A save sends the stored
// picture unless a new one was chosen, never the panel's small copy.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/shell/personviewinterface.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QDialogButtonBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
struct IfObjectProxy;

class QPersonView : public QWidget, public PersonViewInterface
{
    Q_OBJECT
    Q_INTERFACES(PersonViewInterface)

public:
    static constexpr int kImageSize = 120;
    static constexpr int kChosenImageSize = 180;

    QPersonView(const QString &owner, const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPersonView() override;

    void setOwner(const QString &owner) override;
    void setPerson(const QPersonInfo &person) override;
    void setName(const QString &text) override;
    void setCardId(const QString &text) override;
    void setDescription(const QString &text) override;
    void setImage(const QPixmap &image) override;

    QPersonInfo person() const { return m_person; }
    bool isEditing() const;
    bool isBound() const { return bool(m_persons); }
    // The menu the panel would show now; null when it offers none.
    QMenu *createContextMenu();

public slots:
    void showContextMenu(const QPoint &position);
    void startEdit();
    void acceptEdit();
    void finishEdit();
    void imgButtonClicked();

private:
    void buildForm();

    const QConsoleServices m_services;
    const QContextData m_context;
    QIfHolder<IfObjectProxy> m_persons;
    QPersonInfo m_person;
    // The stored picture while editing.
    QPixmap m_kept;
    // A newly chosen picture while editing, as shown.
    QPixmap m_chosen;
    QLabel *m_imageLabel = nullptr;
    QToolButton *m_imageButton = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_idLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QWidget *m_editor = nullptr;
    QPlainTextEdit *m_edit = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
