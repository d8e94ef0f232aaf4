/*
 * Builds application objects for tests on temporary folders and reads back their log. The
 * constructor only installs the modules; build or make creates the application afterwards. An
 * object from build belongs to the fixture, while one from make belongs to the caller.
 */
#include "tests/support/appfixture.h"

#include "core/app.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tolmarc::test {

AppFixture::AppFixture(std::vector<QAppModuleFactory> modules)
    : m_modules(std::move(modules))
{ }

AppFixture::~AppFixture()
{
    // Explicit, so the application is gone before any member is destroyed.
    m_app.reset();
}

QStringList AppFixture::arguments(const QStringList &extra) const
{
    return QStringList {"Tolmarc", "-log_path", logPath(), "-settings_path", settingsPath()}
    + extra;
}

std::unique_ptr<QApp> AppFixture::make(const QStringList &extra) const
{
    return std::make_unique<QApp>(applicationPath(), arguments(extra), false);
}

QApp &AppFixture::build(const QStringList &extra)
{
    // The old application is deleted before the new one is constructed, so two never exist side by
    // side.
    m_app.reset();
    m_app = make(extra);
    return *m_app;
}

void AppFixture::reset()
{
    m_app.reset();
}

QStringList AppFixture::logTexts() const
{
    return logFileTexts(m_logDir.path());
}

QStringList logFileTexts(const QString &folder)
{
    QFile file(folder + QStringLiteral("/log1.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QStringList result;
    for (const QString &line :
        QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(" | ");
        // Lines with fewer than four columns are not complete entries.
        if (parts.size() < 4)
            continue;
        const QString source = parts.at(1).trimmed();
        // Joined again because a message may contain the separator itself: "t | Net | c | a | b"
        // gives "Net: a | b".
        const QString text = parts.mid(3).join(" | ");
        result.append(source.isEmpty() ? text : source + ": " + text);
    }
    return result;
}

} // namespace tolmarc::test
