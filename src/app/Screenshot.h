#pragma once
// --screenshot: once the first reload has settled, the window is drawn to a
// PNG and the program ends (0 when the file was written, 1 otherwise).

#include <QString>

class TMainWindow;

void ArmScreenshot(TMainWindow& window, const QString& file, int tab, int delayMs);
