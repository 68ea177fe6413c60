/*
 * Parses the descriptor without exceptions and reads its three members as text, so later checks
 * compare strings whatever JSON type the server used.
 */
#include "update_descriptor.h"

#include <nlohmann/json.hpp>

namespace tovrin {

namespace {

std::string MemberText(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || member->is_null()) {
        return {};
    }
    // A string comes without its quotes and anything else as its JSON text, so a numeric
    // MustUpdate of 1 gives "1" and counts as mandatory.
    return member->is_string() ? member->get<std::string>() : member->dump();
}

}  // namespace

std::optional<UpdateDescriptor> ParseUpdateDescriptor(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    return UpdateDescriptor{MemberText(json, "Ver"), MemberText(json, "ZipFile"),
                            MemberText(json, "MustUpdate")};
}

}  // namespace tovrin
