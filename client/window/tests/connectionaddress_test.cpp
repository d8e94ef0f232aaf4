// Connection addresses and the address book on a real settings manager in a
// temporary folder: the stored form, the sample entry, the operations, and
// the sealed passwords, opened independently with Python's cryptography.

#include "client/shell/cmdline.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectionaddress.h"
#include "framework/protectedvalue.h"
#include "tests/support/client/widgets/servicesshell.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

// The stand-in dealer, with a name the test sets.
class Dealer : public tolmarc::test::DealerStandIn
{
public:
    // A public field, so that a table row can change the name. It has to be set before open(),
    // where the book loads and decides whether this dealer gets the sample entry.
    QString dealerName = QStringLiteral("Varnholtsystems");
    QString name() override { return dealerName; }
    QString longName() override { return {}; }
    QString shortName() override { return {}; }
};

// Collects Qt's warnings while it lives. The message handler is global and a plain function
// without a context argument, so it finds its object through a static pointer, and only one
// instance may exist at a time.
class Warnings
{
public:
    Warnings()
    {
        // The pointer is set before the handler is installed and cleared after it is removed, so
        // the handler does not run with a null pointer.
        s_current = this;
        m_previous = qInstallMessageHandler(&Warnings::handler);
    }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList texts;

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Messages of other types are dropped here, as the previous handler is not called while
        // this one is installed.
        if (type == QtWarningMsg)
            s_current->texts.append(text);
    }
    static inline Warnings *s_current = nullptr;
    QtMessageHandler m_previous;
};

// Builds the stored form of a server address from its id: "a" gives the host "host-a" and the
// description "Title a" on port 4000. The last three flags are serverManager on, domainLogin off
// and proxy on.
QVariantHash entry(const QString &id, const QString &password = QString())
{
    return QConnectionAddress(id, QStringLiteral("host-") + id, 4000, QStringLiteral("user"),
        password, QStringLiteral("Title ") + id, QString(), true, false, true)
        .toVariant();
}

// Each test has its own settings folder. store() and the stored...() readers work on the ini file
// directly, while open() and close() stand for a start and an end of the program, so a test can
// prepare a file, load it and then compare what was written back.
class AddressBook : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    void TearDown() override { close(); }

    QString file() const { return m_root.path() + QStringLiteral("/connectionAddressBook.ini"); }
    QString keyFile() const { return QProtectedValues::keyFilePath(m_root.path()); }

    // An invalid version writes no version key at all, which is how the tests set up a first
    // start. The settings object writes to disk when it goes out of scope, so the file is complete
    // before open() reads it.
    void store(const QVariant &version, const QVariantList &list)
    {
        QSettings settings(file(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("connectionAddressBook"));
        if (version.isValid())
            settings.setValue(QStringLiteral("version"), version);
        settings.setValue(QStringLiteral("addressList"), list);
    }
    QVariantList storedList()
    {
        QSettings settings(file(), QSettings::IniFormat);
        return settings.value(QStringLiteral("connectionAddressBook/addressList")).toList();
    }
    QVariant storedVersion()
    {
        QSettings settings(file(), QSettings::IniFormat);
        return settings.value(QStringLiteral("connectionAddressBook/version"));
    }

    // Acts as a program start: whatever was open is closed first, so a second call reads from the
    // file again. The settings root must be set before init(), which loads the list. The returned
    // reference is valid until the next open() or close().
    QConnectionAddressBook &open(const QStringList &arguments = {})
    {
        close();
        m_options = std::make_unique<QCmdLine>();
        // The program's name goes first, as in argv, so the options start at the second element.
        m_options->parseArguments(QStringList {QStringLiteral("program")} + arguments);
        m_settings = std::make_unique<QSettingsManager>();
        m_settings->setSettingsRoot(m_root.path());
        m_book = std::make_unique<QConnectionAddressBook>();
        m_book->init(m_settings.get(), &m_dealer, m_options.get());
        return *m_book;
    }
    void close()
    {
        // The book was given the settings manager's pointer in init(), so it goes first. The
        // options stay until the next open() replaces them, when no book uses them any more.
        m_book.reset();
        m_settings.reset();
    }

    // Declared first and so destroyed last: the folder is removed after everything that writes
    // into it.
    QTemporaryDir m_root;
    Dealer m_dealer;
    std::unique_ptr<QCmdLine> m_options;
    std::unique_ptr<QSettingsManager> m_settings;
    std::unique_ptr<QConnectionAddressBook> m_book;
};

