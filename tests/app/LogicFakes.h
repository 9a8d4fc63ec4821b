/*
 * A fake console unit for dialog tests. Each request a dialog makes is appended to the shared call
 * log as a short text line, while profile, active-profile and channel queries are answered from
 * fields the test fills in beforehand. AddProfile and SetChannel prepare that state, and
 * FThrowOnSource makes a source change be logged and then fail.
 */
#pragma once
// A console unit that records what the dialogs ask of it.

#include "FakeDrivers.h"
#include "LivewireSmartManager.h"

namespace lumetra::test {

class DialogConsole : public FakeConsole {
public:
    explicit DialogConsole(CallLogPtr log) : FakeConsole(std::move(log)) {}

    void RequestConsoleInfo(int ch) override { FLog->Add(QString("info %1").arg(ch)); }
    void SetProfileName(const QString& n) override { FLog->Add("profile " + n); }
    void SetConsoleSource(int s, int i) override {
        FLog->Add(QString("source %1 %2").arg(s).arg(i));
        // The call is logged before the throw, so a test sees the attempt even when it is refused.
        if (FThrowOnSource)
            throw std::runtime_error("refused");
    }
    TProfile GetActiveProfile() override { return FActive; }
    QMap<QString, TProfile> GetProfiles() override { return FProfiles; }
    TLivewireSmartManagerPtr GetSmartManager() override { return FTables; }

    // Profiles are keyed by name, so adding a second profile with the same name replaces the
    // first.
    void AddProfile(const QString& id, const QString& name) { FProfiles.insert(name, TProfile{id, name}); }
    void SetChannel(int fader, const QString& current, const QStringList& sources) {
        TConsoleChannel c;
        c.id = fader;
        c.name = current;
        int n = 1;
        for (const QString& s : sources)
            c.Sources.append(TFaderSource{n++, s, 100 + n});
        FTables->SetConsoleChannel(fader, c);
    }

    TProfile FActive;
    QMap<QString, TProfile> FProfiles;
    TLivewireSmartManagerPtr FTables = std::make_shared<TLivewireSmartManager>();
    bool FThrowOnSource = false;
};

} // namespace lumetra::test
