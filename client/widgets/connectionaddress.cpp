/*
 * Keeps an ordered list of connection addresses in memory and writes the whole list back to the
 * settings after each successful change. init binds the settings group and the key file, then load
 * fills the list through add, the same path that callers use, so the unique-id check covers stored
 * entries as well. add, move, remove and replace share one pattern: check, change, save, then emit
 * addressListChanged. Passwords are clear text in memory; seal and unseal convert them at the
 * border to the settings, with the address's id as the second input on both sides.
 */
#include "client/widgets/connectionaddress.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "framework/protectedvalue.h"

#include <QDebug>

namespace {

const char kGroup[] = "connectionAddressBook";
const char kMakerName[] = "Varnholtsystems";

} // namespace

// The parameters share the members' names: in the initializers the outer name is the member, the
// inner one the parameter. The flags come last in the call, in the order server, domain login,
// proxy.
QConnectionAddress::QConnectionAddress(const QString &id, const QString &address, qint32 port,
    const QString &login, const QString &password, const QString &description,
    const QString &imagePath, bool serverManager, bool domainLogin, bool proxy)
    : id(id)
    , serverManager(serverManager)
    , address(address)
    , port(port)
    , login(login)
    , password(password)
    , description(description)
    , imagePath(imagePath)
    , domainLogin(domainLogin)
    , proxy(proxy)
{ }

bool QConnectionAddress::isComplete() const
{
    if (!serverManager)
        return true;
    // A server with host "srv" and port 8000 is complete with domainLogin alone; with only a login
    // and no password it is not. Port 0 counts as not set.
    return !address.isEmpty() && port > 0
        && ((!login.isEmpty() && !password.isEmpty()) || domainLogin);
}

// The password goes in as it is in memory; save overwrites that key with the sealed form before
// the hash is stored.
QVariantHash QConnectionAddress::toVariant() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("serverManager"), serverManager},
        {QStringLiteral("address"), address},
        {QStringLiteral("port"), port},
        {QStringLiteral("login"), login},
        {QStringLiteral("password"), password},
        {QStringLiteral("description"), description},
        {QStringLiteral("imagePath"), imagePath},
        {QStringLiteral("domainLogin"), domainLogin},
        {QStringLiteral("proxy"), proxy},
    };
}

void QConnectionAddress::fromVariant(const QVariantHash &hash)
{
    id = hash.value(QStringLiteral("id")).toString();
    serverManager = hash.value(QStringLiteral("serverManager")).toBool();
    address = hash.value(QStringLiteral("address")).toString();
    port = hash.value(QStringLiteral("port")).toInt();
    login = hash.value(QStringLiteral("login")).toString();
    password = hash.value(QStringLiteral("password")).toString();
    description = hash.value(QStringLiteral("description")).toString();
    imagePath = hash.value(QStringLiteral("imagePath")).toString();
    domainLogin = hash.value(QStringLiteral("domainLogin")).toBool();
    // A hash without this key gives false, although a new address starts with true.
    proxy = hash.value(QStringLiteral("proxy")).toBool();
}

QConnectionAddressBook::QConnectionAddressBook(QObject *parent)
    : QObject(parent)
{
    setObjectName(QLatin1String(kGroup));
}

QConnectionAddressBook::~QConnectionAddressBook() = default;

void QConnectionAddressBook::init(
    SettingsManagerInterface *settings, DealerDataInterface *dealer, CmdLineInterface *options)
{
    m_dealer = dealer;
    m_options = options;
    if (!settings)
        return;
    // A key file set before init is kept. This has to come before load, which unseals passwords
    // and, through add, seals them again.
    if (!m_values) {
        if (auto *manager = dynamic_cast<QSettingsManager *>(settings))
            setKeyFile(QProtectedValues::keyFilePath(manager->settingsRoot()));
    }
    m_settings = settings->globalSettings(QLatin1String(kGroup));
    if (m_settings)
        m_settings->setParent(this);
    load();
}

void QConnectionAddressBook::setKeyFile(const QString &path)
{
    m_values = std::make_unique<QProtectedValues>(path);
}

void QConnectionAddressBook::load()
{
    if (!m_settings)
        return;
    m_addresses.clear();
    const int version = m_settings->value(QStringLiteral("version"), 0).toInt();
    // A copy taken up front: each successful add below saves, which rewrites "addressList" while
    // the loop still reads the old entries.
    const QVariantList stored = m_settings->value(QStringLiteral("addressList")).toList();
    // The book's view of the group is current: it may write from here on.
    m_settings->validate();
    // Version 0 is what a group without a saved book reads. save writes 1, so a sample that the
    // user removes does not come back.
    if (version <= 0)
        addSampleEntry();
    for (const QVariant &element : stored) {
        QConnectionAddress address;
        address.fromVariant(element.toHash());
        // The id must already be read, since the value is sealed under it.
        address.password = unseal(address.password, address.id);
        add(address);
    }
}

