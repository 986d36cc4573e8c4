#pragma once

#include "AccountFixture.h"
#include "FakeUpdateReadiness.h"
#include "LibraryFixture.h"
#include "SettingsPageFixture.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "mainwindow/MainWindowController.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"
#include "startup/StartupWindows.h"

#include <memory>

// The main window over the test's account client, a library of its own and
// an update service told its state, behind the start-up's adapter as the
// application has it, with right Super as the dictation key.
class MainWindowEntry
{
public:
    explicit MainWindowEntry(AccountFixture &account) : library(account.settings())
    {
        account.settings().registerDefaults({{SettingsKeys::hotKeyType, QStringLiteral("modifier")},
                                             {SettingsKeys::hotKeyCode, 54},
                                             {SettingsKeys::hotKeyModifiers, 0}});
        settingsPage = std::make_unique<SettingsPageFixture>(account.settings(), std::make_shared<FakeKeyEventSource>());
        auto made = std::make_unique<MainWindowController>(account.auth(), account.proxy(), TimerSource::system(), update,
                                                           account.settings(), library.services(), settingsPage->services(),
                                                           QStringLiteral("0.1.0"));
        controller = made.get();
        entry = StartupWindows::mainWindow(std::move(made));
    }

    FakeUpdateReadiness update;
    LibraryFixture library;
    std::unique_ptr<SettingsPageFixture> settingsPage;
    MainWindowController *controller = nullptr; // owned by entry
    std::unique_ptr<StartupWindow> entry;
};
