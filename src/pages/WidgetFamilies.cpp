#include "WidgetFamilies.h"

#include "ClockWidgets.h"
#include "PageDefinition.h"

void RegisterAllWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    RegisterClockWidgets();
}
