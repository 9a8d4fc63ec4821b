/*
 * Registers the logic-port, level-meter, switcher and source-button widget families once; any
 * later call returns at once.
 */
#include "LogicFamilies.h"

#include "LogicWidgets.h"
#include "SourceButtons.h"
#include "Switcher.h"
#include "VuMeter.h"

void RegisterLogicWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterLogicPortWidgets();
    RegisterVuMeterWidgets();
    RegisterSwitcherWidgets();
    RegisterSourceButtonWidgets();
}
