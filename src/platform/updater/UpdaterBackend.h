#pragma once

#include <functional>
#include <memory>

namespace halvern {

class UserDefaults;

// What the application needs of a self-update mechanism. Every call is made on the main thread.
class UpdaterBackend {
public:
    virtual ~UpdaterBackend() = default;

    // Starts the mechanism; it runs from then on.
    virtual void start() = 0;
    // Whether a check can start now: the current value is delivered at once, then every new
    // value, for as long as the backend lives.
    virtual void observeCanCheck(std::function<void(bool)> observer) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // Called whenever the automatic-check setting changes, whoever changed it, for as long as
    // the backend lives.
    virtual void observeAutomaticChecks(std::function<void()> observer) = 0;
    // A check the user asked for; the mechanism runs it and whatever it shows itself.
    virtual void checkForUpdates() = 0;
};

// Linux builds have no self-update mechanism: this backend can never check and fetches nothing.
// It keeps the automatic-check switch in the preference "update.automaticChecks" (default off).
class NullUpdaterBackend : public UpdaterBackend {
public:
    explicit NullUpdaterBackend(UserDefaults &defaults);

    void start() override {}
    void observeCanCheck(std::function<void(bool)> observer) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    void observeAutomaticChecks(std::function<void()> observer) override;
    void checkForUpdates() override {}

private:
    UserDefaults &m_defaults;
};

} // namespace halvern