void QConnectionAddressBook::save()
{
    if (!m_settings)
        return;
    QVariantList list;
    bool warned = false;
    for (const QConnectionAddress &address : qAsConst(m_addresses)) {
        QVariantHash hash = address.toVariant();
        hash.insert(QStringLiteral("password"), seal(address, &warned));
        list.append(hash);
    }
    // The group's write lock makes the change reach the file at once.
    const bool locked = m_settings->hasLock() || m_settings->lock();
    m_settings->setValue(QStringLiteral("addressList"), list);
    m_settings->setValue(QStringLiteral("version"), 1);
    if (locked)
        m_settings->commit();
}

QString QConnectionAddressBook::seal(const QConnectionAddress &address, bool *warned)
{
    if (address.password.isEmpty())
        return QString();
    QString stored;
    const QCoreResult result = m_values ? m_values->protect(address.password, address.id, &stored)
                                        : QCoreResult::failure(1, QStringLiteral("no key file"));
    if (result)
        return stored;
    // The flag belongs to one save run, so ten failing passwords log one warning.
    if (!*warned) {
        *warned = true;
        qWarning().noquote() << " settings: the address book's passwords cannot be sealed ("
                             << result.text() << "); they are stored empty";
    }
    return QString();
}

QString QConnectionAddressBook::unseal(const QString &stored, const QString &id)
{
    if (!QProtectedValues::isProtected(stored))
        return stored; // a clear text, sealed at the next save
    QString text;
    const QCoreResult result = m_values
        ? m_values->read(stored, id, QProtectedValues::PlainValues::Refused, &text)
        : QCoreResult::failure(1, QStringLiteral("no key file"));
    if (result)
        return text;
    qWarning().noquote() << " settings: the password of the address" << id << "does not open ("
                         << result.text() << "); it reads empty";
    return QString();
}

bool QConnectionAddressBook::add(const QConnectionAddress &address)
{
    if (!isIdFree(address.id))
        return false;
    m_addresses.append(address);
    save();
    emit addressListChanged();
    return true;
}

QConnectionAddress QConnectionAddressBook::at(int index) const
{
    // The default address returned outside the range is not a server address, so isComplete is
    // true for it and cannot tell a bad index.
    return index >= 0 && index < m_addresses.size() ? m_addresses.at(index) : QConnectionAddress();
}

int QConnectionAddressBook::indexOf(const QString &id) const
{
    for (int i = 0; i < m_addresses.size(); ++i)
        if (m_addresses.at(i).id == id)
            return i;
    return -1;
}

bool QConnectionAddressBook::move(int from, int to)
{
    if (from < 0 || from >= m_addresses.size() || to < 0 || to >= m_addresses.size())
        return false;
    // Moving 0 to 2 turns A, B, C into B, C, A.
    m_addresses.move(from, to);
    save();
    emit addressListChanged();
    return true;
}

bool QConnectionAddressBook::remove(int index)
{
    if (index < 0 || index >= m_addresses.size())
        return false;
    m_addresses.removeAt(index);
    save();
    emit addressListChanged();
    return true;
}

bool QConnectionAddressBook::replace(int index, const QConnectionAddress &address)
{
    if (index < 0 || index >= m_addresses.size())
        return false;
    // An entry may keep its own id; only a changed id has to be free. save then seals the password
    // under the new id.
    if (address.id != m_addresses.at(index).id && !isIdFree(address.id))
        return false;
    m_addresses[index] = address;
    save();
    emit addressListChanged();
    return true;
}

void QConnectionAddressBook::addSampleEntry()
{
    // The lambda below dereferences m_options, so it is tested here.
    if (!m_dealer || m_dealer->name() != QLatin1String(kMakerName) || !m_options)
        return;
    const auto option = [this](const char *name) {
        return m_options->value(QLatin1String(name), QString()).toString();
    };
    // The three flags make it a server address with its own login and with the proxy set.
    QConnectionAddress sample(option("sampleServerId"), option("sampleServerHost"), 8000,
        option("sampleServerLogin"), option("sampleServerPassword"),
        option("sampleServerDescription"), QString(), true, false, true);
    // No credentials are built in: without an id and a host there is no sample.
    if (sample.id.isEmpty() || sample.address.isEmpty())
        return;
    add(sample);
}
