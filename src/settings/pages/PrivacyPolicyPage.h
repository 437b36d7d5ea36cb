#pragma once

#include <QString>
#include <QUrl>

namespace halvern::PrivacyPolicy {

// The policy pages ship among the resources: first choice the folder "PrivacyPolicy" (its pages
// link "css/style.css" inside it), second choice the pages at the top level with "style.css" at
// the top level or in "css". Everything here is a pure function of a resource root, so tests
// point it at a folder of their own; the application's root is ":" (its compiled resources).

// "privacy_zh_CN" for any Chinese code, else "privacy_en_US".
QString baseName(const QString &languageCode);

// A page ready for a rich-text view: its HTML with the style sheets inlined, the file it came
// from and the folder relative links resolve in. No file: a blank page.
struct Page {
    QString html;
    QString filePath;
    QString folder;
    bool isBlank() const { return filePath.isEmpty(); }
    QUrl baseUrl() const;
};

// The page for the language: the first choice when the folder holds it, else the top-level copy
// with its style sheet inlined, else blank.
Page choose(const QString &resourceRoot, const QString &languageCode);

// A page of ours by path (a link followed in place), read by the rules of the folder it lies in.
// Unreadable: an empty page.
Page load(const QString &resourceRoot, const QString &filePath);

// Replaces every exact `<link rel="stylesheet" href="css/style.css">` by the style sheet in a
// <style> element; any other spelling of the link is left as it is.
QString inlineStyleSheet(const QString &html, const QString &css);

// What activating a link on the page does. Only http, https and mailto leave the application;
// anchors scroll, other pages of ours load in place, anything else is ignored.
struct LinkAction {
    enum Kind { Ignore, Scroll, Load, Open };
    Kind kind = Ignore;
    QString anchor;   // Scroll, Load: the fragment to show (may be empty)
    QString filePath; // Load
    QUrl url;         // Open
};
LinkAction linkAction(const QString &href, const Page &current, const QString &resourceRoot);

// A path of the resources as an address ("qrc:" for compiled resources).
QUrl urlForPath(const QString &path);

} // namespace halvern::PrivacyPolicy
