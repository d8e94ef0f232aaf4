#pragma once

// The embedded database of a server under test (TolmarcServer), read
// beside the running server: the event database below its home folder.

#include <QString>
#include <QVariantList>

namespace tolmarc::test {

class ServerDatabase
{
public:
    explicit ServerDatabase(const QString &home);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    bool isValid() const { return !m_file.isEmpty(); }
    // The first column of each row of the statement.
    QVariantList column(const QString &statement) const;

private:
    QString m_file;
};

} // namespace tolmarc::test
