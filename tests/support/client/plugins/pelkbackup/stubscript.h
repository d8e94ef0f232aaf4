#pragma once

// The backup tests' stand-in for an outside program: an executable shell
// script that writes its arguments, one a line, to a record file, and the
// reading of that file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace tolmarc::test {

// An executable stub script at path that writes its arguments, one a line,
// to record (through a ".part" file, so that a reader never sees half of it).
inline void writeStub(const QString &path, const QString &record)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile stub(path);
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                   .arg(record)
                   .toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The file's text; empty when it cannot be read.
inline QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace tolmarc::test
