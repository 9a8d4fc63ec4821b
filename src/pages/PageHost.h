#pragma once
// What widgets built from a layout may ask of the window that hosts them.
// The main window implements it; tests implement it with fakes. Widget
// families add their handlers here as they arrive.

#include <QString>

class IPageHost {
public:
    virtual ~IPageHost() = default;
    // The working folder: layouts, images and fader.png are found below it.
    virtual QString WorkDir() const = 0;
};
