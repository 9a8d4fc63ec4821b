#pragma once
// Icon names -> glyphs. Files name icons by text ("icon-call_end"); code that
// names an icon itself uses TIcoMoonNames. Glyphs come from two installed icon
// fonts whose private-use ranges overlap, so each glyph is drawn with the font
// of its range (see IconFontFamily).

#include <QFont>
#include <QString>
#include <QStringList>

enum class TIcoMoonNames {
    icon__3d_rotation,
    icon__call_end,
    icon__dialpad,
    icon__perm_phone_msg,
    icon__phone_in_talk,
    icon__phone_paused,
    icon__settings_phone,
    icon__arrow_drop_down,
    icon__arrow_drop_up,
    icon__check_circle,
    icon__lock,
    icon__lock_open,
    icon__home,
    icon__settings,
    icon__minus__circle,
    icon__info__circle,
    icon__exclamation__circle,
    icon__calendar,
};

class TIcoMoonHelper {
public:
    // The glyph for `name` (exact, case-sensitive), or `name` unchanged.
    static QString fromName(const QString& name);
    static QString fromConst(TIcoMoonNames name);
    // The table name of an enum member ("icon__info__circle" -> "icon-info-circle").
    static QString constName(TIcoMoonNames name);
    static bool isGlyph(const QString& text);
    static int count();
    // Every name in the table, in no particular order.
    static QStringList names();
};

// Family of the icon font that holds this glyph: Material Icons below U+F000,
// FontAwesome from U+F000 (never a family list: they overlap there).
QString IconFontFamily(QChar glyph);
// A font ready to draw `glyph` at `pixelSize`.
QFont IconFont(QChar glyph, int pixelSize);
// Registers the icon fonts and the Tahoma clone with Qt (call once at start).
void LoadApplicationFonts();
