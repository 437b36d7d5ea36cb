/*
 * Builds canned replies from their arguments alone, with no shared state: the reply functions each
 * fix one body shape and leave the status to the caller, and the picture is returned as raw bytes.
 */
#include "ServiceReplies.h"

#include <QByteArray>

namespace halvern::fakes::ServiceReplies {

FakeReply envelope(const nlohmann::json &data, int status)
{
    // nlohmann turns a list into an object when each element is a pair that starts with a string,
    // so the braces here become named fields.
    return FakeReply::json({{"success", true}, {"data", data}, {"message", ""}}, status);
}

FakeReply refusal(int status, const std::string &message)
{
    return FakeReply::json({{"success", false}, {"message", message}}, status);
}

FakeReply workspaceError(int status, const std::string &error, const std::string &code)
{
    return FakeReply::json({{"error", error}, {"code", code}}, status);
}

FakeReply keyError(int status, const std::string &error)
{
    return FakeReply::json({{"error", error}}, status);
}

FakeReply html(int status, const std::string &title)
{
    return FakeReply::text("<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title
                               + "</h1></body></html>",
                           status, "text/html; charset=utf-8");
}

FakeReply empty(int status)
{
    return FakeReply::text({}, status, "application/json");
}

std::string samplePNG()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGOQmtcPRwzEcQAMYhRxQVsNpwAAAABJRU5ErkJggg==")
        .toStdString();
}

} // namespace halvern::fakes::ServiceReplies
