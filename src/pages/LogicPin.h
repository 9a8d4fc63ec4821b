#pragma once
// Logic pins are named "<port>-<pin>" in layouts, for instance "3-2".

#include "AxiaRecords.h"

#include <QString>

struct TLogicPin {
    int port = 0;
    int pin = 0; // 1..TGPIOPort::PinCount; anything else never matches

    // Splits at "-": with two or more parts both are read as integers (0 when
    // not a number); with fewer, `previous` stays.
    static TLogicPin Parse(const QString& unitId, TLogicPin previous);
    static TLogicPin Parse(const QString& unitId) { return Parse(unitId, TLogicPin()); }

    // The state of this pin in the port record reported under `index`;
    // `matched` is false when the record is another port's or the pin is not 1..5.
    bool Read(int index, const TGPIOPort& record, bool& matched) const;
};
