#pragma once
// Makes every widget family known to the page builder. Call once at start
// (tests call it too) before the first layout is loaded.
void RegisterAllWidgets();
