// The recorder stand-in's settings: required account, field limits, cameras
// and the redaction of URL credentials in log lines.

#include "recorder/recorderconfig.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("recorder.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

TEST(RecorderConfig, AccountIsRequiredAndFitsTheLoginFields)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        QByteArray recorder;
        bool ok;
    };
    const QByteArray thirty(30, 'a');
    const Case cases[] = {
        {"no login", "password=p\n", false},
        {"no password", "login=l\n", false},
        {"29 characters", "login=" + QByteArray(29, 'a') + "\npassword=p\n", true},
        {"30 characters", "login=" + thirty + "\npassword=p\n", false},
        {"password of 30", "login=l\npassword=" + thirty + "\n", false},
        {"both given", "login=l\npassword=p\n", true},
    };
    for (const Case &c : cases) {
        const QString path
            = writeIni(dir, "[recorder]\n" + c.recorder + "[camera.0]\nurl=clip.mp4\n");
        QRecorderConfig config;
        QStringList errors;
        EXPECT_EQ(config.load(path, &errors), c.ok) << c.what;
        for (const QString &e : errors)
            EXPECT_FALSE(e.contains(QLatin1String("=p"))) << c.what;
    }
}

TEST(RecorderConfig, CamerasAreNumberedInOrderAndFoldersLieBesideTheFile)
{
    QTemporaryDir dir;
    const QString path = writeIni(dir,
        "[recorder]\nlogin=l\npassword=p\nport=0\n"
        "[camera.2]\nname=Yard\nurl=b.mp4\n[camera.0]\nname=Gate\nurl=a.mp4\nurl2=a2.mp4\n");
    QRecorderConfig config;
    ASSERT_TRUE(config.load(path, nullptr));
    ASSERT_EQ(config.cameras.size(), 2u);
    EXPECT_EQ(config.cameras[0].name, QStringLiteral("Gate"));
    EXPECT_EQ(config.cameras[0].url2, QStringLiteral("a2.mp4"));
    EXPECT_EQ(config.cameras[1].name, QStringLiteral("Yard"));
    EXPECT_EQ(config.cameras[1].number, 1);
    EXPECT_EQ(config.recordFolder, dir.filePath(QStringLiteral("rec")));
}

TEST(RecorderConfig, UrlCredentialsAreHiddenInLogLines)
{
    EXPECT_EQ(redactedUrl(QStringLiteral("rtsp://admin:secret@10.0.0.1:554/s1")),
        QStringLiteral("rtsp://***@10.0.0.1:554/s1"));
    EXPECT_EQ(redactedUrl(QStringLiteral("clip.mp4")), QStringLiteral("clip.mp4"));
    EXPECT_FALSE(redactedUrl(QStringLiteral("rtsp://u:p w@host/x")).contains(QLatin1String("p w")));
}

} // namespace
