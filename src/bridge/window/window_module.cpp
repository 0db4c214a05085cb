#include "bridge/window/window_module.h"

#include <array>
#include <limits>

#include "bridge/name_rules.h"
#include "bridge/texts.h"

namespace zelvarion::bridge {
namespace {

using webview::ManageType;

// The readers below compare the accepted kind with one of its two texts and take the other as the
// remaining case, so a third entry would need a change there too.
constexpr std::array<std::string_view, 2> SIZE_KINDS = {"Logical", "Physical"};
constexpr std::array<std::string_view, 2> ATTENTION_KINDS = {"Critical", "Informational"};

// A missing payload reads as null, so the readers below see one case for both. The fallback is
// static because the function returns a reference, which would dangle if it named a local.
const Json& payload_of(const Json& manage) {
    static const Json none;
    const Json* payload = find_field(manage, "payload");
    return payload == nullptr ? none : *payload;
}

// Nothing is converted: 0, 1, "true" and null all fail, so a missing payload is an error and not
// false.
Read<bool> read_flag(const Json& payload) {
    if (!payload.is_boolean())
        return std::unexpected(invalid_type("payload", payload, "a boolean"));
    return payload.get<bool>();
}

Read<std::string> read_text(const Json& payload) {
    if (!payload.is_string()) return std::unexpected(invalid_type("payload", payload, "a string"));
    return payload.get<std::string>();
}

// Whole and fractional numbers both come back as double, with no range check, so a position of -20
// passes. An absent field and a field of the wrong type give different errors.
Read<double> read_number(const Json& object, std::string_view field) {
    const Json* value = find_field(object, field);
    if (value == nullptr) return std::unexpected(missing_field(field));
    if (!value->is_number()) return std::unexpected(invalid_type(field, *value, "a number"));
    return value->get<double>();
}

// {"type": "Logical" | "Physical", "data": {first: n, second: n}}
Read<webview::Dimensions> read_dimensions(const Json& payload, std::string_view first,
                                          std::string_view second) {
    // Checks run from the outside in, so the outermost mistake is the one reported. {"type":
    // "Logical", "data": {"width": 800, "height": 600}} gives {true, 800, 600}; with "Physical"
    // the first member is false.
    if (auto failure = expect_object(payload, "a size or position")) {
        return std::unexpected(std::move(*failure));
    }
    auto kind = read_variant(payload, "type", SIZE_KINDS);
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto data = read_object(payload, "data");
    if (!data) return std::unexpected(std::move(data.error()));
    auto a = read_number(**data, first);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = read_number(**data, second);
    if (!b) return std::unexpected(std::move(b.error()));
    return webview::Dimensions{*kind == "Logical", *a, *b};
}

Read<webview::Attention> read_attention(const Json& payload) {
    // Null, or no payload at all, is a valid request here, so it is tested before the object
    // check, which asks for more.
    if (payload.is_null()) return webview::Attention::None;
    if (auto failure = expect_object(payload, "an attention type or null")) {
        return std::unexpected(std::move(*failure));
    }
    auto kind = read_variant(payload, "type", ATTENTION_KINDS);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return *kind == "Critical" ? webview::Attention::Critical : webview::Attention::Informational;
}

Read<std::vector<unsigned char>> read_bytes(const Json& value, std::string_view field) {
    std::vector<unsigned char> bytes;
    bytes.reserve(value.size());
    for (const Json& item : value) {
        // The range is tested before the cast to a byte, which would turn 256 into 0 without an
        // error. 12.0 is held as a floating-point number and fails too. An integer above the
        // signed 64-bit range wraps to a negative one and fails the first comparison.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
            item.get<std::int64_t>() > 255) {
            return std::unexpected(invalid_type(field, item, "a byte (0 to 255)"));
        }
        bytes.push_back(static_cast<unsigned char>(item.get<std::int64_t>()));
    }
    return bytes;
}

// {"icon": a path, the bytes of an image file, or {"rgba": [...], "width": n, "height": n}}
Read<webview::IconImage> read_icon(const Json& payload) {
    if (auto failure = expect_object(payload, "an icon object")) {
        return std::unexpected(std::move(*failure));
    }
    const Json* icon = find_field(payload, "icon");
    if (icon == nullptr) return std::unexpected(missing_field("icon"));
    webview::IconImage image;
    // The JSON type alone picks the form. A path or file bytes are passed on without a look at
    // whether they lead to an image; only the RGBA form has its size checked here.
    if (icon->is_string()) {
        image.kind = webview::IconImage::Kind::Path;
        image.path = icon->get<std::string>();
        return image;
    }
    if (icon->is_array()) {
        auto bytes = read_bytes(*icon, "icon");
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        image.kind = webview::IconImage::Kind::FileBytes;
        image.bytes = std::move(*bytes);
        return image;
    }
    if (!icon->is_object()) {
        return std::unexpected(invalid_type("icon", *icon, "a path, image bytes or RGBA data"));
    }
    const Json* rgba = find_field(*icon, "rgba");
    if (rgba == nullptr) return std::unexpected(missing_field("rgba"));
    if (!rgba->is_array()) return std::unexpected(invalid_type("rgba", *rgba, "a sequence"));
    auto bytes = read_bytes(*rgba, "rgba");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto width = read_unsigned(*icon, "width");
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = read_unsigned(*icon, "height");
    if (!height) return std::unexpected(std::move(height.error()));
    constexpr std::uint64_t SIDE_LIMIT = 4096;  // larger icons are not icons
    // The side limits stand first in the chain, so the product is computed only for sides up to
    // 4096 and is at most 67,108,864; huge sides could otherwise wrap round to a matching size. A
    // 256 by 256 icon needs exactly 262,144 bytes. The same limits make the 32-bit casts below
    // lossless.
    if (*width == 0 || *height == 0 || *width > SIDE_LIMIT || *height > SIDE_LIMIT ||
        bytes->size() != *width * *height * 4) {
        return std::unexpected(ReadFailure{
            "invalid icon: the RGBA data must hold width × height × 4 bytes, with each side "
            "from 1 to 4096",
            std::nullopt});
    }
    image.kind = webview::IconImage::Kind::Rgba;
    image.bytes = std::move(*bytes);
    image.width = static_cast<std::uint32_t>(*width);
    image.height = static_cast<std::uint32_t>(*height);
    return image;
}

// A cursor name as pages give it ("pointer", "notAllowed", "eResize", "hand") as the CSS name
// that cursor themes use ("not-allowed", "e-resize", "pointer").
std::string css_cursor_name(std::string_view name) {
    // The letter rule below would leave these two names as they are, so they are replaced before
    // it.
    if (name == "hand") return "pointer";
    if (name == "arrow") return "default";
    std::string css;
    // Each capital becomes a hyphen and its small letter, so "eResize" gives "e-resize". Names
    // without ASCII capitals, unknown ones included, come out unchanged.
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            css += '-';
            css += static_cast<char>(c - 'A' + 'a');
        } else {
            css += c;
        }
    }
    return css;
}

}  // namespace

