// Control commands of the simulated Callvane telephone controllers.

#include "ControlCommands.h"
#include "Simulator.h"

namespace lumetra::sim {
namespace {

// Shared by every command whose address word does not lead to a simulated controller.
const QString kNoController = QStringLiteral("no Callvane controller at that address");

// Word 1 names the controller, word 2 (when `withLine`) a line.
template <typename F> std::function<QString(Simulator&, const ControlArgs&)> OnLine(F fn) {
    // A command built this way checks, in order, for an address in word 1, a controller at that
    // address and an integer line in word 2, and answers with the first failure. fn runs only when
    // all three hold; the device itself checks the line's range.
    return [fn](Simulator& sim, const ControlArgs& a) -> QString {
        QHostAddress addr;
        if (!a.address(1, &addr))
            return ControlError(QStringLiteral("%1 needs a loopback ADDR").arg(a.lower(0)));
        CallvaneDevice* c = sim.callvane(addr);
        if (!c)
            return ControlError(kNoController);
        int line = 0;
        if (!a.integer(2, &line))
            return ControlError(QStringLiteral("%1 needs a line number").arg(a.lower(0)));
        return fn(*c, line, a);
    };
}

} // namespace

void AddCallvaneCommands(ControlTable& table) {
    table.add({"ring", "ring ADDR LINE [NUMBER [NAME...]]",
               "an incoming call on a phone line (no NUMBER: withheld)",
               OnLine([](CallvaneDevice& c, int line, const ControlArgs& a) {
                   // A lone "-" as NUMBER gives an empty, withheld number while still letting a
                   // NAME follow from word 4 onward.
                   const QString number = a.word(3) == QLatin1String("-") ? QString() : a.word(3);
                   // tail(4) is taken only when a fifth word exists; otherwise the name is empty
                   // and no message is set.
                   return c.ring(line, number, a.count() > 4 ? a.tail(4) : QString());
               })});
    table.add({"hangup", "hangup ADDR LINE", "the caller on a phone line hangs up",
               OnLine([](CallvaneDevice& c, int line, const ControlArgs&) { return c.hangup(line); })});
    table.add({"dtmf", "dtmf ADDR LINE DIGIT", "the caller keys a DTMF digit",
               OnLine([](CallvaneDevice& c, int line, const ControlArgs& a) {
                   // Only the length is checked here: any single character is passed on as the
                   // digit.
                   if (a.word(3).size() != 1)
                       return ControlError(QStringLiteral("dtmf needs one DIGIT"));
                   return c.dtmf(line, a.word(3).at(0));
               })});
    table.add(
        {"phoneerror", "phoneerror ADDR LINE TEXT", "the controller reports an error on a line",
         OnLine([](CallvaneDevice& c, int line, const ControlArgs& a) { return c.error(line, a.tail(3)); })});
    table.add({"phonestate", "phonestate ADDR LINE CODE [NUMBER]",
               "force a line's state code (0 idle, 2 on air, ...)",
               OnLine([](CallvaneDevice& c, int line, const ControlArgs& a) {
                   int code = 0;
                   if (!a.integer(3, &code))
                       return ControlError(QStringLiteral("phonestate needs a CODE"));
                   return c.setState(line, code, a.word(4));
               })});
    table.add({"im", "im ADDR TEXT", "an instant message from the telephone controller",
               [](Simulator& sim, const ControlArgs& a) {
                   QHostAddress addr;
                   // im and silent take no line, so they find the controller themselves instead of
                   // going through OnLine; a malformed address and an unknown one give the same
                   // error.
                   CallvaneDevice* c = a.address(1, &addr) ? sim.callvane(addr) : nullptr;
                   return c ? c->instantMessage(a.tail(2)) : ControlError(kNoController);
               }});
    table.add({"silent", "silent ADDR on|off", "the telephone controller stops (or resumes) answering",
               [](Simulator& sim, const ControlArgs& a) {
                   QHostAddress addr;
                   CallvaneDevice* c = a.address(1, &addr) ? sim.callvane(addr) : nullptr;
                   if (!c)
                       return ControlError(kNoController);
                   // lower() makes the word case-insensitive; anything other than on or off leaves
                   // the silent state unchanged.
                   if (a.lower(2) != QLatin1String("on") && a.lower(2) != QLatin1String("off"))
                       return ControlError(QStringLiteral("silent ADDR on|off"));
                   c->setSilent(a.lower(2) == QLatin1String("on"));
                   return ControlOk();
               }});
}

} // namespace lumetra::sim