// Pairs of an option and its value. No port is among them, and the sample entry is expected with
// port 8000.
const QStringList kSample {"-sampleServerId", "sample", "-sampleServerHost", "demo.example.org",
    "-sampleServerLogin", "guest", "-sampleServerPassword", "guest-pw", "-sampleServerDescription",
    "Sample server"};

TEST(ConnectionAddress, FieldsConstructorVariantAndCompleteness)
{
    const QConnectionAddress empty;
    // The default address has serverManager off, so it means the local configuration and is
    // complete without a host or a login.
    EXPECT_FALSE(empty.serverManager);
    EXPECT_TRUE(empty.proxy);
    EXPECT_TRUE(empty.isComplete());

    const QConnectionAddress full(QStringLiteral("id"), QStringLiteral("host"), 7,
        QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("d"), QStringLiteral("i"), true,
        true, false);
    EXPECT_EQ(full.toVariant(),
        (QVariantHash {{"id", "id"}, {"serverManager", true}, {"address", "host"}, {"port", 7},
            {"login", "l"}, {"password", "p"}, {"description", "d"}, {"imagePath", "i"},
            {"domainLogin", true}, {"proxy", false}}));
    QConnectionAddress read;
    read.fromVariant(full.toVariant());
    EXPECT_EQ(read.toVariant(), full.toVariant());
    // Reading replaces the whole address and does not merge. The earlier port 7 becomes 0, and
    // proxy becomes false although a default-constructed address has it on.
    read.fromVariant({{"id", "x"}});
    EXPECT_EQ(read.id, QStringLiteral("x"));
    EXPECT_FALSE(read.proxy) << "a missing key reads empty";
    EXPECT_EQ(read.port, 0);

    // The three flags at the end of each address are serverManager, domainLogin and proxy. A local
    // address needs nothing more. A server address needs a host and a port other than 0, and then
    // either the domain login or a login with its password.
    const struct
    {
        const char *name;
        QConnectionAddress address;
        bool complete;
    } cases[] = {
        {"local", QConnectionAddress({}, {}, 0, {}, {}, {}, {}, false, false, true), true},
        {"login and password", QConnectionAddress({}, "h", 1, "l", "p", {}, {}, true, false, true),
            true},
        {"domain", QConnectionAddress({}, "h", 1, {}, {}, {}, {}, true, true, true), true},
        {"no password", QConnectionAddress({}, "h", 1, "l", {}, {}, {}, true, false, true), false},
        {"no host", QConnectionAddress({}, {}, 1, "l", "p", {}, {}, true, false, true), false},
        {"port 0", QConnectionAddress({}, "h", 0, "l", "p", {}, {}, true, false, true), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.address.isComplete(), c.complete) << c.name;
}

TEST_F(AddressBook, LoadTable)
{
    QVariantHash withoutProxy = entry(QStringLiteral("b"));
    withoutProxy.remove(QStringLiteral("proxy"));
    // A row gives what is in the file, the options and dealer of the start, and the ids expected
    // after loading. The sample appears when the version is missing or 0, but not at version 1. In
    // the last row both elements that are not a hash read as an address with an empty id: the
    // first is kept, the second is dropped as its duplicate, which leaves "" and "a".
    const struct
    {
        const char *name;
        QVariant version;
        QVariantList stored;
        QStringList arguments;
        QString dealer;
        QStringList ids;
    } cases[] = {
        {"first start with the sample options", {}, {}, kSample, "Varnholtsystems", {"sample"}},
        {"first start without them", {}, {}, {}, "Varnholtsystems", {}},
        {"first start of a dealer branding", {}, {}, kSample, "Other dealer", {}},
        {"sample before the stored entries", 0, {entry("a")}, kSample, "Varnholtsystems",
            {"sample", "a"}},
        {"version 1: no sample", 1, {entry("a")}, kSample, "Varnholtsystems", {"a"}},
        {"two entries with one id", 1, {entry("a"), entry("b"), entry("a")}, {}, "x", {"a", "b"}},
        {"an element that is not a hash", 1, {QVariant(5), entry("a"), QVariant("t")}, {}, "x",
            {"", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the row would find the version and the entries that the previous one saved.
        QFile::remove(file());
        store(c.version, c.stored);
        m_dealer.dealerName = c.dealer;
        QConnectionAddressBook &book = open(c.arguments);
        QStringList ids;
        for (int i = 0; i < book.count(); ++i)
            ids << book.at(i).id;
        EXPECT_EQ(ids, c.ids);
        close();
        // Loading saves when at least one entry was accepted, and the file then holds version 1
        // and the accepted entries: three stored entries with a repeated id become two. With no
        // accepted entry the file keeps what the row stored, and a missing version reads as 0.
        EXPECT_EQ(storedVersion().toInt(), c.ids.isEmpty() ? c.version.toInt() : 1);
        EXPECT_EQ(storedList().size(), c.ids.isEmpty() ? c.stored.size() : c.ids.size());
    }

    // The sample entry's fields; a later start does not add it again.
    QFile::remove(file());
    m_dealer.dealerName = QStringLiteral("Varnholtsystems");
    // A copy, because the next open() destroys the book it comes from.
    const QConnectionAddress sample = open(kSample).at(0);
    EXPECT_EQ(sample.toVariant(),
        QConnectionAddress("sample", "demo.example.org", 8000, "guest", "guest-pw", "Sample server",
            {}, true, false, true)
            .toVariant());
    // The first start wrote version 1, so this one loads the stored sample instead of adding
    // another, and index 0 removes it. The third start finds version 1 with an empty list and
    // leaves it empty, so a user who deletes the sample does not get it back.
    EXPECT_TRUE(open(kSample).remove(0));
    EXPECT_EQ(open(kSample).count(), 0);

    // An entry stored without "proxy" reads with proxy off.
    QFile::remove(file());
    store(1, {withoutProxy});
    EXPECT_FALSE(open().at(0).proxy);
}

TEST_F(AddressBook, OperationsChangeOnceAndRefuseDuplicatesAndBadIndexes)
{
    QConnectionAddressBook &book = open();
    QSignalSpy changes(&book, &QConnectionAddressBook::addressListChanged);
    QConnectionAddress a;
    a.fromVariant(entry("a"));
    QConnectionAddress b;
    b.fromVariant(entry("b"));
    EXPECT_TRUE(book.add(a));
    EXPECT_TRUE(book.add(b));
    EXPECT_FALSE(book.add(a));
    // Two additions, two signals: the refused duplicate does not announce a change.
    EXPECT_EQ(changes.count(), 2);

    QConnectionAddress renamed = a;
    renamed.description = QStringLiteral("New");
    // An entry may be replaced by one with its own id. The id of a different entry is refused, and
    // so is index 2 in a list of two.
    EXPECT_TRUE(book.replace(0, renamed));
    EXPECT_EQ(book.at(0).description, QStringLiteral("New"));
    EXPECT_FALSE(book.replace(0, b)) << "another entry's id";
    EXPECT_FALSE(book.replace(2, a));
    EXPECT_EQ(changes.count(), 3);

    // An index out of range gives a default address, so callers get a usable value for -1 and for
    // count().
    EXPECT_EQ(book.at(-1).toVariant(), QConnectionAddress().toVariant());
    EXPECT_EQ(book.at(book.count()).toVariant(), QConnectionAddress().toVariant());
    EXPECT_EQ(book.indexOf(QStringLiteral("b")), 1);
    EXPECT_EQ(book.indexOf(QStringLiteral("B")), -1);
    // The order is now b, a, so the removal of index 1 below takes a and leaves b.
    EXPECT_TRUE(book.move(1, 0));
    EXPECT_FALSE(book.move(0, 2));
    EXPECT_FALSE(book.remove(-1));
    EXPECT_TRUE(book.remove(1));
    // Two additions, one replacement, one move and one removal make 5. The refused calls between
    // them add nothing.
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(book.count(), 1);
    // The file is read while the book is still open, so the change was written at once and not on
    // closing.
    EXPECT_EQ(storedList().size(), 1) << "each change reaches the file";
    EXPECT_EQ(storedVersion().toInt(), 1);
}

// The independent reader of protected values (Python's cryptography AESGCM).
bool peerRead(const QString &keyFile, const QString &stored, const QString &context, QString *text)
{
    QProcess peer;
    // The context is the entry's id. The peer prints the opened text as hex of its UTF-8 bytes, so
    // special characters and line ends pass through the pipe unchanged.
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/protectedvalue_peer.py"),
            QStringLiteral("read"), keyFile, stored, context});
    // A peer that does not finish within 30 seconds counts as a failure, like one that ends with
    // an error code. In both cases the caller's text keeps its old value.
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        return false;
    *text = QString::fromUtf8(QByteArray::fromHex(peer.readAllStandardOutput().trimmed()));
    return true;
}

TEST_F(AddressBook, PasswordsAreSealedBoundToTheirId)
{
    // A clear text from an older file is the password and is sealed when saved.
    store(1, {entry("a", QStringLiteral("clear-pw")), entry("b", QStringLiteral("b-pw"))});
    QConnectionAddressBook &book = open();
    EXPECT_EQ(book.at(0).password, QStringLiteral("clear-pw"));
    // Loading saves each accepted entry, so the file holds it sealed already.
    ASSERT_TRUE(book.move(0, 1));
    close();

    // The move has put b first, so index 0 is b and index 1 is a from here on.
    const QVariantList list = storedList();
    const QString sealedB = list.value(0).toHash().value("password").toString();
    const QString sealedA = list.value(1).toHash().value("password").toString();
    EXPECT_TRUE(QProtectedValues::isProtected(sealedA)) << sealedA.toStdString();
    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("clear-pw"));
    struct stat info
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(keyFile()).constData(), &info), 0);
    // The mask keeps the permission bits only: 0600 lets the owner read and write and gives nobody
    // else access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QString text;
    // The id is part of what is authenticated: the same sealed value opens with "a" and fails with
    // "b".
    ASSERT_TRUE(peerRead(keyFile(), sealedA, QStringLiteral("a"), &text));
    EXPECT_EQ(text, QStringLiteral("clear-pw"));
    EXPECT_FALSE(peerRead(keyFile(), sealedA, QStringLiteral("b"), &text));

    // Read back; a changed byte, and a sealed value moved to another id, read empty.
    EXPECT_EQ(open().at(1).password, QStringLiteral("clear-pw"));
    close();
    // mid(5) cuts off the five characters of "tpv1:", leaving the Base64 text. One bit of the last
    // byte is flipped and the prefix is put back, so the value still looks sealed but no longer
    // passes authentication.
    QByteArray blob = QByteArray::fromBase64(sealedA.mid(5).toLatin1());
    blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 0x01);
    QVariantHash changed = list.value(1).toHash();
    changed.insert("password", QStringLiteral("tpv1:") + QString::fromLatin1(blob.toBase64()));
    // Entry b with a's sealed password: the value itself is intact, but it is bound to another id.
    QVariantHash moved = list.value(0).toHash();
    moved.insert("password", sealedA);
    store(1, {changed, moved});
    // Installed only now, so that the two warnings counted below come from this one load, one for
    // each password that could not be opened.
    Warnings warnings;
    QConnectionAddressBook &reread = open();
    EXPECT_EQ(reread.at(0).password, QString());
    EXPECT_EQ(reread.at(1).password, QString());
    EXPECT_EQ(warnings.texts.size(), 2);
    EXPECT_FALSE(warnings.texts.join(' ').contains("clear-pw"));
}

