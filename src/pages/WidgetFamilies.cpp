#include "WidgetFamilies.h"

#include "LogicFamilies.h"
#include "PageDefinition.h"

void RegisterAllWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    RegisterLogicWidgets();
}
