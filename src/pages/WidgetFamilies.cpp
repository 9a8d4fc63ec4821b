#include "WidgetFamilies.h"

#include "ClockWidgets.h"
#include "DocumentWidgets.h"
#include "FaderFamily.h"
#include "KeyButtons.h"
#include "LogicFamilies.h"
#include "PageDefinition.h"
#include "ProcessingZone.h"
#include "PhoneLine.h"

void RegisterAllWidgets() {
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
