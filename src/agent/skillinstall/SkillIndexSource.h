#pragma once

#include "agent/skillinstall/SkillInstaller.h"

#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

// Skills indexes: a JSON document served over https that lists skills and their files, which
// lie in folders next to the document.
namespace halvern::SkillInstaller {

struct IndexListing {
    QList<Candidate> candidates; // sorted by name
    QHash<QString, QStringList> files; // location → the skill's files, relative to its folder

    IndexListing() = default;
};

// The acceptable entries of an index document (any JSON value); throws noSkills without one.
IndexListing readIndex(const nlohmann::json &document);
// Downloads and reads an index; an address that is not https is refused before any request.
QCoro::Task<IndexListing> fetchIndex(QUrl indexURL, CancelToken token = {});
// Downloads a candidate's files from its folder next to the index and commits them.
QCoro::Task<Skill> installFromIndex(Candidate candidate, QStringList files, QUrl indexURL, CancelToken token = {});
// Where a file of a skill folder lies: the index address without its last path piece, the
// folder and the file appended.
QUrl indexFileURL(const QUrl &indexURL, const QString &location, const QString &file);

} // namespace halvern::SkillInstaller
