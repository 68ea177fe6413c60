#include "update_descriptor.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "text_helpers.h"

namespace tovrin {

namespace {

std::string MemberText(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || member->is_null()) {
        return {};
    }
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

std::optional<double> ParseVersion(std::string_view text) {
    text = TrimControls(text);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tovrin
