/*
 * Reads the device's text answers for the command classes of the protocol header, as functions
 * over plain lines that hold no state. Greetings, login acceptance, refusals, licence counts and
 * the preset list are each judged by one helper. ParseOnAirLine is shared by the subscription's
 * acknowledgement and by the on-air question, so both read the value the same way and keep it only
 * when the line names their own processor.
 */
#include "VocoProtocol.h"

namespace lumetra::voco {

bool IsGreeting(const QStringList& lines) {
    // Joining the lines finds both markers whether they come on one line or on two, as in
    // {"+Welcome x", "READY"}.
    const QString text = lines.join(QLatin1Char('\n'));
    return text.contains(QLatin1String("+Welcome")) && text.contains(QLatin1String("READY"));
}

bool LoginAccepted(const QStringList& lines) {
    return !lines.isEmpty() && lines.last().trimmed() == QLatin1String("OK");
}

bool IsRefusal(const QString& line) {
    return line.trimmed() == QLatin1String("NOT OK") || line.startsWith(QLatin1String("ERROR"));
}

int CountProcessorLicences(const QStringList& lines) {
    int n = 0;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("+VOCO")))
            ++n;
    return n;
}

bool ParsePresetList(const QStringList& lines, TAudioPresetMap* out) {
    out->clear();
    // A first line shorter than two characters skips the error test and is parsed as an entry.
    if (!lines.isEmpty() && lines.first().size() > 1 && lines.first()[1] == QLatin1Char('*'))
        return false;
    for (const QString& line : lines) {
        if (line == QLatin1String("OK"))
            break;
        // Characters 4 to 11. A line of four characters or fewer gives an empty uid and is
        // skipped.
        const QString uid = line.mid(4, 8).trimmed();
        if (uid.isEmpty())
            continue; // nothing could ever select it
        // Once the cap is reached, new uids are dropped, but a uid already kept can still be
        // replaced. A later line with the same uid always overwrites the earlier name.
        if (out->size() >= size_t(kMaxPresets) && !out->count(uid))
            continue;
        (*out)[uid] = TAudioPreset{uid, line.mid(13).trimmed()};
    }
    return true;
}

bool ParseOnAirLine(const QString& line, int* processor, QString* presetUid) {
    static const QLatin1String key(".PRESET.ONAIRID=");
    QString s = line.trimmed();
    const qsizetype at = s.indexOf(key);
    if (at < 0)
        return false;
    QString head = s.left(at);
    // Only one leading marker is removed, so "!*CH2..." fails the "CH" test below.
    if (head.startsWith(QLatin1Char('!')) || head.startsWith(QLatin1Char('*')))
        head.remove(0, 1);
    if (!head.startsWith(QLatin1String("CH")))
        return false;
    bool okProc = false, okPreset = false;
    // For "CH2" this reads "2". A bare "CH" gives an empty number, so okProc stays false.
    const int proc = head.mid(2).toInt(&okProc);
    // The value stops at any further '='. For "0003" the number read is 3, so the uid becomes "3".
    const QString value = s.mid(at + key.size()).section(QLatin1Char('='), 0, 0).trimmed();
    const qlonglong preset = value.toLongLong(&okPreset);
    if (!okProc || !okPreset || proc < 0 || preset < 0)
        return false;
    *processor = proc;
    *presetUid = QString::number(preset);
    return true;
}

QString MaskedLogin(const QString& commandText) {
    const qsizetype comma = commandText.indexOf(QLatin1Char(','));
    if (!commandText.startsWith(QLatin1String("LOGIN")) || comma < 0)
        return commandText;
    return commandText.left(comma + 1) + QStringLiteral("********");
}

bool CmdChannelPreset::interpretResponse() {
    // The acknowledgement is the line that ended the answer.
    if (Response.isEmpty() || !Response.last().startsWith(QLatin1Char('*')))
        return false;
    int proc = 0;
    QString uid;
    // An acknowledgement without a value, or one for another processor, still counts as success,
    // and OnAir stays empty.
    if (ParseOnAirLine(Response.last(), &proc, &uid) && proc == FProcessor)
        OnAir = uid;
    return true;
}

bool CmdOnAirPreset::checkEOL(const QString& line) const {
    int proc = 0;
    QString uid;
    // A "!" line is a change notification and does not end the question. Only a bare or "*" value
    // line for this processor, "OK", or a refusal does.
    return line == QLatin1String("OK") || IsRefusal(line) ||
           (!line.startsWith(QLatin1Char('!')) && ParseOnAirLine(line, &proc, &uid) && proc == FProcessor);
}

bool CmdOnAirPreset::interpretResponse() {
    for (const QString& l : Response) {
        int proc = 0;
        QString uid;
        // The first matching line wins. An answer of only "OK" or a refusal gives false.
        if (!l.startsWith(QLatin1Char('!')) && ParseOnAirLine(l, &proc, &uid) && proc == FProcessor) {
            OnAir = uid;
            return true;
        }
    }
    return false;
}

} // namespace lumetra::voco
