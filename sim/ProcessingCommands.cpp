// Control commands of the simulated audio processors.

#include "ControlCommands.h"
#include "Simulator.h"

namespace lumetra::sim {

namespace {

// Accepts only on or off, compared in lower case; *out is left untouched otherwise.
bool OnOff(const ControlArgs& a, int i, bool* out) {
    const QString w = a.lower(i);
    if (w != "on" && w != "off")
        return false;
    *out = w == "on";
    return true;
}

// Word 1 is the address and word 2 the subcommand, lowered so any case matches; an unknown address
// fails before any subcommand is looked at.
QString Voco(Simulator& sim, const ControlArgs& a) {
    QHostAddress addr;
    VocoDevice* v = a.address(1, &addr) ? sim.voco(addr) : nullptr;
    if (!v)
        return ControlError(QStringLiteral("no Voco 8 at that address"));
    const QString what = a.lower(2);
    int n = 0;
    bool on = false;
    if (what == "preset") {
        // The argument count must be exactly five, so nothing may follow the UID; a bad channel or
        // unlisted uid gives the same usage error.
        if (!a.integer(3, &n) || a.count() != 5 || !v->changePreset(n, a.word(4)))
            return ControlError(QStringLiteral("voco ADDR preset CH UID (a processor and a listed preset)"));
        return ControlOk();
    }
    if (what == "silent" && OnOff(a, 3, &on)) {
        v->setSilent(on);
        return ControlOk();
    }
    // Out-of-range values fall through to the general usage error rather than a specific one.
    if (what == "slow" && a.integer(3, &n) && n >= 0 && n <= 60000) {
        v->setSlowMs(n);
        return ControlOk();
    }
    if (what == "refuse-login" && OnOff(a, 3, &on)) {
        v->setRefuseLogin(on);
        return ControlOk();
    }
    return ControlError(
        QStringLiteral("voco ADDR preset CH UID | silent on|off | slow MS | refuse-login on|off"));
}

QString Omnia(Simulator& sim, const ControlArgs& a) {
    QHostAddress addr;
    OmniaDevice* o = a.address(1, &addr) ? sim.omnia(addr) : nullptr;
    if (!o)
        return ControlError(QStringLiteral("no Omnia 9 at that address"));
    const QString what = a.lower(2);
    int n = 0;
    bool on = false;
    if (what == "preset") {
        if (!a.integer(3, &n) || a.count() != 5 || !o->changePreset(n, a.word(4)))
            return ControlError(QStringLiteral("omnia ADDR preset POINT UID (0-7 and a listed preset)"));
        return ControlOk();
    }
    if (what == "onair") {
        // The name comes from a.tail(4) rather than a single word; an empty one is refused, as is
        // a point without presets.
        const QString name = a.tail(4);
        if (!a.integer(3, &n) || name.isEmpty() || !o->setOnAirName(n, name))
            return ControlError(QStringLiteral("omnia ADDR onair POINT NAME (a point with presets)"));
        return ControlOk();
    }
    if (what == "silent" && OnOff(a, 3, &on)) {
        o->setSilent(on);
        return ControlOk();
    }
    if (what == "slow" && a.integer(3, &n) && n >= 0 && n <= 60000) {
        o->setSlowMs(n);
        return ControlOk();
    }
    // refuse allows up to 600000 ms, ten times the 60000 ms limit of slow and stall.
    if (what == "refuse" && a.integer(3, &n) && n >= 0 && n <= 600000) {
        o->refuseFor(n);
        return ControlOk();
    }
    if (what == "stall" && a.integer(3, &n) && n >= 0 && n <= 60000) {
        o->stallFor(n);
        return ControlOk();
    }
    return ControlError(QStringLiteral(
        "omnia ADDR preset POINT UID | onair POINT NAME | silent on|off | slow MS | refuse MS | stall MS"));
}

} // namespace

void AddProcessingCommands(ControlTable& table) {
    // Each entry gives the command word, its main syntax, the help text and the handler.
    table.add({"voco", "voco ADDR preset CH UID",
               "recall a preset at the Voco 8; also: silent on|off, slow MS, refuse-login on|off", Voco});
    table.add({"omnia", "omnia ADDR preset POINT UID",
               "recall a preset at the Omnia 9; also: onair POINT NAME, silent on|off, slow MS, refuse MS, "
               "stall MS",
               Omnia});
}

} // namespace lumetra::sim
