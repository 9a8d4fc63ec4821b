#include "WidgetFamilies.h"

#include "FaderFamily.h"
#include "PageDefinition.h"

void RegisterAllWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    RegisterFaderWidgets();
}
