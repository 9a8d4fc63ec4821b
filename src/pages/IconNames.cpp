#include "IconNames.h"

#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <array>
#include <vector>

namespace {

struct RawRow {
    int set; // 0 Material (words joined by "_"), 1 FontAwesome (words joined by "-")
    const char* name;
    char32_t code;
};

const RawRow kRows[] = {
#include "IconRows.inc"
};

// Names in Material's list whose code point the packaged font does not draw
// (the icon test checks every row against the installed fonts).
bool NotInMaterialFont(const QString& name) {
    return name == QLatin1String("goat");
}

struct Table {
    QHash<QString, QString> byName;
    int entries = 0;

    void insert(const QString& base, char32_t code, QSet<QString>& lowerNames) {
        // A name present in both fonts gets a number: "icon-lock", "icon-lock2", ...
        QString name = base;
        for (int n = 2; lowerNames.contains(name.toLower()); ++n)
            name = base + QString::number(n);
        lowerNames.insert(name.toLower());
        byName.insert(name, QString(QChar(static_cast<char16_t>(code))));
        ++entries;
    }

    Table() {
        QSet<QString> lower;
        QSet<QString> seenInSet[2];
        for (const RawRow& r : kRows) {
            // Material's newest glyphs sit above U+F000, where FontAwesome's
            // live: they could not be drawn unambiguously, so they are left out.
            if (r.set == 0 && r.code >= 0xF000)
                continue;
            const QString n = QString::fromLatin1(r.name);
            if (r.set == 0 && NotInMaterialFont(n))
                continue;
            if (seenInSet[r.set].contains(n))
                continue; // the same name listed twice in one font's list
            seenInSet[r.set].insert(n);
            insert(QStringLiteral("icon-") + n, r.code, lower);
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

} // namespace

QString TIcoMoonHelper::fromName(const QString& name) {
    if (name.isEmpty())
        return name;
    auto it = table().byName.constFind(name);
    return it == table().byName.constEnd() ? name : *it;
}

QString TIcoMoonHelper::constName(TIcoMoonNames name) {
    static const std::array<const char*, 18> names = {"icon__3d_rotation",
                                                      "icon__call_end",
                                                      "icon__dialpad",
                                                      "icon__perm_phone_msg",
                                                      "icon__phone_in_talk",
                                                      "icon__phone_paused",
                                                      "icon__settings_phone",
                                                      "icon__arrow_drop_down",
                                                      "icon__arrow_drop_up",
                                                      "icon__check_circle",
                                                      "icon__lock",
                                                      "icon__lock_open",
                                                      "icon__home",
                                                      "icon__settings",
                                                      "icon__minus__circle",
                                                      "icon__info__circle",
                                                      "icon__exclamation__circle",
                                                      "icon__calendar"};
    const auto i = static_cast<size_t>(name);
    QString n = i < names.size() ? QString::fromLatin1(names[i]) : QString();
    // Only a "-" was written as "__" in the member names: the first "__" after
    // "icon" is the prefix separator, the rest are word separators.
    n.replace(QStringLiteral("__"), QStringLiteral("-"));
    return n;
}

QString TIcoMoonHelper::fromConst(TIcoMoonNames name) {
    return fromName(constName(name));
}

bool TIcoMoonHelper::isGlyph(const QString& text) {
    return text.size() == 1 && text.at(0).unicode() >= 0xE000 && text.at(0).unicode() <= 0xF8FF;
}

int TIcoMoonHelper::count() {
    return table().entries;
}

QStringList TIcoMoonHelper::names() {
    return table().byName.keys();
}

QString IconFontFamily(QChar glyph) {
    return glyph.unicode() >= 0xF000 ? QStringLiteral("FontAwesome") : QStringLiteral("Material Icons");
}

QFont IconFont(QChar glyph, int pixelSize) {
    QFont f(IconFontFamily(glyph));
    f.setPixelSize(qMax(1, pixelSize));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void LoadApplicationFonts() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList files = {
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"),
        // Only the regular face: the packaged bold face draws like the regular
        // one, while Qt's emboldened regular reads as bold on screen.
        QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
    };
    for (const QString& f : files)
        QFontDatabase::addApplicationFont(f);
}
