#pragma once
// The reload: re-reads the application file, walks the hardware, rebuilds the
// tabs of the active preset and brings every widget up to date; and the
// return to the home preset. It sees the window and the runtime only through
// their reload faces.

#include <QJsonObject>
#include <QStringList>
#include <optional>

class IReloadWindow;
class IReloadRuntime;

class TReloader {
public:
    TReloader(IReloadWindow& window, IReloadRuntime& runtime);

    // Does nothing while closing or while a reload runs.
    void Reload(bool shutdownAll);
    void SetDefaultPreset();
    // What the last reload could not read or apply, as shown on screen.
    const QStringList& Problems() const { return FProblems; }
    // Whether the last reload found an application file it could read.
    bool FoundApplicationFile() const { return FFoundApplicationFile; }

private:
    std::optional<QJsonObject> ReadApplicationFile();
    void ApplyApplicationFile(const QJsonObject& root);
    // False when the position is incomplete (the window stays where it is).
    bool ApplyPosition(const QJsonObject& root);
    void BuildTabs(const QJsonObject* preset);
    void LoadLayout(int page, const QString& name);
    void SwitchToHomeTab(int tab);
    void Report(const QString& problem);

    IReloadWindow& FWindow;
    IReloadRuntime& FRuntime;
    QStringList FProblems;
    bool FFoundApplicationFile = false;
};
