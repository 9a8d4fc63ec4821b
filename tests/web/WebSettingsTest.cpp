#include "WebSettings.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(VerifyPassword(QStringLiteral("studio-42"), o.passwordHash));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("studio-43"), o.passwordHash));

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
    EXPECT_TRUE(LoadWebSettings(dir.path(), {}).passwordHash.isEmpty());
    dir.write(QStringLiteral("web.json"), "{ not json");
    QString warning;
    const TWebServerOptions o = LoadWebSettings(dir.path(), {}, &warning);
    EXPECT_FALSE(warning.isEmpty());
    EXPECT_TRUE(o.passwordHash.isEmpty());
    EXPECT_EQ(o.rebootCommand, TWebServerOptions{}.rebootCommand);
}

TEST(WebSettings, StoredHashesThatAreNotOursNeverMatch) {
    for (const char* stored : {"", "plain", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$1000$$", "md5$1$a$b"})
        EXPECT_FALSE(VerifyPassword(QStringLiteral(""), QString::fromLatin1(stored))) << stored;
}
