#pragma once

#include "platform/updater/UpdaterBackend.h"

#include <functional>

namespace halvern::test {

// An update mechanism whose can-check state the test flips; it counts the checks it was asked for.
class FakeUpdaterBackend : public UpdaterBackend {
public:
    explicit FakeUpdaterBackend(bool canCheck = false) : canCheck(canCheck) {}

    void start() override { ++starts; }
    void observeCanCheck(std::function<void(bool)> observer) override
    {
        m_observer = std::move(observer);
        m_observer(canCheck);
    }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automatic = on;
        ++automaticWrites;
        if (m_automaticObserver)
            m_automaticObserver();
    }
    void observeAutomaticChecks(std::function<void()> observer) override { m_automaticObserver = std::move(observer); }
    // The mechanism changes the setting on its own (its own preferences, another window).
    void changeAutomaticFromOutside(bool on)
    {
        automatic = on;
        if (m_automaticObserver)
            m_automaticObserver();
    }
    void checkForUpdates() override { ++checks; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        if (m_observer)
            m_observer(value);
    }

    bool canCheck;
    bool automatic = false;
    int starts = 0;
    int checks = 0;
    int automaticWrites = 0;

private:
    std::function<void(bool)> m_observer;
    std::function<void()> m_automaticObserver;
};

} // namespace halvern::test
