#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// Why installing or removing a skill failed. File-system and network errors are not wrapped:
// they reach the caller as their own types.
class SkillInstallError : public LocalizedError {
public:
    enum class Kind {
        conflictsWithBuiltin, // payload: the staged skill's name
        unsafePath,           // payload: the offending relative path
        notFound,
        noSkills,
        invalidManifest,
        invalidIndex,
        tooLarge,
        rateLimited,
        cannotRemoveBuiltin,
        treeTruncated,
    };

    explicit SkillInstallError(Kind kind, QString payload = {}) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    // The string-table key of the kind ("skills.error.…").
    static QString key(Kind kind);
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_payload;
};

} // namespace halvern