Read<webview::WindowOperation> read_window_operation(std::string_view type, const Json& manage) {
    const webview::ManageRow* row = webview::manage_row(type);
    if (row == nullptr) {
        return std::unexpected(unknown_variant(type, webview::MANAGE_TYPE_NAMES));
    }
    webview::WindowOperation operation;
    operation.type = row->type;
    const Json& payload = payload_of(manage);
    switch (operation.type) {
        case ManageType::SetResizable:
        case ManageType::SetMaximizable:
        case ManageType::SetMinimizable:
        case ManageType::SetClosable:
        case ManageType::SetDecorations:
        case ManageType::SetAlwaysOnTop:
        case ManageType::SetContentProtected:
        case ManageType::SetFullscreen:
        case ManageType::SetSkipTaskbar:
        case ManageType::SetCursorGrab:
        case ManageType::SetCursorVisible:
        case ManageType::SetIgnoreCursorEvents: {
            auto flag = read_flag(payload);
            if (!flag) return std::unexpected(std::move(flag.error()));
            operation.flag = *flag;
            break;
        }
        case ManageType::SetTitle:
        case ManageType::SetCursorIcon: {
            auto text = read_text(payload);
            if (!text) return std::unexpected(std::move(text.error()));
            operation.text = operation.type == ManageType::SetCursorIcon ? css_cursor_name(*text)
                                                                         : std::move(*text);
            break;
        }
        case ManageType::SetMinSize:
        case ManageType::SetMaxSize:
            if (payload.is_null()) break;
            [[fallthrough]];
        case ManageType::SetSize: {
            auto size = read_dimensions(payload, "width", "height");
            if (!size) return std::unexpected(std::move(size.error()));
            operation.dimensions = *size;
            break;
        }
        case ManageType::SetPosition:
        case ManageType::SetCursorPosition: {
            auto position = read_dimensions(payload, "x", "y");
            if (!position) return std::unexpected(std::move(position.error()));
            operation.dimensions = *position;
            break;
        }
        case ManageType::RequestUserAttention: {
            auto attention = read_attention(payload);
            if (!attention) return std::unexpected(std::move(attention.error()));
            operation.attention = *attention;
            break;
        }
        case ManageType::SetIcon: {
            auto icon = read_icon(payload);
            if (!icon) return std::unexpected(std::move(icon.error()));
            operation.icon = std::move(*icon);
            break;
        }
        default:
            break;  // no payload
    }
    return operation;
}

