#pragma once
// Layout types "virtualfader" and "virtualmixer".
void RegisterFaderWidgets();
