#pragma once

#include <QUrl>

#include <functional>

namespace halvern {

// Opens an address in the user's default web browser. One function for the whole application, so
// tests can see what would have been opened instead of starting a browser.
class UrlOpener {
public:
    using Opener = std::function<bool(const QUrl &)>;

    // Hands the address to xdg-open; false when it could not be started.
    static bool open(const QUrl &url);
    // Replaces the opener; an empty function restores xdg-open.
    static void install(Opener opener);
};

} // namespace halvern
