/*
 * Checks LoadWebSettings and VerifyPassword against a web.json in a fresh TempWorkDir. A clear
 * password is hashed on load and written back as "passwordHash". A missing, unparsable or
 * non-regular file leaves the default options and sets a warning. Stored hash strings in other
 * forms never verify.
 */
#include "WebSettings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace lumetra::web;

TEST(WebSettings, AClearPasswordIsReplacedByItsHashAtStart) {
    lumetra::test::TempWorkDir dir;
    dir.write(
        QStringLiteral("web.json"),
        R"({"password":"studio-42","rebootCommand":["/usr/local/bin/safe-reboot","--now"],"maxBodyBytes":1000})");
    QString warning;
    const TWebServerOptions o = LoadWebSettings(dir.path(), {}, &warning);
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    EXPECT_EQ(o.rebootCommand, (QStringList{"/usr/local/bin/safe-reboot", "--now"}));
    EXPECT_EQ(o.maxBodyBytes, 1000);
    // Accepting the right password and refusing one that differs by a single character shows the
    // stored value really checks the input.
    EXPECT_TRUE(VerifyPassword(QStringLiteral("studio-42"), o.passwordHash));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("studio-43"), o.passwordHash));

    // The file on disk is rewritten: the clear text is gone, the "password" key is removed, and
    // "passwordHash" holds the same hash that was returned.
    const QByteArray stored = dir.read(QStringLiteral("web.json"));
    EXPECT_FALSE(stored.contains("studio-42"));
    const QJsonObject root = QJsonDocument::fromJson(stored).object();
    EXPECT_FALSE(root.contains("password"));
    EXPECT_EQ(root.value("passwordHash").toString(), o.passwordHash);
    // The next start reads the hash as it is.
    EXPECT_EQ(LoadWebSettings(dir.path(), {}).passwordHash, o.passwordHash);
}

TEST(WebSettings, NoFileOrABrokenOneKeepsTheDefaults) {
    lumetra::test::TempWorkDir dir;
    // With no web.json at all, the options are the defaults, so there is no password hash.
    EXPECT_TRUE(LoadWebSettings(dir.path(), {}).passwordHash.isEmpty());
    dir.write(QStringLiteral("web.json"), "{ not json");
    QString warning;
    const TWebServerOptions o = LoadWebSettings(dir.path(), {}, &warning);
    EXPECT_FALSE(warning.isEmpty());
    EXPECT_TRUE(o.passwordHash.isEmpty());
    EXPECT_EQ(o.rebootCommand, TWebServerOptions{}.rebootCommand);
}

TEST(WebSettings, StoredHashesThatAreNotOursNeverMatch) {
    // Even the empty password must fail against each of these stored strings, including the empty
    // one.
    for (const char* stored : {"", "plain", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$1000$$", "md5$1$a$b"})
        EXPECT_FALSE(VerifyPassword(QStringLiteral(""), QString::fromLatin1(stored))) << stored;
}

// A FIFO put where the settings belong would hold the start for ever, and a
// link to /dev/zero would fill the memory: both are refused at once, with a
// warning, and the defaults serve.
TEST(WebSettings, AFifoOrADeviceInsteadOfTheFileKeepsTheDefaults) {
    lumetra::test::TempWorkDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("web.json"));
    // A named pipe takes the place of web.json; the test stops here if it cannot be created.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString warning;
    TWebServerOptions o = LoadWebSettings(dir.path(), {}, &warning);
    EXPECT_TRUE(warning.contains("web.json cannot be read")) << warning.toStdString();
    EXPECT_EQ(o.port, TWebServerOptions{}.port);
    ASSERT_TRUE(QFile::remove(path));
    // A symbolic link to an endless device replaces the pipe.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    warning.clear();
    o = LoadWebSettings(dir.path(), {}, &warning);
    EXPECT_TRUE(warning.contains("web.json cannot be read")) << warning.toStdString();
    EXPECT_EQ(o.maxBodyBytes, TWebServerOptions{}.maxBodyBytes);
}
