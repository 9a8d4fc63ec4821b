#pragma once
// Layout types of the time and studio-state family: "watch", "chrono" and
// "statuspanel".

void RegisterClockWidgets();
