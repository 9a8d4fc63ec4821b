#pragma once
// Logic ports, level meters, switchers, source selectors and profile buttons.
void RegisterLogicWidgets();
