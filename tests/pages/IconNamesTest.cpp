/*
 * Checks the icon-name table from four sides: fixed names must resolve to fixed code points, any
 * other string must pass through unchanged, aliases and named constants must agree with string
 * lookup, and each glyph must be held by the font picked for its code-point range.
 * TIcoMoonHelper::fromName turns a name into a one-character string. IconFontFamily picks a family
 * from that character, and IconFont plus QRawFont confirm that the installed font holds it. The
 * last test calls LoadApplicationFonts before it queries the font database, because the families
 * are not listed until then.
 */
#include "IconNames.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QSet>
#include <gtest/gtest.h>

// These rows are pinned because other features name them, so moving any of them to another code
// point fails here.
TEST(IconNames, RowsThatOtherFeaturesNameHold) {
    const struct {
        const char* name;
        char16_t glyph;
    } rows[] = {
        {"icon-3d_rotation", 0xE84D},    {"icon-call_end", 0xE0B1},
        {"icon-dialpad", 0xE0BC},        {"icon-perm_phone_msg", 0xE8A8},
        {"icon-phone_in_talk", 0xE61D},  {"icon-phone_paused", 0xE620},
        {"icon-settings_phone", 0xE8C5}, {"icon-arrow_drop_down", 0xE5C5},
        {"icon-arrow_drop_up", 0xE5C7},  {"icon-check_circle", 0xE86C},
        {"icon-lock", 0xE897},           {"icon-minus-circle", 0xF056},
        {"icon-info-circle", 0xF05A},    {"icon-exclamation-circle", 0xF06A},
        {"icon-calendar", 0xF073},
    };
    for (const auto& r : rows) {
        // SCOPED_TRACE tags each failure with the row's name, since all rows share one test.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TIcoMoonHelper::fromName(QString::fromLatin1(r.name)), QString(QChar(r.glyph)));
    }
}

// Lookup is exact. Case and a trailing space both count, and any string that is not a name comes
// back as it was, including an empty string and time-like text.
TEST(IconNames, UnknownNamesComeBackUnchanged) {
    EXPECT_EQ(TIcoMoonHelper::fromName(QString()), QString());
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("00:01:15")), QStringLiteral("00:01:15"));
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("ICON-CALL_END")), QStringLiteral("ICON-CALL_END"));
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("icon-call_end ")), QStringLiteral("icon-call_end "));
}

// An alias ("icon-cog" and "icon-gear") and a TIcoMoonNames constant must give the same glyph as
// the string lookup. The count check is only a lower bound, so a shortened table is caught.
TEST(IconNames, AliasesConstantsAndCollisions) {
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("icon-cog")),
              TIcoMoonHelper::fromName(QStringLiteral("icon-gear")));
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("icon-cog")), QString(QChar(0xF013)));
    EXPECT_EQ(TIcoMoonHelper::fromConst(TIcoMoonNames::icon__info__circle), QString(QChar(0xF05A)));
    EXPECT_EQ(TIcoMoonHelper::fromConst(TIcoMoonNames::icon__arrow_drop_down), QString(QChar(0xE5C5)));
    // A name in both fonts keeps the first (Material) glyph and numbers the other.
    EXPECT_EQ(TIcoMoonHelper::fromName(QStringLiteral("icon-lock2")), QString(QChar(0xF023)));
    EXPECT_GT(TIcoMoonHelper::count(), 2300);
}

// The border between the two ranges lies between 0xEFFF and 0xF000.
TEST(IconNames, EachGlyphIsDrawnWithTheFontOfItsRange) {
    EXPECT_EQ(IconFontFamily(QChar(0xE0B1)), QStringLiteral("Material Icons"));
    EXPECT_EQ(IconFontFamily(QChar(0xEFFF)), QStringLiteral("Material Icons"));
    EXPECT_EQ(IconFontFamily(QChar(0xF000)), QStringLiteral("FontAwesome"));
    EXPECT_EQ(IconFontFamily(QChar(0xF05A)), QStringLiteral("FontAwesome"));
}

// Every glyph in the table is drawn by the font its range is drawn with: a
// name that maps to a code point no installed font holds would show as a
// blank or a box on screen.
TEST(IconNames, EveryGlyphIsInTheInstalledFontOfItsRange) {
    // ASSERT stops the test here if either family is absent, because every later lookup would
    // otherwise test a fallback font.
    LoadApplicationFonts();
    for (const char* family : {"Material Icons", "FontAwesome"})
        ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(family))) << family;
    // One QRawFont is cached per family and built from the first glyph seen in that range, at size
    // 24.
    QHash<QString, QRawFont> fonts;
    QStringList missing;
    const QStringList names = TIcoMoonHelper::names();
    // names() and count() must agree, so the loop covers every entry.
    ASSERT_EQ(names.size(), TIcoMoonHelper::count());
    for (const QString& name : names) {
        const QString glyph = TIcoMoonHelper::fromName(name);
        ASSERT_TRUE(TIcoMoonHelper::isGlyph(glyph)) << name.toStdString();
        const QString family = IconFontFamily(glyph.at(0));
        if (!fonts.contains(family))
            fonts.insert(family, QRawFont::fromFont(IconFont(glyph.at(0), 24)));
        const QRawFont& font = fonts[family];
        // The family name is checked so that a substituted font is not what supportsCharacter gets
        // asked about.
        ASSERT_EQ(font.familyName(), family);
        // Missing glyphs are collected rather than asserted, each as the name plus four
        // zero-padded lowercase hex digits, for example 0xE0B1 becomes "U+e0b1".
        if (!font.supportsCharacter(glyph.at(0)))
            missing << QStringLiteral("%1 U+%2").arg(name).arg(glyph.at(0).unicode(), 4, 16,
                                                               QLatin1Char('0'));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
    // A glyph no font holds is noticed: the check is not vacuous.
    EXPECT_FALSE(fonts.value(QStringLiteral("Material Icons")).supportsCharacter(QChar(0xEC84)));
}
