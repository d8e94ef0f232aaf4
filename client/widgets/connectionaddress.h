#pragma once

// Connection addresses and the address book.
//
// An address says where the console connects: through a server (host, port,
// login, password or the domain account) or locally without a server. The
// book is the user's ordered list of addresses with unique ids, stored in the
// global settings group "connectionAddressBook" ("addressList", "version").
// Stored passwords are sealed with the installation's protected values, bound
// to the address's id; a stored clear text reads as the password and is
// sealed at the next save. A password that cannot be sealed is stored empty;
// a sealed value that does not open reads as an empty password.
//
// GUI thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <memory>

class CmdLineInterface;
class DealerDataInterface;
class GlobalSettingsInterface;
class QProtectedValues;
class SettingsManagerInterface;

class QConnectionAddress
{
public:
    QConnectionAddress() = default;
    QConnectionAddress(const QString &id, const QString &address, qint32 port, const QString &login,
        const QString &password, const QString &description, const QString &imagePath,
        bool serverManager, bool domainLogin, bool proxy);

    // Not a server address, or a host, a port above 0 and either login and
    // password or the domain login.
    bool isComplete() const;

    QVariantHash toVariant() const;
    // Every key of the hash; a missing key reads as the empty value of its type.
    void fromVariant(const QVariantHash &hash);

    QString id;
    bool serverManager = false;
    QString address;
    qint32 port = 0;
    QString login;
    QString password;
    QString description;
    QString imagePath;
    bool domainLogin = false;
    bool proxy = true;
};

class QConnectionAddressBook : public QObject
{
    Q_OBJECT

public:
    explicit QConnectionAddressBook(QObject *parent = nullptr);
    ~QConnectionAddressBook() override;

    // Remembers the dealer data and the option table (the sample entry's
    // options), binds the group "connectionAddressBook" of the settings
    // manager, whose settings root also holds the key file, and loads.
    void init(SettingsManagerInterface *settings, DealerDataInterface *dealer,
        CmdLineInterface *options = nullptr);
    // The key file of the protected values (by default the settings root's).
    void setKeyFile(const QString &path);

    void load();
    void save();

    bool add(const QConnectionAddress &address);
    QConnectionAddress at(int index) const;
    int count() const { return m_addresses.size(); }
    int indexOf(const QString &id) const;
    bool isIdFree(const QString &id) const { return indexOf(id) < 0; }
    bool move(int from, int to);
    bool remove(int index);
    bool replace(int index, const QConnectionAddress &address);
    void addSampleEntry();

signals:
    void addressListChanged();

private:
    QString seal(const QConnectionAddress &address, bool *warned);
    QString unseal(const QString &stored, const QString &id);

    DealerDataInterface *m_dealer = nullptr;
    CmdLineInterface *m_options = nullptr;
    GlobalSettingsInterface *m_settings = nullptr;
    QList<QConnectionAddress> m_addresses;
    std::unique_ptr<QProtectedValues> m_values;
};
