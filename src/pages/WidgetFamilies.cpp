#include "WidgetFamilies.h"

#include "KeyButtons.h"
#include "ClockWidgets.h"
#include "PageDefinition.h"

void RegisterAllWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    RegisterKeyWidgets();
    RegisterClockWidgets();
}