namespace {

Json point_json(const webview::PhysicalPoint& point) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array; the two helpers below rely on the same rule.
    return {{"x", point.x}, {"y", point.y}};
}

Json extent_json(const webview::PhysicalExtent& extent) {
    return {{"width", extent.width}, {"height", extent.height}};
}

Json monitor_json(const webview::MonitorInfo& monitor) {
    // Both branches are wrapped in Json because the conditional needs one common type. A monitor
    // without a name keeps the key, with null as its value.
    return {{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
            {"size", extent_json(monitor.size)},
            {"position", point_json(monitor.position)},
            {"scaleFactor", monitor.scale}};
}

// The visitor for WindowAnswer: std::visit compiles only if each alternative of the variant has a
// matching overload, so a new kind of answer needs one here.
struct AnswerJson {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool value) const { return value; }
    Json operator()(double value) const { return value; }
    Json operator()(const std::string& value) const { return value; }
    Json operator()(const webview::PhysicalPoint& point) const { return point_json(point); }
    Json operator()(const webview::PhysicalExtent& extent) const { return extent_json(extent); }
    Json operator()(const std::optional<webview::MonitorInfo>& monitor) const {
        // No monitor is answered as null, whereas an empty list of monitors is answered as [].
        return monitor ? monitor_json(*monitor) : Json(nullptr);
    }
    Json operator()(const std::vector<webview::MonitorInfo>& monitors) const {
        Json list = Json::array();
        for (const auto& monitor : monitors) list.push_back(monitor_json(monitor));
        return list;
    }
    Json operator()(webview::ThemeName theme) const {
        // Any value other than Dark is answered as "light".
        return theme == webview::ThemeName::Dark ? "dark" : "light";
    }
};

}  // namespace

Json window_answer_json(const webview::WindowAnswer& answer) {
    return std::visit(AnswerJson{}, answer);
}

namespace {

Read<Command> read_create_webview(const Json& data, const WindowFactory& make_window) {
    const Json* options = find_field(data, "options");
    if (options == nullptr) return std::unexpected(missing_field("options"));
    // The options are converted to plain nlohmann::json for the record reader. Its error is a bare
    // text, so the second member of the failure stays empty.
    auto record = config::read_window_record(nlohmann::json(*options));
    if (!record) return std::unexpected(ReadFailure{std::move(record.error()), std::nullopt});
    // The factory is copied into each command because the reader keeps its own for later requests.
    // The record is passed by value from a const capture, so the command still holds it after a
    // run.
    return Command([make_window, record = std::move(*record)]() -> CommandResult {
        // The label is checked when the command runs, before the factory is called, so a bad label
        // is a failed command and not a failed reading.
        if (!is_valid_event_name(record.label)) {
            return std::unexpected(std::string(BAD_WINDOW_LABEL));
        }
        if (auto made = make_window(record); !made) return std::unexpected(made.error());
        return Json(nullptr);
    });
}

}  // namespace

ModuleReader window_module_reader(std::shared_ptr<BridgeHost> host, WindowFactory make_window) {
    return [host = std::move(host), make_window = std::move(make_window)](
               const Json& message, const RequestContext& context) -> Read<Command> {
        auto route = read_window_route(message);
        if (!route) return std::unexpected(std::move(route.error()));
        // The other route is handled below as "manage", which alone uses the host.
        if (route->command == "createWebview") {
            return read_create_webview(*route->data, make_window);
        }
        const Json* manage = find_field(*route->data, "cmd");
        auto operation = read_window_operation(route->manage_type, *manage);
        if (!operation) return std::unexpected(std::move(operation.error()));
        std::optional<std::string> label = route->target_label;
        // An empty label is treated like an absent one, so the host has a single case to tell
        // apart from a named window.
        if (label && label->empty()) label.reset();
        // Each command shares ownership of the host, which therefore outlives the reader for as
        // long as a command is left.
        return Command([host, requester = context.window, label = std::move(label),
                        operation = std::move(*operation)]() -> CommandResult {
            auto answer = host->manage_window(requester, label, operation);
            if (!answer) return std::unexpected(std::move(answer.error()));
            return window_answer_json(*answer);
        });
    };
}

}  // namespace zelvarion::bridge
