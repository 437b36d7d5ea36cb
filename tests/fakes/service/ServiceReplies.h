#pragma once

#include "FakeHttpServer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace halvern::fakes {

// The answer shapes of the service, for its modules and for tests that script an answer.
namespace ServiceReplies {

// The account envelope of a success: {"success":true,"data":…,"message":""}.
FakeReply envelope(const nlohmann::json &data = nlohmann::json::object(), int status = 200);
// A refusal in the envelope: {"success":false,"message":…}.
FakeReply refusal(int status, const std::string &message);
// The workspace error {"error","code"}.
FakeReply workspaceError(int status, const std::string &error, const std::string &code);
// The media and model-key error {"error"}.
FakeReply keyError(int status, const std::string &error);
// A small HTML page, as proxies and gateways answer.
FakeReply html(int status, const std::string &title);
FakeReply empty(int status);
// A small picture every decoder reads (4 × 4 pixels, PNG).
std::string samplePNG();

} // namespace ServiceReplies

} // namespace halvern::fakes