TEST_F(AddressBook, APasswordThatCannotBeSealedIsStoredEmpty)
{
    // A key file that others may read is refused and kept.
    QFile key(keyFile());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(QByteArray(32, 'k'));
    key.close();
    // Set explicitly, because the mode of a newly created file depends on the umask of the
    // process.
    ASSERT_EQ(chmod(QFile::encodeName(keyFile()).constData(), 0644), 0);

    // In place before the book is opened, so a warning given during loading would be counted as
    // well.
    Warnings warnings;
    QConnectionAddressBook &book = open();
    QConnectionAddress a;
    a.fromVariant(entry("a", QStringLiteral("secret-pw")));
    QConnectionAddress b;
    b.fromVariant(entry("b", QStringLiteral("other-pw")));
    ASSERT_TRUE(book.add(a));
    EXPECT_EQ(warnings.texts.size(), 1);
    ASSERT_TRUE(book.add(b));
    // The running program can still use the password. Only the stored copy is empty, so it is lost
    // at the next start.
    EXPECT_EQ(book.at(0).password, QStringLiteral("secret-pw")) << "kept in memory";
    close();
    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    EXPECT_FALSE(content.contains("secret-pw"));
    EXPECT_FALSE(content.contains("other-pw"));
    EXPECT_EQ(storedList().value(0).toHash().value("password").toString(), QString());
    EXPECT_FALSE(warnings.texts.join(' ').contains("secret-pw"));
}

} // namespace
