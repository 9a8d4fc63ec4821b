/*
 * Turns a "<port>-<pin>" layout id into a pin and reads that pin's state from a reported port
 * record.
 */
#include "LogicPin.h"

#include <QStringList>

TLogicPin TLogicPin::Parse(const QString& unitId, TLogicPin previous) {
    const QStringList parts = unitId.split(QLatin1Char('-'));
    if (parts.size() < 2)
        return previous;
    TLogicPin p;
    p.port = parts[0].trimmed().toInt();
    p.pin = parts[1].trimmed().toInt();
    return p;
}

bool TLogicPin::Read(int index, const TGPIOPort& record, bool& matched) const {
    // A pin of 0, as from "3-x", never matches, and the slot is then never indexed.
    matched = index == port && pin >= 1 && pin <= TGPIOPort::PinCount;
    return matched && record.slot[static_cast<size_t>(pin - 1)];
}
