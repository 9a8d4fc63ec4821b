/*
 * Registers each widget family with the page builder, in a fixed order.
 */
#include "WidgetFamilies.h"

#include "ClockWidgets.h"
#include "DocumentWidgets.h"
#include "FaderFamily.h"
#include "KeyButtons.h"
#include "LogicFamilies.h"
#include "PageDefinition.h"
#include "PhoneLine.h"
#include "ProcessingZone.h"

void RegisterAllWidgets() {
    // A function-local flag makes a second call return at once, so no family is registered twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    RegisterKeyWidgets();
    RegisterClockWidgets();
    RegisterFaderWidgets();
    RegisterLogicWidgets();
    RegisterPhoneWidgets();
    RegisterDocumentWidgets();
    RegisterProcessingWidgets();
}
